#pragma once

#include "Platform/URL.h"

#include <QString>

#include <optional>
#include <variant>

namespace vf {

// What a pane shows: a folder, search results, recents or duplicates. Equal by case and payload;
// nothing is folded here, callers standardize folder URLs before they build one.
class Destination {
public:
    struct Folder {
        URL url;
        friend bool operator==(const Folder&, const Folder&) = default;
    };
    struct Search {
        QString query;
        std::optional<URL> scope;   // none: everywhere
        friend bool operator==(const Search&, const Search&) = default;
    };
    struct Recents {
        friend bool operator==(const Recents&, const Recents&) = default;
    };
    struct Duplicates {
        friend bool operator==(const Duplicates&, const Duplicates&) = default;
    };

    static Destination folder(URL url) { return Destination(Folder {std::move(url)}); }
    static Destination search(QString query, std::optional<URL> scope = std::nullopt)
    {
        return Destination(Search {std::move(query), std::move(scope)});
    }
    static Destination recents() { return Destination(Recents {}); }
    static Destination duplicates() { return Destination(Duplicates {}); }

    bool isFolder() const noexcept { return std::holds_alternative<Folder>(m_value); }
    bool isSearch() const noexcept { return std::holds_alternative<Search>(m_value); }
    bool isRecents() const noexcept { return std::holds_alternative<Recents>(m_value); }
    bool isDuplicates() const noexcept { return std::holds_alternative<Duplicates>(m_value); }
    // Search results, recents or duplicates.
    bool isResults() const noexcept { return !isFolder(); }

    // The folder's URL; none for other cases.
    const URL* folderURL() const noexcept;
    const Search* searchValue() const noexcept { return std::get_if<Search>(&m_value); }

    // For logs and tests.
    QString debugDescription() const;

    friend bool operator==(const Destination&, const Destination&) = default;

private:
    using Value = std::variant<Folder, Search, Recents, Duplicates>;
    explicit Destination(Value value) : m_value(std::move(value)) {}
    Value m_value;
};

} // namespace vf
