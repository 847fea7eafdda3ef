#pragma once

#include <QString>

#include <optional>

namespace vf::JSONFormatter {

// Whether a text is strict JSON (top-level fragments allowed), JSON that only JSON5 accepts, or
// neither, then with the 1-based line on which the JSON5 reading stopped.
struct Validity {
    enum class Kind { invalid, valid, extended };
    Kind kind = Kind::invalid;
    std::optional<int> line;   // invalid only

    static Validity valid() { return {Kind::valid, std::nullopt}; }
    static Validity extended() { return {Kind::extended, std::nullopt}; }
    static Validity invalid(std::optional<int> line) { return {Kind::invalid, line}; }
    friend bool operator==(const Validity&, const Validity&) = default;
};

inline constexpr qsizetype unitLimit = 1'048'576;
inline constexpr int depthLimit = 64;
inline constexpr qsizetype inlineArrayLimit = 60;

// Reads the text without building values; any text is accepted as input.
Validity validate(const QString& text);

// Re-indents by changing only the whitespace between tokens; gives the text back unchanged when
// a limit is passed.
QString format(const QString& text);

// True when "//", "/*" or an apostrophe stands outside double-quoted strings: re-indenting such a
// text (comments, single-quoted strings) would change what it says.
bool mayHoldExtendedSyntax(const QString& text);

} // namespace vf::JSONFormatter
