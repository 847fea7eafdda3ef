/*
 * Splits a range of UTF-16 units into classified tokens, with special scanners for stylesheets,
 * markup, YAML, JSON and diffs beside the rule-driven GenericLexer. lexWith picks one by the
 * lexer's kind; the scanner walks from begin up to, not including, end and appends to the caller's
 * vector. Units that earn no token are stepped over, so gaps in the list are plain text. Scanners
 * nest: lexTag passes a script body back to lexWith and a style body to lexCSS, and lexYAML gives
 * values to a GenericLexer, all with positions in the same text.
 */
#include "Syntax/GenericLexer.h"
#include "Syntax/Languages.h"
#include "Syntax/Scanner.h"

#include <algorithm>
#include <array>

namespace vf::syntax {

void Scanner::lexWith(const Lexer& lexer, i64 begin, i64 end, std::vector<Token>& out) const
{
    switch (lexer.kind()) {
    case Lexer::Case::generic: {
        GenericLexer generic(*this, lexer.rules());
        generic.lex(begin, end, out);
        break;
    }
    case Lexer::Case::css:
        lexCSS(begin, end, lexer.lineComments(), out);
        break;
    case Lexer::Case::markup:
        lexMarkup(begin, end, out);
        break;
    case Lexer::Case::yaml:
        lexYAML(begin, end, out);
        break;
    case Lexer::Case::json:
        lexJSON(begin, end, out);
        break;
    case Lexer::Case::diff:
        lexDiff(begin, end, out);
        break;
    case Lexer::Case::plain:
        break;
    }
}

void Scanner::lexMarkup(i64 begin, i64 end, std::vector<Token>& out) const
{
    using K = TokenKind;
    i64 p = begin;
    while (p < end) {
        const char16_t c = u[p];
        if (c == u'&') {
            // An entity is at most 11 word units or "#" closed by a semicolon: "&amp;" at 0 stops
            // q at 4 and gives a token from 0 to 5. Otherwise, as in "a & b", just the ampersand
            // is skipped.
            i64 q = p + 1;
            while (q < end && q - (p + 1) < 11 && (isWordUnit(u[q]) || u[q] == u'#'))
                ++q;
            if (q > p + 1 && q < end && u[q] == u';') {
                push(out, p, q + 1, K::number);
                p = q + 1;
            } else {
                ++p;
            }
            continue;
        }
        if (c != u'<') {
            ++p;
            continue;
        }
        // Comment and CDATA openers also start with "<!", so they are tested before the general
        // "<!" case, which would end a comment at its first ">". An opener without its closer runs
        // to end.
        if (matches(p, end, u"<!--")) {
            const i64 e = endAfter(p + 4, end, u"-->");
            push(out, p, e, K::comment);
            p = e;
        } else if (matches(p, end, u"<![CDATA[")) {
            const i64 e = endAfter(p + 9, end, u"]]>");
            push(out, p, e, K::string);
            p = e;
        } else if (p + 1 >= end) {
            p = lexTag(p, end, out);
        } else if (u[p + 1] == u'!') {
            const i64 e = endAfter(p + 1, end, u">");
            push(out, p, e, K::preprocessor);
            p = e;
        } else if (u[p + 1] == u'?') {
            const i64 e = endAfter(p + 2, end, u"?>");
            push(out, p, e, K::preprocessor);
            p = e;
        } else {
            p = lexTag(p, end, out);
        }
    }
}

// Lexes one tag and returns where the caller goes on, which is past at, so lexMarkup keeps moving.
// For script and style elements it also lexes the body and returns the position of the closing
// tag's "<", which lexMarkup then passes in again as a tag of its own.
i64 Scanner::lexTag(i64 at, i64 end, std::vector<Token>& out) const
{
    using K = TokenKind;
    static const UnitSet nameExtras{u":-."};
    const bool closing = at + 1 < end && u[at + 1] == u'/';
    const i64 nameStart = at + (closing ? 2 : 1);
    if (nameStart >= end || !isIdentStart(u[nameStart]))
        return at + 1;
    const i64 nameEnd = identifierEnd(nameStart, end, nameExtras);
    push(out, at, nameEnd, K::tag);
    std::u16string name(u + nameStart, std::size_t(nameEnd - nameStart));
    for (char16_t& ch : name) {
        if (isUpper(ch))
            ch = char16_t(ch + 32);
    }
    i64 p = nameEnd;
    i64 contentStart = end;
    bool reachedContent = false;
    while (p < end) {
        const char16_t c = u[p];
        // Quotes are matched before ">" so that a ">" within an attribute value does not end the
        // tag. Unlike in quotedEnd, a backslash has no meaning here and line feeds may occur.
        if (c == u'"' || c == u'\'') {
            i64 q = p + 1;
            while (q < end && u[q] != c)
                ++q;
            const i64 e = q < end ? q + 1 : end;
            push(out, p, e, K::string);
            p = e;
        } else if (c == u'/' && p + 1 < end && u[p + 1] == u'>') {
            push(out, p, p + 2, K::tag);
            return p + 2;
        } else if (c == u'>') {
            push(out, p, p + 1, K::tag);
            if (closing)
                return p + 1;
            contentStart = p + 1;
            reachedContent = true;
            break;
        } else if (isAsciiLetter(c) || c == u'_' || c >= 0x80) {
            const i64 e = identifierEnd(p, end, nameExtras);
            push(out, p, e, K::attribute);
            p = e;
        } else {
            ++p;
        }
    }
    if (!reachedContent) {
        if (closing)
            return end;
        contentStart = end;
    }
    const bool script = name == u"script";
    if (!script && name != u"style")
        return contentStart;
    i64 contentEnd = end;
    // The body's end is found in the raw text before the body is lexed, so "</script" inside a
    // JavaScript string ends it too, as in HTML. The length test keeps the name comparison from
    // reading past end.
    for (i64 q = contentStart; q + 1 < end; ++q) {
        if (u[q] != u'<' || u[q + 1] != u'/' || q + 2 + i64(name.size()) > end)
            continue;
        bool same = true;
        for (std::size_t k = 0; k < name.size() && same; ++k) {
            char16_t ch = u[q + 2 + i64(k)];
            if (isUpper(ch))
                ch = char16_t(ch + 32);
            same = ch == name[k];
        }
        if (same) {
            contentEnd = q;
            break;
        }
    }
    if (script)
        lexWith(Languages::javaScript().lexer, contentStart, contentEnd, out);
    else
        lexCSS(contentStart, contentEnd, false, out);
    return contentEnd;
}

// A small state tells selectors, property names and values apart. In "a { color: red }", "a" at
// depth 0 is a tag, "color" has a colon after it, so it is a key and sets valuePending, the colon
// turns that into inValue, and "red" gets no token. The "}" ends the value.
void Scanner::lexCSS(i64 begin, i64 end, bool lineComments, std::vector<Token>& out) const
{
    using K = TokenKind;
    CSSState state;
    i64 p = begin;
    while (p < end) {
        const char16_t c = u[p];
        const char16_t next = p + 1 < end ? u[p + 1] : 0;
        if (c == u' ' || c == u'\t' || c == LF) {
            ++p;
        } else if (c == u'/' && next == u'*') {
            const i64 e = endAfter(p + 2, end, u"*/");
            push(out, p, e, K::comment);
            p = e;
        } else if (lineComments && state.parens == 0 && c == u'/' && next == u'/') {
            // Line comments count only outside parentheses, because the slashes in "url(//a)" are
            // part of the value.
            i64 e = p + 2;
            while (e < end && u[e] != LF)
                ++e;
            push(out, p, e, K::comment);
            p = e;
        } else if (c == u'"' || c == u'\'') {
            const i64 e = quotedEnd(p, end);
            push(out, p, e, K::string);
            p = e;
        } else if (c == u'(' || c == u')') {
            // Floored at 0, since a negative count after a stray ")" would switch line comments
            // off.
            state.parens = c == u'(' ? state.parens + 1 : std::max<i64>(0, state.parens - 1);
            ++p;
        } else if (c == u';') {
            state.inValue = false;
            ++p;
        } else if (c == u'{' || c == u'}') {
            state.depth = c == u'{' ? state.depth + 1 : std::max<i64>(0, state.depth - 1);
            state.inValue = false;
            ++p;
        } else if (auto e = lexCSSMark(p, end, state, out)) {
            // Marks are tried ahead of words because "-" can start both: in a value, "-1px" must
            // become one number, not a word.
            p = *e;
        } else if (c == u':') {
            // The first colon after a property name opens its value. Another colon outside a value
            // starts a pseudo-class or pseudo-element: ":hover" takes its word from p + 1,
            // "::before" from p + 2.
            if (state.valuePending) {
                state.inValue = true;
                state.valuePending = false;
                ++p;
                continue;
            }
            const i64 wordStart = next == u':' ? p + 2 : p + 1;
            const i64 e = identifierEnd(wordStart, end, cssDash());
            if (e > wordStart && !state.inValue)
                push(out, p, e, K::keyword);
            p = std::max(e, p + 1);
        } else if (isAsciiLetter(c) || c == u'_' || c == u'-' || c >= 0x80) {
            const i64 e = identifierEnd(p, end, cssDash());
            if (state.inValue) {
                if (e < end && u[e] == u'(')
                    push(out, p, e, K::function);
            } else if (state.depth > 0 && colonFollows(e, end)) {
                const bool custom = e - p >= 2 && u[p] == u'-' && u[p + 1] == u'-';
                push(out, p, e, custom ? K::attribute : K::key);
                state.valuePending = true;
            } else {
                push(out, p, e, K::tag);
            }
            p = std::max(e, p + 1);
        } else {
            ++p;
        }
    }
}

// Handles tokens that a sign or digit introduces. An empty result means nothing was pushed and the
// state is unchanged, so lexCSS can try its other cases; a returned position is past p, which
// keeps that loop moving.
std::optional<i64> Scanner::lexCSSMark(i64 p, i64 end, CSSState& state, std::vector<Token>& out) const
{
    using K = TokenKind;
    const char16_t c = u[p];
    if (p + 1 >= end) {
        if (c == u'#' || c == u'.')
            return p + 1;
        if (isDigit(c)) {
            push(out, p, p + 1, K::number);
            return p + 1;
        }
        return std::nullopt;
    }
    const char16_t next = u[p + 1];
    const auto cssWordStart = [](char16_t ch) { return isAsciiLetter(ch) || ch == u'_' || ch == u'-' || ch >= 0x80; };
    if (c == u'!' && isIdentStart(next)) {
        const i64 e = identifierEnd(p + 1, end, {});
        push(out, p, e, K::keyword);
        return e;
    }
    if ((c == u'@' || c == u'$') && cssWordStart(next)) {
        const i64 e = identifierEnd(p + 1, end, cssDash());
        push(out, p, e, c == u'@' ? K::keyword : K::attribute);
        // A variable such as "$gap: 4px" opens a value as a property does, but at any depth,
        // whereas plain words need depth above 0.
        if (c == u'$' && !state.inValue && colonFollows(e, end))
            state.valuePending = true;
        return e;
    }
    if (c == u'#' || (c == u'.' && !isDigit(next))) {
        const i64 e = identifierEnd(p + 1, end, cssDash());
        // "#fff" in a value is a colour, marked as number, while "#main" outside one is an id,
        // marked as type.
        if (e > p + 1)
            push(out, p, e, c == u'#' && state.inValue ? K::number : K::type);
        return std::max(e, p + 1);
    }
    if (isDigit(c) || (c == u'.' && isDigit(next)) || (c == u'-' && isDigit(next) && state.inValue)) {
        // numberEnd knows no sign. Started on the "-" it would return p itself and lexCSS would
        // stay on that unit for good, so the sign is stepped over first, while the token still
        // starts at p.
        const i64 e = numberEnd(c == u'-' ? p + 1 : p, end);
        push(out, p, e, K::number);
        return e;
    }
    return std::nullopt;
}

// Where a YAML line's key ends (its ":"), when the candidate found at d is one.
std::optional<i64> Scanner::yamlKeyCandidate(i64 d, i64 lineEnd) const
{
    std::optional<i64> candidate;
    const char16_t c = u[d];
    if (c == u'"' || c == u'\'') {
        i64 q = d + 1;
        while (q < lineEnd && u[q] != c) {
            // In double quotes a backslash takes the next unit with it, so q can pass lineEnd; the
            // test after the loop then finds no closing quote. Single quotes have no such escape.
            q += (c == u'"' && u[q] == u'\\') ? 2 : 1;
        }
        if (q < lineEnd)
            candidate = q + 1;
    } else if (std::u16string_view(u"!#&*>[{|").find(c) != std::u16string_view::npos) {
        // These units open a tag, comment, anchor, alias, block or flow value. The candidate is
        // the unit itself, which is no colon, so lexYAML finds no key and treats the text as a
        // value.
        candidate = d;
    } else {
        for (i64 q = d; q < lineEnd; ++q) {
            if (u[q] == u'#' && q > d && u[q - 1] == u' ')
                break;
            // A colon counts only before a space or the line's end: "time: 12:30" has its key end
            // at 4, and "12:30" alone has no key.
            if (u[q] == u':' && (q + 1 == lineEnd || u[q + 1] == u' ')) {
                candidate = q;
                break;
            }
        }
    }
    return candidate;
}

void Scanner::lexYAML(i64 begin, i64 end, std::vector<Token>& out) const
{
    using K = TokenKind;
    GenericLexer values(*this, Languages::yamlValueRules());
    bool inBlock = false;
    i64 blockIndent = 0;
    i64 lineStart = begin;
    while (lineStart < end) {
        i64 lineEnd = lineStart;
        while (lineEnd < end && u[lineEnd] != LF)
            ++lineEnd;
        const i64 nextLine = lineEnd + 1;
        i64 first = lineStart;
        while (first < lineEnd && isBlank(u[first]))
            ++first;
        const i64 indent = first - lineStart;
        // Blank lines leave inBlock alone, so an empty line within a block scalar does not end it.
        if (first == lineEnd) {
            lineStart = nextLine;
            continue;
        }
        // Tested before "#" because a line in a block scalar is text whatever it starts with.
        // After "text: |" at indent 2, lines at indent 3 or more are strings, and a line at 2 ends
        // the block and is read as usual.
        if (inBlock && indent > blockIndent) {
            push(out, first, lineEnd, K::string);
            lineStart = nextLine;
            continue;
        }
        inBlock = false;
        blockIndent = 0;
        if (u[first] == u'#') {
            push(out, first, lineEnd, K::comment);
            lineStart = nextLine;
            continue;
        }
        i64 d = first;
        if (indent == 0 && (matches(first, lineEnd, u"---") || matches(first, lineEnd, u"..."))) {
            push(out, first, first + 3, K::preprocessor);
            d = first + 3;
        }
        bool lineDone = false;
        // Each "- " is a list level, so "- - a: 1" moves d to the "a". A dash without a space
        // after it belongs to the value, as in "-5".
        while (d < lineEnd && u[d] == u'-') {
            if (d + 1 >= lineEnd) {
                lineDone = true;
                break;
            }
            if (u[d + 1] != u' ')
                break;
            d += 2;
            while (d < lineEnd && isBlank(u[d]))
                ++d;
        }
        if (lineDone || d >= lineEnd) {
            lineStart = nextLine;
            continue;
        }
        const std::optional<i64> candidate = yamlKeyCandidate(d, lineEnd);
        i64 v = d;
        if (candidate && *candidate < lineEnd && u[*candidate] == u':'
            && (*candidate + 1 == lineEnd || u[*candidate + 1] == u' ')) {
            i64 keyEnd = *candidate;
            while (keyEnd > d && u[keyEnd - 1] == u' ')
                --keyEnd;
            push(out, d, keyEnd, K::key);
            v = *candidate + 1;
            while (v < lineEnd && isBlank(u[v]))
                ++v;
        }
        bool block = false;
        while (v < lineEnd) {
            const char16_t ch = u[v];
            if (ch == u'!' || ch == u'&' || ch == u'*') {
                i64 e = v;
                while (e < lineEnd && u[e] != u' ')
                    ++e;
                push(out, v, e, K::attribute);
                v = e;
                while (v < lineEnd && isBlank(u[v]))
                    ++v;
            } else if (ch == u'|' || ch == u'>') {
                push(out, v, lineEnd, K::keyword);
                inBlock = true;
                blockIndent = indent;
                block = true;
                break;
            } else {
                break;
            }
        }
        if (!block && v < lineEnd)
            values.lex(v, lineEnd, out);
        lineStart = nextLine;
    }
}

// Accepts more than strict JSON: single quotes, bare keys, comments, NaN and Infinity. No nesting
// is tracked; a closed string or a word is a key when a colon follows it, so in {"a": "b"} the
// first string is a key and the second is not.
void Scanner::lexJSON(i64 begin, i64 end, std::vector<Token>& out) const
{
    using K = TokenKind;
    static const WordSet literals{u"true", u"false", u"null", u"NaN", u"Infinity"};
    i64 p = begin;
    while (p < end) {
        const char16_t c = u[p];
        if (c == u'"' || c == u'\'') {
            bool closed = false;
            const i64 e = quotedEnd(p, end, &closed);
            push(out, p, e, closed && colonFollows(e, end) ? K::key : K::string);
            p = e;
        } else if (c == u'-' || isDigit(c)) {
            i64 e = p + 1;
            while (e < end && (isDigit(u[e]) || u[e] == u'+' || u[e] == u'-' || u[e] == u'.' || u[e] == u'E' || u[e] == u'e'))
                ++e;
            push(out, p, e, K::number);
            p = e;
        } else if (isIdentStart(c)) {
            const i64 e = identifierEnd(p, end, {});
            const std::u16string_view word(u + p, std::size_t(e - p));
            // The key test comes first, so in "true: 1" the word is a key and not a literal.
            if (e < end && colonFollows(e, end))
                push(out, p, e, K::key);
            else if (literals.contains(word))
                push(out, p, e, K::keyword);
            p = e;
        } else if (c == u'/' && p + 1 < end && u[p + 1] == u'*') {
            const i64 e = endAfter(p + 2, end, u"*/");
            push(out, p, e, K::comment);
            p = e;
        } else if (c == u'/' && p + 1 < end && u[p + 1] == u'/') {
            i64 e = p + 2;
            while (e < end && u[e] != LF)
                ++e;
            push(out, p, e, K::comment);
            p = e;
        } else {
            ++p;
        }
    }
}

void Scanner::lexDiff(i64 begin, i64 end, std::vector<Token>& out) const
{
    using K = TokenKind;
    static constexpr std::array<std::u16string_view, 10> headers{
        u"diff ", u"index ", u"--- ", u"+++ ", u"new file", u"deleted file", u"similarity", u"rename ", u"old mode",
        u"new mode"};
    i64 lineStart = begin;
    while (lineStart < end) {
        i64 lineEnd = lineStart;
        while (lineEnd < end && u[lineEnd] != LF)
            ++lineEnd;
        if (lineEnd > lineStart) {
            // Headers are decided first, since "--- " and "+++ " would otherwise pass for deleted
            // and inserted lines by their first unit. Lines that fit no case, such as context
            // lines, get no token.
            const bool header = std::any_of(headers.begin(), headers.end(),
                                            [&](std::u16string_view h) { return matches(lineStart, lineEnd, h); });
            const char16_t c = u[lineStart];
            if (header)
                push(out, lineStart, lineEnd, K::meta);
            else if (c == u'+')
                push(out, lineStart, lineEnd, K::inserted);
            else if (c == u'@')
                push(out, lineStart, lineEnd, K::preprocessor);
            else if (c == u'-')
                push(out, lineStart, lineEnd, K::deleted);
        }
        lineStart = lineEnd + 1;
    }
}

} // namespace vf::syntax
