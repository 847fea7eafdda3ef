/*
 * Exercises the text preview from three sides: the view that retires itself on a refused input,
 * the search that drives that view's marks and selection, and the builder that turns strings,
 * Markdown and tables into documents. Most tests walk a table of cases, and SCOPED_TRACE names the
 * case in a failure. Retirement is permanent, so tests that provoke it build a fresh view for each
 * case or do it last. Ranges are a start and a length in UTF-16 units. Errors are read directly
 * from the view, while the callback needs the event loop to run.
 */
#include "Previews/WQPreviewTextBuilder.h"
#include "PreviewsView/PreviewTextSearch.h"
#include "PreviewsView/WQPreviewTextView.h"
#include "TestSupport/RunTask.h"

#include <QCoreApplication>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QTextTable>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vf {
namespace {

using test::waitUntil;
using Ranges = std::vector<PreviewTextRange>;

// A view of 300 by 200 with its text set, plus a list of the errors it reported. The callback
// captures this object's address, so the object has to stay where it was built.
struct TextView {
    WQPreviewTextView view;
    std::vector<PreviewTextError> reported;
    explicit TextView(const QString& text)
    {
        view.setPlainText(text);
        view.resize(300, 200);
        view.renderingFailed = [this](PreviewTextError error) { reported.push_back(error); };
    }
};

// Follows one view through its first failure and then through calls that must all be turned away.
// The error is readable at once through renderingError(), but the callback arrives later, which is
// why the test waits before it looks at the list a second time.
TEST(PreviewTextGuard, ABadSizeRetiresTheViewOnceAndLaterCallsDoNothing)
{
    TextView text(QStringLiteral("twenty characters!!!"));
    // Taken before the failing call, to show at both ends of the test that neither the refused
    // size nor the later valid one was applied.
    const QSize before = text.view.size();
    EXPECT_FALSE(text.view.setFrameSize(std::nan(""), 10));
    EXPECT_EQ(text.view.size(), before);
    ASSERT_TRUE(text.view.renderingError());
    EXPECT_EQ(text.view.renderingError()->code, PreviewTextError::inputRefused);
    EXPECT_EQ(text.view.renderingError()->operation, QStringLiteral("view dimensions"));
    EXPECT_TRUE(text.reported.empty());   // never from inside the failing call
    ASSERT_TRUE(waitUntil([&] { return !text.reported.empty(); }));

    // The first error stays; nothing more is reported or done.
    text.view.retireWithError(WQPreviewError(QStringLiteral("line number drawing")));
    // These four calls are valid for a text of twenty characters, so a false result can only come
    // from the view being retired.
    EXPECT_FALSE(text.view.setFrameSize(100, 100));
    EXPECT_FALSE(text.view.highlightRanges({{0, 2}}, {0, 20}));
    EXPECT_FALSE(text.view.revealRange({0, 2}));
    EXPECT_FALSE(text.view.sizeToFit());
    // Gives a second report, had one been queued, the chance to arrive. Without this the count
    // below would be checked too early to prove anything.
    QCoreApplication::processEvents();
    EXPECT_EQ(text.reported.size(), 1u);
    EXPECT_EQ(text.view.renderingError()->operation, QStringLiteral("view dimensions"));
    EXPECT_EQ(text.view.size(), before);
}

// Runs each call on its own twenty-character view and compares the operation name stored in the
// error. Accepted edge cases sit beside the refused ones, so the table fixes both sides of each
// boundary.
TEST(PreviewTextGuard, RefusedInputsRetireWithTheirNames)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::function<bool(WQPreviewTextView&)> call;
        const char* refusal;   // nullptr: accepted
    };
    // Batch ranges must run from the end of the text to its start, so that no replacement shifts a
    // range still to come. {7, 3} then {4, 3} passes because 4 + 3 = 7 only touches the later
    // range; {4, 3} then {5, 1} fails because position 5 lies inside the first. For single ranges
    // the end may equal the length: {20, 0} is a caret after the last character, while {19, 2}
    // ends at 21 and {21, 0} starts past the end.
    const std::vector<Case> cases = {
        {"batch from the end", [](auto& v) { return v.replaceRanges({{10, 2}, {4, 3}}, {"x", "y"}); }, nullptr},
        {"batch touching", [](auto& v) { return v.replaceRanges({{7, 3}, {4, 3}}, {"x", "y"}); }, nullptr},
        {"batch in text order", [](auto& v) { return v.replaceRanges({{4, 3}, {10, 2}}, {"x", "y"}); },
         "replacement ranges"},
        {"batch overlapping", [](auto& v) { return v.replaceRanges({{4, 3}, {5, 1}}, {"x", "y"}); },
         "replacement ranges"},
        {"batch counts differ", [](auto& v) { return v.replaceRanges({{4, 3}, {0, 1}}, {"x"}); },
         "replacement batch"},
        {"replace past the end", [](auto& v) { return v.replaceCharactersInRange({20, 1}, "x"); },
         "replacement range"},
        {"zero size", [](auto& v) { return v.setFrameSize(0, 0); }, nullptr},
        {"negative width", [](auto& v) { return v.setFrameSize(-1, 10); }, "view dimensions"},
        {"infinite height", [inf](auto& v) { return v.setFrameSize(10, inf); }, "view dimensions"},
        {"highlight outside", [](auto& v) { return v.highlightRanges({{19, 2}}, {0, 20}); }, "highlight ranges"},
        {"reveal outside", [](auto& v) { return v.revealRange({21, 0}); }, "Find selection range"},
        {"empty range at the end", [](auto& v) { return v.revealRange({20, 0}); }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new view for each case, since one refusal would make all later calls return false.
        TextView text(QStringLiteral("abcdefghijklmnopqrst"));
        EXPECT_EQ(c.call(text.view), c.refusal == nullptr);
        if (c.refusal) {
            ASSERT_TRUE(text.view.renderingError());
            EXPECT_EQ(text.view.renderingError()->operation, QString::fromLatin1(c.refusal));
            EXPECT_EQ(text.view.renderingError()->code, PreviewTextError::inputRefused);
            EXPECT_EQ(text.view.string(), QStringLiteral("abcdefghijklmnopqrst"));   // nothing changed first
        } else {
            EXPECT_FALSE(text.view.renderingError());
        }
    }
    TextView text(QStringLiteral("abcdefghijklmnopqrst"));
    // Replacing "kl" at 10 first leaves position 4 where it was, so "efg" is still found there.
    // The text shrinks from 20 to 20 - 1 - 2 = 17 characters.
    ASSERT_TRUE(text.view.replaceRanges({{10, 2}, {4, 3}}, {"X", "Y"}));
    EXPECT_EQ(text.view.string(), QStringLiteral("abcdYhijXmnopqrst"));
    // With 17 characters left, the empty range at 17 is the last one inside; one more in start or
    // length falls outside. The check therefore uses the new length, not the old 20.
    EXPECT_TRUE(text.view.containsRange({17, 0}));
    EXPECT_FALSE(text.view.containsRange({17, 1}));
    EXPECT_FALSE(text.view.containsRange({18, 0}));
}

