#include "OneNoteView/OneNoteContentsView.h"

#include "PreviewsView/PreviewFooter.h"
#include "PreviewsView/PreviewMessageView.h"
#include "TestSupport/OneStoreWriter+Contents.h"
#include "TestSupport/ScreenshotFolder.h"
#include "WindowSheets/ElidedLabel.h"
#include "WebPreviewFixture.h"

#include <QLayout>

namespace vf {
namespace {

using Child = test::ContentsChild;

class AppOneNoteContentsPreview : public AppWebPreview {
protected:
    // Writes the file alone in a folder and presses Space on it.
    void spaceOn(const QByteArray& bytes)
    {
        tree.folder("Notebook");
        tree.file("Notebook/Open Notebook.onetoc2", std::string_view(bytes.constData(), std::size_t(bytes.size())));
        BrowserViewController& pane = open(tree.path("Notebook"), 1);
        pane.select({URL::fileURL(tree.path("Notebook/Open Notebook.onetoc2"))}, true);
        pressSpace();
    }

    static QStringList names(const OneNoteContentsView& view)
    {
        QStringList out;
        for (const ElidedLabel* label : view.list()->findChildren<ElidedLabel*>())
            out << label->text();
        return out;
    }
};

// Space on a notebook's table of contents lists its sections with their swatches and its group
// with a folder, in the notebook's order, and counts the sections in the footer.
TEST_F(AppOneNoteContentsPreview, SpaceListsTheSectionsWithSwatchesAndCountsThem)
{
    spaceOn(test::contentsFile({Child::named("Travel.one", 0x0000FF, 2), Child::named("Recipes", std::nullopt, 3),
                                Child::named("Work.one", 0xFF0000, 1)}));
    OneNoteContentsView* view = shown<OneNoteContentsView>(
        [](OneNoteContentsView& candidate) { return !candidate.isLoading() && !candidate.footer()->isHidden(); });
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(names(*view), (QStringList{"Work", "Travel", "Recipes"}));
    // Swatch has no meta-object of its own: findChildren would take every widget for one.
    std::vector<OneNoteContentsView::Swatch*> swatches;
    for (QWidget* child : view->list()->findChildren<QWidget*>()) {
        if (auto* swatch = dynamic_cast<OneNoteContentsView::Swatch*>(child))
            swatches.push_back(swatch);
    }
    ASSERT_EQ(swatches.size(), 2u);
    EXPECT_EQ(swatches[0]->color(), QColor(0, 0, 255));
    EXPECT_EQ(swatches[1]->color(), QColor(255, 0, 0));
    EXPECT_TRUE(swatches[0]->isVisible());
    EXPECT_EQ(view->footer()->leading()->text(), QStringLiteral("OneNote · 2 sections"));
    EXPECT_EQ(view->messageView(), nullptr);
    // The list with its swatches and folder, for a reviewer.
    EXPECT_TRUE(view->window()->grab().save(test::screenshotFolder() + "/onenote-contents.png"));
}

// A damaged table of contents says it could not be read; the file's card is not shown instead.
TEST_F(AppOneNoteContentsPreview, ABrokenTableShowsItsErrorSentence)
{
    spaceOn(test::contentsFile({Child::named("Travel.one")}, test::ContentsShape{.undeclaredChild = true}));
    OneNoteContentsView* view = shown<OneNoteContentsView>(
        [](OneNoteContentsView& candidate) { return !candidate.isLoading() && candidate.messageView(); });
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->messageView()->text(), QStringLiteral("This file couldn’t be read."));
    EXPECT_TRUE(view->messageView()->isVisible());
    EXPECT_TRUE(names(*view).isEmpty());
}

} // namespace
} // namespace vf
