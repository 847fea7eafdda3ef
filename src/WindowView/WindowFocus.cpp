#include "WindowView/WindowFocus.h"

#include "Browser/BrowserLoading.h"
#include "Dev/GitStatusStore.h"

#include "Browser/BrowserServices.h"
#include "BrowserView/BrowserViewController.h"
#include "Desktop/Clipboard.h"
#include "Places/PlaceChecks.h"
#include "WindowView/Pane.h"
#include "WindowView/PaneHostViewController.h"

#include <QApplication>
#include <QPointer>

namespace vf {

WindowFocus::WindowFocus(WindowFocusHost& host, BrowserServices& services)
    : m_host(host)
    , m_services(services)
{
}

WindowFocus::~WindowFocus()
{
    stopClipboardMonitoring();
}

void WindowFocus::observe()
{
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (application)
        connect(application, &QApplication::focusChanged, this, &WindowFocus::focusChanged);
}

void WindowFocus::focusChanged(QWidget* old, QWidget* now)
{
    if (m_host.isClosed())
        return;
    // Command buttons are off while text is edited or a sheet holds the focus.
    m_host.validateToolbar();
    // Focus coming into the page from elsewhere: the window (or its tab) came to the front;
    // focus leaving it (for another window, tab or application): it went back.
    const auto inPage = [this](QWidget* widget) {
        QWidget* page = m_host.page();
        return widget && page && page->isAncestorOf(widget);
    };
    if (inPage(old) && !inPage(now))
        windowDidResignKey();
    if (!now)
        return;
    if (inPage(now) && !inPage(old))
        windowDidBecomeKey();
    for (const auto& pane : m_host.panes()) {
        PaneHostViewController& host = pane->host();
        if (pane.get() != m_host.activePane() && (now == &host || host.isAncestorOf(now))) {
            m_host.activate(*pane);
            return;
        }
    }
}

void WindowFocus::windowDidBecomeKey()
{
    if (m_host.isClosed())
        return;
    m_services.places().refresh();
    m_host.reloadSidebar();
    Clipboard& clipboard = m_services.clipboard();
    if (!m_clipboardMonitoring)
        m_clipboardMonitoring = clipboard.monitor();
    clipboard.refresh();
    // What changed in the repositories while another program had the focus.
    for (const auto& pane : m_host.panes())
        if (pane->location().isFileURL())
            m_services.git().invalidateContaining(pane->location());
    for (const auto& pane : m_host.panes()) {
        QWidget* view = pane->browser().view();
        if (!view || !view->isVisible())
            continue;
        pane->browser().loading().refreshVolumeSpace(false, [self = QPointer(this)] {
            if (self)
                self->m_host.refreshStatus();
        });
    }
}

void WindowFocus::windowDidResignKey()
{
    stopClipboardMonitoring();
}

void WindowFocus::stopClipboardMonitoring()
{
    if (m_clipboardMonitoring)
        m_services.clipboard().stopMonitoring(*std::exchange(m_clipboardMonitoring, std::nullopt));
}

} // namespace vf
