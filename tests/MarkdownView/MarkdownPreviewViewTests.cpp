#include "MarkdownView/MarkdownPreviewView.h"

#include "MarkdownView/MarkdownTextView.h"
#include "Previews/CodeTheme.h"
#include "PreviewsView/PreviewFooter.h"
#include "PreviewsView/PreviewMessageView.h"
#include "PreviewsView/PreviewTextSearch.h"
#include "Support/OwnThread.h"
#include "Support/TextFile.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"
#include "WindowSheets/ElidedLabel.h"

#include <QFontInfo>
#include <QLocale>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vf {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

struct Clicks {
    std::vector<QUrl> opened;
    std::vector<URL> revealed;
};

std::unique_ptr<MarkdownPreviewView> preview(const std::string& path, Clicks* clicks = nullptr)
{
    auto view = std::make_unique<MarkdownPreviewView>(
        URL::fileURL(path), nullptr,
        [clicks](const URL& url) {
            if (clicks)
                clicks->revealed.push_back(url);
        },
        nullptr,
        [clicks](const QUrl& url) {
            if (clicks)
                clicks->opened.push_back(url);
        });
    // Nothing draws formulas here: no offscreen page in this test program.
    view->setAssetMakers({});
    view->resize(640, 480);
    view->show();
    return view;
}

bool settled(const MarkdownPreviewView& view)
{
    return !view.isLoading() && (view.messageView() || view.textView()->textLength() > 0);
}

std::string tables(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "| a | b |\n|---|---|\n| 1 | 2 |\n\n";
    return text;
}

// `count` short formulas in paragraphs of a hundred, then `fences` math fences.
std::string formulas(int count, int fences = 0)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "$x_{" + std::to_string(i) + "}$" + (i % 100 == 99 ? "\n\n" : " ");
    for (int i = 0; i < fences; ++i)
        text += "\n\n```math\ny^" + std::to_string(i) + "\n```\n";
    return text;
}

// Past the reader's limit in paragraphs the renderer takes.
std::string longParagraphs()
{
    std::string text;
    while (text.size() < 600'000) {
        for (int i = 0; i < 30; ++i)
            text += "A line of words that fills the file well past the reader's limit. ";
        text += "\n\n";
    }
    return text;
}

QString drawnNote(qint64 drawn, qint64 all)
{
    return QLocale().toString(drawn) + QStringLiteral(" of ") + QLocale().toString(all) + QStringLiteral(" formulas drawn");
}

