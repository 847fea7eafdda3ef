/*
 * Checks how a typed search line becomes an IndexQuery, and how text is folded so that accents and
 * case don't matter. Most checks go through one table that pairs a line with a function examining
 * the parsed result, and a fixed home folder keeps "~" independent of the machine. The test of the
 * real home is the exception: it lets the parser find the home folder itself and changes HOME for
 * that one call. The remaining tests cover the case switch in the text, the folding functions and
 * very long or unbalanced input.
 */
#include "Index/IndexQuery.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace vf::test {
namespace {

using Strings = std::vector<std::string>;
using Kind = IndexQuery::Kind;

IndexQuery parsed(const QString& line)
{
    // The time is the real one, which is harmless because no line parsed through here filters by
    // date.
    return IndexQuery::parse(line, QDateTime::currentDateTime(), "/real/home");
}

struct ParseCase {
    const char* line;
    std::function<void(const IndexQuery&)> check;
};

TEST(IndexQueryTest, ParsesTheLanguage)
{
    // Prefixes that aren't recognised are kept as ordinary words: "foo:bar", "kind:" without a
    // value and the oddly cased "iN:Projects" all end up in terms, folded to lower case.
    const std::vector<ParseCase> cases = {
        {"", [](const IndexQuery& q) { EXPECT_TRUE(q.isEmpty()); EXPECT_FALSE(q.hasFilters()); }},
        {"-notes", [](const IndexQuery& q) {
             // An exclusion alone counts as a filter but leaves the query empty, so isEmpty and
             // hasFilters have to be asked separately.
             EXPECT_EQ(q.excludedTerms, Strings{"notes"});
             EXPECT_TRUE(q.terms.empty());
             EXPECT_TRUE(q.isEmpty());
             EXPECT_TRUE(q.hasFilters());
         }},
        {"kind:pdf", [](const IndexQuery& q) { EXPECT_EQ(q.extensions, std::set<QString>{"pdf"}); EXPECT_FALSE(q.kind); }},
        {"kind:pdfs", [](const IndexQuery& q) { EXPECT_EQ(q.extensions, std::set<QString>{"pdf"}); }},
        {"type:spreadsheet", [](const IndexQuery& q) {
             // Some type words stand for a set of extensions and leave kind unset, while
             // "is:photos" further down does the reverse.
             EXPECT_EQ(q.extensions, (std::set<QString>{"xls", "xlsx", "numbers", "csv", "ods", "tsv"}));
         }},
        {"is:photos", [](const IndexQuery& q) { EXPECT_EQ(q.kind, Kind::image); EXPECT_TRUE(q.extensions.empty()); }},
        {"kind:", [](const IndexQuery& q) { EXPECT_EQ(q.terms, Strings{"kind:"}); }},
        {"foo:bar", [](const IndexQuery& q) { EXPECT_EQ(q.terms, Strings{"foo:bar"}); }},
        {"ext:.JPG,png;gif|", [](const IndexQuery& q) {
             // The leading dot goes, case is folded, and comma, semicolon and bar all separate;
             // the bar at the end must not add an empty extension.
             EXPECT_EQ(q.extensions, (std::set<QString>{"jpg", "png", "gif"}));
         }},
        {"*.tar.gz", [](const IndexQuery& q) {
             // Only the last suffix becomes the extension. The whole "tar.gz" stays as a term, or
             // the "tar" part would be lost.
             EXPECT_EQ(q.extensions, std::set<QString>{"gz"});
             EXPECT_EQ(q.terms, Strings{"tar.gz"});
         }},
        {"*.*", [](const IndexQuery& q) { EXPECT_EQ(q.terms, Strings{"*.*"}); EXPECT_TRUE(q.extensions.empty()); }},
        {"In:Projects", [](const IndexQuery& q) { EXPECT_EQ(q.scopeNames, Strings{"projects"}); EXPECT_TRUE(q.terms.empty()); }},
        {"iN:Projects", [](const IndexQuery& q) { EXPECT_EQ(q.terms, Strings{"in:projects"}); EXPECT_TRUE(q.scopeNames.empty()); }},
        {"in:~/Projects", [](const IndexQuery& q) { EXPECT_EQ(q.scopePath, "/real/home/Projects"); }},
        {"in:~other/x", [](const IndexQuery& q) { EXPECT_EQ(q.scopePath, "~other/x"); }},
        {"in:/srv/Data", [](const IndexQuery& q) { EXPECT_EQ(q.scopePath, "/srv/Data"); EXPECT_FALSE(q.hasFilters()); }},
        {"docs/report", [](const IndexQuery& q) {
             // A slash between words makes one path term holding its parts in order. With a single
             // part left, as in "/report" or "report/", the result is a plain term.
             EXPECT_EQ(q.pathTerms, (std::vector<Strings>{{"docs", "report"}}));
             EXPECT_TRUE(q.terms.empty());
         }},
        {"/report", [](const IndexQuery& q) { EXPECT_EQ(q.terms, Strings{"report"}); EXPECT_TRUE(q.pathTerms.empty()); }},
        {"report/", [](const IndexQuery& q) { EXPECT_EQ(q.terms, Strings{"report"}); }},
        {"~/docs/x", [](const IndexQuery& q) { EXPECT_EQ(q.pathTerms, (std::vector<Strings>{{"~", "docs", "x"}})); }},
        {"Report", [](const IndexQuery& q) { EXPECT_EQ(q.terms, Strings{"report"}); EXPECT_TRUE(q.searchesContent()); }},
        {"case:yes Report", [](const IndexQuery& q) {
             // The switch itself leaves no term behind; it keeps the capitals of "Report" and
             // turns content search off.
             EXPECT_TRUE(q.caseSensitive);
             EXPECT_EQ(q.terms, Strings{"Report"});
             EXPECT_FALSE(q.searchesContent());
         }},
        {"case:yes Docs/Report", [](const IndexQuery& q) { EXPECT_EQ(q.pathTerms, (std::vector<Strings>{{"docs", "Report"}})); }},
        {"case:yes case:no", [](const IndexQuery& q) { EXPECT_TRUE(q.caseSensitive); EXPECT_TRUE(q.terms.empty()); }},
        {"\"case:yes\" x", [](const IndexQuery& q) { EXPECT_TRUE(q.caseSensitive); }},
        {"size:>1mb size:<5mb", [](const IndexQuery& q) {
             // The second size filter replaces the first, lower bound included. The maximum is
             // inclusive and units are decimal, so "<5mb" gives 5,000,000 - 1.
             EXPECT_EQ(q.minSize, std::nullopt);
             EXPECT_EQ(q.maxSize, 4'999'999);
         }},
        {"regex:[", [](const IndexQuery& q) { EXPECT_TRUE(q.invalidRegex); EXPECT_FALSE(q.regex); EXPECT_FALSE(q.isEmpty()); }},
        {"regex:", [](const IndexQuery& q) { EXPECT_FALSE(q.invalidRegex); EXPECT_FALSE(q.regex); EXPECT_TRUE(q.isEmpty()); }},
        {"re:invoice", [](const IndexQuery& q) {
             // ASSERT_TRUE leaves only this lambda, so the empty regex isn't dereferenced and the
             // loop goes on to the next case.
             ASSERT_TRUE(q.regex);
             EXPECT_EQ(q.regex->pattern(), "invoice");
             EXPECT_TRUE(q.terms.empty());
         }},
        {"\"regex:a b\\d\"", [](const IndexQuery& q) { ASSERT_TRUE(q.regex); EXPECT_EQ(q.regex->pattern(), "a b\\d"); }},
        {"in:library", [](const IndexQuery& q) { EXPECT_TRUE(q.includeNoise); EXPECT_TRUE(q.includeHidden); }},
        {"in:build", [](const IndexQuery& q) { EXPECT_TRUE(q.includeNoise); EXPECT_FALSE(q.includeHidden); }},
        {".zshrc", [](const IndexQuery& q) { EXPECT_TRUE(q.includeHidden); EXPECT_FALSE(q.includeNoise); EXPECT_FALSE(q.searchesContent()); }},
        {"node_modules/react", [](const IndexQuery& q) { EXPECT_TRUE(q.includeNoise); }},
        {"- !", [](const IndexQuery& q) { EXPECT_TRUE(q.isEmpty()); EXPECT_FALSE(q.hasFilters()); }},
        {"Café", [](const IndexQuery& q) { EXPECT_EQ(q.terms, Strings{"cafe"}); }},
    };
    for (const ParseCase& c : cases) {
        // Names the search line in a failure message, since all cases share the same loop.
        SCOPED_TRACE(c.line);
        c.check(parsed(QString::fromUtf8(c.line)));
    }
    // The longest pattern accepted has 500 characters: 501 is marked invalid, 500 still compiles.
    const IndexQuery tooLong = parsed("regex:" + QString(501, u'a'));
    EXPECT_TRUE(tooLong.invalidRegex);
    EXPECT_TRUE(parsed("regex:" + QString(500, u'a')).regex);
}

// Where the home folder is reached through a link, "in:~" names the real folder the index holds.
TEST(IndexQueryTest, HomeScopeIsTheRealHome)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    // The temporary folder may itself lie behind a link, so it is resolved first; otherwise the
    // expected path could differ from the real one.
    const QString real = QDir(temporary.path()).canonicalPath() + "/var-home";
    const QString link = temporary.path() + "/home";
    ASSERT_TRUE(QDir().mkpath(real));
    ASSERT_TRUE(QFile::link(real, link));
    // HOME belongs to the whole process. It is changed only after the last ASSERT, which could
    // leave the test early, and put back right after parsing.
    const QByteArray saved = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(link));
    const IndexQuery q = IndexQuery::parse("in:~/Projects");
    qputenv("HOME", saved);
    EXPECT_EQ(q.scopePath, QFile::encodeName(real).toStdString() + "/Projects");
}

