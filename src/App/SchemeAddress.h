#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vf {

// An address of the program's own scheme, "vellfiles://host?key=value&…", read the way the
// platform's URL components read one: the host as written, and query items whose names and
// values are percent-decoded to bytes ("+" stays "+"). An item written without "=" has no value;
// "key=" has an empty one.
struct SchemeAddress {
    struct Item {
        std::string name;
        std::optional<std::string> value;
        friend bool operator==(const Item&, const Item&) = default;
    };

    static constexpr std::string_view scheme = "vellfiles";

    // None when the address has no authority ("vellfiles:open").
    std::optional<std::string> host;
    std::vector<Item> items;

    // None unless the scheme is "vellfiles" (in any case), every escape is well formed and no
    // space or control character is written unescaped.
    static std::optional<SchemeAddress> parse(std::string_view address);
    // The value of the first item of that name; none when there is no such item or it has no value.
    std::optional<std::string> value(std::string_view key) const;

    friend bool operator==(const SchemeAddress&, const SchemeAddress&) = default;
};

} // namespace vf
