#include "PreviewWebView/HTMLPreviewView.h"
#include "PreviewsView/CodePreviewView.h"
#include "PreviewsView/PreviewFooter.h"
#include "PreviewsView/TestPreviewSettings.h"
#include "PreviewsView/WQPreviewCodeTextView.h"
#include "PreviewWeb/HTMLPreviewDocument.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"
#include "WindowSheets/ElidedLabel.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QPushButton>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vf {
namespace {

using Settings = test::TestPreviewSettings;

// The view in a window of its own, as a preview window holds it.
struct Shown {
    explicit Shown(const std::string& path, HTMLPreviewView::OpenFile openFile = nullptr)
    {
        window.resize(640, 480);
        view = new HTMLPreviewView(URL::fileURL(path), std::move(openFile), [](const QUrl&) {},
                                   &PreviewWebPage::usualTimeLimit, settings, &window);
        view->resize(window.size());
        window.show();
    }
    QString note() const { return view->footer()->trailing()->isVisible() ? view->footer()->trailing()->text() : QString(); }
    void click(int segment) { QTest::mouseClick(view->modeControl()->button(segment), Qt::LeftButton); }
    QString sourceText() const
    {
        CodePreviewView* source = view->sourceView();
        return source && !source->isLoading() ? source->textView()->string() : QString();
    }
    bool footerShown() const { return view->footer()->isVisible() && view->footer()->heightConstant() > 0; }

