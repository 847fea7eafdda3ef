#include "PreviewWebView/EPUBPreviewView.h"

#include "TestSupport/ArchiveRuntime.h"
#include "TestSupport/PictureBytes.h"
#include "TestSupport/ScreenshotFolder.h"
#include "WebPreviewFixture.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QImage>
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

    // A click on the middle of the chapter's element `selector`, where a user's would land.
    void clickElement(EPUBPreviewView* view, const QString& selector)
    {
        QWebEngineView* web = view->web();
        ASSERT_NE(web, nullptr);
        const QStringList box = evaluate(*web->page(), QStringLiteral("(function() { const r = document.querySelector(\"%1\")"
                                                                      ".getBoundingClientRect(); return [r.x + r.width / 2,"
                                                                      " r.y + r.height / 2].join(' '); })()")
                                                           .arg(selector))
                                      .split(u' ');
        ASSERT_EQ(box.size(), 2) << selector.toStdString();
        const QPoint middle(int(box[0].toDouble()), int(box[1].toDouble()));
        ASSERT_TRUE(web->rect().contains(middle)) << selector.toStdString() << " is out of sight";
        QWidget* window = web->window();
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, web->mapTo(window, middle));
    }

    static int scrolled(EPUBPreviewView* view)
    {
        return evaluate(*view->web()->page(), QStringLiteral("String(window.scrollY)")).toInt();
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

// The book's own links move inside the book: a link of its table of contents opens that
// chapter at its section, a footnote link scrolls the chapter, and a chapter's link to a section
// of the next chapter opens that chapter there.
TEST_F(AppEPUBPreview, ChapterLinksOpenTheirChapterAndFootnoteLinksScroll)
{
    if (!test::shell("command -v pandoc > /dev/null"))
        GTEST_SKIP() << "pandoc is not installed (scripts/setup installs it)";
    test::ArchiveRuntime runtime;
    std::string first;
    std::string second;
    for (int i = 0; i < 40; ++i) {
        first += "Filler paragraph " + std::to_string(i) + " of the first chapter, long enough for a line or two.\n\n";
        second += "Filler paragraph " + std::to_string(i) + " of the second chapter, long enough for a line or two.\n\n";
    }
    tree.file("books/book.md", "# Chapter One\n\nThe first chapter points on to [the deep section](#deep) of the "
                               "next.[^note]\n\n" + first + "# Chapter Two\n\nThe second chapter.\n\n" + second
                                   + "## Deep Section {#deep}\n\nThe deep section.\n\n"
                                     "[^note]: The footnote of chapter one.\n");
    ASSERT_TRUE(test::shell("cd '" + tree.path("books") + "' && pandoc -o linked.epub book.md --toc "
                            "--metadata title='Linked Book' && rm book.md"));
    BrowserViewController& pane = open(tree.path("books"), 1);
    pane.select({URL::fileURL(tree.path("books/linked.epub"))}, true);
    pressSpace();
    EPUBPreviewView* view = shown<EPUBPreviewView>([](EPUBPreviewView& candidate) { return candidate.page()->isShowing(); });
    ASSERT_NE(view, nullptr);
    QComboBox* contents = view->header()->contents();
    ASSERT_EQ(contents->count(), 4);

    // The book's table of contents, chosen in the menu as a user does.
    click(contents);
    ASSERT_TRUE(test::waitUntil([&] { return contents->view()->isVisible(); }));
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return showsLoaded(view, QStringLiteral("nav.xhtml")); }));

    clickElement(view, QStringLiteral("a[href$='ch002.xhtml#deep']"));
    ASSERT_TRUE(test::waitUntil([&] { return showsLoaded(view, QStringLiteral("ch002.xhtml")); }));
    EXPECT_EQ(contents->currentIndex(), 3);
    EXPECT_EQ(view->web()->url().fragment(), QStringLiteral("deep"));
    EXPECT_TRUE(test::waitUntil([&] { return scrolled(view) > 0; })) << "opened at the deep section";

    // Back to chapter one through the menu; its footnote link scrolls to the note and back.
    click(contents);
    ASSERT_TRUE(test::waitUntil([&] { return contents->view()->isVisible(); }));
    press(Qt::Key_Up);
    press(Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return showsLoaded(view, QStringLiteral("ch001.xhtml")); }));
    QWebEngineView* chapterOne = view->web();
    EXPECT_EQ(scrolled(view), 0);
    clickElement(view, QStringLiteral("#fnref1"));
    ASSERT_TRUE(test::waitUntil([&] { return scrolled(view) > 0; })) << "the footnote link scrolls";
    EXPECT_EQ(view->web(), chapterOne) << "the same page, moved";
    EXPECT_EQ(evaluate(*view->web()->page(), QStringLiteral("location.hash")), QStringLiteral("#fn1"));
    const int atNote = scrolled(view);
    clickElement(view, QStringLiteral("a.footnote-back"));
    ASSERT_TRUE(test::waitUntil([&] { return scrolled(view) < atNote; })) << "and back to where it was";

    // The chapter's own link to a section of the next chapter.
    clickElement(view, QStringLiteral("a[href='ch002.xhtml#deep']"));
    ASSERT_TRUE(test::waitUntil([&] { return showsLoaded(view, QStringLiteral("ch002.xhtml")); }));
    EXPECT_EQ(contents->currentText(), QStringLiteral("Chapter Two"));
    EXPECT_TRUE(test::waitUntil([&] { return scrolled(view) > 0; }));
    // The window's grab leaves the engine's drawing out: the page is taken from the web view, once
    // the engine has drawn its text there.
    QImage drawn;
    EXPECT_TRUE(test::waitUntil([&] {
        drawn = view->web()->grab().toImage();
        for (int y = 0; y < drawn.height(); y += 2)
            for (int x = 0; x < drawn.width(); x += 2)
                if (qGray(drawn.pixel(x, y)) < 128)
                    return true;
        return false;
    }));
    drawn.save(test::screenshotFolder() + QStringLiteral("/epub-chapter-link.png"));
}

} // namespace
} // namespace vf
