/*
 * Declares one adapter that implements five host interfaces at once, so a bar can hold a reference
 * to its own interface and needs no knowledge of the controller. Where two interfaces declare the
 * same function, such as a question about the page, the single override here answers for both,
 * which keeps the bars' views of the window consistent.
 */
#pragma once

#include "WindowView/WindowNotices.h"
#include "WindowView/WindowPathBars.h"
#include "WindowView/WindowServers.h"
#include "WindowView/WindowSidebar.h"
#include "WindowView/WindowToolbarController.h"

namespace vf {

class BrowserWindowController;

// The window as its bars see it: the toolbar, the path bars, the sidebar's rows, the notice bar
// and the servers it shows. Each is given only its narrow host interface; this object answers
// them over the window's controller. Main thread only.
class BrowserWindowBarsHost final : public WindowToolbarHost,
                                    public WindowPathBarsHost,
                                    public WindowSidebarHost,
                                    public WindowNoticesHost,
                                    public WindowServersHost {
public:
    // Only binds the reference and calls nothing on the controller, so it can run while the
    // controller is still being constructed.
    explicit BrowserWindowBarsHost(BrowserWindowController& window) noexcept : m_window(window) {}

    bool isClosed() const override;
    QWidget* page() const override;
    bool hasAttachedSheet() const override;
    Pane* activePane() const override;
    std::size_t paneCount() const override;
    // The panes stay owned by the list's unique pointers; callers borrow them and must not keep a
    // pane past its removal.
    const std::vector<std::unique_ptr<Pane>>& panes() const override;
    bool holds(const Pane* pane) const override;
    void activate(Pane& pane) override;
    CommandResponder* commandTarget(CommandOwner owner) override;
    bool validateCommand(CommandOwner owner, CommandItem& item) override;
    void toggleDualPane() override;
    void reveal(const URL& folder, std::optional<URL> select) override;
    void showFolder(const URL& folder, Pane* pane, std::optional<URL> select) override;
    void showDestination(const Destination& destination) override;
    std::shared_ptr<PaneTask> openFolder(Pane* pane, std::optional<FolderOpenSession::Notice> notice,
                                         FolderOpenSession::Operation operation, Failed failed) override;
    void openTab(const URL& folder) override;
    void adoptSearchField(QLineEdit* field) override;
    void openCollapsedSidebar() override;
    QWidget* toolbarPathBar() const override;
    void revealToolbarPathBar() override;
    void updateLocation() override;
    NoticeBar* noticeBar() const override;
    void folderNoticeChanged(const URL& folder) override;
    void reconnect(const RemoteServer& server, const URL& folder) override;
    void openServer(const RemoteServer& server) override;
    void editServer(const QString& serverID) override;

private:
    // Not owned. The controller must outlive this object, since every answer goes through this
    // reference.
    BrowserWindowController& m_window;
};

} // namespace vf
