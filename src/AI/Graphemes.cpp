#include "AI/Graphemes.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace vf::Graphemes {

namespace {

char32_t firstCodePoint(const QString& cluster)
{
    if (cluster.isEmpty())
        return 0;
    const char16_t first = cluster.at(0).unicode();
    if (QChar::isHighSurrogate(first) && cluster.size() > 1 && QChar::isLowSurrogate(cluster.at(1).unicode()))
        return QChar::surrogateToUcs4(first, cluster.at(1).unicode());
    return first;
}

bool inCategories(const QString& cluster, std::uint32_t mask)
{
    return (U_GET_GC_MASK(UChar32(firstCodePoint(cluster))) & mask) != 0;
}

} // namespace

QStringList split(const QString& text)
{
    QStringList clusters;
    if (text.isEmpty())
        return clusters;
    // Making the iterator loads its rules, which costs far more than splitting a word: each
    // thread keeps one.
    thread_local const std::unique_ptr<icu::BreakIterator> made = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> iterator(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_FAILURE(status) ? nullptr : std::move(iterator);
    }();
    icu::BreakIterator* breaks = made.get();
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

int count(const QString& text)
{
    return int(split(text).size());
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

} // namespace vf::Graphemes
