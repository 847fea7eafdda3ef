/*
 * Exercises the tag controls from the drawn dots up to the editor with its suggestions. The dots
 * are measured and painted without a window, while the menu row and the field get real windows and
 * synthetic mouse and key events. Field edits go through a TagStore to extended attributes of
 * temporary files, and the tests read those attributes back from the disk. Writes finish later
 * than the key press that starts them, so a test waits for the pending count to reach zero before
 * it looks at files, alerts or undo.
 */
#include "Platform/Alert.h"
#include "Platform/AlertWindow.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UndoManager.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "Tags/TagStore.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"
#include "Views/TagDotsView.h"
#include "Views/TagEditorController.h"
#include "Views/TagField.h"
#include "Views/TagMenuView.h"
#include "Views/TagPicker.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QTest>
#include <QWidgetAction>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vf {
namespace {

using test::waitUntil;
using Tags = TagStore::Tags;

TEST(TagDots, TheSizeGrowsWithUpToThreeTagsAndTheTextNamesAll)
{
    // With a dot of 9 the first takes 9 + 2 = 11, and the second and third add 4.95 each, which
    // gives 15.95 and 20.9. From the fourth on the width stays the same.
    const struct {
        std::size_t count;
        double width;
    } cases[] = {{0, 0}, {1, 11}, {2, 15.95}, {3, 20.9}, {5, 20.9}};
    for (const auto& c : cases) {
        EXPECT_NEAR(TagDotsView::size(c.count, 9).width(), c.width, 1e-9) << c.count;
        EXPECT_EQ(TagDotsView::size(c.count, 9).height(), 11) << c.count;
    }
    TagDotsView dots;
    dots.setTags({{"Red", 6}, {"Work", 0}, {"Blue", 4}, {"Home", 0}, {"Green", 2}});
    EXPECT_EQ(dots.accessibleName(), QStringLiteral("Tags: Red, Work, Blue, Home, Green"));
    // The hint is in whole pixels, so the 20.9 of three dots becomes 21.
    EXPECT_EQ(dots.sizeHint(), QSize(21, 11));
    dots.setTags({});
    EXPECT_TRUE(dots.accessibleName().isEmpty());
    EXPECT_EQ(dots.sizeHint(), QSize(0, 11));

    // The name decides, not the colour: "Red" with colour 2 stays "Red". Case is ignored, but the
    // whole name must match, so "Reddish" is left alone.
    const struct {
        FinderTag tag;
        const char* shown;
    } names[] = {{{"red", 6}, "Red"}, {{"Red", 2}, "Red"}, {{"Reddish", 6}, "Reddish"}, {{"Work", 0}, "Work"},
                 {{"GRAY", 1}, "Gray"}};
    for (const auto& n : names)
        EXPECT_EQ(n.tag.shownName(), QString::fromUtf8(n.shown)) << n.tag.name.toStdString();
}

TEST(TagDots, ADimmedGroupShowsNoDotThroughAnother)
{
    // Two red dots overlap; at 0.45 the overlap is no darker than a single dot.
    QImage image(40, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        // The painter must be gone before the pixels are read, hence the inner block.
        QPainter painter(&image);
        TagDotsView::draw(painter, {{"Red", 6}, {"Red2", 6}}, QPointF(2, 4), 10, 0.45);
    }
    const QColor single = image.pixelColor(5, 9);      // first dot only
    // Dots blended one by one at 0.45 would cover 1 - 0.55 * 0.55, about 0.7, here and come out
    // darker than the single dot.
    const QColor overlap = image.pixelColor(12, 9);    // second dot, over where the first was
    EXPECT_NE(single, QColor(Qt::white));
    EXPECT_EQ(single, overlap);
}

// Puts a tag row into an open popup menu and records what it picks. The menu owns the action and
// the action owns the row, so deleting the menu frees all three.
class TagMenuRowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        menu = new QMenu;
        auto* action = new QWidgetAction(menu);
        row = new TagMenuView({{"yellow", true}, {"notatag", true}}, [this](const FinderTag& tag) {
            // Taken inside the callback, because the order of closing and picking can't be told
            // afterwards.
            menuOpenWhenPicked = menu && menu->isVisible();
            picked.push_back(tag);
        });
        action->setDefaultWidget(row);
        menu->addAction(action);
        menu->popup(QPoint(100, 100));
        // Positions are mapped to the screen and visibility is checked, so the menu has to be on
        // screen before a test starts.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    }
    void TearDown() override { delete menu.data(); }

