/*
 * Both directions work by runs: a loop passes over well-formed text, and only when it meets an odd
 * byte, or the surrogate standing for one, does it convert the run before it and then that single
 * byte. The last run is converted after the loop.
 */
#include "Platform/LosslessText.h"

#include "Platform/URL.h"

namespace vf {

namespace {

// The length of the valid UTF-8 sequence at `at`, 0 when the byte there starts none.
std::size_t sequenceAt(std::string_view bytes, std::size_t at)
{
    // The shortest length is tried first, so a hit covers exactly one character.
    for (std::size_t length = 1; length <= 4 && at + length <= bytes.size(); ++length) {
        if (isValidUTF8(bytes.substr(at, length)))
            return length;
    }
    return 0;
}

} // namespace

QString losslessText(std::string_view bytes)
{
    if (isValidUTF8(bytes))
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        if (const std::size_t length = sequenceAt(bytes, i)) {
            i += length;
            continue;
        }
        out += QString::fromUtf8(bytes.data() + runStart, static_cast<qsizetype>(i - runStart));
        // ASCII bytes are valid alone, so only 0x80 to 0xFF get here: 0xFF becomes U+DCFF.
        out += QChar(char16_t(0xDC00 + static_cast<unsigned char>(bytes[i])));
        runStart = ++i;
    }
    out += QString::fromUtf8(bytes.data() + runStart, static_cast<qsizetype>(bytes.size() - runStart));
    return out;
}

std::string bytesOfLossless(const QString& text)
{
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        // A real pair is skipped whole, as its low half can look like a carried byte: U+1F480 is
        // D83D DC80.
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        // Only the bytes losslessText() makes: 0x80 to 0xFF.
        if (unit >= 0xDC80 && unit <= 0xDCFF) {
            out += text.mid(runStart, i - runStart).toStdString();
            out += static_cast<char>(unit - 0xDC00);
            runStart = i + 1;
        }
    }
    out += text.mid(runStart).toStdString();
    return out;
}

} // namespace vf