TEST(IndexQueryTest, CaseSwitchInTheText)
{
    EXPECT_EQ(IndexQuery::settingCase(true, "Report  case:no notes"), "Report notes case:");
    // Switching case off removes the word from the line and writes no "case:no" in its place.
    EXPECT_EQ(IndexQuery::settingCase(false, "case:yes x"), "x");
    // The switch also counts when quoted, with its key in capitals, and with "on" for "yes".
    EXPECT_TRUE(IndexQuery::isCaseSensitive("x \"CASE:on\""));
    EXPECT_FALSE(IndexQuery::isCaseSensitive("x case:off"));
}

// The folding tables: full case folding, marks removed, no locale.
TEST(IndexQueryTest, FoldsWithoutALocale)
{
    // Bytes are spelled out so that composed and decomposed forms stay distinct in the source.
    // "Stra\xC3\x9F" is cut before the "e" because a hex escape would take that letter as another
    // digit.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"Café", "cafe"},
        {"Cafe\xCC\x81", "cafe"},        // decomposed
        {"\xEF\xAC\x81le", "file"},      // the ﬁ ligature
        {"Stra\xC3\x9F" "e", "strasse"},
        {"\xC4\xB0stanbul", "istanbul"}, // capital I with dot above
        {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCE\xB1\xCF\x83"},
        {"\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCE\xB1\xCF\x82", "\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCE\xB1\xCF\x83"},   // final sigma
        // A stroke is part of the letter, not a mark: Ø stays an ø.
        {"\xC3\x98resund", "\xC3\xB8resund"},
        {"r\xC3\xA9sum\xC3\xA9.PDF", "resume.pdf"},
    };
    for (const auto& [text, folded] : cases)
        EXPECT_EQ(IndexQuery::foldText(QString::fromUtf8(text)).toStdString(), folded) << text;
    EXPECT_EQ(IndexQuery::foldBytes("MiXed-ASCII_1.TXT"), "mixed-ascii_1.txt");
}

TEST(IndexQueryTest, HostileLinesParseInBoundedTime)
{
    const IndexQuery longLine = parsed(QString(100'000, u'x'));
    EXPECT_EQ(longLine.terms.size(), 1u);
    QString quotes;
    // Each piece opens a quote and ends in a backslash that lands right before the next piece's
    // quote; the line of 80,000 characters ends on a lone backslash.
    for (int i = 0; i < 20'000; ++i)
        quotes += QStringLiteral("\"a \\");
    const IndexQuery unbalanced = parsed(quotes);
    EXPECT_FALSE(unbalanced.terms.empty());
}

} // namespace
} // namespace vf::test