std::string longFile()
{
    std::string text;
    while (text.size() < 600'000)
        text += "A line of words that fills the file well past the reader's limit.\n";
    return text;
}

// What a file shows: a message, or its footer's items and note.
struct Shown {
    const char* name;
    std::string contents;
    QString message;   // empty when the document shows
    QString footer;    // a prefix of the footer's items
    QString note;
};

class MarkdownPreviewShows : public testing::TestWithParam<Shown> {};

TEST_P(MarkdownPreviewShows, TheMessageOrTheFooterOfTheFile)
{
    test::TempTree tree;
    const Shown& shown = GetParam();
    auto view = preview(tree.file("doc.md", shown.contents));
    ASSERT_TRUE(waitUntil([&] { return settled(*view); }));
    if (!shown.message.isEmpty()) {
        ASSERT_NE(view->messageView(), nullptr);
        EXPECT_EQ(view->messageView()->text(), shown.message);
        EXPECT_EQ(view->messageView()->symbol(), QStringLiteral("doc"));
        return;
    }
    ASSERT_EQ(view->messageView(), nullptr);
    EXPECT_TRUE(view->footer()->leading()->text().startsWith(shown.footer)) << view->footer()->leading()->text().toStdString();
    EXPECT_EQ(view->footer()->trailing()->text(), shown.note);
}

INSTANTIATE_TEST_SUITE_P(
    Files, MarkdownPreviewShows,
    testing::Values(Shown{"BlankLines", "\n  \n\t\n\n", "This file is empty.", {}, {}},
                    Shown{"OneWord", "hello\n", {}, "Markdown · 1 word", {}},
                    Shown{"Words", "# Title\n\nTwo *words*\n", {}, "Markdown · 3 words", {}},
                    Shown{"LongFile", longFile(), {}, "Markdown · ", "Showing first " + TextFile::limitDescription()},
                    Shown{"OverTheTableLimit", tables(129), {}, "Markdown · Source · ", {}},
                    // Formulas past the 64 that are drawn stay as written, and the footer says so.
                    Shown{"SixtyFourFormulas", formulas(64), {}, "Markdown · ", {}},
                    Shown{"TenThousandFormulas", formulas(10'000), {}, "Markdown · ", drawnNote(64, 10'000)},
                    Shown{"InlineAndFencedFormulas", formulas(60, 10), {}, "Markdown · ", drawnNote(64, 70)},
                    Shown{"FormulasOfALongFile", formulas(100) + longParagraphs(), {}, "Markdown · ",
                          "Showing first " + TextFile::limitDescription() + " · " + drawnNote(64, 100)}),
    [](const testing::TestParamInfo<Shown>& info) { return std::string(info.param.name); });

// Over a limit the source shows as it is, in the code font, with no tables to fit.
TEST(MarkdownPreview, ADocumentOverALimitShowsItsSourceInTheCodeFont)
{
    test::TempTree tree;
    const std::string source = tables(129);
    auto view = preview(tree.file("doc.md", source));
    ASSERT_TRUE(waitUntil([&] { return settled(*view); }));
    EXPECT_EQ(view->textView()->string(), QString::fromStdString(source));
    EXPECT_TRUE(view->textView()->tables().empty());
    const QTextCharFormat format = view->textView()->document()->begin().begin().fragment().charFormat();
    EXPECT_TRUE(QFontInfo(format.font()).fixedPitch());
    EXPECT_EQ(format.font(), CodeTheme::font(11.5));
}

// The preview holds what was asked before the text came, and finds it once the text is in.
TEST(MarkdownPreview, AFindTypedBeforeTheDocumentArrivesAppliesOnceItIsShown)
{
    test::TempTree tree;
    auto view = preview(tree.file("doc.md", "First *pelican*, then a second pelican.\n"));
    view->find(QStringLiteral("Pelican"));
    EXPECT_EQ(view->query(), QStringLiteral("Pelican"));
    ASSERT_TRUE(waitUntil([&] { return settled(*view); }));
    ASSERT_EQ(view->textSearch()->matches().size(), 2u);
    EXPECT_EQ(view->textSearch()->current(), 0);
    EXPECT_EQ(view->textView()->textCursor().selectedText(), QStringLiteral("pelican"));
}

// Only web and mail addresses reach the desktop; every other scheme, and a link without one,
// does nothing at all.
TEST(MarkdownPreview, LinksOpenOnlyWebAndMailAddresses)
{
    test::TempTree tree;
    Clicks clicks;
    auto view = preview(tree.file("doc.md", "x\n"), &clicks);
    ASSERT_TRUE(waitUntil([&] { return settled(*view); }));
    const QStringList opened{"https://example.com/a", "HTTP://example.com/b", "mailto:someone@example.com"};
    const QStringList ignored{"javascript:alert(1)", "data:text/html,<b>x</b>", "ftp://example.com/f",
                              "notes.md", "#top", "vellfiles:reveal?x", ""};
    for (const QString& link : opened + ignored)
        EXPECT_TRUE(view->clickedOnLink(link)) << link.toStdString();
    ASSERT_TRUE(OwnThread::settle(5s));
    ASSERT_EQ(clicks.opened.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(clicks.opened[std::size_t(i)], QUrl(opened[i]));
    EXPECT_TRUE(clicks.revealed.empty());
}

// A file link is tested on the disk first: a missing file does nothing, an existing one is
// revealed once, also when its folder's name is not UTF-8.
TEST(MarkdownPreview, AFileLinkRevealsAnExistingFileOnce)
{
    test::TempTree tree;
    Clicks clicks;
    auto view = preview(tree.file("doc.md", "x\n"), &clicks);
    const URL existing = URL::fileURL(tree.file("caf\xe9/notes.md", "# Notes\n"));
    ASSERT_TRUE(waitUntil([&] { return settled(*view); }));
    view->clickedOnLink(URL::fileURL(tree.path("missing.md")).toQUrl().toString(QUrl::FullyEncoded));
    view->clickedOnLink(existing.toQUrl().toString(QUrl::FullyEncoded));
    ASSERT_TRUE(waitUntil([&] { return !clicks.revealed.empty(); }));
    ASSERT_TRUE(OwnThread::settle(5s));
    ASSERT_EQ(clicks.revealed.size(), 1u);
    EXPECT_EQ(clicks.revealed[0], existing);
    EXPECT_TRUE(clicks.opened.empty());
}

// The existence test reads the path's bytes: a NUL never cuts it short into another name.
TEST(MarkdownPreview, TheExistenceTestTakesThePathAsBytes)
{
    test::TempTree tree;
    tree.file("a", "x");
    EXPECT_TRUE(MarkdownPreviewView::exists(URL::fileURL(tree.path("a"))));
    EXPECT_FALSE(MarkdownPreviewView::exists(URL::fileURL(tree.path("b"))));
    EXPECT_FALSE(MarkdownPreviewView::exists(URL::fileURL(tree.path("a") + std::string("\0b", 2))));
}

// Hiding stops drawing, showing and a palette change start a pass that finds the formula;
// once stopped, nothing starts again.
TEST(MarkdownPreview, DrawingStopsWhenHiddenAndStartsWhenShownOrRecolouredUntilStopped)
{
    test::TempTree tree;
    auto view = preview(tree.file("doc.md", "Formula $x^2$ and text.\n"));
    ASSERT_TRUE(waitUntil([&] { return settled(*view); }));
    const qint64 shown = view->renderingRevision();
    EXPECT_EQ(view->placeholdersFound(), 1);
    view->hide();
    EXPECT_EQ(view->renderingRevision(), shown + 1);
    view->show();
    EXPECT_EQ(view->renderingRevision(), shown + 2);
    EXPECT_FALSE(view->renderingStopped());
    // A new palette draws everything again, in its colours.
    QPalette dark = view->palette();
    dark.setColor(QPalette::Window, Qt::black);
    dark.setColor(QPalette::WindowText, Qt::white);
    view->setPalette(dark);
    EXPECT_EQ(view->renderingRevision(), shown + 3);
    EXPECT_EQ(view->placeholdersFound(), 1);
    const QTextCharFormat first = view->textView()->document()->begin().begin().fragment().charFormat();
    EXPECT_EQ(first.foreground().color(), QColor(Qt::white)) << "the text took the new palette's colour";
    view->stop();
    EXPECT_TRUE(view->renderingStopped());
    const qint64 stopped = view->renderingRevision();
    view->hide();
    view->show();
    EXPECT_EQ(view->renderingRevision(), stopped + 1);
}

// A view moved to another window stops drawing before and starts again after; closing its
// window stops it for good.
TEST(MarkdownPreview, MovingToAnotherWindowRestartsDrawingAndClosingItStopsIt)
{
    test::TempTree tree;
    QWidget first;
    QWidget second;
    first.show();
    second.show();
    auto view = preview(tree.file("doc.md", "text\n"));
    view->setParent(&first);
    view->show();
    ASSERT_TRUE(waitUntil([&] { return settled(*view); }));
    EXPECT_FALSE(view->renderingStopped());
    const qint64 before = view->renderingRevision();
    view->setParent(&second);
    view->show();
    EXPECT_FALSE(view->renderingStopped());
    EXPECT_GE(view->renderingRevision(), before + 2);
    second.close();
    EXPECT_TRUE(view->renderingStopped());
    view->setParent(nullptr);
}

} // namespace
} // namespace vf
