/*
 * Cleans a version string in a fixed order: drop control and format characters, trim both ends,
 * then cut to the length limit.
 */
#include "AppUpdates/Versions.h"

#include <QList>
#include <QTextBoundaryFinder>

namespace vf::Versions {

namespace {

constexpr qsizetype kLongestVersion = 32;

// Controls and format characters (bidirectional marks, zero-width characters), which would
// make a version read as something else.
bool isControl(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

bool isSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

std::optional<QString> clean(const QString& text)
{
    QString kept;
    kept.reserve(text.size());
    // Goes by code points, not UTF-16 units, so a surrogate pair is judged and kept whole.
    for (const char32_t c : text.toUcs4())
        if (!isControl(c))
            kept.append(QString::fromUcs4(&c, 1));
    // Trimming follows the removal: a space behind a zero-width mark is at the edge only now.
    qsizetype begin = 0;
    qsizetype end = kept.size();
    while (begin < end && isSpace(kept[begin]))
        ++begin;
    while (end > begin && isSpace(kept[end - 1]))
        --end;
    kept = kept.mid(begin, end - begin);
    if (kept.isEmpty())
        return std::nullopt;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, kept);
    qsizetype count = 0;
    while (graphemes.toNextBoundary() >= 0) {
        // The 32nd boundary ends the 32nd grapheme: 40 letters keep 32, and a combining accent
        // stays with its letter.
        if (++count == kLongestVersion) {
            kept.truncate(graphemes.position());
            break;
        }
    }
    return kept;
}

} // namespace vf::Versions
