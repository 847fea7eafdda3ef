#include "Syntax/Languages.h"
#include "Syntax/Lexer.h"

#include <algorithm>
#include <array>

namespace vf {

const StringRule StringRule::doubleQuote{u"\"", u"\"", false, true, TokenKind::string};
const StringRule StringRule::singleQuote{u"'", u"'", false, true, TokenKind::string};
const StringRule StringRule::backtick{u"`", u"`", true, true, TokenKind::string};
const StringRule StringRule::tripleDouble{u"\"\"\"", u"\"\"\"", true, true, TokenKind::string};
const StringRule StringRule::tripleSingle{u"'''", u"'''", true, true, TokenKind::string};

WordSet::WordSet(std::initializer_list<std::u16string_view> words)
{
    for (auto w : words)
        m_words.emplace_back(w);
    std::sort(m_words.begin(), m_words.end());
    m_words.erase(std::unique(m_words.begin(), m_words.end()), m_words.end());
}

WordSet::WordSet(std::vector<std::u16string> words)
    : m_words(std::move(words))
{
    std::sort(m_words.begin(), m_words.end());
    m_words.erase(std::unique(m_words.begin(), m_words.end()), m_words.end());
}

bool WordSet::contains(std::u16string_view word) const noexcept
{
    auto it = std::lower_bound(m_words.begin(), m_words.end(), word,
                               [](const std::u16string& a, std::u16string_view b) { return std::u16string_view(a) < b; });
    return it != m_words.end() && std::u16string_view(*it) == word;
}

WordSet WordSet::united(const WordSet& other) const
{
    std::vector<std::u16string> all = m_words;
    all.insert(all.end(), other.m_words.begin(), other.m_words.end());
    return WordSet(std::move(all));
}

Lexer Lexer::generic(LexRules rules)
{
    Lexer lexer(Case::generic);
    lexer.m_rules = std::make_shared<const LexRules>(std::move(rules));
    return lexer;
}

Lexer Lexer::css(bool lineComments)
{
    Lexer lexer(Case::css);
    lexer.m_lineComments = lineComments;
    return lexer;
}

namespace {

using i64 = std::int64_t;

constexpr char16_t LF = u'\n';

bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isUpper(char16_t c) { return c >= u'A' && c <= u'Z'; }
bool isLower(char16_t c) { return c >= u'a' && c <= u'z'; }
bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }
bool isIdentStart(char16_t c) { return isAsciiLetter(c) || c == u'_' || c >= 0x80; }
bool isWordUnit(char16_t c) { return isAsciiLetter(c) || isDigit(c) || c == u'_' || c >= 0x80; }
bool isHex(char16_t c) { return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

// A small set of extra identifier units.
struct UnitSet {
    std::u16string units;
    bool contains(char16_t c) const noexcept { return units.find(c) != std::u16string::npos; }
    bool empty() const noexcept { return units.empty(); }
};

const UnitSet& cssDash()
{
    static const UnitSet dash{u"-"};
    return dash;
}

struct Scanner {
    const char16_t* u;
    i64 n;

    bool matches(i64 at, i64 end, std::u16string_view what) const noexcept
    {
        if (what.empty() || at < 0 || i64(what.size()) > end - at)
            return false;
        return std::u16string_view(u + at, what.size()) == what;
    }

    i64 identifierEnd(i64 from, i64 end, const UnitSet& extras) const noexcept
    {
        i64 p = from;
        while (p < end && (isWordUnit(u[p]) || extras.contains(u[p])))
            ++p;
        return p;
    }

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
        bool valuePending = false;
    };
    void lexCSS(i64 begin, i64 end, bool lineComments, std::vector<Token>& out) const;
    std::optional<i64> lexCSSMark(i64 at, i64 end, CSSState& state, std::vector<Token>& out) const;
    void lexYAML(i64 begin, i64 end, std::vector<Token>& out) const;
    void lexJSON(i64 begin, i64 end, std::vector<Token>& out) const;
    void lexDiff(i64 begin, i64 end, std::vector<Token>& out) const;
    void lexWith(const Lexer& lexer, i64 begin, i64 end, std::vector<Token>& out) const;
};

void push(std::vector<Token>& out, i64 from, i64 to, TokenKind kind)
{
    if (to > from)
        out.push_back({from, to - from, kind});
}

class GenericLexer {
public:
    GenericLexer(const Scanner& s, const LexRules& rules)
        : s(s)
        , rules(rules)
        , extras{rules.identifierExtras}
        , keyAssignment{rules.keyAssignment}
        , attributeExtras{rules.identifierExtras + u"."}
    {
    }

