/*
 * Builds OneNote section files in memory, opens them in a real window with Space, and checks what
 * the preview shows. `spaceOn` puts the file on disk and triggers the preview; `shown` then waits
 * until a view meets the test's condition. Because pages load asynchronously, `showsPage` is the
 * condition polled after opening and after moves between pages, before the content is read. The
 * first test walks a three-page section by menu and buttons, and the second covers a section that
 * has no pages.
 */
#include "OneNoteView/OneNotePreviewView.h"

#include "PreviewsView/PreviewFooter.h"
#include "PreviewsView/PreviewMessageView.h"
#include "Support/Format.h"
#include "TestSupport/OneStoreWriter+Samples.h"
#include "TestSupport/ScreenshotFolder.h"
#include "WindowSheets/ElidedLabel.h"
#include "WebPreviewFixture.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace vf {
namespace {

class AppOneNotePreview : public AppWebPreview {
protected:
    // Writes the section alone in a folder and presses Space on it.
    void spaceOn(const QByteArray& bytes, const char* name = "Trip.one")
    {
        tree.folder("Notebook");
        // The length is passed along with the pointer because a section is binary: a view built
        // from the pointer alone would end at the first zero byte.
        const std::string path = tree.file(std::string("Notebook/") + name,
                                           std::string_view(bytes.constData(), std::size_t(bytes.size())));
        // The 1 is the number of rows the list should have, so the folder must hold nothing but
        // this file.
        BrowserViewController& pane = open(tree.path("Notebook"), 1);
        pane.select({URL::fileURL(path)}, true);
        pressSpace();
    }

    // The page shown is the one whose first heading is `title`, its pictures decoded.
    bool showsPage(OneNotePreviewView* view, const QString& title)
    {
        QWebEngineView* web = view->web();
        // The null check comes first because the other conditions and the script need a web view.
        // While a page is still loading the answer is false, so callers poll this.
        if (!web || !view->page()->isShowing() || web->page()->isLoading())
            return false;
        // The script joins the header's whole text and the picture check, giving "Trip plan|true"
        // for the first page. A missing header counts as empty text instead of throwing, and a
        // page without pictures passes because `every` is true for an empty list. `complete` is
        // also true for a picture that failed to load, hence the test of its width.
        return evaluate(*web->page(), QStringLiteral("(document.querySelector('header') || {textContent: ''}).textContent + '|' + "
                                                     "Array.from(document.images).every(i => i.complete && "
                                                     "i.naturalWidth > 0)"))
            == title + QStringLiteral("|true");
    }
};

// Space on a section shows its first page under the contents header, with its bullets, numbers,
// table, picture and attached file, and the footer; the menu and the back and next buttons move
// between pages, each with a page document of its own.
TEST_F(AppOneNotePreview, SpaceShowsTheFirstPageAndTheMenuAndButtonsMoveBetweenPages)
{
    spaceOn(test::sectionFile(test::sampleSection()));
    OneNotePreviewView* view =
        shown<OneNotePreviewView>([this](OneNotePreviewView& candidate) { return showsPage(&candidate, "Trip plan"); });
    ASSERT_NE(view, nullptr);
    PreviewContentsHeader* header = view->header();
    EXPECT_EQ(header->title()->text(), QStringLiteral("Trip"));
    QComboBox* contents = header->contents();
    ASSERT_EQ(contents->count(), 3);
    // The untitled third page gets a name in the menu only; its own header stays empty, which is
    // why it is awaited below with "".
    EXPECT_EQ(contents->itemText(2).trimmed(), QStringLiteral("Untitled"));
    EXPECT_EQ(header->position()->text(), QStringLiteral("1 / 3"));
    EXPECT_EQ(view->footer()->leading()->text(), QStringLiteral("OneNote · Some pages couldn’t be read."));
    EXPECT_EQ(view->footer()->trailing()->text(), QStringLiteral("Scripts and online content are blocked."));

    QWebEnginePage& page = *view->web()->page();
    EXPECT_EQ(evaluate(page, QStringLiteral("Array.from(document.querySelectorAll('.mark'))"
                                            ".map(m => m.textContent).join(' ')")),
              QStringLiteral("• • • i. ii."));
    EXPECT_EQ(evaluate(page, QStringLiteral("Array.from(document.querySelectorAll('td'))"
                                            ".map(c => c.textContent).join(',') + '|' + "
                                            "getComputedStyle(document.querySelector('td')).borderTopStyle")),
              QStringLiteral("Day,Place,Monday,Lyon|solid"));
    // `naturalWidth` is the decoded picture's own width, whatever size the layout gives it.
    EXPECT_EQ(evaluate(page, QStringLiteral("document.images.length + ' ' + document.images[0].naturalWidth")),
              QStringLiteral("1 240"));
    EXPECT_EQ(evaluate(page, QStringLiteral("document.querySelector('.chip').textContent")),
              QStringLiteral("📎 notes.txt ") + Format::bytes(test::sampleNotesSize));
    // `getAttribute` returns the link as written in the page, with entities decoded but without
    // the normalising that the `href` property does.
    EXPECT_EQ(evaluate(page, QStringLiteral("document.querySelector('a').getAttribute('href')")),
              QStringLiteral("https://example.org/?a=1&b=2"));
    // The page, for a reviewer.
    EXPECT_TRUE(view->window()->grab().save(test::screenshotFolder() + "/onenote-section.png"));

    // The menu as a user works it: open it, one down, Return.
    const QString first = view->web()->url().host();
    click(contents);
    // The popup has to be visible before the keys are sent, or they would not reach its list.
    ASSERT_TRUE(test::waitUntil([&] { return contents->view()->isVisible(); }));
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return showsPage(view, "Details"); }));
    EXPECT_EQ(header->position()->text(), QStringLiteral("2 / 3"));
    EXPECT_NE(view->web()->url().host(), first);

    click(header->next());
    ASSERT_TRUE(test::waitUntil([&] { return showsPage(view, ""); }));
    EXPECT_EQ(header->position()->text(), QStringLiteral("3 / 3"));
    // Two clicks with no wait between them go from page 3 to page 1, so the second must count even
    // if page 2 has not finished loading.
    click(header->previous());
    click(header->previous());
    ASSERT_TRUE(test::waitUntil([&] { return showsPage(view, "Trip plan"); }));
    EXPECT_EQ(contents->currentText().trimmed(), QStringLiteral("Trip plan"));
}

TEST_F(AppOneNotePreview, ASectionWithoutPagesSaysSo)
{
    spaceOn(test::sectionFile(test::SectionShape {}), "Empty.one");
    // There is no page to wait for here, so the message view's appearance is the signal.
    OneNotePreviewView* view =
        shown<OneNotePreviewView>([](OneNotePreviewView& candidate) { return candidate.messageView() != nullptr; });
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->messageView()->text(), QStringLiteral("This section has no pages."));
    EXPECT_EQ(view->messageView()->symbol(), QStringLiteral("doc"));
    EXPECT_TRUE(view->messageView()->isVisible());
}

} // namespace
} // namespace vf
