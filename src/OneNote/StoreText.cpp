/*
 * Copies UTF-16 units into a string sized up front; a lone surrogate becomes one unit, so the
 * length stays equal to count.
 */
#include "OneNote/StoreText.h"

namespace vf {

QString textFromUnits(const char16_t* units, std::size_t count)
{
    QString text(qsizetype(count), Qt::Uninitialized);
    QChar* out = text.data();
    for (std::size_t i = 0; i < count; ++i) {
        const char16_t unit = units[i];
        // The bound is tested before the look-ahead, so a high surrogate in last place is
        // replaced.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            *out++ = QChar(unit);
            *out++ = QChar(units[++i]);
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            *out++ = QChar(QChar::ReplacementCharacter);
        } else {
            *out++ = QChar(unit);
        }
    }
    return text;
}

} // namespace vf