    void lex(i64 begin, i64 end, std::vector<Token>& out)
    {
        LineState line;
        i64 i = begin;
        while (i < end) {
            const char16_t c = s.u[i];
            if (isBlank(c)) {
                line.previous = c;
                ++i;
                continue;
            }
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
                if (read->setsPrevious && read->end > i)
                    line.previous = s.u[read->end - 1];
                i = std::max(read->end, i + 1);
                continue;
            }
            if (isIdentStart(c)) {
                const i64 after = identifier(i, end, atLineStart, line, out);
                line.previous = s.u[after - 1];
                i = after;
                continue;
            }
            line.expectingName = line.expectingName && (c == u'\\' || c == u'`');
            line.keyPosition = false;
            line.previous = c;
            ++i;
        }
    }

private:
    struct LineState {
        bool started = false;
        bool keyPosition = true;
        bool expectingName = false;
        char16_t previous = LF;
    };
    struct Read {
        i64 end;
        TokenKind kind;
        bool clearsExpectation;
        bool clearsKeyPosition;
        bool setsPrevious;
    };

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
        if (c == u'.' && hasNext && isDigit(next) && !isWordUnit(previous))
            return Read{s.numberEnd(i, end), K::number, true, true, true};
        if (rules.symbols && c == u':' && hasNext && isIdentStart(next) && previous != u':' && !isWordUnit(previous))
            return Read{s.identifierEnd(i + 1, end, {}), K::number, false, false, true};
        return std::nullopt;
    }

    // Lower-cases into the buffer when the rules ask for it; ASCII needs no allocation.
    std::u16string_view lookupText(std::u16string_view text, std::u16string& buffer) const
    {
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

    i64 identifier(i64 i, i64 end, bool atLineStart, LineState& line, std::vector<Token>& out)
    {
        using K = TokenKind;
        const i64 e = s.identifierEnd(i, end, extras);
        const std::u16string_view text(s.u + i, std::size_t(e - i));
        const std::u16string_view key = lookupText(text, m_lowered);
        const char16_t next = e < end ? s.u[e] : 0;

        if (!rules.stringPrefixes.empty() && rules.stringPrefixes.contains(key)) {
            if (auto str = stringEnd(e, end)) {
                push(out, i, str->first, K::string);
                line.keyPosition = false;
                return str->first;
            }
        }
        if (rules.keywords.contains(key) || (atLineStart && rules.lineStartKeywords.contains(key))) {
            push(out, i, e, K::keyword);
            line.expectingName = rules.declarationKeywords.contains(key);
            return e;
        }
        std::optional<K> kind;
        i64 tokenEnd = e;
        bool capitalAllCaps = false;
        if (line.expectingName) {
            kind = K::declaration;
        } else if (rules.types.contains(key)) {
            kind = K::type;
        } else if (!keyAssignment.empty() && line.keyPosition && isAssignment(e, end)) {
            kind = K::key;
        } else if (rules.rustSyntax && next == u'!' && !(e + 1 < end && s.u[e + 1] == u'=')) {
            kind = K::preprocessor;
            tokenEnd = e + 1;
        } else {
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

    bool isAssignment(i64 at, i64 end) const
    {
        i64 p = at;
        while (p < end && isBlank(s.u[p]))
            ++p;
        const char16_t b = p < end ? s.u[p] : 0;
        const char16_t b2 = p + 1 < end ? s.u[p + 1] : 0;
        if (b != 0 && keyAssignment.contains(b))
            return b2 != b;
        if ((b == u'!' || b == u'+' || b == u':' || b == u'?') && b2 == u'=')
            return keyAssignment.contains(u'=');
        return false;
    }

    std::optional<i64> commentEnd(i64 i, i64 end, bool atLineStart, char16_t previous) const
    {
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
            return end;
        }
        for (const std::u16string& marker : rules.lineComments) {
            if (!s.matches(i, end, marker))
                continue;
            if (rules.commentNeedsBoundary && !atLineStart && !isBlank(previous))
                continue;
            i64 j = i + i64(marker.size());
            while (j < end && s.u[j] != LF)
                ++j;
            return j;
        }
        return std::nullopt;
    }

    std::optional<std::pair<i64, TokenKind>> stringEnd(i64 i, i64 end) const
    {
        for (const StringRule& rule : rules.strings) {
            if (!s.matches(i, end, rule.open))
                continue;
            i64 j = i + i64(rule.open.size());
            while (j < end) {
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
        if (e < end && s.u[e] == u'\'')
            return std::nullopt;
        return e;
    }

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
        if (isDigit(c) || std::u16string_view(u"!#$*<?@^").find(c) != std::u16string_view::npos)
            return i + 2;
        return std::nullopt;
    }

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
    std::u16string m_lowered;
};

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
            p = *e;
        } else if (c == u':') {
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
        if (c == u'$' && !state.inValue && colonFollows(e, end))
            state.valuePending = true;
        return e;
    }
    if (c == u'#' || (c == u'.' && !isDigit(next))) {
        const i64 e = identifierEnd(p + 1, end, cssDash());
        if (e > p + 1)
            push(out, p, e, c == u'#' && state.inValue ? K::number : K::type);
        return std::max(e, p + 1);
    }
    if (isDigit(c) || (c == u'.' && isDigit(next)) || (c == u'-' && isDigit(next) && state.inValue)) {
        const i64 e = numberEnd(c == u'-' ? p + 1 : p, end);
        push(out, p, e, K::number);
        return e;
    }
    return std::nullopt;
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
        if (first == lineEnd) {
            lineStart = nextLine;
            continue;
        }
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
        std::optional<i64> candidate;
        const char16_t c = u[d];
        if (c == u'"' || c == u'\'') {
            i64 q = d + 1;
            while (q < lineEnd && u[q] != c) {
                q += (c == u'"' && u[q] == u'\\') ? 2 : 1;
            }
            if (q < lineEnd)
                candidate = q + 1;
        } else if (std::u16string_view(u"!#&*>[{|").find(c) != std::u16string_view::npos) {
            candidate = d;
        } else {
            for (i64 q = d; q < lineEnd; ++q) {
                if (u[q] == u'#' && q > d && u[q - 1] == u' ')
                    break;
                if (u[q] == u':' && (q + 1 == lineEnd || u[q + 1] == u' ')) {
                    candidate = q;
                    break;
                }
            }
        }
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

} // namespace

std::vector<Token> SyntaxHighlighter::tokens(std::u16string_view text, const Lexer& lexer)
{
    std::vector<Token> out;
    const i64 n = i64(text.size());
    out.reserve(std::size_t(n / 8));
    const Scanner scanner{text.data(), n};
    scanner.lexWith(lexer, 0, n, out);
    return out;
}

std::vector<Token> SyntaxHighlighter::tokens(const QString& text, const Lexer& lexer)
{
    return tokens(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), std::size_t(text.size())),
                  lexer);
}

} // namespace vf
