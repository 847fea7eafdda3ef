#include "App/SchemeAddress.h"

#include <algorithm>
#include <cctype>

namespace vf {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// None for a "%" not followed by two hex digits.
std::optional<std::string> decoded(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        const int high = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
        if (high < 0 || low < 0)
            return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}

} // namespace

std::optional<SchemeAddress> SchemeAddress::parse(std::string_view address)
{
    const std::size_t colon = address.find(':');
    if (colon != scheme.size()
        || !std::ranges::equal(address.substr(0, colon), scheme, [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           }))
        return std::nullopt;
    // Spaces and controls are not part of an address.
    if (std::ranges::any_of(address, [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; }))
        return std::nullopt;
    std::string_view rest = address.substr(colon + 1);
    rest = rest.substr(0, rest.find('#'));
    const std::size_t question = rest.find('?');
    const std::string_view beforeQuery = rest.substr(0, question);
    const std::string_view query = question == std::string_view::npos ? std::string_view() : rest.substr(question + 1);

    SchemeAddress parsed;
    if (beforeQuery.starts_with("//")) {
        std::string_view authority = beforeQuery.substr(2);
        authority = authority.substr(0, authority.find('/'));
        if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
            authority.remove_prefix(at + 1);
        authority = authority.substr(0, authority.find(':'));
        std::optional<std::string> host = decoded(authority);
        if (!host)
            return std::nullopt;
        parsed.host = std::move(*host);
    }
    if (question == std::string_view::npos || query.empty())
        return parsed;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = query.find('&', start);
        const std::string_view item = query.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        const std::size_t equals = item.find('=');
        std::optional<std::string> name = decoded(item.substr(0, equals));
        if (!name)
            return std::nullopt;
        Item entry {std::move(*name), std::nullopt};
        if (equals != std::string_view::npos) {
            entry.value = decoded(item.substr(equals + 1));
            if (!entry.value)
                return std::nullopt;
        }
        parsed.items.push_back(std::move(entry));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return parsed;
}

std::optional<std::string> SchemeAddress::value(std::string_view key) const
{
    const auto found = std::ranges::find_if(items, [key](const Item& item) { return item.name == key; });
    return found == items.end() ? std::nullopt : found->value;
}

} // namespace vf
