/*
 * Keeps the single shelf panel and tells it, each time it asks, which browser window it is working
 * with. The panel is created by the first call that needs it, and its well calls back into
 * activeWindow(), which picks the first controller in the window list and describes it as a
 * ShelfWindow. Nothing about the window is stored here, so the answer follows the window order of
 * the moment.
 */
#include "App/AppShelf.h"

#include "Browser/BrowserServices.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/PaneCommandTopics.h"
#include "BrowserView/PaneServers.h"
#include "Browser/ServerCommands.h"
#include "Prefs/Prefs.h"
#include "Remote/RemoteFiles.h"
#include "Remote/RemoteServices.h"
#include "ShelfView/ShelfPanel.h"
#include "ShelfView/ShelfWell.h"
#include "WindowSheets/ConflictSheetController.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/Pane.h"

#include <QPointer>

namespace vf {

AppShelf::AppShelf(BrowserServices& services, Windows windows) : m_services(services), m_windows(std::move(windows)) {}

AppShelf::~AppShelf() = default;

ShelfPanel& AppShelf::panel()
{
    if (!m_panel) {
        m_panel = std::make_unique<ShelfPanel>(m_services.icons(), m_services.copies(),
                                               m_services.preferences().defaults());
        // The callback captures this, which holds because the panel is owned by this object.
        m_panel->well().activeWindow = [this] { return activeWindow(); };
    }
    return *m_panel;
}

bool AppShelf::isVisible() const
{
    // Tests m_panel directly, since panel() would create the panel just to answer.
    return m_panel && m_panel->isVisible();
}

void AppShelf::toggle()
{
    panel().toggle();
}

void AppShelf::add(const std::vector<URL>& items)
{
    // Goes through panel(), so m_panel is set by the time the next line reads it.
    panel().well().add(items);
    if (!m_panel->isVisible())
        m_panel->toggle();
}

std::optional<ShelfWindow> AppShelf::activeWindow() const
{
    // Null entries are skipped and the first real controller wins; with no window left the result
    // is nullopt.
    for (BrowserWindowController* controller : m_windows()) {
        if (controller)
            return windowOf(*controller);
    }
    return std::nullopt;
}

ShelfWindow AppShelf::windowOf(BrowserWindowController& controller)
{
    BrowserServices& services = controller.services();
    BrowserViewController& browser = controller.pane().browser();
    ShelfWindow window;
    window.copies = services.copies();
    window.showsFolder = controller.pane().destination().isFolder();
    window.targetDirectory = browser.targetDirectory();
    window.serverCopies = &services.remote().files().copies();
    // The copy may be asked for after the pane has closed. The pointer is then null and the
    // request is dropped.
    QPointer<BrowserViewController> pane(&browser);
    window.serverCopy = [pane](const std::vector<URL>& items, const URL& into, bool move) {
        if (pane)
            pane->topics().servers.commands().copy(items, into, move);
    };
    window.queue = &services.transfers();
    window.undo = services.undoManager();
    window.conflicts = ConflictSheetController::sheet(controller.window(), services.icons());
    return window;
}

} // namespace vf
