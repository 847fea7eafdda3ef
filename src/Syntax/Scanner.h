/*
 * Holds the bounds-checked lookups that the language scanners are built from, next to the
 * declarations of those scanners. A Scanner only borrows its units, so the text has to outlive it,
 * and its methods are const and take the range to work on as absolute positions with end excluded.
 * The searching helpers return a position to go on from, falling back to where they started or to
 * end, so callers can chain them without a separate failure case.
 */
#pragma once

#include "Syntax/Lexer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The scanning machinery behind SyntaxHighlighter: the unit classes, the read-only view of a
// text's UTF-16 units and the special scanners. Internal to the syntax library.
namespace vf::syntax {

using i64 = std::int64_t;

inline constexpr char16_t LF = u'\n';

inline bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
inline bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
inline bool isUpper(char16_t c) { return c >= u'A' && c <= u'Z'; }
inline bool isLower(char16_t c) { return c >= u'a' && c <= u'z'; }
inline bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }
// Units from 0x80 up all count as letters, so both halves of a surrogate pair stay in the same
// word.
inline bool isIdentStart(char16_t c) { return isAsciiLetter(c) || c == u'_' || c >= 0x80; }
inline bool isWordUnit(char16_t c) { return isAsciiLetter(c) || isDigit(c) || c == u'_' || c >= 0x80; }
inline bool isHex(char16_t c) { return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

// A small set of extra identifier units.
struct UnitSet {
    std::u16string units;
    bool contains(char16_t c) const noexcept { return units.find(c) != std::u16string::npos; }
    bool empty() const noexcept { return units.empty(); }
};

inline const UnitSet& cssDash()
{
    static const UnitSet dash{u"-"};
    return dash;
}

struct Scanner {
    const char16_t* u;
    i64 n;

    bool matches(i64 at, i64 end, std::u16string_view what) const noexcept
    {
        // The length is compared first, so the view below never reaches past end; an at beyond end
        // makes the right side negative and fails too.
        if (what.empty() || at < 0 || i64(what.size()) > end - at)
            return false;
        return std::u16string_view(u + at, what.size()) == what;
    }

    // Returns from itself when the first unit does not fit. It accepts a leading digit, so callers
    // that need a proper start test for it beforehand.
    i64 identifierEnd(i64 from, i64 end, const UnitSet& extras) const noexcept
    {
        i64 p = from;
        while (p < end && (isWordUnit(u[p]) || extras.contains(u[p])))
            ++p;
        return p;
    }

    // Expects a digit, or a "." before a digit, at from. In "1.5e-3" the steps are "1", ".5" and
    // "e-3"; in "1..2" it stops after the "1", because a dot needs a digit right after it.
    i64 numberEnd(i64 from, i64 end) const noexcept
    {
        i64 p = from;
        if (p + 1 < end && u[p] == u'0'
            && (u[p + 1] == u'x' || u[p + 1] == u'X' || u[p + 1] == u'b' || u[p + 1] == u'B' || u[p + 1] == u'o')) {
            p += 2;
            while (p < end && (isHex(u[p]) || u[p] == u'_'))
                ++p;
        } else {
            while (p < end) {
                const char16_t c = u[p];
                if (isDigit(c) || c == u'_') {
                    ++p;
                } else if (c == u'.' && p + 1 < end && isDigit(u[p + 1])) {
                    p += 2;
                } else if ((c == u'e' || c == u'E') && p + 1 < end && isDigit(u[p + 1])) {
                    p += 2;
                } else if ((c == u'e' || c == u'E') && p + 2 < end && (u[p + 1] == u'+' || u[p + 1] == u'-')
                           && isDigit(u[p + 2])) {
                    p += 3;
                } else {
                    break;
                }
            }
        }
        while (p < end && (isWordUnit(u[p]) || u[p] == u'%'))
            ++p;
        return p;
    }

    // The first occurrence of `what` at or after `from`, or the end.
    i64 endAfter(i64 from, i64 end, std::u16string_view what) const noexcept
    {
        // what must not be empty, as its first unit is read before matches can refuse it.
        for (i64 j = from; j < end; ++j) {
            if (u[j] == what[0] && matches(j, end, what))
                return j + i64(what.size());
        }
        return end;
    }

    // A quoted run: to just after the next equal unit, a backslash skipping two, stopping before
    // a line feed or at the end.
    i64 quotedEnd(i64 at, i64 end, bool* closed = nullptr) const noexcept
    {
        const char16_t quote = u[at];
        i64 j = at + 1;
        while (j < end) {
            if (u[j] == u'\\') {
                // This can carry j past end, which is why the function finishes with end and not
                // j. It also skips an escaped line feed, so the quoted run goes on in the next
                // line.
                j += 2;
                continue;
            }
            if (u[j] == quote) {
                if (closed)
                    *closed = true;
                return j + 1;
            }
            if (u[j] == LF)
                return j;
            ++j;
        }
        return end;
    }

    // Only spaces and tabs, then a colon.
    bool colonFollows(i64 from, i64 end) const noexcept
    {
        i64 p = from;
        while (p < end && isBlank(u[p]))
            ++p;
        return p < end && u[p] == u':';
    }

    void lexMarkup(i64 begin, i64 end, std::vector<Token>& out) const;
    i64 lexTag(i64 at, i64 end, std::vector<Token>& out) const;
    struct CSSState {
        i64 depth = 0;
        i64 parens = 0;
        bool inValue = false;
        // Set by a property or variable name and cleared by the colon that then sets inValue.
        bool valuePending = false;
    };
    void lexCSS(i64 begin, i64 end, bool lineComments, std::vector<Token>& out) const;
    std::optional<i64> lexCSSMark(i64 at, i64 end, CSSState& state, std::vector<Token>& out) const;
    void lexYAML(i64 begin, i64 end, std::vector<Token>& out) const;
    std::optional<i64> yamlKeyCandidate(i64 d, i64 lineEnd) const;
    void lexJSON(i64 begin, i64 end, std::vector<Token>& out) const;
    void lexDiff(i64 begin, i64 end, std::vector<Token>& out) const;
    void lexWith(const Lexer& lexer, i64 begin, i64 end, std::vector<Token>& out) const;
};

// Appends a token when it is not empty.
inline void push(std::vector<Token>& out, i64 from, i64 to, TokenKind kind)
{
    // The token stores a start and a length: 3 to 7 becomes start 3, length 4.
    if (to > from)
        out.push_back({from, to - from, kind});
}

} // namespace vf::syntax
