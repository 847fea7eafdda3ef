/*
 * Writes text as one shell word. quote() works byte by byte, while quoteIfNeeded() judges whole
 * characters and falls back to quote() at the first one that cannot stay bare.
 */
#include "Support/ShellQuote.h"

#include "Platform/URL.h"

#include <QChar>
#include <QString>

namespace vf::ShellQuote {

namespace {

constexpr std::u32string_view kSafePunctuation = U"-_.:/@%+=,";

bool isSafe(char32_t c) noexcept
{
    if (kSafePunctuation.find(c) != std::u32string_view::npos)
        return true;
    // Spaces, control characters and signs such as "$" and "*" reach the default and force
    // quoting.
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

} // namespace

std::string quote(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '\'';
    for (const char c : text) {
        // Nothing can be escaped inside single quotes, so the word is closed, an escaped quote
        // added and the word reopened.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
    return out;
}

std::string quoteIfNeeded(std::string_view text)
{
    // Left bare, an empty text would vanish from the command line.
    if (text.empty() || text.front() == '=' || !isValidUTF8(text))
        return quote(text);
    const QString decoded = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // UCS-4 keeps a letter beyond U+FFFF whole; its two surrogates would each be judged unsafe.
    for (const char32_t c : decoded.toUcs4()) {
        if (!isSafe(c))
            return quote(text);
    }
    return std::string(text);
}

} // namespace vf::ShellQuote