// Checks the search function alone, without a view: which ranges it returns and where it stops.
TEST(PreviewTextFind, OccurrencesIgnoreCaseAndAccentsAndNeverOverlap)
{
    struct Case {
        QString text;
        QString query;
        Ranges expected;
    };
    // A match covers the characters of the text, not of the query: "a", a combining accent and "b"
    // give a length of 3 for a query of 2. After a match the search goes on behind it, so "aaaa"
    // yields 0 and 2 but not 1. The emoji takes two units and the space one, which puts "ab" at 3.
    const std::vector<Case> cases = {
        {QStringLiteral("Ab ab AB áb"), QStringLiteral("ab"), {{0, 2}, {3, 2}, {6, 2}, {9, 2}}},
        {QStringLiteral("aaaa"), QStringLiteral("aa"), {{0, 2}, {2, 2}}},
        {QStringLiteral("x a\u0301b"), QStringLiteral("ab"), {{2, 3}}},
        {QStringLiteral("😀 ab"), QStringLiteral("AB"), {{3, 2}}},   // offsets in UTF-16 units
        {QStringLiteral("nothing here"), QStringLiteral("zz"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(PreviewTextSearch::occurrences(c.text, c.query), c.expected);
    }
    // The text holds 12,000 matches, more than the limit, so the result has to be cut to exactly
    // the limit.
    EXPECT_EQ(PreviewTextSearch::occurrences(QStringLiteral("ab ").repeated(12'000), QStringLiteral("ab")).size(),
              PreviewTextSearch::matchLimit);
}

// One search object goes through a whole session, and each step starts from the state the previous
// one left: find, step around both ends, clear, search without result, and retire.
TEST(PreviewTextFind, FindMarksAllSelectsOneAndWrapsAround)
{
    TextView text(QStringLiteral("Ab ab AB áb"));
    PreviewTextSearch search(text.view);
    search.find(QStringLiteral("ab"));
    ASSERT_EQ(search.matches().size(), 4u);
    // The marks in the view and the search's own list must stay the same ranges in the same order.
    EXPECT_EQ(text.view.highlightedRanges(), search.matches());
    EXPECT_EQ(text.view.selectedRange(), (PreviewTextRange{0, 2}));
    EXPECT_EQ(text.view.string(), QStringLiteral("Ab ab AB áb"));

    // Going backwards from match 0 wraps to the last of four, index 3; going forwards from there
    // wraps to 0 again.
    search.findNext(/*backwards*/ true);
    EXPECT_EQ(search.current(), 3);
    EXPECT_EQ(text.view.selectedRange(), (PreviewTextRange{9, 2}));
    search.findNext(false);
    EXPECT_EQ(search.current(), 0);

    // Clearing the query leaves a caret at the selected match and no marks.
    search.find(QString());
    EXPECT_TRUE(search.matches().empty());
    EXPECT_TRUE(text.view.highlightedRanges().empty());
    EXPECT_EQ(text.view.selectedRange(), (PreviewTextRange{0, 0}));

    // A query with no match clears the marks and keeps the selection.
    search.find(QStringLiteral("ab"));
    // A selection that is no match, so that keeping it can be told apart from selecting a match
    // again.
    text.view.setSelectedRange({3, 5});
    search.find(QStringLiteral("zz"));
    EXPECT_TRUE(text.view.highlightedRanges().empty());
    EXPECT_EQ(text.view.selectedRange(), (PreviewTextRange{3, 5}));

    // Once retired, find changes nothing.
    text.view.setFrameSize(-1, 0);
    search.find(QStringLiteral("ab"));
    search.findNext(false);
    // The text does contain "ab", so an empty list and a current index of -1 show that the retired
    // view stopped the search before it stored anything.
    EXPECT_TRUE(search.matches().empty());
    EXPECT_EQ(search.current(), -1);
}

// Checks that the limit also holds on the way through the view, and that the matches kept are the
// ones from the start of the text.
TEST(PreviewTextFind, ALargeTextKeepsTheFirstTenThousandMatches)
{
    TextView text(QStringLiteral("ab ").repeated(12'000));
    PreviewTextSearch search(text.view);
    search.find(QStringLiteral("AB"));
    EXPECT_EQ(search.matches().size(), 10'000u);
    // Each "ab " is three units long, so the match with index 9,999 starts at 29,997.
    EXPECT_EQ(search.matches().back(), (PreviewTextRange{3 * 9'999, 2}));
    EXPECT_EQ(text.view.highlightedRanges().size(), 10'000u);
}

} // namespace
} // namespace vf

namespace vf {
namespace {

// Puts one letter, one known picture and one unknown picture into a document, fits them to a width
// and reads the sizes back from the character formats.
TEST(PreviewTextGuard, PicturesFitTheWidthKeepingTheirShape)
{
    // The width offered to the view, the size expected in the format, and what varies about the
    // picture.
    struct Case {
        double width;
        QSizeF expected;   // empty: left alone
        // A bitmap of a higher density is never shown wider than its size in points.
        double density = 1;
        // Any object naming a picture is fitted, not only Qt's images.
        int objectType = QTextFormat::ImageObject;
    };
    // The picture is 400 by 300. A width of 220 gives 200, 20 less than offered, and 200 × 300 /
    // 400 = 150 for the height. At 1000 the picture keeps its own size instead of growing. At 10
    // nothing would be left after taking 20 off, so the width stops at 1 and the height becomes
    // 0.75. With density 2 its own size is 200 by 150, which then is the upper bound.
    const std::vector<Case> cases = {{220, {200, 150}},
                                     {1000, {400, 300}},
                                     {10, {1, 0.75}},
                                     {1000, {200, 150}, 2},
                                     {220, {200, 150}, 1, QTextFormat::UserObject + 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        WQPreviewTextView view;
        QImage picture(400, 300, QImage::Format_RGB32);
        picture.fill(Qt::gray);
        picture.setDevicePixelRatio(c.density);
        view.document()->addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("pic")), picture);
        QTextCursor cursor(view.document());
        cursor.insertText(QStringLiteral("a"));
        QTextImageFormat image;
        image.setName(QStringLiteral("pic"));
        image.setObjectType(c.objectType);
        // Inserted as a replacement character with the format attached, so the object type set
        // above is what the document stores, including the user-defined one.
        cursor.insertText(QString(QChar::ObjectReplacementCharacter), image);
        QTextImageFormat missing;
        missing.setName(QStringLiteral("none"));
        cursor.insertImage(missing);
        // The positions are out of order and include 0, the plain letter; neither may make the
        // call fail.
        ASSERT_TRUE(view.resizeAttachments({1, 2, 0}, c.width));
        QTextCursor at(view.document());
        // A cursor's charFormat() describes the character before it, so position 2 reads the
        // picture at 1, and position 3 below reads the missing one at 2.
        at.setPosition(2);
        const QTextImageFormat shown = at.charFormat().toImageFormat();
        EXPECT_DOUBLE_EQ(shown.width(), c.expected.width());
        EXPECT_DOUBLE_EQ(shown.height(), c.expected.height());
        at.setPosition(3);
        EXPECT_FALSE(at.charFormat().toImageFormat().hasProperty(QTextFormat::ImageWidth));
    }
    WQPreviewTextView view;
    // The width is checked even when there are no attachments to fit.
    EXPECT_FALSE(view.resizeAttachments({}, 0));
    EXPECT_EQ(view.renderingError()->operation, QStringLiteral("attachment dimensions"));
}

TEST(PreviewTextBuilder, MeasuresCountsAndMakesDocuments)
{
    // Empty input is measured as a width of zero, not treated as a failure: a result without a
    // value would not equal 0.0.
    EXPECT_EQ(WQPreviewTextBuilder::widthOfString(QTextDocumentFragment()), 0.0);
    const auto width = WQPreviewTextBuilder::widthOfString(QTextDocumentFragment::fromPlainText(QStringLiteral("wide text")));
    ASSERT_TRUE(width);
    EXPECT_GT(*width, 0.0);
    struct Case {
        QString text;
        std::size_t words;
    };
    // Punctuation and a dash standing alone count for nothing, and an apostrophe does not split a
    // word, so "l’été" is one.
    for (const auto& c : std::vector<Case>{{"", 0}, {"one", 1}, {"two words, and — three more!", 5}, {"l’été est là", 3}}) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(WQPreviewTextBuilder::wordCountInString(c.text), c.words);
    }
    const auto document = WQCreatePreviewTextStorage(QTextDocumentFragment::fromPlainText(QStringLiteral("abc")));
    ASSERT_TRUE(document);
    EXPECT_EQ(document->toPlainText(), QStringLiteral("abc"));
    EXPECT_FALSE(document->isUndoRedoEnabled());
}

// Sizing to fit: the height follows the text laid out at the view's width.
TEST(PreviewTextGuard, SizingToFitFollowsTheText)
{
    // Both views start at 300 by 200, so the single line has to shrink the height while the width
    // remains.
    TextView one(QStringLiteral("one line"));
    TextView many(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\n17\n18\n19\n20"));
    ASSERT_TRUE(one.view.sizeToFit());
    ASSERT_TRUE(many.view.sizeToFit());
    EXPECT_EQ(one.view.width(), 300);
    EXPECT_LT(one.view.height(), 200);
    // Twenty lines against one, compared with a factor of only 5 because fixed space around the
    // text would lower the ratio.
    EXPECT_GT(many.view.height(), one.view.height() * 5);
}

// Inline Markdown styles spans, keeps lines and leading spaces, and leaves block syntax and HTML
// as text.
TEST(PreviewTextBuilder, InlineMarkdownStylesSpansOnly)
{
    struct Case {
        QString markdown;
        QString text;
    } cases[] {
        {"plain", "plain"},
        {"*em* and **strong** and `code`", "em and strong and code"},
        {"# not a heading", "# not a heading"},
        {"- not a list", "- not a list"},
        {"1. not a list", "1. not a list"},
        {"> not a quote", "> not a quote"},
        {"---", "---"},
        // A fragment's plain text gives its line separators as line feeds.
        {"first\n    second", "first\n    second"},
        {"a <b>bold</b> <img src=\"file:///etc/passwd\"> tag", "a <b>bold</b> <img src=\"file:///etc/passwd\"> tag"},
        {"", ""},
    };
    // Compares plain text only: span markers disappear, while block markers, tags, line breaks and
    // leading spaces come through unchanged.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markdown.toStdString());
        const auto made = WQPreviewTextBuilder::inlineMarkdown(c.markdown, QUrl(QStringLiteral("file:///docs/")));
        ASSERT_TRUE(made);
        EXPECT_EQ(made->toPlainText(), c.text);
    }
    QTextDocument document;
    QTextCursor(&document).insertFragment(
        *WQPreviewTextBuilder::inlineMarkdown(QStringLiteral("see [the notes](notes.md)"), QUrl(QStringLiteral("file:///docs/"))));
    QTextCursor link(&document);
    // In "see the notes" the link begins at 4, so position 6 reads the character at 5, inside it.
    // Its relative target is resolved against the base URL passed to the builder.
    link.setPosition(6);
    EXPECT_TRUE(link.charFormat().isAnchor());
    EXPECT_EQ(link.charFormat().anchorHref(), QStringLiteral("file:///docs/notes.md"));
}

// The styling comes from the inline parser's runs: each kind of span gets its format, and a
// picture is only its alternative text, so nothing is loaded.
TEST(PreviewTextBuilder, InlineMarkdownFormatsEachKindOfRun)
{
    const auto made = WQPreviewTextBuilder::inlineMarkdown(
        QStringLiteral("*i* **b** `c` ~~s~~ ![alt](file:///etc/passwd) [l](#top)"), QUrl());
    ASSERT_TRUE(made);
    QTextDocument document;
    QTextCursor(&document).insertFragment(*made);
    EXPECT_EQ(document.toPlainText(), QStringLiteral("i b c s alt l"));
    // Takes the index of a character and steps one past it, because the cursor reports the format
    // of the character before it.
    const auto formatAt = [&](int position) {
        QTextCursor cursor(&document);
        cursor.setPosition(position + 1);
        return cursor.charFormat();
    };
    // The indexes count in "i b c s alt l": the styled letters are at 0, 2, 4 and 6, "alt" covers
    // 8 to 10, and the link is at 12.
    EXPECT_TRUE(formatAt(0).fontItalic());
    EXPECT_EQ(formatAt(2).fontWeight(), QFont::Bold);
    EXPECT_TRUE(formatAt(4).fontFixedPitch());
    EXPECT_TRUE(formatAt(6).fontStrikeOut());
    EXPECT_FALSE(formatAt(8).isImageFormat());
    EXPECT_FALSE(formatAt(8).isAnchor());
    EXPECT_EQ(formatAt(12).anchorHref(), QStringLiteral("#top"));
    // The last letter of "alt" must carry neither the styles of the spans before it nor the link
    // that follows.
    EXPECT_FALSE(formatAt(10).fontItalic() || formatAt(10).fontStrikeOut() || formatAt(10).isAnchor());
}

// A refused fit must fill in the error and leave the table's format untouched, whichever input was
// wrong.
TEST(PreviewTextBuilder, FittingATableChecksEverythingFirst)
{
    QTextDocument document;
    QTextTable* table = QTextCursor(&document).insertTable(1, 2);
    const std::vector<QTextTableCell> cells {table->cellAt(0, 0), table->cellAt(0, 1)};
    const QTextTableFormat before = table->format();
    const double inf = std::numeric_limits<double>::infinity();
    // Each row spoils one input. In the first, the second cell is in column 1 but the only width
    // is for column 0.
    struct Case {
        const char* name;
        std::vector<double> widths;
        double available;
    } refused[] {{"a cell past the widths", {100}, 300}, {"no room", {100, 100}, 0}, {"endless", {100, 100}, inf},
                 {"a column not a number", {100, std::nan("")}, 300}};
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        PreviewTextError error;
        EXPECT_FALSE(WQPreviewTextBuilder::fitTable(*table, cells, c.widths, c.available, &error));
        EXPECT_EQ(error.operation, QStringLiteral("table dimensions"));
        EXPECT_EQ(error.code, PreviewTextError::inputRefused);
        EXPECT_EQ(table->format(), before);
    }
    // The table takes the whole 300 available. The column of 120 gets 102, which is 18 less;
    // taking 18 from 10 would go below zero, and that column gets 1.
    ASSERT_TRUE(WQPreviewTextBuilder::fitTable(*table, cells, {10, 120}, 300));
    const QTextTableFormat fitted = table->format();
    EXPECT_EQ(fitted.width(), QTextLength(QTextLength::FixedLength, 300));
    EXPECT_EQ(fitted.columnWidthConstraints(),
              (QList<QTextLength> {QTextLength(QTextLength::FixedLength, 1), QTextLength(QTextLength::FixedLength, 102)}));
}

} // namespace
} // namespace vf
