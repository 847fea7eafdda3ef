#pragma once

#include <QString>

#include <optional>

namespace vf {

// A search the user kept to run again from the sidebar.
struct SavedSearch {
    QString name;   // the sidebar title
    QString query;  // the search text as typed
    std::optional<QString> scopePath;  // the folder the search is limited to, if any

    friend bool operator==(const SavedSearch&, const SavedSearch&) = default;
};

} // namespace vf
