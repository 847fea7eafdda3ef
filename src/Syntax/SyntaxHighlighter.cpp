/*
 * Defines the shared quote rules, the sorted word sets that scanners look words up in, the
 * factories for configured lexers and the entry points that turn a text into tokens. Both tokens
 * overloads end in one Scanner run over the whole text; it borrows the caller's units, so the text
 * has to stay in place until the call returns.
 */
#include "Syntax/Lexer.h"
#include "Syntax/Scanner.h"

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
    // contains searches by halves, so the words must be in order; duplicates add nothing and are
    // dropped.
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
    // Comparing as views lets the lookup run without building a string.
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


std::vector<Token> SyntaxHighlighter::tokens(std::u16string_view text, const Lexer& lexer)
{
    std::vector<Token> out;
    const auto n = std::int64_t(text.size());
    // A starting guess of one token per eight units; the vector still grows when more come.
    out.reserve(std::size_t(n / 8));
    const syntax::Scanner scanner{text.data(), n};
    scanner.lexWith(lexer, 0, n, out);
    return out;
}

std::vector<Token> SyntaxHighlighter::tokens(const QString& text, const Lexer& lexer)
{
    // QString also holds UTF-16 units, so the cast only changes the element type and positions
    // stay the same.
    return tokens(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), std::size_t(text.size())),
                  lexer);
}

} // namespace vf
