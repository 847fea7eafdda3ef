#pragma once

#include <string>
#include <string_view>

namespace vf::ShellQuote {

// The bytes as one POSIX shell word: in single quotes, each "'" written as '\''.
std::string quote(std::string_view text);

// The text unchanged when a shell reads it as itself: not empty, every character a letter, mark
// or digit of any script or one of "-_.:/@%+=,", and not beginning with "=" (zsh expands
// "=name" to a command path). Anything else, including bytes that are not UTF-8, is quoted.
// Quoting does not stop a word beginning with "-" from being read as an option: put "--" first.
std::string quoteIfNeeded(std::string_view text);

} // namespace vf::ShellQuote
