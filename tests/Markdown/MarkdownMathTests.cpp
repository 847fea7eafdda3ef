/*
 * Checks how formulas are cut out of Markdown text and put back. prepare() swaps each formula for
 * a one-character token, and restore() turns the tokens it meets in styled runs back into the
 * formula's source, carrying an attribute that fromAttribute() can read. The scanner cases run
 * through one parameterised test, while the token, attribute and restore tests each build their
 * own input. The copy tests share a fixture document whose character positions the expected ranges
 * depend on.
 */
#include "Markdown/MarkdownMath.h"

#include "Platform/Cancel.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUuid>

#include <gtest/gtest.h>

namespace vf::MarkdownMath {
// Lives in the namespace of Equation because GoogleTest finds PrintTo by argument-dependent
// lookup. A failed comparison then reads "inline $x$" instead of a dump of bytes.
void PrintTo(const Equation& equation, std::ostream* out)
{
    *out << (equation.display ? "display " : "inline ") << equation.original.toStdString();
}
} // namespace vf::MarkdownMath

namespace vf {
namespace {

using MarkdownMath::Equation;
using MarkdownMath::prepare;

struct ScanCase {
    // Becomes the suffix of the test's name, so it must be unique among the rows and hold only
    // letters and digits.
    const char* name;
    QString text;
    std::vector<Equation> found;
};

// Builds the expected value from the bare source: "x" gives source "x", original "$x$" and display
// false.
Equation inlineFormula(const QString& source)
{
    return {source, u'$' + source + u'$', false};
}

Equation displayFormula(const QString& source)
{
    return {source, u"$$"_qs + source + u"$$"_qs, true};
}

// Without this GoogleTest would print the row's raw bytes, as ScanCase has no stream operator.
void PrintTo(const ScanCase& row, std::ostream* out)
{
    *out << row.name;
}

class MarkdownMathScanner : public testing::TestWithParam<ScanCase> {};

TEST_P(MarkdownMathScanner, FindsTheFormulasOfTheRunningText)
{
    // 64 is far above the two formulas of the fullest row, so the limit never decides a case here.
    const MarkdownMath::Prepared prepared = prepare(GetParam().text, 64);
    std::vector<Equation> found;
    for (const auto& formula : prepared.equations)
        found.push_back(formula.equation);
    EXPECT_EQ(found, GetParam().found);

    // Each formula leaves its token behind; everything else stays as written.
    QString restored = prepared.text;
    // Replacing by token alone works because a token does not occur elsewhere in the text. For
    // "$x$." the prepared text is the token and a full stop, and it must come back as "$x$.".
    for (const auto& formula : prepared.equations)
        restored.replace(formula.token, formula.equation.original);
    EXPECT_EQ(restored, GetParam().text);
}

// The rows come in near pairs that differ in one condition. "$x$5" is no formula because a digit
// follows the closing dollar, while "$x$." is one. "``$x$`" has a code run that is never closed,
// so its backticks hide nothing, whereas "`$x$`" is real code.
INSTANTIATE_TEST_SUITE_P(Cases, MarkdownMathScanner, testing::Values(
    ScanCase {"TwoPrices", u"$5 and $10"_qs, {}},
    ScanCase {"ClosedBeforeADigit", u"$x$5"_qs, {}},
    ScanCase {"ClosedBeforeAFullStop", u"$x$."_qs, {inlineFormula(u"x"_qs)}},
    ScanCase {"SpaceAfterTheOpening", u"$ x$"_qs, {}},
    ScanCase {"SpaceBeforeTheClosing", u"$x $"_qs, {}},
    ScanCase {"Display", u"$$a+b$$"_qs, {displayFormula(u"a+b"_qs)}},
    ScanCase {"DisplayAroundASingleDollar", u"$$a$b$$"_qs, {displayFormula(u"a$b"_qs)}},
    ScanCase {"DisplayAcrossLines", u"$$a\nb$$"_qs, {displayFormula(u"a\nb"_qs)}},
    ScanCase {"InlineNotAcrossLines", u"$a\nb$"_qs, {}},
    ScanCase {"BlankDisplay", u"$$ $$"_qs, {}},
    ScanCase {"EscapedDollars", u"\\$x\\$"_qs, {}},
    ScanCase {"EscapedDollarInside", u"$a\\$b$"_qs, {inlineFormula(u"a\\$b"_qs)}},
    ScanCase {"CodeSpan", u"`$x$`"_qs, {}},
    ScanCase {"UnclosedLongerCodeRun", u"``$x$`"_qs, {inlineFormula(u"x"_qs)}},
    ScanCase {"LinkDestination", u"[t](a$x$b)"_qs, {}},
    ScanCase {"ImageAltText", u"![$x$](p)"_qs, {}},
    ScanCase {"HTMLTag", u"<a $x$>"_qs, {}},
    ScanCase {"TagAcrossTheFormula", u"a < $x$ and $y$ > b"_qs, {}},
    ScanCase {"UnclosedAngle", u"< $x$"_qs, {inlineFormula(u"x"_qs)}},
    ScanCase {"LinkText", u"[$x$](u)"_qs, {inlineFormula(u"x"_qs)}},
    ScanCase {"TwoInOneLine", u"$a$ and $$b$$"_qs, {inlineFormula(u"a"_qs), displayFormula(u"b"_qs)}}),
    [](const testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

// Tokens are handed out upwards from U+E000, and a character the text already holds is skipped.
// Otherwise restoring would turn the writer's own character into a formula.
TEST(MarkdownMathTokens, ComeFromThePrivateUseAreaAndNeverFromTheText)
{
    const auto plain = prepare(u"a$x$b$y$"_qs, 64);
    ASSERT_EQ(plain.equations.size(), 2u);
    EXPECT_EQ(plain.text, u"a\uE000b\uE001"_qs);

    // U+E000 and U+E002 are taken by the text, so the two formulas get U+E001 and U+E003.
    const auto holding = prepare(u"\uE000 $x$ \uE002 $y$"_qs, 64);
    ASSERT_EQ(holding.equations.size(), 2u);
    EXPECT_EQ(holding.equations[0].token, QChar(0xE001));
    EXPECT_EQ(holding.equations[1].token, QChar(0xE003));
    EXPECT_EQ(holding.text, u"\uE000 \uE001 \uE002 \uE003"_qs);
}

TEST(MarkdownMathTokens, TheLimitLeavesLaterFormulasAsWritten)
{
    const auto two = prepare(u"$a$ $b$ $c$"_qs, 2);
    ASSERT_EQ(two.equations.size(), 2u);
    EXPECT_EQ(two.text, u"\uE000 \uE001 $c$"_qs);
    // A limit of zero is valid input and returns the text untouched.
    EXPECT_EQ(prepare(u"$a$"_qs, 0).text, u"$a$"_qs);
    EXPECT_TRUE(prepare(u"$a$"_qs, 0).equations.empty());
    // What the limit leaves is counted, so the preview can say what it did not draw.
    const std::pair<int, std::pair<std::size_t, int>> counts[] = {
        {2, {2, 1}}, {0, {0, 3}}, {-1, {0, 3}}, {3, {3, 0}}, {64, {3, 0}}};
    // Each row is a limit, then the formulas taken and those left. With three formulas a limit of
    // 2 gives 2 and 1, and a negative limit counts as zero.
    for (const auto& [limit, expected] : counts) {
        const auto prepared = prepare(u"$a$ $b$ and $$c$$"_qs, limit);
        EXPECT_EQ(prepared.equations.size(), expected.first) << limit;
        EXPECT_EQ(prepared.leftAsSource, expected.second) << limit;
    }
    EXPECT_EQ(prepare(u"$a$ $b$ $c$"_qs, 1).text, u"\uE000 $b$ $c$"_qs);

    // With every candidate taken by the text there is no token, and the formula stays.
    QString full;
    // The loop ends because lastToken lies below 0xFFFF; at that value the 16-bit unit would wrap
    // to zero and never pass it.
    for (char16_t unit = MarkdownMath::firstToken; unit <= MarkdownMath::lastToken; ++unit)
        full += QChar(unit);
    const auto none = prepare(full + u"$x$"_qs, 64);
    EXPECT_TRUE(none.equations.empty());
    EXPECT_EQ(none.leftAsSource, 1);
    EXPECT_TRUE(none.text.endsWith(u"$x$"_qs));
}

TEST(MarkdownMathTokens, ASpentAllowanceOrACancelledTaskLeavesTheRestAsWritten)
{
    // Every "<" looks for a ">" to the end: far more than the allowance of the text.
    const QString angles = QString(2000, u'<') + u" $x$"_qs;
    // Each of the 2000 angles would scan the rest of the text, about two million steps in all.
    // Running out yields no equations and the unchanged text, not an exception.
    const auto spent = prepare(angles, 64);
    EXPECT_TRUE(spent.equations.empty());
    EXPECT_EQ(spent.text, angles);
    // The same shape with three angles still finds its formula, so it is the amount of work that
    // stops the scan above.
    EXPECT_EQ(prepare(QString(3, u'<') + u" $x$"_qs, 64).equations.size(), 1u);

    CancelSource source;
    source.cancel();
    // Cancelling also returns the text as written here, whereas the parser throws Cancelled.
    const auto cancelled = prepare(u"$x$"_qs, 64, source.token());
    EXPECT_TRUE(cancelled.equations.empty());
    EXPECT_EQ(cancelled.text, u"$x$"_qs);
}

TEST(MarkdownMathEquation, ReadsOnlyItsOwnDictionary)
{
    const Equation equation {u"x^2"_qs, u"$x^2$"_qs, false};
    EXPECT_EQ(Equation::fromAttribute(equation.attribute()), equation);
    const Equation display {u"a"_qs, u"$$a$$"_qs, true};
    // The flag is stored as the text "1", which is why the number 1 is refused further down.
    EXPECT_EQ(display.attribute().value(u"display"_qs), QVariant(u"1"_qs));
    EXPECT_EQ(Equation::fromAttribute(display.attribute()), display);

    // A source of 8192 bytes is the longest accepted one; its original, two dollars longer, passes
    // as well.
    const QString longest(8192, u'a');
    EXPECT_TRUE(Equation::fromAttribute(Equation {longest, u'$' + longest + u'$', false}.attribute()));
    // "é" is two UTF-8 bytes: 4,097 of them are over the limit though only 4,097 units long.
    EXPECT_FALSE(Equation::fromAttribute(Equation {QString(4097, u'é'), u"$x$"_qs, false}.attribute()));
    // The original has its own limit: 8209 units are refused although the source is a single
    // letter.
    EXPECT_FALSE(Equation::fromAttribute(Equation {u"a"_qs, QString(8209, u'a'), false}.attribute()));

    // Each map breaks one rule: a key too many, a display value of "2", a display value that is
    // not text, and the right number of keys with one misnamed.
    QVariantMap fourth = equation.attribute();
    fourth.insert(u"extra"_qs, u"1"_qs);
    QVariantMap badDisplay = equation.attribute();
    badDisplay.insert(u"display"_qs, u"2"_qs);
    QVariantMap notText = equation.attribute();
    notText.insert(u"display"_qs, 1);
    QVariantMap missing = equation.attribute();
    missing.remove(u"original"_qs);
    missing.insert(u"other"_qs, u"x"_qs);
    for (const QVariant& value : {QVariant(fourth), QVariant(badDisplay), QVariant(notText), QVariant(missing), QVariant(),
                                  QVariant(u"x"_qs)})
        EXPECT_FALSE(Equation::fromAttribute(value)) << value.toString().toStdString();
}

struct TextRun {
    QString text;
    QTextCharFormat format;
};

TEST(MarkdownMathRestore, PutsTheFormulaBackAsAPlaceholderInTheStyleAroundIt)
{
    const auto prepared = prepare(u"a $x$ b $y$ and $z$"_qs, 64);
    ASSERT_EQ(prepared.equations.size(), 3u);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    // As a parser would give it back: the last token dropped, the others inside styled runs.
    std::vector<TextRun> runs {{u"a "_qs + prepared.equations[0].token + u" b"_qs, bold},
                           {u" "_qs + prepared.equations[1].token, {}}};
    // The first run splits in three and the second in two, with no empty run after the final
    // token. The third formula has no token left in the runs and is passed over without disturbing
    // the rest.
    prepared.restore(runs);

    ASSERT_EQ(runs.size(), 5u);
    EXPECT_EQ(runs[0].text, u"a "_qs);
    EXPECT_EQ(runs[1].text, u"$x$"_qs);
    EXPECT_EQ(runs[2].text, u" b"_qs);
    EXPECT_EQ(runs[3].text, u" "_qs);
    EXPECT_EQ(runs[4].text, u"$y$"_qs);
    EXPECT_EQ(runs[1].format.fontWeight(), QFont::Bold);
    EXPECT_EQ(Equation::fromAttribute(runs[1].format.property(MarkdownMath::sourceKey)), prepared.equations[0].equation);
    EXPECT_EQ(Equation::fromAttribute(runs[4].format.property(MarkdownMath::sourceKey)), prepared.equations[1].equation);
    // The properties belong to the placeholder alone; the text split off on either side keeps just
    // its former style.
    EXPECT_FALSE(runs[0].format.hasProperty(MarkdownMath::sourceKey));
    EXPECT_FALSE(runs[2].format.hasProperty(MarkdownAttributes::assetID));

    // Each placeholder gets its own upper-case UUID, so two formulas can be told apart even if
    // their sources are equal.
    const QString first = runs[1].format.property(MarkdownAttributes::assetID).toString();
    const QString second = runs[4].format.property(MarkdownAttributes::assetID).toString();
    EXPECT_FALSE(QUuid::fromString(first).isNull());
    EXPECT_EQ(first, first.toUpper());
    EXPECT_NE(first, second);
}

// A document "a <formula picture> b", a second paragraph with a diagram picture, and a third
// paragraph of plain text.
class MarkdownMathCopy : public testing::Test {
protected:
    // Positions after this: "a " at 0 and 1, the formula at 2, the no-break space at 3, "b" at 4,
    // a block end at 5, the diagram at 6, a block end at 7 and "plain" from 8 to 12.
    void SetUp() override
    {
        QTextCursor cursor(&document);
        cursor.insertText(u"a "_qs);
        QTextImageFormat formula;
        formula.setName(u"f"_qs);
        formula.setProperty(MarkdownMath::sourceKey, Equation {u"x"_qs, u"$x$"_qs, false}.attribute());
        cursor.insertImage(formula);
        cursor.insertText(u"\u00a0b"_qs);
        cursor.insertBlock();
        diagramAt = cursor.position();
        QTextImageFormat diagram;
        diagram.setName(u"d"_qs);
        diagram.setProperty(MarkdownAttributes::mermaidSource, u"graph TD"_qs);
        cursor.insertImage(diagram);
        cursor.insertBlock();
        plainAt = cursor.position();
        cursor.insertText(u"plain"_qs);
    }

    QTextDocument document;
    int diagramAt = 0;
    int plainAt = 0;
};

TEST_F(MarkdownMathCopy, GivesFormulaPicturesTheirSourceBack)
{
    // Ranges are position and length. {0, 5} covers the whole first paragraph, and its no-break
    // space is copied as an ordinary one.
    EXPECT_EQ(MarkdownMath::copiedText(document, {{0, 5}}), u"a $x$ b"_qs);
    EXPECT_EQ(MarkdownMath::copiedText(document, {{0, plainAt + 5}}), u"a $x$ b\n```mermaid\ngraph TD\n```\nplain"_qs);
    // Text from separate ranges is joined by a line feed.
    EXPECT_EQ(MarkdownMath::copiedText(document, {{2, 1}, {plainAt, 5}}), u"$x$\nplain"_qs);
}

TEST_F(MarkdownMathCopy, LeavesEverythingElseToTheUsualCopy)
{
    // A diagram alone does not trigger the special copy; it is written out as a fence when a
    // formula is in the selection too.
    EXPECT_EQ(MarkdownMath::copiedText(document, {{diagramAt, 1}}), std::nullopt);
    EXPECT_EQ(MarkdownMath::copiedText(document, {{plainAt, 5}}), std::nullopt);
    EXPECT_EQ(MarkdownMath::copiedText(document, {}), std::nullopt);
    // {plainAt, 6} reaches one past the five letters of the last paragraph. One bad range rejects
    // the whole request, even though {0, 5} is good.
    EXPECT_EQ(MarkdownMath::copiedText(document, {{0, 5}, {plainAt, 6}}), std::nullopt);
    EXPECT_EQ(MarkdownMath::copiedText(document, {{-1, 3}}), std::nullopt);
    EXPECT_EQ(MarkdownMath::copiedText(document, {{0, -1}}), std::nullopt);
}

} // namespace
} // namespace vf
