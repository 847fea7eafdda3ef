/*
 * Carries out a window's Go commands by choosing a destination and handing it to the host's visit.
 * Home and the applications folder are visited at once, while user folders and the Trash first do
 * their file work on another thread in a coroutine. Every fixed place advances one shared request
 * number, so that only the latest request may still navigate when its work is done. History steps
 * take their destination from the pane's own lists and are visited without being recorded.
 */
#include "WindowView/WindowNavigator.h"

#include "Browser/BrowserServices.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/PaneModes.h"
#include "ColumnView/ColumnBrowserViewController.h"
#include "Model/ApplicationsFolders.h"
#include "Platform/Account.h"
#include "Platform/Spawn.h"
#include "Remote/RemoteServices.h"
#include "Support/OwnThread.h"
#include "Support/Sounds.h"
#include "Trash/Trash.h"
#include "Window/Destination.h"
#include "Window/ParentFolder.h"
#include "WindowView/Pane.h"

namespace vf {

WindowNavigator::WindowNavigator(WindowNavigatorHost& host, BrowserServices& services)
    : m_host(host)
    , m_services(services)
{
}

WindowNavigator::~WindowNavigator() = default;

BrowserNavigation& WindowNavigator::gestures()
{
    // Created once and then kept, so later calls return the same object; it works through the same
    // host as this navigator.
    if (!m_gestures)
        m_gestures = std::make_unique<BrowserNavigation>(m_host);
    return *m_gestures;
}

bool WindowNavigator::navigateHistory(BrowserNavigation::Direction direction, Pane& pane)
{
    if (m_host.isClosed() || m_host.hasSheet() || !m_host.holds(&pane))
        return false;
    const auto& list = direction == BrowserNavigation::Direction::back ? pane.history.back : pane.history.forward;
    if (list.empty())
        return false;
    m_host.activate(pane);
    // Activating calls into the window, which may decline the pane or close, so both are checked
    // again before the history is changed.
    if (&pane != m_host.activePane() || m_host.isClosed())
        return false;
    // The current destination is read before the step because it is passed to the history and also
    // decides the selection below.
    const Destination current = pane.destination();
    const std::optional<Destination> target = pane.history.step(direction, current);
    if (!target)
        return false;
    std::optional<URL> select;
    if (target->folderURL() && current.folderURL())
        select = ParentFolder::child(*target->folderURL(), *current.folderURL());
    // Recording is off, or a step back would be entered as a new visit.
    m_host.visit(*target, &pane, std::move(select), false);
    return true;
}

void WindowNavigator::goBack()
{
    if (Pane* pane = m_host.activePane())
        navigateHistory(BrowserNavigation::Direction::back, *pane);
}

void WindowNavigator::goForward()
{
    if (Pane* pane = m_host.activePane())
        navigateHistory(BrowserNavigation::Direction::forward, *pane);
}

void WindowNavigator::goToEnclosingFolder()
{
    Pane& pane = *m_host.activePane();
    // Results are left for the location they belong to, not for its parent, so a second call is
    // needed to go higher.
    if (pane.destination().isResults()) {
        m_host.visit(Destination::folder(pane.location()), &pane, std::nullopt, true);
        return;
    }
    // In the columns the step goes to the column before the active one; from the first column on
    // it leaves the pane's folder as anywhere else.
    BrowserViewController& browser = pane.browser();
    // The order of these conditions matters: focusParentColumn performs the step as well as
    // reporting it, so it must run only when columns are the current mode. A column controller can
    // be present while another mode is shown.
    if (auto* columns = dynamic_cast<ColumnBrowserViewController*>(browser.modes().presentations().columnController());
        columns && browser.modes().currentMode() == BrowserViewMode::columns && columns->focusParentColumn())
        return;
    // A server's top folder stands for the server's "/": above it lies only the program's cache.
    const ParentFolder::ServerCopyTop serverTop = [copies = &m_services.remote().copies()](const URL& url) {
        // Gives the top folder of the server copy holding the URL, or nothing for a URL outside
        // the server copies.
        const std::optional<QString> id = copies->serverID(url);
        return id ? std::optional<URL>(copies->top(*id)) : std::nullopt;
    };
    const ParentFolder::Step step = ParentFolder::up(pane.location(), m_services.copies().containerCopies(), serverTop);
    // A step can also have neither a target nor a refusal; then nothing happens and no sound is
    // played.
    if (const auto* to = step.target())
        m_host.visit(Destination::folder(to->folder.lexicallyStandardized()), &pane, to->selecting, true);
    else if (step.isRefused())
        Sounds::beep();
}

void WindowNavigator::goHome()
{
    // No waiting is needed here, but the number still advances so that a user folder or Trash
    // request under way cannot take the pane away from home afterwards.
    ++m_placeRequest;
    m_host.visit(Destination::folder(URL::fileURL(Account::homeFolder(), true).lexicallyStandardized()), nullptr,
                 std::nullopt, true);
}

void WindowNavigator::goUserFolder(UserFolders::Kind kind)
{
    // If Downloads is request 4 and the Trash is then asked for as request 5, the Downloads
    // coroutine resumes with 4, finds 5 and ends without navigating.
    const std::uint64_t request = ++m_placeRequest;
    Pane* pane = m_host.activePane();
    spawn(goToUserFolder(QPointer(this), pane, pane->navigationRevision(), request, kind),
          "BrowserWindowController.goUserFolder");
}

// Static, with its state passed by value, so the coroutine can outlive the navigator; the guarded
// pointer becomes null in that case.
QCoro::Task<void> WindowNavigator::goToUserFolder(QPointer<WindowNavigator> self, Pane* pane, int revision,
                                                  std::uint64_t request, UserFolders::Kind kind)
{
    auto reading = [kind] { return UserFolders::read().path(kind); };
    const std::string path = co_await OwnThread::run(std::move(reading));
    // The order protects the reads: self is tested before its members, and holds before the pane's
    // revision, as the pane may be gone by now. A changed revision means the pane has navigated
    // elsewhere meanwhile.
    if (!self || self->m_host.isClosed() || self->m_placeRequest != request || !self->m_host.holds(pane)
        || pane->navigationRevision() != revision)
        co_return;
    self->m_host.visit(Destination::folder(URL::fileURL(path, true).lexicallyStandardized()), pane, std::nullopt, true);
}

void WindowNavigator::goTrash()
{
    const std::uint64_t request = ++m_placeRequest;
    Pane* pane = m_host.activePane();
    spawn(goToTrash(QPointer(this), pane, pane->navigationRevision(), request), "BrowserWindowController.goTrash");
}

QCoro::Task<void> WindowNavigator::goToTrash(QPointer<WindowNavigator> self, Pane* pane, int revision,
                                             std::uint64_t request)
{
    // A new account has no Trash folder until something is trashed: it is made as trashing would.
    auto making = [] { return Trash::makeHome(); };
    // A superseded request still completes this work; only its visit is dropped.
    co_await OwnThread::run(std::move(making));
    if (!self || self->m_host.isClosed() || self->m_placeRequest != request || !self->m_host.holds(pane)
        || pane->navigationRevision() != revision)
        co_return;
    self->m_host.visit(Destination::folder(Trash::home().lexicallyStandardized()), pane, std::nullopt, true);
}

void WindowNavigator::goApplications()
{
    ++m_placeRequest;
    m_host.visit(Destination::folder(ApplicationsFolders::standard().installed.lexicallyStandardized()), nullptr,
                 std::nullopt, true);
}

} // namespace vf
