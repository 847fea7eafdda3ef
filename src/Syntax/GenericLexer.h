/*
 * Splits a range of UTF-16 units into coloured tokens, with the rules of one language deciding
 * which constructs exist. The main loop handles blanks and line ends itself, then offers each
 * position to the fixed-form tests (comments, strings, numbers, prefixed words) and, if none fits,
 * to the identifier path. A small state carried from token to token tells both whether the line
 * has begun, whether a key may still come, whether a declared name is due and which unit came
 * before. Text that fits nothing yields no token and only updates that state.
 */
#pragma once

#include "Syntax/Scanner.h"

namespace vf::syntax {

// The table-driven lexer: one pass over a range, one decision per position, configured by the
// rules of one language. Lives for one scan.
class GenericLexer {
public:
    // The scanner and the rules are kept by reference, so both must outlive the lexer. The extra
    // "." lets a dotted attribute such as @a.b be read as one token.
    GenericLexer(const Scanner& s, const LexRules& rules)
        : s(s)
        , rules(rules)
        , extras{rules.identifierExtras}
        , keyAssignment{rules.keyAssignment}
        , attributeExtras{rules.identifierExtras + u"."}
    {
    }

    // Appends tokens to `out` in text order; `end` is exclusive and nothing already in `out` is
    // removed.
    void lex(i64 begin, i64 end, std::vector<Token>& out)
    {
        LineState line;
        i64 i = begin;
        while (i < end) {
            const char16_t c = s.u[i];
            // A blank does not mark the line as started, so an indented first word still counts as
            // standing at the line start.
            if (isBlank(c)) {
                line.previous = c;
                ++i;
                continue;
            }
            // A pending declaration name survives the line end, so the name may stand on the line
            // after its keyword.
            if (c == LF) {
                line.started = false;
                line.keyPosition = true;
                line.previous = c;
                ++i;
                continue;
            }
            const bool atLineStart = !line.started;
            line.started = true;
            if (auto read = token(i, end, atLineStart, line.previous)) {
                push(out, i, read->end, read->kind);
                if (read->clearsExpectation)
                    line.expectingName = false;
                if (read->clearsKeyPosition)
                    line.keyPosition = false;
                // Comments, among others, leave `previous` alone, so the next boundary test still
                // sees the unit before the comment.
                if (read->setsPrevious && read->end > i)
                    line.previous = s.u[read->end - 1];
                // Moves on by at least one unit even if a read came back empty, so the loop must
                // end.
                i = std::max(read->end, i + 1);
                continue;
            }
            if (isIdentStart(c)) {
                const i64 after = identifier(i, end, atLineStart, line, out);
                line.previous = s.u[after - 1];
                i = after;
                continue;
            }
            // Only a backslash or a backtick may stand between a declaration keyword and its name,
            // as in a name quoted with backticks; other punctuation such as "(" ends the
            // expectation.
            line.expectingName = line.expectingName && (c == u'\\' || c == u'`');
            line.keyPosition = false;
            line.previous = c;
            ++i;
        }
    }

private:
    // The initial values describe a fresh line, so the start of the range is treated like the
    // start of a line.
    struct LineState {
        bool started = false;
        bool keyPosition = true;
        bool expectingName = false;
        char16_t previous = LF;
    };
    // A token's end and kind, with the changes the main loop must make to the line state
    // afterwards.
    struct Read {
        i64 end;
        TokenKind kind;
        bool clearsExpectation;
        bool clearsKeyPosition;
        bool setsPrevious;
    };

