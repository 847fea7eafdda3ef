/*
 * Connects a pane to its window: it holds the delegate, passes requests to open, reveal, inspect
 * or spring-load on to it, and drops them when there is none. It also creates the pane's alert
 * window and its fetches on first use and keeps them for later calls. The remaining methods answer
 * from the controller's state and collaborators. Whatever reaches the window goes through
 * delegate(), which notices when a window that is a QObject has been destroyed.
 */
#include "BrowserView/BrowserViewWindowHost.h"

#include "Browser/BrowserServices.h"
#include "Browser/PaneFetches.h"
#include "Browser/PaneHost.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/BrowserViewControllerDelegate.h"
#include "BrowserView/BrowserViewHosts.h"
#include "BrowserView/PaneCommandTopics.h"
#include "BrowserView/PaneState.h"
#include "BrowserView/WidgetAlertWindow.h"
#include "Prefs/Prefs.h"

namespace vf {

namespace {

// The window as a pane's other view modes tell it where they went. Main thread only.
class WindowSide final : public PaneDelegate {
public:
    // Keeps a reference to the host, so it must not outlive it. The delegate is looked up on each
    // call, which means a window set or lost later is taken into account.
    explicit WindowSide(BrowserViewWindowHost& host) : m_host(host) {}

    void columnLocationChanged(const URL& folder) override
    {
        if (BrowserViewControllerDelegate* window = m_host.delegate())
            window->browserColumnLocationChanged(m_host.pane(), folder);
    }

    void navigateTo(const URL& folder) override
    {
        if (BrowserViewControllerDelegate* window = m_host.delegate())
            window->browserNavigateTo(m_host.pane(), folder);
    }

private:
    BrowserViewWindowHost& m_host;
};

} // namespace

BrowserViewWindowHost::BrowserViewWindowHost(BrowserViewController& pane) noexcept : m_pane(pane) {}

BrowserViewWindowHost::~BrowserViewWindowHost() = default;

BrowserViewWindowHost& BrowserViewWindowHost::of(BrowserViewController& pane)
{
    return pane.m_hosts->window;
}

// The cast finds the QObject side of a window that has one, though the delegate interface does not
// derive from QObject. A null delegate leaves both pointers null and the flag false, so delegate()
// then returns null.
void BrowserViewWindowHost::setDelegate(BrowserViewControllerDelegate* delegate)
{
    m_delegate = delegate;
    m_delegateObject = dynamic_cast<QObject*>(delegate);
    m_delegateIsObject = m_delegateObject != nullptr;
}

BrowserViewControllerDelegate* BrowserViewWindowHost::delegate() const
{
    // The flag tells apart two cases in which the object pointer is null. A delegate that never
    // was a QObject has the flag false and is returned as it is; a destroyed window has it true,
    // and the stale m_delegate is not handed out.
    if (m_delegateIsObject && !m_delegateObject)
        return nullptr;
    return m_delegate;
}

std::shared_ptr<AlertWindow> BrowserViewWindowHost::alertWindow()
{
    // Asking for the pane's view builds it if needed, so the first alert request may create the
    // whole widget tree. Later calls return the same shared object.
    if (!m_alertWindow)
        m_alertWindow = std::make_shared<WidgetAlertWindow>(m_pane.view());
    return m_alertWindow;
}

PaneFetches& BrowserViewWindowHost::fetches()
{
    // Made once and kept, so cancelAction and cancelSelection act on the same object that started
    // the work. Its callbacks hold the pane weakly: when the pane is gone, the revision is
    // nullopt, which differs from every real revision, and the alert window is null.
    if (!m_fetches) {
        QPointer<BrowserViewController> pane(&m_pane);
        m_fetches = std::make_unique<PaneFetches>(
            m_pane.m_services,
            [pane]() -> std::optional<std::int64_t> {
                if (!pane)
                    return std::nullopt;
                return pane->m_state->navigationRevision;
            },
            // Failures are shown on the pane's window.
            [pane]() -> std::shared_ptr<AlertWindow> { return pane ? pane->alertWindow() : nullptr; });
    }
    return *m_fetches;
}

std::unique_ptr<PaneDelegate> BrowserViewWindowHost::windowSide()
{
    return std::make_unique<WindowSide>(*this);
}

void BrowserViewWindowHost::navigationContextChanged()
{
    // Reads the member instead of calling fetches(): with nothing ever fetched there is nothing to
    // cancel, and navigating should not create the object.
    if (m_fetches)
        m_fetches->cancelAction();
}

void BrowserViewWindowHost::cancelSelectionFetch()
{
    if (m_fetches)
        m_fetches->cancelSelection();
}

BrowserServices& BrowserViewWindowHost::services()
{
    return m_pane.m_services;
}

QObject* BrowserViewWindowHost::object()
{
    return &m_pane;
}

std::int64_t BrowserViewWindowHost::navigationRevision() const
{
    return m_pane.m_state->navigationRevision;
}

PaneSelectionFacts& BrowserViewWindowHost::selectionFacts()
{
    return *m_pane.m_selectionFacts;
}

std::vector<URL> BrowserViewWindowHost::selectedURLs() const
{
    return m_pane.selectedURLs();
}

std::optional<URL> BrowserViewWindowHost::targetDirectory() const
{
    return m_pane.targetDirectory();
}

QWidget* BrowserViewWindowHost::builtView() const
{
    return m_pane.m_state->widgets.view;
}

ApplicationsFolders BrowserViewWindowHost::applicationFolders() const
{
    return m_pane.m_state->applications;
}

std::optional<QString> BrowserViewWindowHost::chosenTerminal() const
{
    return m_pane.m_services.preferences().terminal();
}

PaneArchives& BrowserViewWindowHost::archives()
{
    return m_pane.m_topics->archives;
}

bool BrowserViewWindowHost::isLoadingFolder() const
{
    return m_pane.m_state->loading.isLoadingFolder;
}

// Without a window the request is dropped silently; the caller gets no sign that no folder was
// opened.
void BrowserViewWindowHost::openFolder(const URL& folder)
{
    if (BrowserViewControllerDelegate* window = delegate())
        window->browserNavigateTo(m_pane, folder);
}

void BrowserViewWindowHost::reveal(const URL& item)
{
    if (BrowserViewControllerDelegate* window = delegate())
        window->browserReveal(m_pane, item);
}

void BrowserViewWindowHost::springLoadTo(const URL& folder, int drag)
{
    if (BrowserViewControllerDelegate* window = delegate())
        window->browserSpringLoadTo(m_pane, folder, drag);
}

void BrowserViewWindowHost::showInspector()
{
    if (BrowserViewControllerDelegate* window = delegate())
        window->browserShowInspector(m_pane);
}

} // namespace vf
