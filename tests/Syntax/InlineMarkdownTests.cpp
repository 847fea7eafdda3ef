#include "Syntax/InlineMarkdown.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <gtest/gtest.h>

namespace vf {
namespace {

// A run as "[flags ->link img:image "title":text]", plain text as itself: e emphasis,
// s strong, c code, d strikethrough, b hard break, h raw HTML.
std::string describe(const InlineRun& run, QStringView text)
{
    QString flags;
    const std::pair<unsigned, char> letters[] {{InlineRun::emphasized, 'e'}, {InlineRun::stronglyEmphasized, 's'},
                                               {InlineRun::code, 'c'},       {InlineRun::strikethrough, 'd'},
                                               {InlineRun::lineBreak, 'b'},  {InlineRun::inlineHTML, 'h'}};
    for (const auto& [bit, letter] : letters)
        if (run.intents & bit)
            flags += QLatin1Char(letter);
    if (run.link)
        flags += QStringLiteral(" ->") + *run.link;
    if (run.image)
        flags += QStringLiteral(" img:") + *run.image;
    if (!run.title.isEmpty())
        flags += QStringLiteral(" \"") + run.title + QLatin1Char('"');
    const QString shown = text.sliced(run.start, run.length).toString();
    if (flags.isEmpty())
        return shown.toStdString();
    return ("[" + flags.trimmed() + ":" + shown + "]").toStdString();
}

std::string describe(const InlineMarkdownText& parsed)
{
    std::string out;
    for (const InlineRun& run : parsed.runs)
        out += describe(run, parsed.text);
    return out;
}

// What every parse promises: runs cover the text in order, none empty, no two neighbours alike
// but tags.
void expectWellFormed(const InlineMarkdownText& parsed)
{
    qsizetype next = 0;
    for (std::size_t i = 0; i < parsed.runs.size(); ++i) {
        const InlineRun& run = parsed.runs[i];
        EXPECT_EQ(run.start, next);
        EXPECT_GT(run.length, 0);
        if (i > 0) {
            EXPECT_FALSE(run.sameStyle(parsed.runs[i - 1]) && !(run.intents & InlineRun::inlineHTML)) << "run " << i;
        }
        next = run.start + run.length;
    }
    EXPECT_EQ(next, parsed.text.size());
}

struct Case {
    const char* markdown;
    const char* runs;
};

// Hand cases; single-line ones that start with "x " also go to the oracle below.
const Case cases[] {
    {"x *a* **b** ***c*** _d_ __e__", "x [e:a] [s:b] [es:c] [e:d] [s:e]"},
    {"x a*b*c _a_b snake_case_name", "x a[e:b]c _a_b snake_case_name"},
    {"x *a **b** c*", "x [e:a ][es:b][e: c]"},
    {"x **a* *b** **a*", "x [e:a b] *[e:a]"},
    {"x *foo**bar**baz* *foo**bar*", "x [e:foo][es:bar][e:baz] [e:foo**bar]"},
    // CommonMark 0.30's lower bounds: a closer that cannot open still reaches "**".
    {"**a*b****", "[s:a][es:b]*"},
    {"x *(a)* a * b * **", "x [e:(a)] a * b * **"},
    {"x ~~s~~ ~t~ ~~a~ ~~~b~~~", "x [d:s] [d:t] ~~a~ ~~~b~~~"},
    {"x _a~__] *a~**\" ~~__ b_", "x [e:a~]_] [e:a~]*\" ~~__ b_"},
    {"x `a``b` `` a ` b `` ` ` `c", "x [c:a``b] [c:a ` b] [c: ] `c"},
    {"x *a `*` b*", "x [e:a ][ec:*][e: b]"},
    {"x [a`](b)`", "x [a[c:](b)]"},
    {"x \\*a\\* \\a \\[b\\]", "x *a* \\a [b]"},
    {"x &amp; &copy; &#35; &#x22; &#0; &nope; &ouml", "x & \u00A9 # \" \uFFFD &nope; &ouml"},
    {"x [a](b.md \"T\") [c](d 'U') [e](f (V))", "x [->b.md \"T\":a] [->d \"U\":c] [->f \"V\":e]"},
    {"x [a *b*](<c d>) [e](g(h)i) [j]()", "x [->c d:a ][e ->c d:b] [->g(h)i:e] [->:j]"},
    {"x [a\\]](b\\)c&amp;d)", "x [->b)c&d:a]]"},
    {"x [a][b] [c] [d] (e) [f](g h)", "x [a][b] [c] [d] (e) [f](g h)"},
    {"x [[a](b)](c)", "x [[->b:a]](c)"},
    {"x ![alt *x*](p.png \"T\") [![i](p.png)](u)", "x [img:p.png \"T\":alt x] [->u img:p.png:i]"},
    {"x <https://x.org/a?b=c> <me@x.org> <a b> <1:x>",
     "x [->https://x.org/a?b=c:https://x.org/a?b=c] [->mailto:me@x.org:me@x.org] [h:<a b>] <1:x>"},
    {"x a <span class=\"y\">b</span> <!-- c --> <?p?> <!DOCTYPE z> <![CDATA[w]]>",
     "x a [h:<span class=\"y\">]b[h:</span>] [h:<!-- c -->] [h:<?p?>] [h:<!DOCTYPE z>] [h:<![CDATA[w]]>]"},
    {"x a<br/>b a<BR>b a<br class=x>b a<3 b>", "x a[h:<br/>]b a[h:<BR>]b a[h:<br class=x>]b a<3 b>"},
    {"<br><br>", "[h:<br>][h:<br>]"},
    // Inline text keeps its white space; only two spaces or a backslash before a line feed break.
    {"a  \nb\\\nc \n  d", "a[b:\n]b[b:\n]c \n  d"},
    {"# h\n- x\n> q\n1. n\n---", "# h\n- x\n> q\n1. n\n---"},
    {"*a\nb*", "[e:a\nb]"},
    {"", ""},
};

TEST(InlineMarkdown, ParsesTheInlineRules)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markdown);
        const InlineMarkdownText parsed = InlineMarkdown::parse(QString::fromUtf8(c.markdown));
        EXPECT_EQ(describe(parsed), c.runs);
        expectWellFormed(parsed);
    }
}