    // The order of the tests is the precedence: the first one that fits wins, and an absent result
    // sends the position on to the identifier path.
    std::optional<Read> token(i64 i, i64 end, bool atLineStart, char16_t previous) const
    {
        using K = TokenKind;
        const char16_t c = s.u[i];
        const bool hasNext = i + 1 < end;
        const char16_t next = hasNext ? s.u[i + 1] : 0;
        if (auto e = commentEnd(i, end, atLineStart, previous))
            return Read{*e, K::comment, false, false, false};
        if (rules.sectionHeaders && atLineStart && c == u'[')
            return Read{sectionHeaderEnd(i, end), K::type, false, true, false};
        // Must come before the strings: 'a without a closing quote is a lifetime, while 'a' is
        // refused here and can then match a quote rule.
        if (rules.rustSyntax && c == u'\'') {
            if (auto e = lifetimeEnd(i, end))
                return Read{*e, K::attribute, false, false, false};
        }
        if (auto str = stringEnd(i, end))
            return Read{str->first, str->second, true, true, true};
        if (rules.variablePrefix && c == *rules.variablePrefix) {
            if (auto e = variableEnd(i, end))
                return Read{*e, K::attribute, false, true, true};
        }
        if (rules.attributePrefix && c == *rules.attributePrefix && hasNext && isIdentStart(next)) {
            // The word includes its prefix, so a keyword such as @end has to be listed in the
            // rules with the prefix.
            const i64 e = s.identifierEnd(i + 1, end, attributeExtras);
            const std::u16string_view word(s.u + i, std::size_t(e - i));
            return Read{e, rules.keywords.contains(word) ? K::keyword : K::attribute, false, false, true};
        }
        if (rules.rustSyntax && c == u'#' && hasNext
            && (next == u'[' || (next == u'!' && i + 2 < end && s.u[i + 2] == u'[')))
            return Read{rustAttributeEnd(i, end), K::attribute, false, false, false};
        if (rules.preprocessorPrefix && c == *rules.preprocessorPrefix && (atLineStart || rules.preprocessorAnywhere)) {
            if (auto e = directiveEnd(i, end))
                return Read{*e, K::preprocessor, false, false, true};
        }
        if (isDigit(c))
            return Read{s.numberEnd(i, end), K::number, true, true, true};
        // ".5" is a number, but in "t.0" the dot follows a word unit and is skipped; the 0 is then
        // read as a number by itself.
        if (c == u'.' && hasNext && isDigit(next) && !isWordUnit(previous))
            return Read{s.numberEnd(i, end), K::number, true, true, true};
        // Accepts :name but neither a:name nor ::name, so a colon that joins two names does not
        // start a symbol.
        if (rules.symbols && c == u':' && hasNext && isIdentStart(next) && previous != u':' && !isWordUnit(previous))
            return Read{s.identifierEnd(i + 1, end, {}), K::number, false, false, true};
        return std::nullopt;
    }

    // Lower-cases into the buffer when the rules ask for it; ASCII needs no allocation.
    std::u16string_view lookupText(std::u16string_view text, std::u16string& buffer) const
    {
        // The result views either `text` or `buffer`, so it is valid only until the buffer is next
        // written.
        if (!rules.caseInsensitive)
            return text;
        bool ascii = true;
        for (char16_t c : text)
            ascii = ascii && c < 0x80;
        if (ascii) {
            buffer.assign(text);
            for (char16_t& c : buffer) {
                if (isUpper(c))
                    c = char16_t(c + 32);
            }
        } else {
            const QString lower = QString::fromUtf16(text.data(), qsizetype(text.size())).toLower();
            buffer.assign(reinterpret_cast<const char16_t*>(lower.utf16()), std::size_t(lower.size()));
        }
        return buffer;
    }

