#pragma once

#include "Prefs/BrowserViewMode.h"
#include "Prefs/SortKey.h"

#include <QVariantMap>

#include <optional>

namespace vf {

// A sort column and its direction.
struct FolderSortChoice {
    SortKey key = SortKey::name;
    bool ascending = true;

    friend bool operator==(const FolderSortChoice& a, const FolderSortChoice& b)
    {
        return SortKey::Value(a.key) == SortKey::Value(b.key) && a.ascending == b.ascending;
    }
};

// How one folder is shown: view mode, sort and the icon size of the icon grid.
struct FolderPresentation {
    static constexpr double smallestIconSize = 32;
    static constexpr double largestIconSize = 256;

    BrowserViewMode mode = BrowserViewMode::list;
    FolderSortChoice sort;
    double iconSize = 72;

    // The stored form: exactly "mode", "sort", "ascending" and "iconSize". None when the icon
    // size is not finite or outside 32...256; such a presentation is never stored.
    std::optional<QVariantMap> values() const;
    // None unless the dictionary is exactly a valid stored form. A JSON integer is taken for the
    // icon size (JSON has one number type); "ascending" must be a Boolean.
    static std::optional<FolderPresentation> fromValues(const QVariantMap& values);

    friend bool operator==(const FolderPresentation&, const FolderPresentation&) = default;
};

// One field of a presentation to change; the others stay as the pane shows them.
struct FolderPresentationChange {
    std::optional<BrowserViewMode> mode {};
    std::optional<SortKey> sortKey {};
    std::optional<bool> ascending {};
    std::optional<double> iconSize {};
};

} // namespace vf
