#pragma once

#include <QString>

#include <optional>
#include <string_view>

namespace vf {

// Stand-in for the language catalogue of the code preview, until that preview exists: a language
// is a name with the plain lexer, and no file name is recognised yet.
struct Language {
    enum class Lexer { plain };
    QString name;
    Lexer lexer = Lexer::plain;
    friend bool operator==(const Language&, const Language&) = default;
};

namespace Languages {
inline std::optional<Language> detect(std::string_view /*fileName*/)
{
    return std::nullopt;
}
} // namespace Languages

} // namespace vf
