#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListingModel.h"
#include "History/OperationLog.h"
#include "PreviewWebView/HTMLPreviewView.h"
#include "PreviewsView/CodePreviewView.h"
#include "PreviewsView/PreviewFooter.h"
#include "PreviewsView/PreviewItemView.h"
#include "PreviewingView/PreviewPanel.h"
#include "PreviewsView/WQPreviewCodeTextView.h"
#include "WindowSheets/ElidedLabel.h"
#include "WindowView/Pane.h"

#include "NativeParts.h"
#include "TestSupport/BackgroundSettled.h"
#include "TestSupport/PictureBytes.h"
#include "WebPreviewFixture.h"

#include <QApplication>
#include <QAbstractButton>
#include <QButtonGroup>
#include <QTest>
#include <QWebEngineView>

namespace vf {
namespace {

using namespace std::chrono_literals;

// A real window over a folder of pages, its list focused; Space goes where the keyboard is.
class AppHTMLPreview : public AppWebPreview {};

// Space on a page shows it with the style sheet and picture of its folder; Source shows its code
// over a footer naming the language, and Preview brings the same page back.
TEST_F(AppHTMLPreview, SpaceOnAPageShowsItWithItsStyleSheetAndPicture)
{
    tree.file("site/style.css", "body { background: rgb(0, 128, 255); }\n");
    tree.file("site/pictures/dot.png", test::bytes(test::encodedPicture(40, 30)));
    const std::string page = tree.file("site/page.html",
                                       "<html><head><link rel=\"stylesheet\" href=\"style.css\"></head>\n"
                                       "<body><p>Hello</p><img src=\"pictures/dot.png\"></body></html>\n");
    BrowserViewController& pane = open(tree.path("site"), 3);
    pane.select({URL::fileURL(page)}, true);
    pressSpace();
    HTMLPreviewView* view = shown<HTMLPreviewView>([](HTMLPreviewView& candidate) {
        QWebEngineView* web = candidate.page()->webView();
        return web && candidate.page()->isShowing() && !web->page()->isLoading();
    });
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->footer()->trailing()->text(), QStringLiteral("Scripts and online content are blocked."));
    // Asked in our own script world: the page's scripts are off.
    const QString facts = evaluate(*view->page()->webView()->page(),
                                   QStringLiteral("getComputedStyle(document.body).backgroundColor + ' ' + "
                                                  "document.images[0].naturalWidth"));
    EXPECT_EQ(facts, QStringLiteral("rgb(0, 128, 255) 40"));
    QWebEngineView* web = view->page()->webView();

    click(view->modeControl()->button(HTMLPreviewView::source));
    ASSERT_TRUE(test::waitUntil([&] {
        CodePreviewView* source = view->sourceView();
        return source && !source->isLoading() && source->isVisible();
    }));
    EXPECT_TRUE(view->sourceView()->textView()->string().startsWith(QStringLiteral("<html><head>")));
    EXPECT_TRUE(view->sourceView()->footer()->leading()->text().startsWith(QStringLiteral("HTML")));
    EXPECT_FALSE(view->footer()->isVisible());

    click(view->modeControl()->button(HTMLPreviewView::preview));
    EXPECT_EQ(view->page()->webView(), web);
    EXPECT_TRUE(web->isVisible());
}

// A page past the text limit is not rendered: Space shows its source with the note, and the
// source is cut at a line's end.
TEST_F(AppHTMLPreview, SpaceOnATooLargePageShowsItsSourceWithTheNote)
{
    std::string text;
    while (text.size() < 524'289)
        text += "<p>line</p>\n";
    text.resize(524'289);
    const std::string page = tree.file("pages/large.html", text);
    BrowserViewController& pane = open(tree.path("pages"), 1);
    pane.select({URL::fileURL(page)}, true);
    pressSpace();
    HTMLPreviewView* view = shown<HTMLPreviewView>([](HTMLPreviewView& candidate) {
        return candidate.selectedSegment() == HTMLPreviewView::source && candidate.sourceView();
    });
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->footer()->leading()->text(), QStringLiteral("HTML"));
    EXPECT_EQ(view->footer()->trailing()->text(), QStringLiteral("Preview unavailable. Showing source."));
    EXPECT_TRUE(view->footer()->isVisible());
    EXPECT_TRUE(view->sourceView()->isVisible());
    EXPECT_FALSE(view->page()->isVisible());
}

} // namespace
} // namespace vf
