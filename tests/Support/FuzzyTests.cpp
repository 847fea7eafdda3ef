#include "Support/Fuzzy.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace vf;

namespace vf::Fuzzy {
void PrintTo(const Match& match, std::ostream* out)
{
    *out << "score " << match.score << " at [";
    for (const int index : match.indices)
        *out << index << ' ';
    *out << ']';
}
} // namespace vf::Fuzzy

TEST(Fuzzy, ScoresWordStartsByCase)
{
    // (1 + 8) + (1 + 8 − 2) + 10: the B starts a word by case, the gap of two costs two.
    EXPECT_EQ(Fuzzy::match(QStringLiteral("fb"), QStringLiteral("FooBar")), (Fuzzy::Match{26, {0, 3}}));
    EXPECT_EQ(Fuzzy::match(QStringLiteral("fb"), QStringLiteral("foobar")), (Fuzzy::Match{18, {0, 3}}));
    // Matching ignores case on both sides.
    EXPECT_EQ(Fuzzy::match(QStringLiteral("FB"), QStringLiteral("foobar")), (Fuzzy::Match{18, {0, 3}}));
}

TEST(Fuzzy, LaterStartWithHigherScoreWins)
{
    // Start 1 gives [1, 4] scoring 0; start 3 gives the consecutive [3, 4].
    EXPECT_EQ(Fuzzy::match(QStringLiteral("ab"), QStringLiteral("xaxab")), (Fuzzy::Match{8, {3, 4}}));
    // On a tie the earlier start stays.
    EXPECT_EQ(Fuzzy::match(QStringLiteral("a"), QStringLiteral("xaxa")), (Fuzzy::Match{1, {1}}));
}

TEST(Fuzzy, NoMatch)
{
    const std::pair<QString, QString> cases[] = {
        {QString(), QStringLiteral("abc")},
        {QString(), QString()},
        {QStringLiteral("abcd"), QStringLiteral("abc")},
        {QStringLiteral("ba"), QStringLiteral("ab")},
        {QStringLiteral("cba"), QStringLiteral("abcab")},
        {QStringLiteral("z"), QStringLiteral("abc")},
        {QStringLiteral("a"), QString()},
    };
    for (const auto& [query, candidate] : cases)
        EXPECT_EQ(Fuzzy::match(query, candidate), std::nullopt) << query.toStdString() << " in " << candidate.toStdString();
}

TEST(Fuzzy, Scores)
{
    const struct {
        QString query;
        QString candidate;
        Fuzzy::Match match;
    } cases[] = {
        // Prefix: 9 + 7 + 7 + 10 + 25.
        {QStringLiteral("foo"), QStringLiteral("foobar"), {58, {0, 1, 2}}},
        // Thirty characters cost 3.
        {QStringLiteral("a"), QStringLiteral("a") + QString(29, QLatin1Char('x')), {41, {0}}},
        // A gap costs at most 6.
        {QStringLiteral("ab"), QStringLiteral("axxxxxxxxxxb"), {13, {0, 11}}},
        // Digits after a non-digit start a word; a digit after a digit does not.
        {QStringLiteral("2"), QStringLiteral("file2"), {9, {4}}},
        {QStringLiteral("12"), QStringLiteral("x12"), {16, {1, 2}}},
        // Upper case after upper case is not a word start.
        {QStringLiteral("b"), QStringLiteral("ABc"), {1, {1}}},
        {QStringLiteral("b"), QStringLiteral("a1B"), {1, {2}}},
        {QStringLiteral("b"), QStringLiteral("axb"), {1, {2}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Fuzzy::match(c.query, c.candidate), c.match) << c.query.toStdString() << " in " << c.candidate.toStdString();

    for (const QChar separator : QStringLiteral(" _-./()[]"))
        EXPECT_EQ(Fuzzy::match(QStringLiteral("b"), QStringLiteral("a") + separator + QStringLiteral("b")),
                  (Fuzzy::Match{9, {2}}))
            << QString(separator).toStdString();
}

TEST(Fuzzy, CountsCharactersNotCodeUnits)
{
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    const struct {
        QString query;
        QString candidate;
        std::optional<Fuzzy::Match> match;
    } cases[] = {
        // "é" written as e + combining accent is one character.
        {QStringLiteral("n"), QStringLiteral("Cafe\u0301 Noir"), Fuzzy::Match{9, {5}}},
        {QStringLiteral("e\u0301"), QStringLiteral("CAFE\u0301"), Fuzzy::Match{1, {3}}},
        {QStringLiteral("e"), QStringLiteral("cafe\u0301"), std::nullopt},
        {QStringLiteral("n"), family + QStringLiteral(" notes"), Fuzzy::Match{9, {2}}},
        {family, QStringLiteral("x") + family, Fuzzy::Match{1, {1}}},
        // CR LF is one character.
        {QStringLiteral("b"), QStringLiteral("a\r\nb"), Fuzzy::Match{1, {2}}},
        // Case of other scripts: ö after a starts a word only when it is upper case.
        {QStringLiteral("\u00F6"), QStringLiteral("a\u00D6"), Fuzzy::Match{9, {1}}},
        {QStringLiteral("\u00D6"), QStringLiteral("a\u00F6"), Fuzzy::Match{1, {1}}},
        {QStringLiteral("\u03C3"), QStringLiteral("\u03B1\u03A3"), Fuzzy::Match{9, {1}}},
        // The Kelvin sign lower-cases to k.
        {QStringLiteral("\u212A"), QStringLiteral("kit"), Fuzzy::Match{44, {0}}},
        {QStringLiteral("2"), QStringLiteral("file\uFF12"), std::nullopt},
        {QStringLiteral("\uFF12"), QStringLiteral("file\uFF12"), Fuzzy::Match{9, {4}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Fuzzy::match(c.query, c.candidate), c.match) << c.query.toStdString() << " in " << c.candidate.toStdString();
}

TEST(Fuzzy, UnicodeAndASCIINamesScoreAlike)
{
    // A trailing "é" sends the candidate down the general path without changing its score
    // (the length stays within one tenth).
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("fb"), QStringLiteral("FooBar")},
        {QStringLiteral("ab"), QStringLiteral("xaxab")},
        {QStringLiteral("rm"), QStringLiteral("READ.me")},
        {QStringLiteral("v2"), QStringLiteral("my-file_v2")},
        {QStringLiteral("pc"), QStringLiteral("(p)[c]")},
        {QStringLiteral("zz"), QStringLiteral("abc")},
        {QStringLiteral("mc"), QStringLiteral("myClassName")},
    };
    for (const auto& [query, candidate] : cases)
        EXPECT_EQ(Fuzzy::match(query, candidate + QStringLiteral("\u00E9")), Fuzzy::match(query, candidate))
            << query.toStdString() << " in " << candidate.toStdString();
}
