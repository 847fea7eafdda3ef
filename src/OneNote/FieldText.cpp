/*
 * Splits page text into what is shown and the address of a hyperlink field, in one pass from left
 * to right. The FieldText constructor passes itself to a Parser, whose run copies ordinary
 * characters and hands over to instruction at a mark followed by the word HYPERLINK. From there
 * token and operand read the address and the switches, all moving one shared position. A token
 * that is read but not wanted is given back by restoring that position, so it ends up as shown
 * text instead of vanishing.
 */
#include "OneNote/FieldText.h"

#include <QList>

#include <unicode/uchar.h>

#include <vector>

namespace vf {
namespace {

constexpr char32_t quote = U'"';

bool isSpace(char32_t c) { return u_hasBinaryProperty(UChar32(c), UCHAR_WHITE_SPACE); }
bool isLetter(char32_t c) { return u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC); }

struct Token {
    QString text;
    bool quoted = false;
};

// The instruction parser over the text's scalars; the position only moves past what it consumes.
class Parser {
public:
    // Working on UTF-32 makes each index a whole character, so a step or a cut never lands inside
    // a surrogate pair.
    explicit Parser(QStringView text)
    {
        const QList<uint> ucs4 = text.toUcs4();
        m_scalars.assign(ucs4.begin(), ucs4.end());
    }

    void run(FieldText& out)
    {
        while (m_index < m_scalars.size()) {
            if (m_scalars[m_index] != FieldText::fieldMark) {
                append(out.shown, m_scalars[m_index++]);
                continue;
            }
            // Looks ahead without moving m_index: if the word turns out to be another one, the
            // spaces and the word itself are still there to be shown.
            std::size_t at = m_index + 1;
            while (at < m_scalars.size() && isSpace(m_scalars[at]))
                ++at;
            const std::size_t keywordStart = at;
            while (at < m_scalars.size() && isLetter(m_scalars[at]))
                ++at;
            // The whole run of letters has to match, in any letter case: "hyperlink" counts,
            // "HYPERLINKS" does not.
            if (text(keywordStart, at).toUpper() != QLatin1String("HYPERLINK")) {
                ++m_index; // only the mark goes
                continue;
            }
            out.field = true;
            // Drops the address of an earlier field, so that a later field without one leaves
            // none.
            out.address.reset();
            m_index = at;
            instruction(out);
            // One space separates the instruction from its shown text; further ones belong to the
            // text. After the mark, HYPERLINK "a" \o "tip" Go sets the address a and shows "Go".
            if (m_index < m_scalars.size() && isSpace(m_scalars[m_index]))
                ++m_index;
        }
    }

private:
    static void append(QString& to, char32_t c)
    {
        const char32_t one[] = {c};
        to.append(QString::fromUcs4(one, 1));
    }

    QString text(std::size_t from, std::size_t to) const
    {
        return QString::fromUcs4(m_scalars.data() + from, qsizetype(to - from));
    }

    // Gives nothing at the end, before a field mark or for a quote left open, and then leaves the
    // position where it was, before any skipped spaces.
    std::optional<Token> token()
    {
        const std::size_t start = m_index;
        std::size_t at = m_index;
        while (at < m_scalars.size() && isSpace(m_scalars[at]))
            ++at;
        if (at == m_scalars.size() || m_scalars[at] == FieldText::fieldMark)
            return std::nullopt;
        if (m_scalars[at] == quote) {
            std::size_t end = at + 1;
            while (end < m_scalars.size() && m_scalars[end] != quote && m_scalars[end] != FieldText::fieldMark)
                ++end;
            if (end == m_scalars.size() || m_scalars[end] != quote) {
                m_index = start;
                return std::nullopt;
            }
            m_index = end + 1;
            return Token{text(at + 1, end), true};
        }
        // At least one character is taken here, as spaces, quotes and marks were dealt with above;
        // that keeps the loop in instruction moving. A quote ends the token too: a"b" is read as
        // a, then b.
        std::size_t end = at;
        while (end < m_scalars.size() && !isSpace(m_scalars[end]) && m_scalars[end] != quote
               && m_scalars[end] != FieldText::fieldMark)
            ++end;
        m_index = end;
        return Token{text(at, end), false};
    }

    // A quoted "\l" is plain text and never a switch.
    static bool isSwitch(const Token& token)
    {
        return !token.quoted && token.text.size() == 2 && token.text[0] == u'\\' && token.text[1].isLetter()
            && token.text[1].unicode() < 0x80;
    }

    static bool takesArgument(const Token& token)
    {
        const QString lower = token.text.toLower();
        return lower == QLatin1String("\\l") || lower == QLatin1String("\\o") || lower == QLatin1String("\\t");
    }

    // Consumes the next token when it exists and reads as an address or argument.
    std::optional<Token> operand()
    {
        const std::size_t before = m_index;
        std::optional<Token> next = token();
        if (next && (next->quoted || !isSwitch(*next)))
            return next;
        m_index = before;
        return std::nullopt;
    }

    void instruction(FieldText& out)
    {
        // An empty quoted address is consumed but leaves the address unset.
        if (const std::optional<Token> address = operand()) {
            if (!address->text.isEmpty())
                out.address = address->text;
        }
        for (;;) {
            const std::size_t before = m_index;
            const std::optional<Token> next = token();
            if (!next)
                return;
            if (!isSwitch(*next)) {
                m_index = before; // shown text, or a second address
                return;
            }
            // The argument is read only to keep it out of the shown text. In \l \o "x" the switch
            // \l finds no argument, and \o stays for the next round.
            if (takesArgument(*next))
                operand();
        }
    }

    std::vector<char32_t> m_scalars;
    std::size_t m_index = 0;
};

} // namespace

FieldText::FieldText(QStringView text)
{
    Parser(text).run(*this);
}

} // namespace vf