    // Reads the word at `i`, pushes a token if it has a kind, and returns where scanning goes on.
    // Plain names get no token.
    i64 identifier(i64 i, i64 end, bool atLineStart, LineState& line, std::vector<Token>& out)
    {
        using K = TokenKind;
        const i64 e = s.identifierEnd(i, end, extras);
        const std::u16string_view text(s.u + i, std::size_t(e - i));
        const std::u16string_view key = lookupText(text, m_lowered);
        const char16_t next = e < end ? s.u[e] : 0;

        // A prefix counts only when a string opens directly after it; r"x" then becomes one string
        // token that starts at the r.
        if (!rules.stringPrefixes.empty() && rules.stringPrefixes.contains(key)) {
            if (auto str = stringEnd(e, end)) {
                push(out, i, str->first, K::string);
                line.keyPosition = false;
                return str->first;
            }
        }
        // Keywords leave `keyPosition` set: where export is a keyword, PATH in "export PATH=x" can
        // still be a key.
        if (rules.keywords.contains(key) || (atLineStart && rules.lineStartKeywords.contains(key))) {
            push(out, i, e, K::keyword);
            line.expectingName = rules.declarationKeywords.contains(key);
            return e;
        }
        std::optional<K> kind;
        i64 tokenEnd = e;
        bool capitalAllCaps = false;
        // An expected name wins over the other kinds, so a declared name that is also a listed
        // type is still marked as the declaration.
        if (line.expectingName) {
            kind = K::declaration;
        } else if (rules.types.contains(key)) {
            kind = K::type;
        } else if (!keyAssignment.empty() && line.keyPosition && isAssignment(e, end)) {
            // Takes the "!" into the token for name!, but not for a!=b, where it belongs to the
            // comparison.
            kind = K::key;
        } else if (rules.rustSyntax && next == u'!' && !(e + 1 < end && s.u[e + 1] == u'=')) {
            kind = K::preprocessor;
            tokenEnd = e + 1;
        } else {
            // Judges the text as written, not the lower-cased key, so capitals still count in a
            // case-insensitive language. MAX_LEN is all caps; a single T is neither all caps nor
            // capitalized with lower case, and can only become a function.
            const bool capital = isUpper(text.front());
            const bool hasLower = std::any_of(text.begin(), text.end(), isLower);
            capitalAllCaps = capital && text.size() >= 2 && !hasLower;
            if (capitalAllCaps && rules.allCapsMacros)
                kind = K::preprocessor;
            else if (capitalAllCaps && rules.allCapsTypes)
                kind = K::type;
            else if (rules.capitalizedTypes && capital && hasLower)
                kind = K::type;
            else if (rules.functionCalls && next == u'(')
                kind = K::function;
        }
        line.keyPosition = false;
        line.expectingName = false;
        if (kind)
            push(out, i, tokenEnd, *kind);
        return tokenEnd;
    }

    // Tells whether an assignment operator follows the word, after optional blanks.
    bool isAssignment(i64 at, i64 end) const
    {
        i64 p = at;
        while (p < end && isBlank(s.u[p]))
            ++p;
        const char16_t b = p < end ? s.u[p] : 0;
        const char16_t b2 = p + 1 < end ? s.u[p + 1] : 0;
        // A doubled unit is not an assignment: with "=" configured, "a = 1" passes and "a == 1"
        // does not.
        if (b != 0 && keyAssignment.contains(b))
            return b2 != b;
        // Two-unit forms such as += and := count only where "=" itself assigns.
        if ((b == u'!' || b == u'+' || b == u':' || b == u'?') && b2 == u'=')
            return keyAssignment.contains(u'=');
        return false;
    }

    std::optional<i64> commentEnd(i64 i, i64 end, bool atLineStart, char16_t previous) const
    {
        // Block openers are tried before line markers, so an opener that begins with a line
        // marker, as --[[ does with --, is not cut short at the line end.
        for (const BlockComment& block : rules.blockComments) {
            if (!s.matches(i, end, block.open))
                continue;
            i64 j = i + i64(block.open.size());
            if (j >= end)
                return end;
            int depth = 1;
            while (j < end) {
                if (rules.nestedComments && s.matches(j, end, block.open)) {
                    ++depth;
                    j += i64(block.open.size());
                } else if (s.matches(j, end, block.close)) {
                    --depth;
                    j += i64(block.close.size());
                    if (depth == 0 || !rules.nestedComments)
                        return j;
                } else {
                    ++j;
                }
            }
            // An unclosed block comment takes the rest of the range.
            return end;
        }
        for (const std::u16string& marker : rules.lineComments) {
            if (!s.matches(i, end, marker))
                continue;
            // Where a boundary is needed, the # in a#b starts no comment, while the one in "a #b"
            // does.
            if (rules.commentNeedsBoundary && !atLineStart && !isBlank(previous))
                continue;
            i64 j = i + i64(marker.size());
            while (j < end && s.u[j] != LF)
                ++j;
            // The line feed stays outside the token, so the main loop sees it and resets the line.
            return j;
        }
        return std::nullopt;
    }