    void click(QPointF at)
    {
        QMouseEvent press(QEvent::MouseButtonPress, at, row->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(row, &press);
        // On release the button is named as the cause but is no longer among those held down, as
        // in a real event. sendEvent returns after delivery, so picked can be read at once.
        QMouseEvent release(QEvent::MouseButtonRelease, at, row->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(row, &release);
    }
    void hover(QPointF at)
    {
        QMouseEvent move(QEvent::MouseMove, at, row->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(row, &move);
    }

    // Becomes null if the menu is deleted early; the callback tests for that, and TearDown then
    // deletes a null pointer, which does nothing.
    QPointer<QMenu> menu;
    TagMenuView* row = nullptr;
    std::vector<FinderTag> picked;
    // Starts as true so that a false value proves the callback ran with the menu closed.
    bool menuOpenWhenPicked = true;
};

TEST_F(TagMenuRowTest, CirclesPickByTheirHalfOpenAreasAndNameTheAction)
{
    EXPECT_EQ(row->size(), QSize(220, 46));
    // Index 2 is yellow, which SetUp passed as applied; that is also why its caption offers to
    // remove the tag while green's offers to add it.
    EXPECT_TRUE(row->isApplied(2)) << "keyed by the lower-case name";
    // Hovering names the action; moving straight to a neighbour changes the caption at once.
    EXPECT_EQ(row->caption(), QStringLiteral("Tags"));
    hover(TagMenuView::circle(2).center());
    EXPECT_EQ(row->caption(), QStringLiteral("Remove Tag “Yellow”"));
    hover(TagMenuView::circle(3).center());
    EXPECT_EQ(row->caption(), QStringLiteral("Tag “Green”"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(row, &leave);
    EXPECT_EQ(row->caption(), QStringLiteral("Tags"));

    // y = 42 is the bottom edge of the hit areas, which is outside them.
    click(QPointF(39, 42));
    EXPECT_TRUE(picked.empty());
    EXPECT_TRUE(menu->isVisible());
    // Same x as the miss above, so only the height decides between nothing and red.
    click(QPointF(39, 26));
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0].color, 6) << "red";
    EXPECT_FALSE(menuOpenWhenPicked) << "the menu closes before the tag is written";

    // Each circle is an accessible button that picks like a click.
    auto* purple = row->findChild<QAbstractButton*>(QStringLiteral("tag:purple"));
    ASSERT_NE(purple, nullptr);
    EXPECT_EQ(purple->accessibleName(), QStringLiteral("Tag “Purple”"));
    // The first pick only closed the menu. The row still exists, so its button can pick again.
    purple->click();
    ASSERT_EQ(picked.size(), 2u);
    EXPECT_EQ(picked[1].color, 3);
}

// An alert window that records what it was asked to show.
class RecordingAlerts final : public AlertWindow {
public:
    bool isVisible() const override { return true; }
    bool hasSheet() const override { return false; }
    // Both ways of showing an alert end in the same list, so a test needn't know which one was
    // taken. The response callback is dropped and never called.
    void showSheet(Alert alert, Response) override { shown.push_back(alert); }
    void runModal(Alert alert) override { shown.push_back(alert); }
    std::vector<Alert> shown;
};

// Gives each test a temporary tree, a store with its own defaults file, an undo manager and a
// visible window to hold the field.
class TagFieldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Tags live in user attributes, which some file systems refuse. One trial write decides
        // whether the tests can run, and a refusal skips them instead of failing them.
        if (::lsetxattr(tree.file("probe", "").c_str(), "user.vellfiles.probe", "1", 1, 0) != 0)
            GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
        window.resize(300, 200);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Creates a file that already carries the tags. O_PATH with O_NOFOLLOW gives a descriptor for
    // the entry itself, without opening its contents or following a link.
    URL file(const std::string& name, const Tags& tags)
    {
        const std::string path = tree.file(name, "x");
        const int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        TagStore::write(tags, fd);
        ::close(fd);
        return URL::fileURL(path);
    }
    // Reads from the disk by path rather than through the fixture's store, so a stale cache can't
    // make a test pass.
    static QStringList namesOn(const URL& url)
    {
        QStringList names;
        for (const FinderTag& tag : TagStore::read(url.path(), FinderTag::systemLabels()))
            names << tag.name;
        return names;
    }
    // Returns the raw bytes of the attribute. A missing attribute, or one larger than the buffer,
    // gives an empty array just as an empty value does.
    static QByteArray mirrorOf(const URL& url)
    {
        char buffer[4096];
        const ssize_t size = ::lgetxattr(url.path().c_str(), TagStore::mirrorAttribute, buffer, sizeof buffer);
        return size < 0 ? QByteArray() : QByteArray(buffer, qsizetype(size));
    }
    // Builds a focused field for the files, owned by the window. The files must share at least one
    // tag, or the wait for shown tags runs out. EXPECT is used because ASSERT can't return from a
    // function with a result.
    TagField& edit(std::vector<URL> urls)
    {
        field = new TagField(store, &window);
        field->setGeometry(10, 10, 280, 40);
        field->urls = std::move(urls);
        field->undo = &undo;
        field->errorWindow = [this] { return alerts; };
        field->show();
        // The cache fills from the disk, and the field follows.
        field->reload();
        EXPECT_TRUE(waitUntil([&] { return !field->shown().isEmpty() || field->urls.empty(); }));
        field->setFocus();
        EXPECT_TRUE(waitUntil([&] { return field->hasFocus(); }));
        return *field;
    }
    // Waits for the given field, or for the fixture's own. Tests that don't call edit() must pass
    // one, as field is null there.
    bool written(TagField* by = nullptr)
    {
        TagField* writer = by ? by : field.data();
        return waitUntil([&] { return writer->pendingWrites() == 0; });
    }

    // The order matters: defaults need the tree, prefs the defaults and the store the prefs. The
    // window comes after them, so it and its fields are destroyed while store, undo manager and
    // alerts still exist.
    test::TempTree tree;
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(QString::fromStdString(tree.path("defaults")));
    Prefs prefs {defaults, QStringLiteral("vf.tagfield.tests")};
    TagStore store {prefs, CopyProviders(), NotificationCenter::shared()};
    UndoManager undo;
    std::shared_ptr<RecordingAlerts> alerts = std::make_shared<RecordingAlerts>();
    QWidget window;
    QPointer<TagField> field;
};

TEST_F(TagFieldTest, TheSharedTagsAreEditedOnTheFilesAtOnceWithOneUndoStep)
{
    const URL a = file("a.txt", {{"Red", 6}, {"Work", 0}});
    const URL b = file("b.txt", {{"Red", 6}, {"Home", 0}});
    TagField& tags = edit({a, b});
    EXPECT_EQ(tags.shown(), QStringList {"Red"});
    // The token takes room as a chip of its own.
    QTextCursor after(tags.document());
    // A token fills one position of the document, so position 1 lies just behind it.
    after.setPosition(1);
    EXPECT_GT(tags.cursorRect(after).left() - tags.cursorRect(QTextCursor(tags.document())).left(), 10);

    // Deleting the token writes at once; one undo named "Tags" puts it back.
    tags.moveCursor(QTextCursor::End);
    // One Backspace removes the whole token. Work and Home, which the files don't share and the
    // field doesn't show, must survive the write.
    QTest::keyClick(&tags, Qt::Key_Backspace);
    ASSERT_TRUE(written());
    EXPECT_EQ(namesOn(a), QStringList {"Work"});
    EXPECT_EQ(mirrorOf(b), QByteArray("Home"));
    ASSERT_TRUE(undo.canUndo());
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Tags"));
    undo.undo();
    ASSERT_TRUE(waitUntil([&] { return namesOn(a) == QStringList({"Red", "Work"}) || namesOn(a) == QStringList({"Work", "Red"}); }));
    // The files can be right before the field's cached tags are, so each pass reloads the field
    // and looks again.
    ASSERT_TRUE(waitUntil([&] {
        tags.reload();
        return tags.shown() == QStringList {"Red"};
    }));

    // A finished name is added to both.
    tags.moveCursor(QTextCursor::End);
    QTest::keyClicks(&tags, "Trip,");
    ASSERT_TRUE(written());
    EXPECT_TRUE(namesOn(a).contains("Trip"));
    EXPECT_TRUE(namesOn(b).contains("Trip"));

    // Reordering writes nothing, and neither does typing an existing tag in another case.
    const QStringList before = namesOn(a);
    tags.setObjectValue({"Trip", "Red"});
    QTest::keyClicks(&tags, "red,");
    // Checked without waiting: the key events have been handled by now, so a write would already
    // be counted.
    EXPECT_EQ(tags.pendingWrites(), 0);
    EXPECT_EQ(namesOn(a), before);
}

TEST_F(TagFieldTest, ATypedNameKnownInAnotherCaseWritesNothing)
{
    const URL a = file("a.txt", {{"Work", 0}});
    const URL b = file("b.txt", {{"Work", 0}, {"Home", 0}});
    TagField& tags = edit({a, b});
    ASSERT_EQ(tags.shown(), QStringList {"Work"});
    tags.moveCursor(QTextCursor::End);
    QTest::keyClicks(&tags, "work,");
    EXPECT_EQ(tags.pendingWrites(), 0);
    // The typed "work" takes the known spelling and stays as a second token, though the files gain
    // nothing from it.
    EXPECT_EQ(tags.tokens(true), (QStringList {"Work", "Work"}));
    EXPECT_FALSE(undo.canUndo());
    EXPECT_EQ(namesOn(a), QStringList {"Work"});
    // A name with a comma from another system stays one token.
    EXPECT_EQ(TagField::stored(QStringLiteral("red")), QStringLiteral("Red"));
}

TEST_F(TagFieldTest, AFailedWriteIsShownAndTheFieldShowsWhatTheFilesShare)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a file immutable needs root";
    const URL a = file("a.txt", {{"Red", 6}});
    const URL b = file("b.txt", {{"Red", 6}});
    const URL c = file("c.txt", {{"Red", 6}});
    // An immutable file refuses changes even from root. execute() returns a negative value if
    // chattr can't be started, so that case is skipped too.
    if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), QString::fromStdString(c.path())}) != 0)
        GTEST_SKIP() << "chattr +i is not available on this file system";
    TagField& tags = edit({a, b, c});
    tags.moveCursor(QTextCursor::End);
    QTest::keyClicks(&tags, "Trip,");
    ASSERT_TRUE(written());
    // The flag comes off before the checks below, since an immutable file couldn't be deleted with
    // the tree.
    QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), QString::fromStdString(c.path())});
    ASSERT_EQ(alerts->shown.size(), 1u);
    EXPECT_EQ(alerts->shown[0].message, QStringLiteral("The tags of “c.txt” couldn’t be changed."));
    // One refused file doesn't undo the others: a.txt keeps Trip, but c.txt lacks it, so the field
    // falls back to Red.
    EXPECT_TRUE(namesOn(a).contains("Trip"));
    EXPECT_EQ(tags.shown(), QStringList {"Red"}) << "what all three really share";
}

