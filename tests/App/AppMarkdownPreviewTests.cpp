#include "MarkdownView/MarkdownPreviewView.h"

#include "MarkdownView/MarkdownTextView.h"
#include "PreviewsView/PreviewFooter.h"
#include "PreviewsView/PreviewTextSearch.h"
#include "TestSupport/ScreenshotFolder.h"
#include "WindowSheets/ElidedLabel.h"
#include "WebPreviewFixture.h"

#include <QFile>
#include <QLineEdit>
#include <QTextCursor>
#include <QTextBlock>
#include <QTextDocument>

namespace vf {
namespace {

class AppMarkdownPreview : public AppWebPreview {
protected:
    // A fixture file copied into the test's tree.
    void copyFixture(const char* name, const std::string& folder)
    {
        QFile fixture(QStringLiteral(VF_MARKDOWN_FIXTURES "/") + QLatin1String(name));
        ASSERT_TRUE(fixture.open(QIODevice::ReadOnly)) << name;
        tree.file(folder + "/" + name, fixture.readAll().toStdString());
    }

    // Where a user clicks on the text at `position`: the middle of that character, through the window.
    static void clickText(MarkdownTextView* text, int position)
    {
        QTextCursor at(text->document());
        at.setPosition(position);
        const QRect place = text->cursorRect(at);
        QWidget* window = text->window();
        const QPoint inViewport(place.center().x() + 2, place.center().y());
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, text->viewport()->mapTo(window, inViewport));
    }
};

// Space on the tour shows it rendered with its word count; Ctrl+F finds a word; a click on a
// relative link to another Markdown file reveals that file in the browser.
TEST_F(AppMarkdownPreview, SpaceShowsTheTourCtrlFFindsAWordAndALinkClickRevealsItsFile)
{
    copyFixture("tour.md", "docs");
    copyFixture("notes.md", "docs");
    BrowserViewController& pane = open(tree.path("docs"), 2);
    pane.select({URL::fileURL(tree.path("docs/tour.md"))}, true);
    pressSpace();

    MarkdownPreviewView* view = shown<MarkdownPreviewView>(
        [](MarkdownPreviewView& candidate) { return !candidate.isLoading() && candidate.textView()->textLength() > 0; });
    ASSERT_NE(view, nullptr);
    const QString footer = view->footer()->leading()->text();
    EXPECT_TRUE(footer.startsWith(QStringLiteral("Markdown · ")) && footer.endsWith(QStringLiteral(" words")))
        << footer.toStdString();
    EXPECT_FALSE(footer.contains(QStringLiteral("Source")));
    MarkdownTextView* text = view->textView();
    const QString shownText = text->string();
    EXPECT_TRUE(shownText.contains(QStringLiteral("A Tour of Markdown")));
    EXPECT_FALSE(shownText.contains(QStringLiteral("**strong**")));
    EXPECT_TRUE(shownText.contains(QStringLiteral("$x^2$")));
    EXPECT_TRUE(shownText.contains(QStringLiteral("graph TD")));
    EXPECT_EQ(text->tables().size(), 1u);

    // Into the text first, as a user would, then find.
    clickText(text, int(shownText.indexOf(QStringLiteral("Tour"))));
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == text; }));
    press(Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == view->findField(); }));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("pelican"));
    ASSERT_TRUE(test::waitUntil([&] { return view->textSearch()->matches().size() == 1; }));
    EXPECT_EQ(text->textCursor().selectedText(), QStringLiteral("pelican"));
    // The end of the tour with the match, for a reviewer: code, the table, the diagram as text.
    EXPECT_TRUE(view->window()->grab().save(test::screenshotFolder() + "/markdown-tour-end.png"));

    // Escape closes the find bar and gives the text the keys; Ctrl+Home goes back to the top,
    // where the link is.
    press(Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == text && !view->findBar()->isVisible(); }));
    press(Qt::Key_Home, Qt::ControlModifier);
    const qsizetype link = shownText.indexOf(QStringLiteral("link to the notes"));
    ASSERT_GE(link, 0);
    ASSERT_TRUE(test::waitUntil([&] {
        QTextCursor at(text->document());
        at.setPosition(int(link));
        return text->viewport()->rect().contains(text->cursorRect(at));
    }));
    // The tour as the preview shows its top, for a reviewer.
    EXPECT_TRUE(view->window()->grab().save(test::screenshotFolder() + "/markdown-tour.png"));
    clickText(text, int(link) + 3);
    const URL notes = URL::fileURL(tree.path("docs/notes.md"));
    // The preview window has the keys, so the reveal shows the file in a browser window of its own.
    const auto revealed = [&] {
        for (BrowserWindowController* window : delegate->windowControllers()) {
            if (window != m_window && window->pane().browser().selectedURLs() == std::vector<URL>{notes})
                return true;
        }
        return false;
    };
    EXPECT_TRUE(test::waitUntil(revealed));
    EXPECT_EQ(pane.selectedURLs(), std::vector<URL>{URL::fileURL(tree.path("docs/tour.md"))});
}

} // namespace
} // namespace vf
