/*
 * Prepares text for display by walking it scalar by scalar through one helper, which hands a
 * callback each scalar with its UTF-16 position and length. One function filters by Unicode
 * category, the other cuts at a byte budget; neither calls the other, so a caller that needs both
 * applies both.
 */
#include "Support/DisplayText.h"

#include <QChar>

namespace vf::DisplayText {

namespace {

// Scalars and their UTF-16 length, walked by hand so that a lone surrogate stays one unit.
template<typename Body>
void forEachScalar(const QString& text, Body body)
{
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size;) {
        const char16_t unit = text.at(i).unicode();
        // The bounds check comes before the look at the next unit: a high surrogate ending the
        // text is passed on alone.
        if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            body(QChar::surrogateToUcs4(unit, text.at(i + 1).unicode()), i, 2);
            i += 2;
        } else {
            body(char32_t(unit), i, 1);
            i += 1;
        }
    }
}

bool keptFormatScalar(char32_t scalar)
{
    // The zero-width non-joiner and joiner, and the tag characters used in some flag emoji. Other
    // format characters are dropped, among them direction overrides such as U+202E.
    return scalar == 0x200C || scalar == 0x200D || (scalar >= 0xE0020 && scalar <= 0xE007F);
}

// The "other letter" scalars that are default-ignorable: the Hangul fillers, which render as
// nothing and can make a name look empty or like another name.
bool ignorableLetter(char32_t scalar)
{
    return scalar == 0x115F || scalar == 0x1160 || scalar == 0x3164 || scalar == 0xFFA0;
}

int utf8Length(char32_t scalar)
{
    if (scalar < 0x80)
        return 1;
    if (scalar < 0x800)
        return 2;
    if (scalar < 0x10000)
        return 3;
    return 4;
}

} // namespace

QString oneLine(const QString& text)
{
    QString result;
    result.reserve(text.size());
    forEachScalar(text, [&](char32_t scalar, qsizetype at, qsizetype length) {
        switch (QChar::category(scalar)) {
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
        case QChar::Other_Control:
            // One space per scalar, so a CR LF pair leaves two.
            result.append(QLatin1Char(' '));
            return;
        case QChar::Other_Format:
            if (!keptFormatScalar(scalar))
                return;
            break;
        case QChar::Letter_Other:
            if (ignorableLetter(scalar))
                return;
            break;
        default:
            break;
        }
        result.append(QStringView(text).mid(at, length));
    });
    return result;
}

QString label(const QString& text)
{
    int bytes = 0;
    qsizetype end = 0;
    bool full = false;
    forEachScalar(text, [&](char32_t scalar, qsizetype at, qsizetype length) {
        if (full)
            return;
        bytes += utf8Length(scalar);
        // A scalar that would cross the limit is left out whole: at 1199 bytes, a two-byte "é"
        // makes 1201 and the end stays before it. The walk cannot be stopped early, so the flag
        // skips the rest.
        if (bytes > kLabelByteLimit) {
            full = true;
            return;
        }
        end = at + length;
    });
    return text.left(end);
}

} // namespace vf::DisplayText