    Settings settings;
    QWidget window;
    HTMLPreviewView* view;
};

TEST(HTMLPreviewView, TheBarOffersPreviewSourceAndTheBrowser)
{
    test::TempTree tree;
    Shown shown(tree.file("page.html", "<p>Hello</p>\n"));
    HTMLPreviewView& view = *shown.view;
    QButtonGroup& modes = *view.modeControl();
    ASSERT_EQ(modes.buttons().size(), 2);
    EXPECT_EQ(modes.button(HTMLPreviewView::preview)->text(), QStringLiteral("Preview"));
    EXPECT_EQ(modes.button(HTMLPreviewView::source)->text(), QStringLiteral("Source"));
    EXPECT_TRUE(modes.exclusive());
    EXPECT_EQ(view.browserButton()->text(), QStringLiteral("Open in Browser"));
    EXPECT_EQ(view.footer()->leading()->text(), QStringLiteral("HTML"));
}

// A page the document will not serve is shown as source, with the note saying why.
TEST(HTMLPreviewView, APageThatCannotBeShownOpensInSource)
{
    test::TempTree tree;
    std::string large;
    while (large.size() < 524'289)
        large += "<p>line</p>\n";
    large.resize(524'289);
    struct Case {
        const char* name;
        std::string path;
    } cases[] {
        {"not text", tree.file("binary.html", std::string("\0\1\2\3PK", 6))},
        {"too large", tree.file("large.html", large)},
        {"not pinned", tree.path("missing.html")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shown shown(c.path);
        ASSERT_TRUE(test::waitUntil([&] { return shown.view->selectedSegment() == HTMLPreviewView::source; }));
        EXPECT_EQ(shown.note(), QStringLiteral("Preview unavailable. Showing source."));
        EXPECT_TRUE(shown.footerShown());
        EXPECT_FALSE(shown.view->isOpen());
        ASSERT_NE(shown.view->sourceView(), nullptr);
        EXPECT_TRUE(shown.view->sourceView()->isVisible());
        EXPECT_FALSE(shown.view->page()->isVisible());
    }
    // The large page's source stops at the last line end within the limit.
    Shown shown(tree.path("large.html"));
    ASSERT_TRUE(test::waitUntil([&] { return !shown.sourceText().isEmpty(); }));
    const qsizetype cut = qsizetype(large.rfind('\n', 524'287)) + 1;
    // (The code view shows no line after the final line feed.)
    EXPECT_EQ(shown.sourceText(), QString::fromStdString(large.substr(0, std::size_t(cut) - 1)));
}

// The page stays while the user reads its source: back in Preview it is the same showing, and
// the footer that Source put away comes back with its note.
TEST(HTMLPreviewView, SourceAndPreviewSwitchWithoutReopening)
{
    test::TempTree tree;
    Shown shown(tree.file("page.html", "<p>Hello</p>\n"));
    HTMLPreviewView& view = *shown.view;
    ASSERT_TRUE(test::waitUntil([&] {
        QWebEngineView* web = view.page()->webView();
        return view.isOpen() && view.page()->isShowing() && web && !web->page()->isLoading();
    }));
    QWebEngineView* web = view.page()->webView();
    EXPECT_EQ(web->url(), view.document()->url());
    EXPECT_EQ(shown.note(), QStringLiteral("Scripts and online content are blocked."));
    EXPECT_EQ(view.sourceView(), nullptr);

    shown.click(HTMLPreviewView::source);
    EXPECT_EQ(view.selectedSegment(), HTMLPreviewView::source);
    EXPECT_FALSE(shown.footerShown());
    EXPECT_FALSE(view.page()->isVisible());
    ASSERT_TRUE(test::waitUntil([&] { return shown.sourceText() == QStringLiteral("<p>Hello</p>"); }));
    EXPECT_TRUE(view.sourceView()->isVisible());
    CodePreviewView* source = view.sourceView();

    shown.click(HTMLPreviewView::preview);
    EXPECT_TRUE(shown.footerShown());
    EXPECT_EQ(shown.note(), QStringLiteral("Scripts and online content are blocked."));
    EXPECT_TRUE(view.page()->isVisible());
    EXPECT_FALSE(source->isVisible());
    EXPECT_EQ(view.page()->webView(), web);
    EXPECT_TRUE(view.page()->isShowing());

    // The source view made once is shown again.
    shown.click(HTMLPreviewView::source);
    EXPECT_EQ(view.sourceView(), source);
}

// A file edited while its page is on screen is caught the next time the page is shown (here in
// another window): the view falls back to the source, read anew.
TEST(HTMLPreviewView, APageEditedAfterItAppearedFallsBackWhenShownAgain)
{
    test::TempTree tree;
    const std::string path = tree.file("page.html", "<p>Hello</p>\n");
    Shown shown(path);
    HTMLPreviewView& view = *shown.view;
    ASSERT_TRUE(test::waitUntil([&] { return view.page()->isShowing(); }));
    tree.file("page.html", "<p>Changed</p>\n");
    QWidget other;
    other.resize(640, 480);
    other.show();
    view.setParent(&other);
    view.show();
    ASSERT_TRUE(test::waitUntil([&] {
        return view.selectedSegment() == HTMLPreviewView::source && shown.sourceText() == QStringLiteral("<p>Changed</p>");
    }));
    EXPECT_EQ(shown.note(), QStringLiteral("Preview unavailable. Showing source."));
    EXPECT_FALSE(view.isOpen());
    EXPECT_EQ(view.page()->webView(), nullptr);
}

// Only a regular file that is still the pinned one goes to the browser, once per press.
TEST(HTMLPreviewView, OpenInBrowserHandsOnlyARegularFile)
{
    test::TempTree tree;
    struct Case {
        const char* name;
        std::string path;
        bool stop;
        int opened;
    } cases[] {
        {"a page", tree.file("page.html", "<p>Hi</p>\n"), false, 1},
        {"a FIFO", tree.fifo("pipe.html"), false, 0},
        {"a missing file", tree.path("gone.html"), false, 0},
        {"a stopped view", tree.file("stopped.html", "<p>Hi</p>\n"), true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<URL> opened;
        Shown shown(c.path, [&](const URL& url) { opened.push_back(url); });
        if (c.stop)
            shown.view->stop();
        QTest::mouseClick(shown.view->browserButton(), Qt::LeftButton);
        ASSERT_TRUE(test::waitUntil([&] { return shown.view->openingBrowser() == 0; }));
        ASSERT_EQ(int(opened.size()), c.opened);
        for (const URL& url : opened)
            EXPECT_EQ(url, URL::fileURL(c.path));
    }
}

} // namespace
} // namespace vf
