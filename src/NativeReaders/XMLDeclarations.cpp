#include "NativeReaders/XMLDeclarations.h"

#include <algorithm>

namespace vf::XMLDeclarations {

bool present(std::string_view bytes)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    const auto startsWith = [&](std::string_view rest, std::string_view keyword) {
        return rest.size() >= keyword.size()
            && std::equal(keyword.begin(), keyword.end(), rest.begin(), [&](char a, char b) { return a == lower(b); });
    };
    // "!" is rare in XML while "<" opens every element, so the search runs from one "!" to the next.
    for (std::size_t at = bytes.find('!', 1); at != std::string_view::npos; at = bytes.find('!', at + 1)) {
        if (bytes[at - 1] != '<')
            continue;
        const std::string_view rest = bytes.substr(at + 1);
        if (startsWith(rest, "doctype") || startsWith(rest, "entity"))
            return true;
    }
    return false;
}

} // namespace vf::XMLDeclarations