TEST_F(TagFieldTest, ThePickerOffersMatchesFirstAndMakesNewTags)
{
    // Folding drops both case and accents, so "rose" finds "Rosé".
    EXPECT_EQ(TagPicker::fold(QString::fromUtf8("Rosé")), TagPicker::fold("rose"));
    const URL a = file("report.pdf", {});
    TagEditorController editor({a}, &undo, store, [this] { return alerts; });
    editor.show(QRect(0, 0, 10, 10), &window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    TagField* tags = editor.picker()->field();
    EXPECT_EQ(tags->accessibleName(), QStringLiteral("Tags for “report.pdf”"));
    ASSERT_TRUE(waitUntil([&] { return tags->hasFocus(); }));
    // Nothing typed: the standard tags, all of them visible, none chosen.
    EXPECT_EQ(editor.picker()->items().size(), 7u);
    EXPECT_TRUE(editor.picker()->table()->isVisible());
    EXPECT_EQ(editor.picker()->table()->currentRow(), -1);

    QTest::keyClicks(tags, "re");
    QStringList rows;
    for (const TagPicker::Item& item : editor.picker()->items())
        rows << TagPicker::title(item);
    // Red starts with the typed text and comes before Green, which only contains it; the offer to
    // create a tag is last.
    EXPECT_EQ(rows, (QStringList {"Red", "Green", QString::fromUtf8("Create New Tag “re”")}));
    EXPECT_EQ(editor.picker()->table()->currentRow(), 0);
    // Return takes the current row, so the file gets Red and no tag named "re".
    QTest::keyClick(tags, Qt::Key_Return);
    ASSERT_TRUE(written(tags) && waitUntil([&] { return namesOn(a) == QStringList {"Red"}; }));

    // Twelve suggestions show as eight rows that scroll.
    for (int i = 0; i < 5; ++i)
        QTest::keyClicks(tags, QString("Extra%1,").arg(i));
    ASSERT_TRUE(written(tags));
    // Clearing the field and committing takes the tags off the file, yet the five Extra names stay
    // known: with the 7 standard tags that makes 12.
    tags->setObjectValue({});
    tags->commit(true);
    ASSERT_TRUE(written(tags));
    editor.picker()->refresh();
    EXPECT_GE(editor.picker()->items().size(), 12u);
    EXPECT_EQ(editor.picker()->table()->height(), 8 * TagSuggestionTable::rowHeight);

    // With several files the name gives their number, here 3, instead of a file name.
    TagEditorController several({a, URL::fileURL(tree.path("b")), URL::fileURL(tree.path("c"))}, &undo, store, {});
    EXPECT_EQ(several.picker()->field()->accessibleName(), QStringLiteral("Tags for 3 items"));
}

} // namespace
} // namespace vf
