/*
 * Checks the block parser by its output and by where it gives up. Most rule cases go through
 * shape(), which parses a text and compares the printed form of the block tree, so a whole nested
 * structure fits in one string. The limit tests build large inputs from small generators and look
 * just at whether parse() returns or throws. Inputs sit exactly on a limit and one step past it,
 * so the helpers' line and cell counts must stay exact.
 */
#include "Markdown/MarkdownParser.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

// Goes through describe() so that a mismatch shows both trees as readable text; two trees that
// describe() prints alike count as equal here.
std::string shape(const QString& text)
{
    return describe(MarkdownParser::parse(text)).toStdString();
}

// Joins with LF and adds none at the end: "k: v" twice gives "k: v\nk: v". A count of zero gives
// an empty string.
QString repeated(const QString& line, int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << line;
    return lines.join(u'\n');
}

struct ParseCase {
    // Read as UTF-8.
    const char* text;
    // The form describe() prints, written as a raw string, so "\n" in it is a backslash and an n,
    // not a line break.
    const char* blocks;
};

// Each row is a tie-break of the block rules: input lines joined by LF, and the blocks it gives.
const ParseCase parseCases[] = {
    {"---\na: 1\n---\n# T", R"([code("yaml","a: 1"), heading(1,"T")])"},
    {"---\n...\nx", R"([code("yaml",""), paragraph("x")])"},
    {"p\n===", R"([heading(1,"p")])"},
    {"p\n-", R"([heading(2,"p")])"},
    {"p\nq\n---", R"([heading(2,"p\nq")])"},
    {"p\n\n---", R"([paragraph("p"), rule])"},
    {"p\n- - -", R"([paragraph("p"), rule])"},
    {"#5", R"([paragraph("#5")])"},
    {"####### x", R"([paragraph("####### x")])"},
    {"## x ##", R"([heading(2,"x")])"},
    {"# #", R"([heading(1,"")])"},
    {"# C#", R"([heading(1,"C#")])"},
    {"p\n\n    a", R"([paragraph("p"), code("","a")])"},
    {"p\n    a", R"([paragraph("p\na")])"},
    {"    a\n      \n    b\n\n", R"([code("","a\n  \nb")])"},
    {"\tx", R"([code("","x")])"},
    {"   a", R"([paragraph("a")])"},
    {"```\nx\n````\ny", R"([code("","x"), paragraph("y")])"},
    {"```\nx\n``\ny", R"([code("","x\n``\ny")])"},
    {"~~~\nx\n```", R"([code("","x\n```")])"},
    {"``` python  x\n1", R"([code("python  x","1")])"},
    {"  ```\n    a\n b\n      ```", R"([code("","  a\nb")])"},
    {"```a`b", R"([paragraph("```a`b")])"},
    {"$$\nx\n$$", R"([code("math","x")])"},
    {"$$a$$", R"([code("math","a")])"},
    {"$$", R"([paragraph("$$")])"},
    {"$$$$", R"([paragraph("$$$$")])"},
    {"a  \nb", R"([paragraph("a  \nb")])"},
    {"> a\nb", R"([quote([paragraph("a\nb")])])"},
    {"> a\n>\nb", R"([quote([paragraph("a")]), paragraph("b")])"},
    {"> a\n# h", R"([quote([paragraph("a")]), heading(1,"h")])"},
    {"1. a\n1) b", R"([list(ordered,1,[paragraph("a")]), list(ordered,1,[paragraph("b")])])"},
    {"- a\n* b", R"([list(bullet,0,[paragraph("a")]), list(bullet,0,[paragraph("b")])])"},
    {"p\n1. x", R"([paragraph("p"), list(ordered,1,[paragraph("x")])])"},
    {"p\n2. x", R"([paragraph("p\n2. x")])"},
    {"p\n*", R"([paragraph("p\n*")])"},
    {"10. x", R"([list(ordered,10,[paragraph("x")])])"},
    {"1234567890. x", R"([paragraph("1234567890. x")])"},
    {"- [ ] a", R"([list(bullet,0,[ ][paragraph("a")])])"},
    {"- [X] a", R"([list(bullet,0,[x][paragraph("a")])])"},
    {"- [ ]", R"([list(bullet,0,[paragraph("[ ]")])])"},
    {"- a\n\n  b", R"([list(bullet,0,[paragraph("a"), paragraph("b")])])"},
    {"- a\n\nb", R"([list(bullet,0,[paragraph("a")]), paragraph("b")])"},
    {"- a\n\n- b", R"([list(bullet,0,[paragraph("a")],[paragraph("b")])])"},
    {"- a\n\n\n  b\n\n\nc", R"([list(bullet,0,[paragraph("a"), paragraph("b")]), paragraph("c")])"},
    {"- a\n  - b", R"([list(bullet,0,[paragraph("a"), list(bullet,0,[paragraph("b")])])])"},
    {"-      x", R"([list(bullet,0,[code(""," x")])])"},
    {"-     x", R"([list(bullet,0,[code("","x")])])"},
    {"-\nfoo", R"([list(bullet,0,[]), paragraph("foo")])"},
    {"- a\n\n- - -", R"([list(bullet,0,[paragraph("a")]), rule])"},
    {"|a|b|\n|---|:-:|\n|1|2|3|", R"([table(["a","b"],[left,center],[["1","2"]])])"},
    {"a|b|c\n:--|--:|:-:\n1", R"([table(["a","b","c"],[left,right,center],[]), paragraph("1")])"},
    {"|a|b|c|\n|---|---|", R"([paragraph("|a|b|c|\n|---|---|")])"},
    {"|a|b|\n|-|-|\n|x\\|y|`p|q`|\n|1|", R"([table(["a","b"],[left,left],[["x|y","`p|q`"],["1",""]])])"},
    {"a|\n---", R"([table(["a"],[left],[])])"},
    {"p\n|a|\n|-|", R"([paragraph("p"), table(["a"],[left],[])])"},
    {"p\n<div>", R"([paragraph("p\n<div>")])"},
    {"p\n\n<div>\nx\n\ny", R"([paragraph("p"), html("<div>\nx"), paragraph("y")])"},
    {"<b x", R"([html("<b x")])"},
    {"<!-- c -->", R"([html("<!-- c -->")])"},
    {"<3 you", R"([paragraph("<3 you")])"},
};

TEST(MarkdownParser, BlockRulesAndTieBreaks)
{
    // Uses EXPECT, so one failing row does not hide the rows after it; the message names the
    // input.
    for (const ParseCase& c : parseCases)
        EXPECT_EQ(shape(QString::fromUtf8(c.text)), c.blocks) << "input: " << c.text;
}

TEST(MarkdownParser, FrontMatterCloseIsLookedForInTheHundredLinesAfterTheFirst)
{
    // The 99 lines put the closing "---" on the hundredth line after the first, the last place it
    // is looked for.
    const QString body = repeated(QStringLiteral("k: v"), 99);
    const std::vector<MarkdownBlock> found = MarkdownParser::parse("---\n" + body + "\n---");
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front(), MarkdownBlock::code(QStringLiteral("yaml"), body));

    // One more line moves the closing marker to the hundred-and-first. There is then no front
    // matter, and the opening "---" is read as a rule.
    const std::vector<MarkdownBlock> missed = MarkdownParser::parse("---\n" + body + "\nk: v\n---");
    ASSERT_FALSE(missed.empty());
    EXPECT_EQ(missed.front(), MarkdownBlock::rule());
}

TEST(MarkdownParser, TheSixteenthQuoteLevelKeepsItsLinesRaw)
{
    for (const int levels : {15, 16}) {
        // The second line carries one marker, not fifteen, yet its text still lands in the
        // innermost quote as a continuation.
        std::vector<MarkdownBlock> blocks = MarkdownParser::parse(QString(levels, u'>') + QStringLiteral(" # x\n> y"));
        for (int level = 0; level < levels; ++level) {
            // Stops the test before blocks[0] is read from an empty vector.
            ASSERT_EQ(blocks.size(), 1u) << levels << " levels, at " << level;
            ASSERT_EQ(blocks[0].kind, MarkdownBlock::Kind::quote) << levels << " levels, at " << level;
            // The copy is needed: the nested vector lives inside blocks[0], which assigning to
            // blocks would destroy while it is being read.
            blocks = std::vector<MarkdownBlock>(blocks[0].blocks);
        }
        // At 15 levels the content is still parsed into a heading and a paragraph. At 16 it
        // becomes a plain code block with "# x" and "y" as written, which bounds the depth of
        // nesting.
        const std::string innermost = describe(blocks).toStdString();
        if (levels == 15)
            EXPECT_EQ(innermost, R"([heading(1,"x"), paragraph("y")])");
        else
            EXPECT_EQ(innermost, R"([code("","# x\ny")])");
    }
}

// tableOf(2, 1) gives "|h|h|", "|-|-|" and "|c|c|" on three lines. Without body rows the text ends
// at the rule line, with no line feed after it.
QString tableOf(int columns, int bodyRows)
{
    const QString header = u'|' + QStringLiteral("h|").repeated(columns);
    const QString rule = u'|' + QStringLiteral("-|").repeated(columns);
    const QString row = u'|' + QStringLiteral("c|").repeated(columns);
    return header + u'\n' + rule + (bodyRows > 0 ? u'\n' + repeated(row, bodyRows) : QString());
}

// The line feed inside the repeated text leaves a blank line between the letters; without it they
// would merge into one paragraph.
QString paragraphs(int count)
{
    return repeated(QStringLiteral("p\n"), count);
}

// Empty items: each costs one node and holds no block.
QString listOf(int items)
{
    return repeated(QStringLiteral("-"), items);
}

struct LimitCase {
    const char* what;
    QString text;
    // False means that parse() must throw MarkdownLimitExceeded and return no partial result.
    bool fits;
};

TEST(MarkdownParser, BudgetAndTableLimitsEndTheWholeParse)
{
    // Cells beyond the header's two columns are dropped from the table, but they still count
    // towards the 20 a row may have.
    const QString wideRow = QStringLiteral("|a|b|\n|-|-|\n|") + QStringLiteral("c|").repeated(21);
    const QString fullRow = QStringLiteral("|a|b|\n|-|-|\n|") + QStringLiteral("c|").repeated(20);
    // 16 columns: 201 rows of the first table and 55 of the second make exactly 4096 cells.
    const QString cellsFull = tableOf(16, 200) + "\n\n" + tableOf(16, 54);
    // A list costs one node itself, so 4095 items fill the budget of 4096. The two tables hold 201
    // × 16 + 55 × 16 = 3216 + 880 = 4096 cells. The added "|c|" is padded to 16 cells, hence 4112
    // and not 4097.
    const LimitCase cases[] = {
        {"4096 paragraphs", paragraphs(4096), true},
        {"4097 paragraphs", paragraphs(4097), false},
        {"a list and 4095 items", listOf(4095), true},
        {"a list and 4096 items", listOf(4096), false},
        {"a row of 20 cells", fullRow, true},
        {"a row of 21 cells", wideRow, false},
        {"a header of 21 cells", tableOf(21, 0), false},
        {"200 body rows", tableOf(1, 200), true},
        {"201 body rows", tableOf(1, 201), false},
        {"4096 cells", cellsFull, true},
        {"4112 cells", cellsFull + "\n|c|", false},
        {"128 tables", repeated(tableOf(1, 0) + "\n", 128), true},
        {"129 tables", repeated(tableOf(1, 0) + "\n", 129), false},
    };
    for (const LimitCase& c : cases) {
        if (c.fits)
            EXPECT_NO_THROW(MarkdownParser::parse(c.text)) << c.what;
        else
            EXPECT_THROW(MarkdownParser::parse(c.text), MarkdownLimitExceeded) << c.what;
    }
}

// The token is cancelled before parsing starts, so even a one-line text must notice it and throw.
TEST(MarkdownParser, ACancelledTaskEndsTheParse)
{
    CancelSource source;
    source.cancel();
    EXPECT_THROW(MarkdownParser::parse(QStringLiteral("# a"), source.token()), Cancelled);
}

} // namespace
} // namespace vf
