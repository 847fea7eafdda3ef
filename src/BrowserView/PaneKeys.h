#pragma once

#include "Views/FileViewKey.h"

#include <functional>

namespace vf {

class BrowserFiltering;
class BrowserListing;
class PaneOpening;
class PaneQuickLook;
class PaneRename;
class Prefs;

// The keys the list and the other view modes report: typing filters the rows, Backspace and
// Escape take the filter back, Return opens (or renames, as the preference says), Space previews
// and Tab is the window's. Main thread only.
class PaneKeys final {
public:
    struct Parts {
        BrowserFiltering& filtering;
        const BrowserListing& listing;
        const Prefs& prefs;
        PaneQuickLook& quickLook;
        PaneRename& rename;
        PaneOpening& opening;
    };

    explicit PaneKeys(Parts parts);

    // True when the key was used.
    bool handle(const FileViewKey& key);
    // Tab, when set (the window moves the focus on); true when used.
    std::function<bool()> onTab;

private:
    Parts m_parts;
};

} // namespace vf
