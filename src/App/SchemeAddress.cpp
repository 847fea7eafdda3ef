/*
 * Cuts an address into a host and query items, checking the scheme and the characters first. Each
 * part is split off before it is percent-decoded, so an escaped delimiter such as %26 stays part
 * of its name or value. A part that fails to decode fails the whole parse, and the path is
 * ignored.
 */
#include "App/SchemeAddress.h"

#include "Support/PercentDecoding.h"

#include <algorithm>
#include <cctype>

namespace vf {

std::optional<SchemeAddress> SchemeAddress::parse(std::string_view address)
{
    const std::size_t colon = address.find(':');
    // A missing colon gives npos, which fails this length check too, so the code below can count
    // on a real colon.
    if (colon != scheme.size()
        || !std::ranges::equal(address.substr(0, colon), scheme, [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           }))
        return std::nullopt;
    // Spaces and controls are not part of an address.
    if (std::ranges::any_of(address, [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; }))
        return std::nullopt;
    std::string_view rest = address.substr(colon + 1);
    // The fragment goes first, so that a '?' inside it does not start a query. Without a '#',
    // find() gives npos and substr() keeps everything; the later cuts work the same way.
    rest = rest.substr(0, rest.find('#'));
    const std::size_t question = rest.find('?');
    const std::string_view beforeQuery = rest.substr(0, question);
    const std::string_view query = question == std::string_view::npos ? std::string_view() : rest.substr(question + 1);

    SchemeAddress parsed;
    if (beforeQuery.starts_with("//")) {
        std::string_view authority = beforeQuery.substr(2);
        authority = authority.substr(0, authority.find('/'));
        // User information and port are dropped: "//me@open:80/x" gives the host "open".
        if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
            authority.remove_prefix(at + 1);
        authority = authority.substr(0, authority.find(':'));
        std::optional<std::string> host = percentDecoded(authority);
        if (!host)
            return std::nullopt;
        parsed.host = std::move(*host);
    }
    // Stops here for an empty query, which the loop would read as one item without a name.
    if (question == std::string_view::npos || query.empty())
        return parsed;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = query.find('&', start);
        const std::string_view item = query.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // The first '=' splits the item, so "key=a=b" has the name "key" and the value "a=b".
        const std::size_t equals = item.find('=');
        std::optional<std::string> name = percentDecoded(item.substr(0, equals));
        if (!name)
            return std::nullopt;
        Item entry {std::move(*name), std::nullopt};
        if (equals != std::string_view::npos) {
            entry.value = percentDecoded(item.substr(equals + 1));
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
