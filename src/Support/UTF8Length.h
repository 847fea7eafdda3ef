#pragma once

#include <QStringView>

#include <cstdint>

namespace vf {

// The bytes `QString::toUtf8` would write, counted without writing them: a surrogate pair is
// four, a lone surrogate the three of U+FFFD.
inline std::int64_t utf8Length(QStringView text) noexcept
{
    std::int64_t bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80) {
            bytes += 1;
        } else if (unit < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            bytes += 4;
            ++i;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}

} // namespace vf
