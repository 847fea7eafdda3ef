#pragma once

#include "Previewing/PreviewCoordinator.h"
#include "PreviewingView/PreviewBrowserController.h"
#include "PreviewingView/PreviewPanel.h"

#include <QPointer>

namespace vf {


// Puts the coordinator's panel on screen: one panel window, parented to the browser window it
// opens over, with a content built afresh for every opening and discarded at every close.
// Main thread only.
class PreviewPanelHost final : public PreviewCoordinator::Panel {
public:
    explicit PreviewPanelHost(PreviewBrowserController::Services services);
    ~PreviewPanelHost() override;

    void showEntry(const FileEntry& entry) override;
    PreviewSession* session() override;
    PreviewProviderContent* providerContent() override;
    bool present(QWidget* window) override;
    void hide() override;

    // The panel window; none before the first showing and after its browser window went.
    PreviewPanel* window() const { return m_panel; }
    PreviewBrowserController* content() const { return m_content; }

private:
    PreviewPanel& panel();
    PreviewBrowserController& ensureContent();
    void panelClosed();
    void dropContent();

    PreviewBrowserController::Services m_services;
    QPointer<PreviewPanel> m_panel;
    QPointer<PreviewBrowserController> m_content;
};

} // namespace vf
