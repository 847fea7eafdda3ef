/*
 * Folds text by running ICU case folding, decomposing the result, dropping its non-spacing marks
 * and composing again; when an ICU step fails, Qt's case folding alone answers and the marks stay.
 */
#include "Support/TextFolding.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace vf::TextFolding {

QString fold(const QString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return text.toCaseFolded();
    icu::UnicodeString folded(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
    folded.foldCase(U_FOLD_CASE_DEFAULT);
    const icu::UnicodeString decomposed = nfd->normalize(folded, status);
    if (U_FAILURE(status))
        return text.toCaseFolded();
    icu::UnicodeString bare;
    // Steps by code point, not by UTF-16 unit, so a character stored as a surrogate pair is
    // classified whole. "é" arrives as e and U+0301, and only the e is kept.
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK)
            bare.append(c);
        i += U16_LENGTH(c);
    }
    const icu::UnicodeString composed = nfc->normalize(bare, status);
    if (U_FAILURE(status))
        return text.toCaseFolded();
    return QString(reinterpret_cast<const QChar*>(composed.getBuffer()), composed.length());
}

} // namespace vf::TextFolding
