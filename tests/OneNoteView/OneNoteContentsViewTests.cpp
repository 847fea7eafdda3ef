/*
 * Opens notebook contents files in a OneNoteContentsView and checks its rows, swatches, footer,
 * messages and fallback. Most tests describe the children of a notebook, turn them into bytes with
 * contentsFile and let viewOf write these to a temporary file and wait until loading has ended.
 * The rows are then read back from the layout of the list. A load can end in three ways that the
 * tests keep apart: rows with a count in the footer, a message in place of the rows, or a call of
 * the fallback for a file of another kind.
 */
#include "OneNoteView/OneNoteContentsView.h"

#include "PreviewsView/PreviewFooter.h"
#include "PreviewsView/PreviewMessageView.h"
#include "TestSupport/Corpus.h"
#include "TestSupport/OneStoreWriter+Contents.h"
#include "TestSupport/OneStoreWriter+Objects.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"
#include "WindowSheets/ElidedLabel.h"

#include <QLabel>
#include <QLayout>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vf {
namespace {

using namespace vf::test;
using Child = ContentsChild;
using Swatch = OneNoteContentsView::Swatch;

// Owns the temporary files and counts the calls of the fallback. The count runs on through a whole
// test, so one that opens several files compares it with the sum so far.
class OneNoteContentsViewTest : public ::testing::Test {
protected:
    // A view of the file, once its load has ended.
    std::unique_ptr<OneNoteContentsView> viewOf(const QByteArray& bytes, const char* name = "Open Notebook.onetoc2")
    {
        // The size is passed along because the bytes are binary: a length taken from the pointer
        // alone would end at the first zero byte.
        const std::string path = tree.file(name, std::string_view(bytes.constData(), std::size_t(bytes.size())));
        auto view = std::make_unique<OneNoteContentsView>(URL::fileURL(path));
        // Set before the wait, so that a load ending in the fallback is counted. The lambda uses
        // the fixture, which outlives the views because these are local to the test bodies.
        view->fallback = [this] { ++fallbacks; };
        view->resize(400, 300);
        // EXPECT rather than ASSERT, because a fatal assertion can only stand in a function that
        // returns void. After a timeout the view is still returned, and the test goes on with it.
        EXPECT_TRUE(waitUntil([&] { return !view->isLoading(); }));
        return view;
    }

    // Each row's shown name and leading view.
    struct Row {
        QString name;
        QWidget* leading;
    };
    // Follows the order of the layout, which is the order on screen. It relies on every item being
    // a row widget that holds an ElidedLabel and has its leading view first in its own layout.
    static std::vector<Row> rows(const OneNoteContentsView& view)
    {
        std::vector<Row> out;
        QLayout* list = view.list()->layout();
        for (int i = 0; i < list->count(); ++i) {
            QWidget* row = list->itemAt(i)->widget();
            out.push_back({row->findChild<ElidedLabel*>()->text(), row->layout()->itemAt(0)->widget()});
        }
        return out;
    }

