/*
 * Turns short Markdown texts into styled runs and checks their text, fonts, colour roles, links,
 * formulas and pictures. Each render charges a shared budget and asks the image loader for its
 * pictures, so limits and counters carry over between calls on the same object. The helpers join
 * the runs into the visible text or find one run by its exact text. The last test inserts the runs
 * into a document, where the pictures become its resources.
 */
#include "Markdown/MarkdownBlock.h"
#include "Markdown/MarkdownImages.h"
#include "Markdown/MarkdownInlineText.h"
#include "Markdown/MarkdownMath.h"

#include <QFontDatabase>
#include <QImage>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>

#include <gtest/gtest.h>

namespace vf {
namespace {

// One render's inline text over a folder given as bytes.
struct Render {
    // The default folder need not exist, since links are resolved by their paths alone.
    explicit Render(const std::string& folder = "/docs/") : images(URL::fileURL(folder, true)), text(budget, images) {}

    std::vector<MarkdownStyledRun> operator()(const QString& markdown, qreal size = 13, QFont::Weight weight = QFont::Normal,
                                              MarkdownColorRole color = MarkdownColorRole::label)
    {
        return text.inlineText(markdown, size, weight, color);
    }

    // The inline text works on this budget and on the images below, so both are declared before
    // it: members are initialised in the order of their declaration.
    MarkdownBudget budget;
    MarkdownImages images;
    MarkdownInlineText text;
};

// Joining hides where one run ends and the next begins, so the tests that care about the
// boundaries look up single runs.
QString joined(const std::vector<MarkdownStyledRun>& runs)
{
    QString out;
    for (const MarkdownStyledRun& run : runs)
        out += run.text;
    return out;
}

// The run showing `text`.
const MarkdownStyledRun& runOf(const std::vector<MarkdownStyledRun>& runs, const QString& text)
{
    for (const MarkdownStyledRun& run : runs)
        if (run.text == text)
            return run;
    // Static, so that the returned reference stays valid after the call. The failure is recorded
    // without ending the test, which goes on with an empty run. A found run, in contrast, belongs
    // to the caller's vector and lives only as long as that does.
    static const MarkdownStyledRun none;
    ADD_FAILURE() << "no run " << text.toStdString();
    return none;
}

MarkdownColorRole roleOf(const MarkdownStyledRun& run)
{
    // A missing property reads as 0, so a run without a role is indistinguishable from one whose
    // role has the value 0.
    return MarkdownColorRole(run.format.intProperty(MarkdownAttributes::colorRole));
}

TEST(MarkdownInlineText, CodeSpansAreMonospacedAtASmallerWholeSize)
{
    const QStringList fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont).families();
    struct Case {
        qreal size;
        qreal code;
    } cases[] {{13, 11}, {21, 18}, {12, 11}};
    // The code size is a whole number below the surrounding one, and 13 and 12 both lead to 11.
    // The weight is taken over from the text around it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Render render;
        const auto runs = render(QStringLiteral("a `x` b"), c.size, QFont::DemiBold);
        ASSERT_EQ(joined(runs), QStringLiteral("a x b"));
        const QTextCharFormat code = runOf(runs, QStringLiteral("x")).format;
        EXPECT_EQ(code.fontPointSize(), c.code);
        EXPECT_TRUE(code.fontFixedPitch());
        EXPECT_EQ(code.fontFamilies().toStringList(), fixed);
        EXPECT_EQ(code.fontWeight(), QFont::DemiBold);
        EXPECT_TRUE(code.boolProperty(MarkdownAttributes::inlineCode));
        // No colours were supplied, so the span is only marked as code. The background appears
        // once the colors function is set, as in the picture test.
        EXPECT_FALSE(code.hasProperty(QTextFormat::BackgroundBrush));
        const QTextCharFormat plain = runOf(runs, QStringLiteral("a ")).format;
        EXPECT_EQ(plain.fontPointSize(), c.size);
        EXPECT_FALSE(plain.fontFixedPitch());
        EXPECT_FALSE(plain.hasProperty(MarkdownAttributes::inlineCode));
    }
}

