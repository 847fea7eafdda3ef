#include "PreviewWebView/EPUBPreviewView.h"

#include "TestSupport/ArchiveRuntime.h"
#include "TestSupport/PictureBytes.h"
#include "WebPreviewFixture.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace vf {
namespace {

// A real window over a folder with one book made by pandoc, its list focused.
class AppEPUBPreview : public AppWebPreview {
protected:
    // The chapter at `path` shown, its page loaded.
    static bool showsLoaded(EPUBPreviewView* view, const QString& path)
    {
        QWebEngineView* web = view->web();
        return web && view->page()->isShowing() && !web->page()->isLoading() && web->url().path().endsWith(path);
    }
};

// Space on a book shows it chapter by chapter with its own style sheet; the contents menu
// chooses a chapter and the next button moves on to the one after it.
TEST_F(AppEPUBPreview, SpaceOnABookShowsChapterOneWithItsStyleSheetAndTheMenuMovesToChapterTwo)
{
    if (!test::shell("command -v pandoc > /dev/null"))
        GTEST_SKIP() << "pandoc is not installed (scripts/setup installs it)";
    test::ArchiveRuntime runtime;   // the archive service this test starts stops with it
    tree.file("books/book.md", "# Chapter One\n\nThe first.\n\n# Chapter Two\n\nThe second.\n");
    tree.file("books/book.css", "body { background-color: rgb(0, 128, 255); }\n");
    tree.file("books/cover.png", test::bytes(test::encodedPicture(60, 80)));
    ASSERT_TRUE(test::shell("cd '" + tree.path("books") + "' && pandoc -o probe.epub book.md --css=book.css "
                            "--epub-cover-image=cover.png --metadata title='Probe Book' "
                            "--metadata author='A. Author' --metadata lang=en "
                            "&& rm book.md book.css cover.png"));
    BrowserViewController& pane = open(tree.path("books"), 1);
    pane.select({URL::fileURL(tree.path("books/probe.epub"))}, true);
    pressSpace();

    EPUBPreviewView* view = shown<EPUBPreviewView>([](EPUBPreviewView& candidate) { return candidate.page()->isShowing(); });
    ASSERT_NE(view, nullptr);
    PreviewContentsHeader* header = view->header();
    EXPECT_EQ(header->title()->text(), QStringLiteral("Probe Book"));
    EXPECT_EQ(header->subtitle()->text(), QStringLiteral("A. Author"));
    EXPECT_EQ(header->toolTip(), QStringLiteral("Probe Book\nA. Author\nen"));
    QComboBox* contents = header->contents();
    ASSERT_EQ(contents->count(), 4);
    EXPECT_EQ(contents->itemText(2), QStringLiteral("Chapter One"));

    // The menu as a user works it: open it, two down, Return.
    click(contents);
    ASSERT_TRUE(test::waitUntil([&] { return contents->view()->isVisible(); }));
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return showsLoaded(view, QStringLiteral("ch001.xhtml")); }));
    EXPECT_EQ(contents->currentText(), QStringLiteral("Chapter One"));
    QWebEnginePage& page = *view->web()->page();
    EXPECT_EQ(evaluate(page, QStringLiteral("document.querySelector('h1').textContent + ' ' + "
                                            "getComputedStyle(document.body).backgroundColor")),
              QStringLiteral("Chapter One rgb(0, 128, 255)"));

    click(header->next());
    ASSERT_TRUE(test::waitUntil([&] { return showsLoaded(view, QStringLiteral("ch002.xhtml")); }));
    EXPECT_EQ(contents->currentText(), QStringLiteral("Chapter Two"));
    EXPECT_EQ(header->position()->text(), QStringLiteral("4 / 4"));
    EXPECT_EQ(evaluate(*view->web()->page(), QStringLiteral("document.querySelector('h1').textContent")),
              QStringLiteral("Chapter Two"));
}

} // namespace
} // namespace vf
