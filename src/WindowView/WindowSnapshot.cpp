// What a window reports of its panes when it is saved, and how a reopened window takes back its
// view modes and histories.

#include "WindowView/WindowSnapshot.h"

#include "Browser/BrowserServices.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/PaneModes.h"
#include "Places/Places.h"
#include "Prefs/BrowserViewMode.h"
#include "Window/SavedDestinations.h"
#include "WindowView/Pane.h"

#include <QWidget>

#include <algorithm>

namespace vf {

namespace {

// The view mode a stored number names, if any.
std::optional<BrowserViewMode> viewMode(std::optional<qint64> number)
{
    // A missing number and a number that names no mode both come out as no mode, so callers have
    // one case to test.
    return number ? BrowserViewModes::fromRawValue(*number) : std::nullopt;
}

// The last `limit` entries of a history list, each saved; those that cannot be saved are left out.
std::vector<SavedDestination> savedList(const std::vector<Destination>& list, BrowserServices& services)
{
    // The size is compared before subtracting because both values are unsigned, and a short list
    // would otherwise wrap to a huge count. With a limit of 3 and five entries, two are skipped
    // and the last three are tried.
    const std::size_t skipped = list.size() > SavedNavigation::limit ? list.size() - SavedNavigation::limit : 0;
    std::vector<SavedDestination> saved;
    for (auto entry = list.begin() + std::ptrdiff_t(skipped); entry != list.end(); ++entry) {
        // The limit was applied before this step, so an entry that cannot be captured shortens the
        // result; no older entry is fetched to replace it.
        if (std::optional<SavedDestination> captured = SavedDestinations::capture(*entry, services))
            saved.push_back(std::move(*captured));
    }
    return saved;
}

// The inverse of savedList: order is kept, and a saved entry that no longer yields a destination
// is dropped, so the restored list can be shorter than the saved one.
std::vector<Destination> restoredList(const std::vector<SavedDestination>& list, BrowserServices& services)
{
    std::vector<Destination> restored;
    for (const SavedDestination& entry : list) {
        if (std::optional<Destination> destination = SavedDestinations::destination(entry, services))
            restored.push_back(std::move(*destination));
    }
    return restored;
}

} // namespace

WindowSnapshot::WindowSnapshot(WindowSnapshotHost& host, BrowserServices& services)
    : m_host(host)
    , m_services(services)
{
}

QStringList WindowSnapshot::snapshot() const
{
    QStringList paths;
    for (const auto& pane : m_host.panes()) {
        // A waiting pane reports the path it waits for, not where it stands now, so saving the
        // window again does not lose that folder.
        if (pane->waiting) {
            paths.push_back(pane->waiting->path);
            continue;
        }
        URL location = pane->location();
        if (m_services.copies().containerCopies().contains(location))
            location = Places::home();
        paths.push_back(SavedDestinations::pathText(location.path()));
    }
    return paths;
}

std::vector<qint64> WindowSnapshot::snapshotModes() const
{
    std::vector<qint64> modes;
    for (const auto& pane : m_host.panes()) {
        // A waiting pane without a recorded mode falls through to its browser's present mode. Each
        // pane therefore adds one number, and positions keep matching the panes for applyModes.
        if (pane->waiting && pane->waiting->mode)
            modes.push_back(*pane->waiting->mode);
        else
            modes.push_back(static_cast<qint64>(pane->browser().modes().mode()));
    }
    return modes;
}

std::map<QString, QString> WindowSnapshot::waitingShares() const
{
    std::map<QString, QString> shares;
    for (const auto& pane : m_host.panes()) {
        // Both parts are needed for an entry. Two panes waiting for the same mount point share one
        // key, and the later pane's address stays.
        if (pane->waiting && pane->waiting->mountPoint && pane->waiting->address)
            shares[*pane->waiting->mountPoint] = *pane->waiting->address;
    }
    return shares;
}

std::vector<SavedNavigation> WindowSnapshot::snapshotNavigation() const
{
    std::vector<SavedNavigation> navigation;
    for (const auto& pane : m_host.panes()) {
        SavedNavigation saved;
        // When the destination cannot be captured, current stays empty but the pane's entry is
        // still added; restoreNavigation matches entries to panes by position.
        saved.current = SavedDestinations::capture(pane->destination(), m_services);
        saved.back = savedList(pane->history.back, m_services);
        saved.forward = savedList(pane->history.forward, m_services);
        navigation.push_back(std::move(saved));
    }
    return navigation;
}

void WindowSnapshot::focusPane(Pane& pane)
{
    // Membership is tested by address before the pane is used, so a pane that has left the window
    // is neither activated nor focused.
    if (!m_host.holds(&pane))
        return;
    // Focus makes a pane active only while its window is in front: a window reopened behind
    // another takes the pane as active now.
    m_host.activate(pane);
    if (QWidget* focus = pane.browser().modes().focusView())
        focus->setFocus(Qt::OtherFocusReason);
}

void WindowSnapshot::applyModes(const std::vector<std::optional<qint64>>& modes)
{
    // The shorter of the two lists ends the loop: two modes for a single pane use the first, and
    // one mode for two panes leaves the second pane as it is.
    for (std::size_t i = 0; i < m_host.panes().size() && i < modes.size(); ++i) {
        if (const std::optional<BrowserViewMode> mode = viewMode(modes[i]))
            m_host.panes()[i]->browser().modes().setMode(*mode, false);
    }
    // Focus comes after the modes are set, so focusView() is asked of the pane in its new mode.
    if (Pane* active = m_host.activePane(); active && m_host.hasPage())
        focusPane(*active);
    m_host.refreshViewMode();
}

void WindowSnapshot::navigatePane(qsizetype index, const URL& folder, std::optional<qint64> mode)
{
    if (m_host.isClosed() || index < 0 || std::size_t(index) >= m_host.panes().size())
        return;
    Pane& pane = *m_host.panes()[std::size_t(index)];
    m_host.restore(Destination::folder(folder.lexicallyStandardized()), pane, true);
    const std::optional<BrowserViewMode> named = viewMode(mode);
    // Without a usable mode the pane has still gone to the folder, but focus and the toolbar's
    // control are left alone.
    if (!named)
        return;
    pane.browser().modes().setMode(*named, false);
    if (Pane* active = m_host.activePane(); active && m_host.hasPage())
        focusPane(*active);
    m_host.refreshViewMode();
}

void WindowSnapshot::restoreNavigation(const std::vector<WorkspacePlan::Pane>& panes)
{
    for (std::size_t i = 0; i < m_host.panes().size() && i < panes.size(); ++i) {
        const WorkspacePlan::Pane& plan = panes[i];
        if (!plan.navigation)
            continue;
        Pane& pane = *m_host.panes()[i];
        // The histories are set before the waiting check, so a waiting pane gets them too. Its
        // current place is left to navigatePane, which is used when the folder comes back.
        pane.history.back = restoredList(plan.navigation->back, m_services);
        pane.history.forward = restoredList(plan.navigation->forward, m_services);
        if (pane.waiting)
            continue;
        const std::optional<SavedDestination>& current = plan.navigation->current;
        // A saved destination with a server is not reopened here; the pane keeps its place and its
        // restored histories.
        if (!current || current->server)
            continue;
        const std::optional<Destination> destination = SavedDestinations::destination(*current, m_services);
        // A folder: the window was opened at the pane's folder already.
        if (!destination || *destination == pane.destination() || destination->isFolder())
            continue;
        m_host.restore(*destination, pane, false);
    }
    const auto active = std::ranges::find_if(panes, &WorkspacePlan::Pane::active);
    if (active == panes.end())
        return;
    const std::size_t index = std::size_t(active - panes.begin());
    // The index comes from the plan, which may list more panes than the window has. If the second
    // entry is active and one pane exists, 1 is out of range and nothing is focused.
    if (index < m_host.panes().size() && m_host.hasPage())
        focusPane(*m_host.panes()[index]);
}

} // namespace vf