TEST(MarkdownInlineText, EmphasisStrongAndStrikethroughGetTheirFontsAndRoles)
{
    Render render;
    // The caller's semibold and tertiary role show what each style overrides: emphasis keeps the
    // weight, strong raises it to bold, and strikethrough replaces the role.
    const auto runs = render(QStringLiteral("*i* **b** ~~s~~ n"), 21, QFont::DemiBold, MarkdownColorRole::tertiary);
    ASSERT_EQ(joined(runs), QStringLiteral("i b s n"));
    const QTextCharFormat italic = runOf(runs, QStringLiteral("i")).format;
    EXPECT_TRUE(italic.fontItalic());
    EXPECT_EQ(italic.fontWeight(), QFont::DemiBold);
    // A heading's semibold does not soften strong emphasis.
    EXPECT_EQ(runOf(runs, QStringLiteral("b")).format.fontWeight(), QFont::Bold);
    const MarkdownStyledRun& struck = runOf(runs, QStringLiteral("s"));
    EXPECT_TRUE(struck.format.fontStrikeOut());
    // Whatever role the caller gave, a quote's for example.
    EXPECT_EQ(roleOf(struck), MarkdownColorRole::secondary);
    EXPECT_EQ(roleOf(runOf(runs, QStringLiteral(" n"))), MarkdownColorRole::tertiary);
    EXPECT_FALSE(runOf(runs, QStringLiteral(" n")).format.fontStrikeOut());
    EXPECT_FALSE(runOf(runs, QStringLiteral(" n")).format.fontItalic());
}

