#include "AI/Graphemes.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace vf::Graphemes {

namespace {

char32_t codePointAt(const QString& text, qsizetype at)
{
    if (at < 0 || at >= text.size())
        return 0;
    const char16_t first = text.at(at).unicode();
    if (QChar::isHighSurrogate(first) && at + 1 < text.size() && QChar::isLowSurrogate(text.at(at + 1).unicode()))
        return QChar::surrogateToUcs4(first, text.at(at + 1).unicode());
    return first;
}

bool inCategories(const QString& cluster, std::uint32_t mask)
{
    return (U_GET_GC_MASK(UChar32(codePointAt(cluster, 0))) & mask) != 0;
}

// Below U+0300 no code point joins its neighbour in a cluster (no marks, joiners or prepended
// signs live there): every code unit stands alone except a carriage return before a line feed.
bool allBelowMarks(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x300; });
}

bool crlfAt(const QString& text, qsizetype i)
{
    return text.at(i) == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n';
}

// Making the iterator loads its rules, which costs far more than splitting a word: each thread
// keeps one. Null when the rules cannot be loaded.
icu::BreakIterator* characterBreaks()
{
    thread_local const std::unique_ptr<icu::BreakIterator> made = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> iterator(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_FAILURE(status) ? nullptr : std::move(iterator);
    }();
    return made.get();
}

} // namespace

QStringList split(const QString& text)
{
    QStringList clusters;
    if (text.isEmpty())
        return clusters;
    icu::BreakIterator* breaks = characterBreaks();
    if (!breaks) {
        // Without the break rules every code unit stands alone rather than losing the text.
        for (const QChar c : text)
            clusters.append(QString(c));
        return clusters;
    }
    const icu::UnicodeString source(false, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    breaks->setText(source);
    int32_t start = breaks->first();
    for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next())
        clusters.append(text.mid(start, end - start));
    return clusters;
}

std::vector<qsizetype> boundaries(const QString& text)
{
    std::vector<qsizetype> starts;
    if (text.isEmpty()) {
        starts.push_back(0);
        return starts;
    }
    const bool simple = allBelowMarks(text);
    icu::BreakIterator* breaks = simple ? nullptr : characterBreaks();
    if (!breaks) {
        // Without the break rules every code unit stands alone, as in `split`.
        starts.reserve(std::size_t(text.size()) + 1);
        for (qsizetype i = 0; i < text.size(); ++i) {
            starts.push_back(i);
            if (simple && crlfAt(text, i))
                ++i;
        }
        starts.push_back(text.size());
        return starts;
    }
    const icu::UnicodeString source(false, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    breaks->setText(source);
    for (int32_t at = breaks->first(); at != icu::BreakIterator::DONE; at = breaks->next())
        starts.push_back(at);
    return starts;
}

int count(const QString& text)
{
    if (allBelowMarks(text)) {
        int pairs = 0;
        for (qsizetype i = 0; i + 1 < text.size(); ++i)
            pairs += crlfAt(text, i) ? 1 : 0;
        return int(text.size()) - pairs;
    }
    return int(boundaries(text).size()) - 1;
}

bool isLetter(const QString& cluster)
{
    return inCategories(cluster, U_GC_L_MASK);
}

bool isNumber(const QString& cluster)
{
    return inCategories(cluster, U_GC_N_MASK);
}

bool isLetterOrNumber(const QString& cluster)
{
    return inCategories(cluster, U_GC_L_MASK | U_GC_N_MASK);
}

bool isLetterOrNumberAt(const QString& text, qsizetype at)
{
    return (U_GET_GC_MASK(UChar32(codePointAt(text, at))) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

} // namespace vf::Graphemes