// Inputs that would make a careless delimiter or backtick search go quadratic, or recurse
// deeply, still come back whole.
TEST(InlineMarkdown, LongHostileTextsComeBackWhole)
{
    const QString inputs[] {QStringLiteral("`") + QStringLiteral("a ``").repeated(8000),
                            QStringLiteral("[").repeated(30000), QStringLiteral("*a ").repeated(10000),
                            QStringLiteral("_a* ").repeated(8000), QStringLiteral("[a](").repeated(8000),
                            QStringLiteral("![[](").repeated(6000) + QStringLiteral(")").repeated(6000),
                            QStringLiteral("<a ").repeated(10000), QStringLiteral("~~a ").repeated(8000)};
    for (const QString& input : inputs) {
        SCOPED_TRACE(input.left(12).toStdString());
        const InlineMarkdownText parsed = InlineMarkdown::parse(input);
        expectWellFormed(parsed);
        EXPECT_GE(parsed.text.size(), input.size() / 2);
    }
}

// Debian's cmark-gfm 0.29 takes a destination with unbalanced parentheses, which CommonMark
// refuses (later releases do too): such a case proves nothing.
bool balanced(const QString& destination)
{
    int depth = 0;
    for (const QChar c : destination)
        if ((depth += c == u'(' ? 1 : c == u')' ? -1 : 0) < 0)
            return false;
    return depth == 0;
}

// cmark-gfm's HTML for one paragraph turned into the same description, for comparison; none when
// it shows a link CommonMark 0.30 would refuse.
std::optional<std::string> describeHTML(QString html)
{
    html = html.trimmed();
    if (!html.startsWith(QStringLiteral("<p>")) || !html.endsWith(QStringLiteral("</p>")))
        return "not a paragraph: " + html.toStdString();
    html = html.mid(3, html.size() - 7);
    const auto unescape = [](QString s) {
        s.replace(QStringLiteral("&quot;"), QStringLiteral("\"")).replace(QStringLiteral("&lt;"), QStringLiteral("<"));
        return s.replace(QStringLiteral("&gt;"), QStringLiteral(">")).replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    };
    const auto attribute = [&](const QString& tag, const char* name) -> std::optional<QString> {
        const QRegularExpression pattern(QStringLiteral(" %1=\"([^\"]*)\"").arg(QLatin1String(name)));
        const auto match = pattern.match(tag);
        if (!match.hasMatch())
            return std::nullopt;
        return unescape(QUrl::fromPercentEncoding(match.captured(1).toUtf8()));
    };
    InlineMarkdownText out;
    InlineRun style;
    std::vector<InlineRun> saved;
    const auto add = [&](const QString& text, unsigned intents) {
        InlineRun run = style;
        run.intents |= intents;
        run.start = out.text.size();
        run.length = text.size();
        out.text += text;
        if (run.length == 0)
            return;
        if (!out.runs.empty() && out.runs.back().sameStyle(run) && !(intents & InlineRun::inlineHTML))
            out.runs.back().length += run.length;
        else
            out.runs.push_back(run);
    };
    static const std::pair<const char*, unsigned> spans[] {{"em", InlineRun::emphasized},
                                                           {"strong", InlineRun::stronglyEmphasized},
                                                           {"code", InlineRun::code}, {"del", InlineRun::strikethrough}};
    for (qsizetype i = 0; i < html.size();) {
        if (html[i] != u'<') {
            const qsizetype end = html.indexOf(QLatin1Char('<'), i);
            add(unescape(html.mid(i, end < 0 ? -1 : end - i)), 0);
            i = end < 0 ? html.size() : end;
            continue;
        }
        const qsizetype close = html.indexOf(QLatin1Char('>'), i);
        const QString tag = html.mid(i, close - i + 1);
        i = close + 1;
        static const QRegularExpression tagName(QStringLiteral("^<(/?[A-Za-z0-9]*)"));
        const QString name = tagName.match(tag).captured(1);
        bool known = false;
        for (const auto& [spanName, bit] : spans) {
            if (name == QLatin1String(spanName)) {
                saved.push_back(style);
                style.intents |= bit;
                known = true;
            } else if (name == QLatin1Char('/') + QLatin1String(spanName)) {
                style = saved.back();
                saved.pop_back();
                known = true;
            }
        }
        if (known)
            continue;
        if (tag.startsWith(QStringLiteral("<a href=\""))) {
            saved.push_back(style);
            style.link = attribute(tag, "href").value_or(QString());
            if (!balanced(*style.link))
                return std::nullopt;
            style.title = attribute(tag, "title").value_or(QString());
        } else if (tag == QLatin1String("</a>")) {
            style = saved.back();
            saved.pop_back();
        } else if (name == QLatin1String("img")) {
            const InlineRun before = style;
            style.image = attribute(tag, "src");
            style.title = attribute(tag, "title").value_or(QString());
            add(attribute(tag, "alt").value_or(QString()), 0);
            style = before;
        } else if (tag == QLatin1String("<br />") && i < html.size() && html[i] == u'\n') {
            add(QStringLiteral("\n"), InlineRun::lineBreak);
            ++i;
        } else {
            add(tag, InlineRun::inlineHTML);
        }
    }
    return describe(out);
}

