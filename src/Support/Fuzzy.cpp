/*
 * Scores a query as a subsequence of a candidate: from each place where the first query character
 * occurs it completes the match greedily, and it keeps the best-scoring attempt. match()
 * lower-cases the query and picks a view of the two strings, by code unit when both are plain
 * ASCII and by grapheme cluster otherwise. Both views feed the same bestMatch(), so the weights
 * and the tie-breaking are shared. The views point into strings held by match() and its caller,
 * and must not outlive that call.
 */
#include "Support/Fuzzy.h"

#include <QStringView>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace vf::Fuzzy {

namespace {

constexpr int kStep = 1;
constexpr int kConsecutive = 7;
constexpr int kWordStart = 8;
constexpr int kMaxGapPenalty = 6;
constexpr int kAtStart = 10;
constexpr int kPrefix = 25;

bool isWordSeparator(char16_t c)
{
    switch (c) {
    case u' ': case u'_': case u'-': case u'.': case u'/':
    case u'(': case u')': case u'[': case u']':
        return true;
    default:
        return false;
    }
}

// The scoring and the search are the same for both representations of the characters; `Text`
// answers size(), equal(candidateIndex, queryIndex) and wordStart(candidateIndex).
template<typename Text>
std::optional<Match> bestMatch(const Text& text, int n, int m)
{
    // Keeps the indexing below in range: equal(start, 0) needs a query character, and the prefix
    // loop reads the first m characters of the candidate.
    if (m == 0 || n < m)
        return std::nullopt;
    bool prefix = true;
    for (int j = 0; j < m && prefix; ++j)
        prefix = text.equal(j, j);

    std::optional<Match> best;
    std::vector<int> positions(m);
    for (int start = 0; start < n; ++start) {
        if (!text.equal(start, 0))
            continue;
        positions[0] = start;
        // Each further character is taken at its nearest occurrence after the one before it.
        for (int j = 1; j < m; ++j) {
            int p = positions[j - 1] + 1;
            while (p < n && !text.equal(p, j))
                ++p;
            // A later start has fewer characters left to match in, so it cannot do better.
            if (p == n)
                return best;
            positions[j] = p;
        }

        // For "fb" in "foo_bar" the positions are 0 and 4: f earns 1 + 8, b earns 1 + 8 less 3 for
        // the skipped "oo_", and the match at the very start adds 10, which makes 25.
        int score = 0;
        for (int k = 0; k < m; ++k) {
            const int p = positions[k];
            const bool follows = k > 0 && p == positions[k - 1] + 1;
            // A character in a run earns kConsecutive in place of kStep, not on top of it.
            score += follows ? kConsecutive : kStep;
            if (text.wordStart(p))
                score += kWordStart;
            if (k > 0 && !follows)
                score -= std::min(p - positions[k - 1] - 1, kMaxGapPenalty);
        }
        if (positions[0] == 0)
            score += kAtStart;
        if (prefix)
            score += kPrefix;
        // Whole tens only: 9 characters cost nothing, 25 cost 2. The cost is the same for every
        // start, so it affects the ranking between candidates, not the choice of positions.
        score -= n / 10;

        // Strictly greater, so the earliest start wins a tie. The first match is kept whatever its
        // score, which can be negative: one mid-word match in 100 characters gives 1 - 10 = -9.
        if (!best || score > best->score)
            best = Match{score, positions};
    }
    return best;
}

// Most names are ASCII, where every character is one code unit (but for CR LF, which is one
// grapheme) and lower-casing is a table lookup.
bool plainASCII(QStringView text)
{
    char16_t previous = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x80 || (previous == u'\r' && u == u'\n'))
            return false;
        previous = u;
    }
    return true;
}