    TempTree tree;
    int fallbacks = 0;
};

TEST_F(OneNoteContentsViewTest, SectionsHaveSwatchesOfTheirColoursGroupsAFolderAndTheFooterCountsSections)
{
    // The names cover both spellings of the ending, which is removed from the shown name whatever
    // its case. A child without the ending is a section group.
    auto view = viewOf(contentsFile({Child::named("Blue.one", 0xFF0000), Child::named("Plain.ONE"),
                                     Child::named("Group"), Child::named("Mixed.one", 0xFF8000)}));
    const std::vector<Row> shown = rows(*view);
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].name, QStringLiteral("Blue"));
    EXPECT_EQ(shown[1].name, QStringLiteral("Plain"));
    EXPECT_EQ(shown[2].name, QStringLiteral("Group"));
    EXPECT_EQ(shown[3].name, QStringLiteral("Mixed"));
    auto* blue = dynamic_cast<Swatch*>(shown[0].leading);
    auto* plain = dynamic_cast<Swatch*>(shown[1].leading);
    ASSERT_TRUE(blue && plain);
    EXPECT_EQ(blue->color(), QColor(0, 0, 255));
    // A section stored without a colour still gets a swatch, one whose colour is empty, and not a
    // default colour.
    EXPECT_EQ(plain->color(), std::nullopt);
    auto* folder = qobject_cast<QLabel*>(shown[2].leading);
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->accessibleName(), QStringLiteral("Section group"));
    auto* mixed = dynamic_cast<Swatch*>(shown[3].leading);
    ASSERT_NE(mixed, nullptr);
    EXPECT_EQ(mixed->color(), QColor(0, 128, 255));
    // Four rows but three sections: the group is listed and not counted.
    EXPECT_EQ(view->footer()->leading()->text(), QStringLiteral("OneNote · 3 sections"));
}

// In a window already on screen, the rows are visible by the time the footer counts them: a
// layout alone would show them a turn of the event loop later, and one that reads the count
// at once (a whole-window test on a busy machine) found a hidden list.
TEST_F(OneNoteContentsViewTest, InAShownViewTheRowsAreVisibleWhenTheFooterCountsThem)
{
    const QByteArray bytes = contentsFile({Child::named("Blue.one", 0xFF0000), Child::named("Group"),
                                           Child::named("Plain.one")});
    const std::string path
        = tree.file("Open Notebook.onetoc2", std::string_view(bytes.constData(), std::size_t(bytes.size())));
    // Built here and not by viewOf, which returns only when loading has ended: the signal watched
    // below could have passed by then. It also has to be shown first, since isVisible is false for
    // a widget in a window that is not.
    OneNoteContentsView view(URL::fileURL(path));
    view.resize(400, 300);
    view.setVisible(true);
    std::optional<std::vector<bool>> visibleAtCount;
    // Sender and receiver live on the same thread, so the lambda runs inside the signal and sees
    // the rows as they are at that very moment. It ignores signals from a hidden footer and keeps
    // the first record only.
    QObject::connect(view.footer(), &PreviewFooter::heightChanged, &view, [&] {
        if (view.footer()->isHidden() || visibleAtCount)
            return;
        std::vector<bool> visible;
        for (QWidget* swatch : view.list()->findChildren<QWidget*>()) {
            if (dynamic_cast<Swatch*>(swatch))
                visible.push_back(swatch->isVisible());
        }
        for (ElidedLabel* name : view.list()->findChildren<ElidedLabel*>())
            visible.push_back(name->isVisible());
        visibleAtCount = std::move(visible);
    });
    ASSERT_TRUE(waitUntil([&] { return visibleAtCount.has_value(); }));
    // Two swatches and three names; the group adds a name but no swatch. Comparing the whole
    // vector also fails when a row is absent.
    EXPECT_EQ(*visibleAtCount, std::vector<bool>(2 + 3, true));
}

TEST_F(OneNoteContentsViewTest, StoredColoursAreRedGreenBlueFromTheLowByte)
{
    struct Drawn {
        std::uint32_t stored;
        QColor color;
    };
    // 0xFF8000 has 0x00 in its low byte, then 0x80, then 0xFF, which reads as red 0, green 128,
    // blue 255. The top byte is ignored, as 0xAB00FF00 shows, and 0 is black, not the lack of a
    // colour.
    const Drawn drawn[] = {
        {0xFF0000, QColor(0, 0, 255)}, {0x0000FF, QColor(255, 0, 0)}, {0xFF8000, QColor(0, 128, 255)},
        {0xAB00FF00, QColor(0, 255, 0)}, {0, QColor(0, 0, 0)},
    };
    for (const Drawn& case_ : drawn)
        EXPECT_EQ(OneNoteContentsView::colorOf(case_.stored), case_.color) << std::hex << case_.stored;
}

