#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vf {

// The kinds of coloured span; the raw value is the position.
enum class TokenKind : std::uint8_t {
    comment,
    string,
    number,
    keyword,
    type,
    function,
    declaration,
    attribute,
    preprocessor,
    key,
    tag,
    inserted,
    deleted,
    meta,
};
inline constexpr int tokenKindCount = 14;

// None for 14 and above.
constexpr std::optional<TokenKind> tokenKind(std::uint8_t rawValue) noexcept
{
    if (rawValue >= tokenKindCount)
        return std::nullopt;
    return TokenKind(rawValue);
}

// One coloured span, in UTF-16 units of the scanned text.
struct Token {
    std::int64_t location = 0;
    std::int64_t length = 0;
    TokenKind kind = TokenKind::comment;
    friend bool operator==(const Token&, const Token&) = default;
};

// One string syntax.
struct StringRule {
    std::u16string open;
    std::u16string close;
    bool multiline = false;
    bool escapes = true;
    TokenKind kind = TokenKind::string;

    static const StringRule doubleQuote;
    static const StringRule singleQuote;
    static const StringRule backtick;
    static const StringRule tripleDouble;
    static const StringRule tripleSingle;
};

// A set of words kept as one sorted table: lookups are binary searches over views and allocate
// nothing.
class WordSet {
public:
    WordSet() = default;
    WordSet(std::initializer_list<std::u16string_view> words);
    explicit WordSet(std::vector<std::u16string> words);

    bool contains(std::u16string_view word) const noexcept;
    bool empty() const noexcept { return m_words.empty(); }
    std::size_t size() const noexcept { return m_words.size(); }
    const std::vector<std::u16string>& words() const noexcept { return m_words; }
    WordSet united(const WordSet& other) const;

private:
    std::vector<std::u16string> m_words;
};

struct BlockComment {
    std::u16string open;
    std::u16string close;
};

// What configures the generic lexer for one language; every field has its default.
struct LexRules {
    std::vector<std::u16string> lineComments;
    std::vector<BlockComment> blockComments;
    bool nestedComments = false;
    bool commentNeedsBoundary = false;
    std::vector<StringRule> strings{StringRule::doubleQuote, StringRule::singleQuote};
    WordSet stringPrefixes;
    WordSet keywords;
    WordSet lineStartKeywords;
    WordSet types;
    WordSet declarationKeywords;
    bool caseInsensitive = false;
    bool capitalizedTypes = false;
    bool functionCalls = false;
    bool allCapsMacros = false;
    bool allCapsTypes = false;
    std::u16string identifierExtras;
    std::optional<char16_t> attributePrefix;
    std::optional<char16_t> preprocessorPrefix;
    bool preprocessorAnywhere = false;
    std::optional<char16_t> variablePrefix;
    bool variableParens = false;
    std::u16string keyAssignment;
    bool sectionHeaders = false;
    bool rustSyntax = false;
    bool symbols = false;
};

// The choice of lexer for a language. Copies share the rules.
class Lexer {
public:
    enum class Case { generic, css, markup, yaml, json, diff, plain };

    static Lexer generic(LexRules rules);
    static Lexer css(bool lineComments);
    static Lexer markup() { return Lexer(Case::markup); }
    static Lexer yaml() { return Lexer(Case::yaml); }
    static Lexer json() { return Lexer(Case::json); }
    static Lexer diff() { return Lexer(Case::diff); }
    static Lexer plain() { return Lexer(Case::plain); }

    Case kind() const noexcept { return m_case; }
    // generic only.
    const LexRules& rules() const noexcept { return *m_rules; }
    // css only.
    bool lineComments() const noexcept { return m_lineComments; }

private:
    explicit Lexer(Case c)
        : m_case(c)
    {
    }
    Case m_case;
    std::shared_ptr<const LexRules> m_rules;
    bool m_lineComments = false;
};

// One entry of the language catalogue: a display name and its lexer.
struct Language {
    QString name;
    Lexer lexer = Lexer::plain();

    // Names are unique in the catalogue; lexers are never compared.
    friend bool operator==(const Language& a, const Language& b) { return a.name == b.name; }
};

namespace SyntaxHighlighter {
// The token list of the whole text: sorted, not overlapping, non-empty, inside the text.
std::vector<Token> tokens(std::u16string_view text, const Lexer& lexer);
std::vector<Token> tokens(const QString& text, const Lexer& lexer);
} // namespace SyntaxHighlighter

} // namespace vf
