/*
 * Holds the request twice, as typed in original and in lower case in text, and provides the
 * machinery with which every pass eats its way through the second copy. A pass hands patterns to
 * consume; each match its handler accepts is written to the filter and overwritten with spaces, so
 * what remains is what nobody understood. collectLeftovers turns that remainder into search words
 * and therefore belongs after the other passes. The two copies share their character positions,
 * which is how names and topics keep the letters as typed. The rest converts numbers, units and
 * topics.
 */
#include "AI/Parser.h"

#include "AI/Graphemes.h"
#include "AI/Terms.h"
#include "Support/Saturating.h"

#include <QMutex>
#include <QRegularExpression>

#include <cmath>
#include <limits>
#include <map>
#include <memory>

namespace vf {

namespace {

// Unpaired surrogates become U+FFFD (same length), so no pattern sees text it cannot decode.
QString wellFormed(const QString& text)
{
    QString result = text;
    for (qsizetype i = 0; i < result.size(); ++i) {
        const QChar c = result.at(i);
        // A valid pair is stepped over as a whole; otherwise its second half would be met alone on
        // the next round and replaced.
        if (c.isHighSurrogate() && i + 1 < result.size() && result.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            result[i] = QChar::ReplacementCharacter;
    }
    return result;
}

// Every pattern compiled once for the process. Each caller gets its own copy sharing the compiled
// form, the way Qt's implicitly shared classes may be used from several threads at once.
QRegularExpression compiled(const QString& pattern)
{
    static QMutex mutex;
    static std::map<QString, std::unique_ptr<const QRegularExpression>> cache;
    // The lock covers lookup, insertion and the copy that is returned, since the result is built
    // before the locker is destroyed. Entries are never removed, so patterns should come from a
    // fixed set; one built from request text would make the cache grow without end.
    QMutexLocker lock(&mutex);
    auto found = cache.find(pattern);
    if (found == cache.end()) {
        // Unicode properties make word boundaries treat accented and non-Latin letters as letters,
        // so a pattern does not begin or end in the middle of such a word.
        auto expression = std::make_unique<const QRegularExpression>(
            pattern, QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
        found = cache.emplace(pattern, std::move(expression)).first;
    }
    return *found->second;
}

// Removes characters of the given set from both ends only: "-a.b_" without ".-_" is "a.b". Text
// made up entirely of such characters becomes empty.
QString trimmed(QString text, QStringView characters)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && characters.contains(text.at(start)))
        ++start;
    while (end > start && characters.contains(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

} // namespace

// Tells a group that took no part in the match, which gives none, from one that matched. Handlers
// build their defaults on this, such as megabytes when no unit was typed.
std::optional<QString> Parser::Match::operator[](int k) const
{
    if (m_match.capturedStart(k) < 0)
        return std::nullopt;
    return m_match.captured(k);
}

// The same positions, read from the text that keeps its capitals: "named Budget" is matched as
// "budget" but returned as "Budget".
std::optional<QString> Parser::Match::typed(int k) const
{
    const qsizetype start = m_match.capturedStart(k);
    if (start < 0)
        return std::nullopt;
    const qsizetype end = m_match.capturedEnd(k);
    if (end > m_caseSource.size())
        return m_match.captured(k);
    return m_caseSource.mid(start, end - start);
}

Parser::Parser(const QString& request, Dates dates)
    : original(wellFormed(request))
    , dates(std::move(dates))
{
    QString normalized = original;
    // Curly quotes become straight ones, one character for one, so patterns need to know a single
    // form and positions still agree with original, which keeps the quotes as typed.
    normalized.replace(u'\u201C', u'"').replace(u'\u201D', u'"').replace(u'\u2018', u'\'').replace(u'\u2019', u'\'');
    text = normalized.toLower();
}

// Calls the handler once per match, from left to right, so a later match can overwrite what an
// earlier one stored. A handler that returns false leaves its words in place for other patterns. A
// pattern that does not compile changes nothing.
void Parser::consume(const QString& pattern, const Handler& handler)
{
    const QRegularExpression expression = compiled(pattern);
    if (!expression.isValid())
        return;
    // Matching runs on a fixed copy while text is being changed. Positions stay valid because each
    // accepted match is replaced by the same number of spaces; those spaces also keep the words on
    // either side from joining up.
    const QString snapshot = text;
    // Lower-casing can change the length of some characters. The positions would then no longer
    // fit the original, so the lower-case text is used and only the capitals are lost.
    const QString& caseSource = original.size() == snapshot.size() ? original : snapshot;
    QRegularExpressionMatchIterator matches = expression.globalMatch(snapshot);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        if (handler(Match(match, caseSource))) {
            const qsizetype length = match.capturedLength(0);
            text.replace(match.capturedStart(0), length, QString(length, u' '));
        }
    }
}

void Parser::addName(const std::optional<QString>& name)
{
    if (!name)
        return;
    // Typographic quotes as well: a name typed between them is taken from the request as typed.
    const QString part = trimmed(*name, u"\"' \u201C\u201D\u2018\u2019");
    // The comparison is case-sensitive, so "Tax" and "tax" are kept as two parts, while an exact
    // repeat or a part made only of quotes is dropped.
    if (!part.isEmpty() && !filter.nameContains.contains(part))
        filter.nameContains.append(part);
}

// Accepts the number words and digit forms that the count patterns can capture. A new word there
// needs an entry here too, or its match will be refused.
std::optional<double> Parser::number(const std::optional<QString>& input)
{
    if (!input)
        return std::nullopt;
    const QString text = input->trimmed();
    static const QHash<QString, double> words = {
        {"a", 1},      {"an", 1},         {"one", 1},      {"two", 2},       {"three", 3},  {"four", 4},
        {"five", 5},   {"six", 6},        {"seven", 7},    {"eight", 8},     {"nine", 9},   {"ten", 10},
        {"eleven", 11}, {"twelve", 12},   {"fifteen", 15}, {"twenty", 20},   {"thirty", 30}, {"sixty", 60},
        {"ninety", 90}, {"a couple of", 2}, {"couple of", 2}, {"a few", 3},  {"few", 3},    {"several", 3},
    };
    if (const auto found = words.constFind(text); found != words.constEnd())
        return *found;
    QString digits = text;
    if (const qsizetype comma = digits.indexOf(u','); comma >= 0) {
        // A comma followed by exactly three digits separates thousands, any other is a decimal
        // comma: "1,500" is 1500 and "1,5" is 1.5.
        if (digits.size() - comma - 1 == 3)
            digits.remove(u',');
        else
            digits.replace(u',', u'.');
    }
    bool ok = false;
    const double value = digits.toDouble(&ok);
    // A number too long for a double reads as infinity, which the byte counts saturate.
    if (!ok && !std::isinf(value))
        return std::nullopt;
    if (std::isnan(value))
        return std::nullopt;
    return value;
}

// Plain units are decimal and the "ib" units binary: "kb" is 1,000 bytes and "kib" 1,024. A unit
// not in the table counts as megabytes, in line with the default for an absent one.
double Parser::multiplier(const QString& unit)
{
    static const QHash<QString, double> units = {
        {"b", 1},           {"byte", 1},          {"bytes", 1},
        {"k", 1e3},         {"kb", 1e3},          {"kilobyte", 1e3},      {"kilobytes", 1e3},
        {"kib", 1024.0},
        {"m", 1e6},         {"mb", 1e6},          {"meg", 1e6},           {"megs", 1e6},
        {"megabyte", 1e6},  {"megabytes", 1e6},   {"mib", 1048576.0},
        {"g", 1e9},         {"gb", 1e9},          {"gig", 1e9},           {"gigs", 1e9},
        {"gigabyte", 1e9},  {"gigabytes", 1e9},   {"gib", 1073741824.0},
        {"t", 1e12},        {"tb", 1e12},         {"terabyte", 1e12},     {"terabytes", 1e12},
        {"tib", 1099511627776.0},
    };
    return units.value(unit.toLower(), 1e6);
}

// A lone "m" means months here. The date phrases do not accept it, so it arrives from operators
// such as "modified:<3m".
std::optional<Calendar::Component> Parser::timeComponent(const QString& unit)
{
    using C = Calendar::Component;
    static const QHash<QString, C> units = {
        {"minute", C::minute}, {"minutes", C::minute}, {"min", C::minute},     {"mins", C::minute},
        {"hour", C::hour},     {"hours", C::hour},     {"hr", C::hour},        {"hrs", C::hour},
        {"h", C::hour},        {"day", C::day},        {"days", C::day},       {"d", C::day},
        {"week", C::weekOfYear}, {"weeks", C::weekOfYear}, {"wk", C::weekOfYear}, {"wks", C::weekOfYear},
        {"w", C::weekOfYear},  {"month", C::month},    {"months", C::month},   {"mo", C::month},
        {"mos", C::month},     {"m", C::month},        {"year", C::year},      {"years", C::year},
        {"yr", C::year},       {"yrs", C::year},       {"y", C::year},
    };
    const auto found = units.constFind(unit.toLower());
    if (found == units.constEnd())
        return std::nullopt;
    return *found;
}

std::optional<QDateTime> Parser::back(double count, Calendar::Component component) const
{
    return dates.ago(boundedCount(count), component);
}

// Reads a size from separate text and not from the request held by a parser. The first number
// found anywhere is used, and without a unit it counts as megabytes: "about 20" gives 20,000,000
// bytes. None when there is no number.
std::optional<std::int64_t> Parser::size(const QString& text)
{
    const QRegularExpression expression =
        compiled(QStringLiteral("(\\d+(?:[.,]\\d+)?)\\s*(bytes?|b|kilobytes?|kib|kb|k|megabytes?|megs?|mib|mb|m|"
                                "gigabytes?|gigs?|gib|gb|g|terabytes?|tib|tb|t)?"));
    // This text has not passed through the constructor, so it is repaired here. Its capitals do no
    // harm: the pattern ignores case and multiplier lowers the unit.
    const QRegularExpressionMatch match = expression.match(wellFormed(text));
    if (!match.hasMatch())
        return std::nullopt;
    const auto count = number(match.captured(1));
    if (!count)
        return std::nullopt;
    const QString unit = match.capturedStart(2) < 0 ? QStringLiteral("mb") : match.captured(2);
    return saturatingInt64(*count * multiplier(unit));
}

// Names, topics, quoted phrases and leftovers.

void Parser::names()
{
    // The name is a quoted phrase or else a single word: "called budget report" adds "budget" and
    // leaves "report" in the text. The quoted alternatives come first, because the last one would
    // stop at the first space inside the quotes.
    consume(QStringLiteral("\\b(?:named|called|titled|with\\s+(?:the\\s+)?name|whose\\s+name\\s+(?:contains|includes|"
                           "has)|name\\s+(?:contains|containing|includes|including|has)|(?:starting|beginning)\\s+"
                           "with)\\s+(\"[^\"]+\"|'[^']+'|\\S+)"),
            [this](const Match& match) {
                addName(match.typed(1));
                return true;
            });
}

// Everything after the trigger word belongs to the topic. If cleanTopic finds nothing of
// substance, as in "about the files", the match is refused and the words stay.
void Parser::content()
{
    consume(QStringLiteral("\\b(?:about|containing|contains|mentioning|mentions?|regarding|concerning|related\\s+to|"
                           "on\\s+the\\s+(?:topic|subject)\\s+of|that\\s+(?:mention|mentions|talk\\s+about|discuss|"
                           "discusses|say|says|contain|contain|contains)|which\\s+(?:mention|mentions|contain|"
                           "contains)|with\\s+(?:the\\s+)?(?:text|word|words|phrase))\\s+(.+)$"),
            [this](const Match& match) {
                const auto topic = cleanTopic(match.typed(1));
                if (!topic)
                    return false;
                filter.contentQuery = topic;
                return true;
            });
}

// Phrases in quotes without a word such as "named" in front. Run before names(), this would blank
// the quoted part and leave "named" to pick up whatever word came next.
void Parser::quoted()
{
    consume(QStringLiteral("\"([^\"]+)\"|'([^']+)'"), [this](const Match& match) {
        const auto first = match.typed(1);
        addName(first ? first : match.typed(2));
        return true;
    });
}

// Splits what is left at each character that is not a letter, digit, hyphen, underscore or dot,
// and keeps every word once, in the order of first appearance. "the tax-2024 report." gives
// "tax-2024" and "report": the inner hyphen stays, the final dot is trimmed and "the" is a filler.
void Parser::collectLeftovers()
{
    QStringList words;
    QSet<QString> seen;
    QString word;
    const auto flush = [&words, &seen, &word] {
        const QString kept = trimmed(word, u".-_");
        word.clear();
        if (kept.isEmpty() || fillers().contains(kept) || Terms::stopwords().contains(kept) || seen.contains(kept))
            return;
        seen.insert(kept);
        words.append(kept);
    };
    // Works on whole graphemes, so a letter followed by combining marks is not torn apart.
    for (const QString& character : Graphemes::split(text)) {
        if (Graphemes::isLetterOrNumber(character) || character == u"-" || character == u"_" || character == u".")
            word += character;
        else
            flush();
    }
    // A word that runs to the end of the text has no separator after it and would otherwise be
    // lost.
    flush();
    leftovers = words;
}

std::optional<QString> Parser::cleanTopic(const std::optional<QString>& input)
{
    if (!input)
        return std::nullopt;
    QStringList words = input->split(u' ', Qt::SkipEmptyParts);
    const auto ignorable = [](const QString& word) {
        const QString lower = word.toLower();
        return fillers().contains(lower) || Terms::stopwords().contains(lower);
    };
    // The end is cleaned more strictly than the start. All fillers and stopwords go from the end,
    // but only articles and possessives from the front, and words in between are untouched: "the
    // history of art files" becomes "history of art".
    while (!words.isEmpty() && ignorable(words.last()))
        words.removeLast();
    static const QStringList leading = {"the", "a", "an", "my", "our"};
    while (!words.isEmpty() && leading.contains(words.first().toLower()))
        words.removeFirst();
    const QString topic = trimmed(words.join(u' '), u" .,;:!?\"'");
    if (topic.isEmpty())
        return std::nullopt;
    return topic;
}

// Lower-case words that say nothing about what is sought. The set serves both the leftovers and
// the ends of topics, so adding a word here also shortens topics that finish with it. New entries
// must be in lower case, since both users compare lower-cased words.
const QSet<QString>& Parser::fillers()
{
    static const QSet<QString> words = {
        "find", "show", "me", "my", "all", "the", "a", "an", "any", "some", "files", "file", "items", "item",
        "stuff", "things", "from", "of", "in", "on", "at", "with", "that", "which", "who", "are", "were", "is",
        "was", "i", "have", "has", "had", "and", "or", "but", "for", "to", "by", "than", "then", "modified",
        "changed", "edited", "updated", "saved", "created", "downloaded", "added", "opened", "made", "get", "list",
        "search", "look", "looking", "where", "what", "please", "ones", "those", "these", "last", "past", "ago",
        "old", "since", "before", "after", "between", "during", "within", "under", "over", "bigger", "larger",
        "smaller", "size", "sized", "kind", "type", "named", "called", "everything", "anything", "only", "just",
        "more", "less", "most", "date", "dated", "can", "you", "give", "need", "want", "every", "whose", "mb",
        "gb", "kb", "it", "them", "they", "there", "here", "around", "about", "like", "least", "new", "newer",
        "older", "s"};
    return words;
}

} // namespace vf
