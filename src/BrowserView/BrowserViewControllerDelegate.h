#pragma once

#include "Platform/URL.h"

#include <functional>
#include <optional>

namespace vf {

class BrowserViewController;

// What a pane tells the window that hosts it. The window implements it; the pane holds it weakly
// and skips every call while it has no window. Main thread only.
class BrowserViewControllerDelegate {
public:
    virtual ~BrowserViewControllerDelegate() = default;

    // The user opened a folder from the pane.
    virtual void browserNavigateTo(BrowserViewController& browser, const URL& folder) = 0;
    // The first listing after navigating arrived; `landed` differs from `asked` when the read
    // ended up in another folder (a link resolved to its target).
    virtual void browserLandedAt(BrowserViewController& browser, const URL& landed, const URL& asked) = 0;
    virtual void browserSelectionDidChange(BrowserViewController& browser) = 0;
    virtual void browserContentDidChange(BrowserViewController& browser) = 0;
    // The column view of the pane shows another folder.
    virtual void browserColumnLocationChanged(BrowserViewController& browser, const URL& folder) = 0;
    // The free space of the shown folder was read again.
    virtual void refreshStatus() = 0;
    // Get Info: the pane becomes active and focused, and the window shows its inspector.
    virtual void browserShowInspector(BrowserViewController& browser) { static_cast<void>(browser); }
    // A folder sprang open during a drag (numbered `drag`).
    virtual void browserSpringLoadTo(BrowserViewController& browser, const URL& folder, int drag)
    {
        static_cast<void>(browser);
        static_cast<void>(folder);
        static_cast<void>(drag);
    }
    // An archive opened as a folder is ready: the pane shows its unpacked copy.
    virtual void browserShowArchiveCopy(BrowserViewController& browser, const URL& copy)
    {
        browserNavigateTo(browser, copy);
    }
    // The pane waits for an archive to open (with a Stop action once it unpacks); none: it no
    // longer waits.
    virtual void browserOpeningArchive(BrowserViewController& browser, const std::optional<URL>& archive,
                                       std::function<void()> stop)
    {
        static_cast<void>(browser);
        static_cast<void>(archive);
        static_cast<void>(stop);
    }
    // The pane shows the item selected in its enclosing folder.
    virtual void browserReveal(BrowserViewController& browser, const URL& item)
    {
        static_cast<void>(browser);
        static_cast<void>(item);
    }
};

} // namespace vf
