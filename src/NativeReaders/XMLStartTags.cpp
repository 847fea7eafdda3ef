/*
 * Counts the attributes of each start tag in raw XML bytes, in one forward pass without building
 * anything. The outer loop jumps from one "<" to the next and steps over markup that is no start
 * tag; the inner loop walks a single tag up to its ">". Malformed input is not reported here but
 * left to the parser.
 */
#include "NativeReaders/XMLStartTags.h"

namespace vf::XMLStartTags {

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The position just past `terminator` from `from` on, or the end.
std::size_t past(std::string_view bytes, std::size_t from, std::string_view terminator)
{
    // An unterminated comment or section runs to the end of the bytes, which ends the scan.
    const std::size_t at = bytes.find(terminator, from);
    return at == std::string_view::npos ? bytes.size() : at + terminator.size();
}

bool isDeclaration(std::string_view name)
{
    return name == "xmlns" || name.starts_with("xmlns:");
}

} // namespace

bool within(std::string_view bytes, Limits limits)
{
    std::size_t i = 0;
    while ((i = bytes.find('<', i)) != std::string_view::npos) {
        const std::string_view rest = bytes.substr(i + 1);
        if (rest.starts_with("!--")) {
            // Starts behind the four characters of "<!--", so that its own dashes cannot serve as
            // the end.
            i = past(bytes, i + 4, "-->");
            continue;
        }
        if (rest.starts_with("![CDATA[")) {
            i = past(bytes, i + 9, "]]>");
            continue;
        }
        if (rest.starts_with("?")) {
            i = past(bytes, i + 2, "?>");
            continue;
        }
        ++i;
        if (rest.starts_with("/") || rest.starts_with("!"))
            continue;
        // A start tag: names, "=" and quoted values up to its ">".
        int attributes = 0;
        int declarations = 0;
        std::size_t nameStart = i;
        std::size_t nameEnd = i;
        bool inName = false;
        for (; i < bytes.size() && bytes[i] != '>'; ++i) {
            const char c = bytes[i];
            // Jumping to the matching quote keeps a ">" or "=" inside a value from ending the tag
            // or being counted.
            if (c == '"' || c == '\'') {
                i = bytes.find(c, i + 1);
                if (i == std::string_view::npos)
                    return true;   // unterminated: the parser stops at it
                inName = false;
            } else if (c == '=') {
                // In `a = "1"` the space has already ended the name, so its end is moved only when
                // "=" follows directly.
                if (inName)
                    nameEnd = i;
                inName = false;
                if (isDeclaration(bytes.substr(nameStart, nameEnd - nameStart)))
                    ++declarations;
                else
                    ++attributes;
                if (attributes > limits.attributes || declarations > limits.declarations)
                    return false;
            } else if (isSpace(c) || c == '/') {
                if (inName)
                    nameEnd = i;
                inName = false;
            } else if (!inName) {
                inName = true;
                nameStart = i;
            }
        }
    }
    return true;
}

} // namespace vf::XMLStartTags