TEST(MarkdownInlineText, LinksAreAbsoluteAgainstTheFolderBytes)
{
    // A folder name that is not UTF-8 still gives the exact file.
    Render render("/docs/d\xff/");
    // Relative links become absolute file URLs that keep their percent escapes, and the tooltip
    // repeats the target. A bare fragment points into the same document, so it stays as written
    // and has no tooltip.
    const auto runs = render(QStringLiteral("[a](b.md) [t](#top) [w](https://x.org/p) [s](sub/c%20d.md)"));
    ASSERT_EQ(joined(runs), QStringLiteral("a t w s"));
    struct Case {
        const char* text;
        const char* href;
        const char* toolTip;
    } cases[] {{"a", "file:///docs/d%FF/b.md", "file:///docs/d%FF/b.md"},
               {"t", "#top", ""},
               {"w", "https://x.org/p", "https://x.org/p"},
               {"s", "file:///docs/d%FF/sub/c%20d.md", "file:///docs/d%FF/sub/c%20d.md"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const MarkdownStyledRun& run = runOf(runs, QString::fromLatin1(c.text));
        EXPECT_TRUE(run.format.isAnchor());
        EXPECT_EQ(run.format.anchorHref(), QLatin1String(c.href));
        EXPECT_EQ(run.format.toolTip(), QLatin1String(c.toolTip));
        EXPECT_EQ(roleOf(run), MarkdownColorRole::accent);
    }
    // Reading the target back gives the original byte, not a replacement character.
    EXPECT_EQ(URL::fromQUrl(QUrl(runOf(runs, QStringLiteral("a")).format.anchorHref())).path(), "/docs/d\xff/b.md");
    EXPECT_FALSE(runOf(runs, QStringLiteral(" ")).format.isAnchor());
}

TEST(MarkdownInlineText, BreaksTagsAndLineFeeds)
{
    // A forced break becomes U+2028, which starts a new line without starting a new paragraph. It
    // comes from a br tag in either case and with attributes, from two trailing spaces, or from a
    // backslash at the line's end. A plain line feed becomes a space, also inside code, and other
    // tags vanish while their content stays.
    const std::pair<const char*, QString> cases[] {
        {"a<br/>b", QStringLiteral("a\u2028b")},      {"a<BR>b", QStringLiteral("a\u2028b")},
        {"a<br class=x>b", QStringLiteral("a\u2028b")}, {"a<br><br>b", QStringLiteral("a\u2028\u2028b")},
        {"<span>x</span>", QStringLiteral("x")},       {"a\nb", QStringLiteral("a b")},
        {"a  \nb", QStringLiteral("a\u2028b")},        {"a\\\nb", QStringLiteral("a\u2028b")},
        {"`a\nb`", QStringLiteral("a b")},             {"", QString()},
    };
    for (const auto& [markdown, shown] : cases) {
        SCOPED_TRACE(markdown);
        Render render;
        EXPECT_EQ(joined(render(QString::fromUtf8(markdown))), shown);
    }
}

TEST(MarkdownInlineText, TextsAndRunsSpendTheBudget)
{
    Render render;
    EXPECT_NO_THROW(render(QString(MarkdownInlineText::unitLimit, u'a')));
    EXPECT_THROW(render(QString(MarkdownInlineText::unitLimit + 1, u'a')), MarkdownLimitExceeded);

    Render empty;
    const MarkdownBudget before = empty.budget;
    // An empty text yields no runs but still costs one line, so a document cannot hold endless
    // empty texts for free.
    EXPECT_TRUE(empty(QString()).empty());
    EXPECT_EQ(empty.budget.lines, before.lines - 1);
    EXPECT_EQ(empty.budget.units, before.units);

    // Three runs: emphasis, the words between, emphasis.
    Render three;
    // The allowance is set to exactly what this text needs. With 2 instead, the same text fails on
    // its third run.
    three.budget.runs = 3;
    EXPECT_NO_THROW(three(QStringLiteral("*a* b *c*")));
    EXPECT_EQ(three.budget.runs, 0);
    three.budget.runs = 2;
    EXPECT_THROW(three(QStringLiteral("*a* b *c*")), MarkdownLimitExceeded);
}

TEST(MarkdownInlineText, CancellationStopsBeforeParsing)
{
    MarkdownBudget budget;
    MarkdownImages images(URL::fileURL("/docs/", true));
    CancelSource source;
    MarkdownInlineText text(budget, images, source.token());
    // The token was handed over before this call, which shows that the text consults it when it
    // runs and not only when it is built.
    source.cancel();
    EXPECT_THROW(text.inlineText(QStringLiteral("*a*"), 13, QFont::Normal, MarkdownColorRole::label), Cancelled);
}

TEST(MarkdownInlineText, FormulasBecomePlaceholdersWithinTheDocumentsAllowance)
{
    Render render;
    // Only the first formula counts. Dollar signs inside a code span are literal, so that run gets
    // no equation and leaves the counter at 1.
    const auto runs = render(QStringLiteral("*$x^2$* and `$y$`"));
    EXPECT_EQ(joined(runs), QStringLiteral("$x^2$ and $y$"));
    EXPECT_EQ(render.text.equations, 1);
    const MarkdownStyledRun& formula = runOf(runs, QStringLiteral("$x^2$"));
    // The visible text keeps its dollar signs, while the equation stored in the format holds just
    // "x^2". The emphasis around the formula survives as italics.
    const auto equation = MarkdownMath::Equation::fromAttribute(formula.format.property(MarkdownMath::sourceKey));
    ASSERT_TRUE(equation);
    EXPECT_EQ(equation->source, QStringLiteral("x^2"));
    EXPECT_TRUE(formula.format.fontItalic());
    EXPECT_FALSE(runOf(runs, QStringLiteral("$y$")).format.hasProperty(MarkdownMath::sourceKey));

    // At the limit a formula is still shown as its source text, but without the attribute, and the
    // counter does not move past the limit.
    render.text.equations = MarkdownInlineText::equationLimit;
    const auto spent = render(QStringLiteral("$z$"));
    EXPECT_EQ(joined(spent), QStringLiteral("$z$"));
    EXPECT_FALSE(spent.front().format.hasProperty(MarkdownMath::sourceKey));
    EXPECT_EQ(render.text.equations, MarkdownInlineText::equationLimit);
}

TEST(MarkdownInlineText, PicturesComeFromTheFolderAndGoIntoTheDocument)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QImage picture(640, 320, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(folder.filePath(QStringLiteral("p.png"))));
    Render render(folder.path().toStdString() + "/");
    // Grey belongs to the code background alone, so the checks below can tell it from the black
    // used for text.
    render.text.colors = [](MarkdownColorRole role) { return role == MarkdownColorRole::inlineCode ? QColor(Qt::gray) : QColor(Qt::black); };
    const auto runs = render(QStringLiteral("[![shown](p.png)](u.md) ![remote](https://x.org/y.png) ![](https://x.org/z.png)`c`"));
    // The runs are the picture, a space, "remote", a space and the code. The last image has no
    // alternative text and cannot be loaded, so it adds no run.
    ASSERT_EQ(runs.size(), 5u);
    EXPECT_EQ(runs[4].format.background().color(), QColor(Qt::gray));
    EXPECT_EQ(runs[4].format.foreground().color(), QColor(Qt::black));
    const MarkdownStyledRun& shown = runs[0];
    ASSERT_FALSE(shown.picture.isNull());
    EXPECT_TRUE(shown.format.isImageFormat());
    // The picture is shown at half its width of 640 and remains a link, because the image stands
    // inside one.
    EXPECT_EQ(shown.format.toImageFormat().width(), 320);
    EXPECT_TRUE(shown.format.isAnchor());
    EXPECT_EQ(runs[2].text, QStringLiteral("remote"));
    EXPECT_TRUE(runs[2].picture.isNull());
    EXPECT_EQ(roleOf(runs[2]), MarkdownColorRole::secondary);
    EXPECT_EQ(runs[3].text, QStringLiteral(" "));

    QTextDocument document;
    QTextCursor cursor(&document);
    // Inserting also registers the picture in the document under the name in its format. Without
    // that resource the document would hold a placeholder character with nothing to draw.
    MarkdownInlineText::insert(cursor, runs);
    EXPECT_EQ(document.toPlainText(), QStringLiteral("\uFFFC remote c"));
    const QVariant resource = document.resource(QTextDocument::ImageResource, QUrl(shown.format.toImageFormat().name()));
    EXPECT_EQ(resource.value<QImage>().size(), shown.picture.size());
}

} // namespace
} // namespace vf