// Filled with its colour inside a 1-point margin; without one only the outline is drawn.
TEST_F(OneNoteContentsViewTest, ASwatchWithoutAColourIsAnOutlineOnly)
{
    // Starts from a transparent image and leaves the window background out of the render flags, so
    // a pixel with alpha 0 is one the swatch did not paint.
    const auto drawn = [](Swatch& swatch) {
        QImage image(swatch.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        swatch.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    Swatch filled(QColor(0, 0, 255));
    Swatch outlined(std::nullopt);
    const QImage full = drawn(filled);
    const QImage outline = drawn(outlined);
    const int middle = OneNoteContentsView::side / 2;
    EXPECT_EQ(full.pixelColor(middle, middle), QColor(0, 0, 255));
    EXPECT_EQ(full.pixelColor(0, middle).alpha(), 0) << "the fill reaches the edge";
    EXPECT_EQ(outline.pixelColor(middle, middle).alpha(), 0) << "a swatch without a colour is filled";
    // Column 0 is the margin, so the outline begins in column 1.
    EXPECT_EQ(outline.pixelColor(1, middle).rgb(), outlined.palette().color(QPalette::Mid).rgb());
    EXPECT_EQ(outline.pixelColor(0, middle).alpha(), 0);
}

TEST_F(OneNoteContentsViewTest, OnlySectionGroupsCountNoSectionsAndAnEmptyListSaysSo)
{
    auto groups = viewOf(contentsFile({Child::named("One"), Child::named("Two")}), "groups.onetoc2");
    EXPECT_EQ(rows(*groups).size(), 2u);
    EXPECT_EQ(groups->footer()->leading()->text(), QStringLiteral("OneNote · 0 sections"));

    // This child is not shown, which leaves nothing to list: the message appears instead of rows.
    auto empty = viewOf(contentsFile({Child::named("OneNote_RecycleBin")}), "empty.onetoc2");
    ASSERT_NE(empty->messageView(), nullptr);
    EXPECT_EQ(empty->messageView()->symbol(), QStringLiteral("book.closed"));
    EXPECT_EQ(empty->messageView()->text(), QStringLiteral("This notebook lists no sections."));
    EXPECT_TRUE(rows(*empty).empty());
}

TEST_F(OneNoteContentsViewTest, TheRealEmptyNotebookSaysItListsNoSections)
{
    // The file is on disk already, so the view opens it directly. Having no sections must not make
    // it count as another kind of file, hence the check that no fallback was called.
    OneNoteContentsView view(URL::fileURL(corpusFile("onenote/Open Notebook (revision store).onetoc2")));
    view.fallback = [this] { ++fallbacks; };
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading(); }));
    ASSERT_NE(view.messageView(), nullptr);
    EXPECT_EQ(view.messageView()->text(), QStringLiteral("This notebook lists no sections."));
    EXPECT_EQ(fallbacks, 0);
}

TEST_F(OneNoteContentsViewTest, AnotherFileFallsBackAndABrokenTableShowsItsError)
{
    // A section's store under the name of a contents file: the kind is decided by the content, and
    // the view hands over without a message of its own.
    OneStoreWriter writer;
    auto section = viewOf(finishStore(writer, madeID(1), {}), "section.onetoc2");
    EXPECT_EQ(fallbacks, 1);
    EXPECT_EQ(section->messageView(), nullptr);

    auto broken = viewOf(contentsFile({Child::named("A.one")}, ContentsShape{.undeclaredChild = true}), "broken.onetoc2");
    ASSERT_NE(broken->messageView(), nullptr);
    EXPECT_EQ(broken->messageView()->text(), QStringLiteral("This file couldn’t be read."));
    // Still 1 from the file before: a contents file that is broken is reported in the view and not
    // handed to the fallback.
    EXPECT_EQ(fallbacks, 1);
}

} // namespace
} // namespace vf
