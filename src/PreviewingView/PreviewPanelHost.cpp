/*
 * Builds the panel window and its content when first needed and takes them down at a close. Asking
 * for the session or provider content, or showing an entry, creates both; present() then puts them
 * on screen and refuses if there is no content. Both pointers clear themselves, because the
 * browser window is the panel's parent and may destroy it.
 */
#include "PreviewingView/PreviewPanelHost.h"

#include "Previewing/PreviewProviderContent.h"
#include "PreviewingView/PreviewFileView.h"
#include "PreviewingView/PreviewPanel.h"

namespace vf {

PreviewPanelHost::PreviewPanelHost(PreviewBrowserController::Services services)
    : m_services(std::move(services))
{
}

PreviewPanelHost::~PreviewPanelHost()
{
    // The browser window may still hold the panel; it goes now, without reporting a close.
    if (m_panel) {
        // The callback captures this host, which is being destroyed.
        m_panel->onClose = nullptr;
        delete m_panel.data();
    }
}

PreviewPanel& PreviewPanelHost::panel()
{
    if (!m_panel) {
        m_panel = new PreviewPanel(m_services.preferences);
        m_panel->onClose = [this] { panelClosed(); };
    }
    return *m_panel;
}

PreviewBrowserController& PreviewPanelHost::ensureContent()
{
    PreviewPanel& window = panel();
    if (!m_content) {
        m_content = new PreviewBrowserController(m_services);
        window.setContent(m_content);
    }
    return *m_content;
}

PreviewProviderContent* PreviewPanelHost::providerContent()
{
    return &ensureContent().providerContent();
}

PreviewSession* PreviewPanelHost::session()
{
    return &ensureContent().session();
}

void PreviewPanelHost::showEntry(const FileEntry& entry)
{
    ensureContent().session().show(entry, false, ApplicationsFolders {});
}

bool PreviewPanelHost::present(QWidget* window)
{
    if (!window || !window->isVisible() || window->isMinimized() || !m_content)
        return false;
    PreviewPanel& shown = panel();
    // Placing comes before showing, since place() does nothing to a visible panel.
    shown.place(window);
    shown.show();
    shown.raise();
    shown.activateWindow();
    // Recorded as the window's focus even before the window manager activates it.
    if (QWidget* focus = m_content->focusView())
        focus->setFocus(Qt::OtherFocusReason);
    return true;
}

void PreviewPanelHost::dropContent()
{
    if (m_content) {
        m_content->close();
        if (m_panel)
            m_panel->setContent(nullptr);
        else
            m_content->deleteLater();
        // Cleared at once, because the object lives on until the event loop deletes it and
        // ensureContent() would otherwise reuse it.
        m_content = nullptr;
    }
}

void PreviewPanelHost::hide()
{
    dropContent();
    if (m_panel)
        m_panel->hide();
}

void PreviewPanelHost::panelClosed()
{
    // A hide() from outside does not reach onClosed; a close that began in the panel does.
    hide();
    if (onClosed)
        onClosed();
}

} // namespace vf