    std::optional<std::pair<i64, TokenKind>> stringEnd(i64 i, i64 end) const
    {
        // The first rule whose opener matches decides, so a longer opener must be listed before
        // its own prefix: with " ahead of """, the text """ would begin with an empty string.
        for (const StringRule& rule : rules.strings) {
            if (!s.matches(i, end, rule.open))
                continue;
            i64 j = i + i64(rule.open.size());
            while (j < end) {
                // Skips the escaped unit too, even a line feed, so an escaped line end does not
                // close a single-line string. The step may pass `end`; the return below the loop
                // then gives `end` itself.
                if (rule.escapes && s.u[j] == u'\\') {
                    j += 2;
                } else if (s.matches(j, end, rule.close)) {
                    return std::pair{j + i64(rule.close.size()), rule.kind};
                } else if (s.u[j] == LF && !rule.multiline) {
                    return std::pair{j, rule.kind};
                } else {
                    ++j;
                }
            }
            return std::pair{end, rule.kind};
        }
        return std::nullopt;
    }

    i64 sectionHeaderEnd(i64 i, i64 end) const
    {
        for (i64 j = i + 1; j < end; ++j) {
            if (s.u[j] == u']') {
                // Takes the whole run of closing brackets, so [[a]] is one header.
                while (j < end && s.u[j] == u']')
                    ++j;
                return j;
            }
            if (s.u[j] == LF)
                return j;
        }
        return end;
    }

    std::optional<i64> lifetimeEnd(i64 i, i64 end) const
    {
        if (i + 1 >= end || !isIdentStart(s.u[i + 1]))
            return std::nullopt;
        const i64 e = s.identifierEnd(i + 1, end, {});
        // A quote right after the name makes it a character literal, which is left to the string
        // rules.
        if (e < end && s.u[e] == u'\'')
            return std::nullopt;
        return e;
    }

    // `from` lies just after the opening bracket, hence the depth of 1. In ${a:-${b}} the inner
    // brace raises it to 2 and the result is 10, just past the last brace. A line feed ends the
    // search early.
    std::optional<i64> bracketed(i64 from, i64 end, char16_t open, char16_t close) const
    {
        int depth = 1;
        for (i64 j = from; j < end; ++j) {
            if (s.u[j] == LF)
                return j;
            if (s.u[j] == open) {
                ++depth;
            } else if (s.u[j] == close && --depth == 0) {
                return j + 1;
            }
        }
        return end;
    }

    std::optional<i64> variableEnd(i64 i, i64 end) const
    {
        if (i + 1 >= end)
            return std::nullopt;
        const char16_t c = s.u[i + 1];
        if (c == u'{')
            return bracketed(i + 2, end, u'{', u'}');
        if (c == u'(')
            return rules.variableParens ? bracketed(i + 2, end, u'(', u')') : std::nullopt;
        if (isIdentStart(c))
            return s.identifierEnd(i + 1, end, {});
        // One digit or special sign makes a whole variable: $12 gives $1, and the 2 is read next
        // as a number.
        if (isDigit(c) || std::u16string_view(u"!#$*<?@^").find(c) != std::u16string_view::npos)
            return i + 2;
        return std::nullopt;
    }

    // Counts from the first "[", which also passes over the "!" of an inner attribute; #[a[0]]
    // ends at 7, after the outer bracket.
    i64 rustAttributeEnd(i64 i, i64 end) const
    {
        int depth = 0;
        for (i64 j = i + 1; j < end; ++j) {
            if (s.u[j] == u'[') {
                ++depth;
            } else if (s.u[j] == u']') {
                if (--depth <= 0)
                    return j + 1;
            } else if (s.u[j] == LF) {
                return j;
            }
        }
        return end;
    }

    // Blanks may separate the prefix from its word, and the token stops after that word, so the
    // directive's arguments are lexed as ordinary text.
    std::optional<i64> directiveEnd(i64 i, i64 end) const
    {
        i64 p = i + 1;
        while (p < end && isBlank(s.u[p]))
            ++p;
        if (p >= end || !isIdentStart(s.u[p]))
            return std::nullopt;
        return s.identifierEnd(p, end, {});
    }

    const Scanner& s;
    const LexRules& rules;
    UnitSet extras;
    UnitSet keyAssignment;
    UnitSet attributeExtras;
    // Reused from word to word to save allocations; the key in `identifier` may point into it.
    std::u16string m_lowered;
};

} // namespace vf::syntax
