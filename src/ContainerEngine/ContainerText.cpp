/*
 * Filters a text by Unicode category, trims it, then cuts it at a grapheme boundary, so that no
 * combined character is split.
 */
#include "ContainerEngine/ContainerText.h"

#include <QList>
#include <QTextBoundaryFinder>

namespace vf::ContainerText {

QString clean(const QString& text, int limit)
{
    QString kept;
    kept.reserve(text.size());
    // UCS-4 gives a character outside the basic plane its own category instead of that of its
    // surrogate halves.
    for (const char32_t scalar : text.toUcs4()) {
        const QChar::Category category = QChar::category(scalar);
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            continue;
        kept.append(QChar::fromUcs4(scalar));
    }
    // Trimming comes after the filter, because a dropped character may have stood outside a space
    // at the edge.
    kept = kept.trimmed();
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, kept);
    int count = 0;
    while (graphemes.toNextBoundary() != -1) {
        // With limit 3, "abcd" becomes "abc…", while "abc" stays whole because its third boundary
        // is the end of the text.
        if (++count == limit) {
            const qsizetype end = graphemes.position();
            if (end < kept.size())
                return kept.left(end) + QChar(0x2026);
            break;
        }
    }
    // The count starts at 1 and so never meets a limit of zero or less; any text left is then
    // replaced by the ellipsis alone.
    if (limit <= 0 && !kept.isEmpty())
        return QString(QChar(0x2026));
    return kept;
}

} // namespace vf::ContainerText