char16_t asciiLower(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

// Positions are code units here, which equal grapheme positions because plainASCII() turns away CR
// LF. Callers therefore get the same unit from both views.
struct ASCIIText {
    QStringView candidate;
    QStringView query;   // already lower case

    bool equal(int i, int j) const { return asciiLower(candidate[i].unicode()) == query[j].unicode(); }
    bool wordStart(int i) const
    {
        if (i == 0)
            return true;
        const char16_t before = candidate[i - 1].unicode();
        const char16_t c = candidate[i].unicode();
        const auto isDigit = [](char16_t u) { return u >= u'0' && u <= u'9'; };
        // A word starts after a separator, at the B of "fooBar" and at the 1 of "file10"; the 0
        // follows a digit and does not count.
        return isWordSeparator(before) || (before >= u'a' && before <= u'z' && c >= u'A' && c <= u'Z')
            || (!isDigit(before) && isDigit(c));
    }
};

std::vector<QStringView> graphemes(QStringView text)
{
    std::vector<QStringView> result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype from = 0;
    // The finder returns -1 once no boundary is left, which ends the loop. The pieces are views
    // into the caller's buffer, not copies.
    for (qsizetype to = finder.toNextBoundary(); to > 0; to = finder.toNextBoundary()) {
        result.push_back(text.mid(from, to - from));
        from = to;
    }
    return result;
}

char32_t firstScalar(QStringView character)
{
    const char16_t first = character[0].unicode();
    if (QChar::isHighSurrogate(first) && character.size() > 1 && QChar::isLowSurrogate(character[1].unicode()))
        return QChar::surrogateToUcs4(first, character[1].unicode());
    return first;
}

bool singleScalar(QStringView character)
{
    return character.size() == 1 || (character.size() == 2 && QChar::isHighSurrogate(character[0].unicode()));
}

// Case of a whole character: a single scalar by its own property, otherwise a character that
// survives one case mapping and is changed by the other.
bool isLowerCase(QStringView character)
{
    if (singleScalar(character) && QChar::isLower(firstScalar(character)))
        return true;
    // Both comparisons are needed: a character without case, such as a digit, is unchanged by
    // either mapping and so is neither lower nor upper case.
    return character == character.toString().toLower() && character != character.toString().toUpper();
}

bool isUpperCase(QStringView character)
{
    if (singleScalar(character) && QChar::isUpper(firstScalar(character)))
        return true;
    return character == character.toString().toUpper() && character != character.toString().toLower();
}

bool isNumber(QStringView character)
{
    return QChar::isNumber(firstScalar(character));
}

// Comparison uses the lower-cased characters, but word starts need the candidate as written, since
// lower-casing would erase the step from "o" to "B" in "fooBar".
struct UnicodeText {
    std::vector<QStringView> characters;   // of the candidate, as written
    std::vector<QString> lowered;          // each candidate character lower-cased on its own
    std::vector<QStringView> query;        // of the lower-cased query

    bool equal(int i, int j) const { return lowered[i] == query[j]; }
    bool wordStart(int i) const
    {
        if (i == 0)
            return true;
        const QStringView before = characters[i - 1];
        const QStringView c = characters[i];
        return (before.size() == 1 && isWordSeparator(before[0].unicode()))
            || (isLowerCase(before) && isUpperCase(c)) || (!isNumber(before) && isNumber(c));
    }
};

} // namespace

std::optional<Match> match(const QString& query, const QString& candidate)
{
    // Kept in a named local because both views point into it until bestMatch() returns.
    const QString loweredQuery = query.toLower();
    if (plainASCII(candidate) && plainASCII(loweredQuery)) {
        const ASCIIText text{candidate, loweredQuery};
        return bestMatch(text, int(candidate.size()), int(loweredQuery.size()));
    }
    UnicodeText text;
    text.characters = graphemes(candidate);
    text.query = graphemes(loweredQuery);
    text.lowered.reserve(text.characters.size());
    for (const QStringView character : text.characters)
        text.lowered.push_back(character.toString().toLower());
    return bestMatch(text, int(text.characters.size()), int(text.query.size()));
}

} // namespace vf::Fuzzy
