#pragma once

#include "Index/FSEventsStream.h"

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vf {

// What has to be read again in one folder: some of its entries, its listing, or its subtree.
class IndexRefresh {
public:
    static constexpr std::size_t fileReadLimit = 64;

    // More than fileReadLimit names give the folder's listing instead.
    static IndexRefresh files(std::set<std::string> names);
    static IndexRefresh directory(bool deep);

    bool isDeep() const noexcept;
    bool isDirectory() const noexcept { return std::holds_alternative<Directory>(m_value); }
    // The names of a files request; null for a folder.
    const std::set<std::string>* names() const noexcept;
    void merge(const IndexRefresh& other);
    friend bool operator==(const IndexRefresh&, const IndexRefresh&) = default;

    // (parent, last component): "/a//b/" → ("/a", "b"), "/a" → ("/", "a"), "/" → ("/", "/"),
    // "a" → ("", "a").
    static std::pair<std::string, std::string> splitPath(std::string_view path);
    // Whether the path is a member of the set or lies below one (compared as bytes at a "/").
    static bool isExcluded(std::string_view path, const std::set<std::string>& excluded);
    // The folder an event (its path already cleaned) asks to read again, and how.
    static std::pair<std::string, IndexRefresh> request(const FSEventsStream::Event& event, std::string_view path,
                                                        const std::vector<std::string>& roots);

private:
    struct Files {
        std::set<std::string> names;
        friend bool operator==(const Files&, const Files&) = default;
    };
    struct Directory {
        bool deep = false;
        friend bool operator==(const Directory&, const Directory&) = default;
    };
    explicit IndexRefresh(std::variant<Files, Directory> value) : m_value(std::move(value)) {}

    std::variant<Files, Directory> m_value;
};

} // namespace vf