// Pieces that mutations are made of: delimiters, brackets, tags, references and words.
QString mutation(QRandomGenerator& random)
{
    static const char* const pieces[] {"*", "**", "_", "__", "~", "~~", "`", "``", "[", "]", "(", ")", "](", "![",
                                       "a", "b", " ", " ", ".", "!", "<", ">", "<b>", "</b>", "&amp;", "&lt;", "\\",
                                       "\\*", "u.md", "\"t\"", "<http://h.x/p>", "\u00e9"};
    QString out = QStringLiteral("x ");
    const int count = 3 + int(random.bounded(12));
    for (int i = 0; i < count; ++i)
        out += QString::fromUtf8(pieces[random.bounded(int(std::size(pieces)))]);
    // A paragraph's last spaces are not its text; nor a space before the line end.
    return out.trimmed();
}

// The oracle: cmark-gfm, where it is installed, parses the hand cases and thousands of
// mutations as paragraphs; its emphasis, code, strikethrough, links, images and HTML must match.
// One departure is known and kept: 0.29 shares an emphasis search's lower bound between closers
// that can and cannot also open, which CommonMark 0.30 separated ("**a*b****" makes no strong
// emphasis there, here it does); these seeds do not meet it.
TEST(InlineMarkdown, AgreesWithCmarkGfm)
{
    const QString cmark = QStandardPaths::findExecutable(QStringLiteral("cmark-gfm"));
    if (cmark.isEmpty())
        GTEST_SKIP() << "cmark-gfm is not installed";
    std::vector<QString> inputs;
    for (const Case& c : cases)
        if (QByteArray(c.markdown).startsWith("x ") && !QByteArray(c.markdown).contains('\n'))
            inputs.push_back(QString::fromUtf8(c.markdown));
    QRandomGenerator random(74);
    while (inputs.size() < 3000)
        inputs.push_back(mutation(random));
    QString document;
    for (const QString& input : inputs)
        document += input + QStringLiteral("\n\n");
    QProcess process;
    process.start(cmark, {QStringLiteral("-e"), QStringLiteral("strikethrough"), QStringLiteral("--unsafe")});
    process.write(document.toUtf8());
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(60000));
    const QStringList paragraphs = QString::fromUtf8(process.readAllStandardOutput()).split(QStringLiteral("</p>\n"),
                                                                                          Qt::SkipEmptyParts);
    ASSERT_EQ(paragraphs.size(), qsizetype(inputs.size()));
    std::size_t compared = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(inputs[i].toStdString());
        const auto expected = describeHTML(paragraphs[qsizetype(i)] + QStringLiteral("</p>"));
        if (!expected)
            continue;
        EXPECT_EQ(describe(InlineMarkdown::parse(inputs[i])), *expected);
        ++compared;
    }
    EXPECT_GT(compared, inputs.size() * 9 / 10);
}

} // namespace
} // namespace vf
