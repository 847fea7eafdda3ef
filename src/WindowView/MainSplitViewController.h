#pragma once

#include "Platform/CommandDispatcher.h"

#include <QSplitter>

#include <functional>
#include <QTimer>

namespace vf {

class BrowserStatusView;
class InspectorViewController;
class NoticeBar;
class PaneContainerViewController;
class PaneHostViewController;
class SearchScopeBar;
class SidebarFooterController;
class StatusBarController;
class UserDefaults;

// The content of a browser window: sidebar, panes and inspector side by side. The panes'
// column carries the scope bar and the notice bar on top (both hidden at first) and the status
// bar at its bottom. The sidebar and the inspector collapse when their divider is dragged past
// them. The divider positions are shared by all windows under one key of the defaults and
// restored by each new window; the inspector starts collapsed. Main thread only. It performs
// Toggle Sidebar and Toggle Inspector.
class MainSplitViewController final : public QSplitter, public CommandResponder {
    Q_OBJECT
public:
    static constexpr char autosaveName[] = "VellFilesMainSplit";
    static constexpr int sidebarMinimum = 180;
    static constexpr int sidebarMaximum = 320;
    static constexpr int contentMinimum = 320;
    static constexpr int inspectorMinimum = 240;
    static constexpr int inspectorMaximum = 440;
    // The sidebar's width in a window without saved positions.
    static constexpr int sidebarDefault = 200;
    static constexpr int inspectorDefault = 260;

    MainSplitViewController(PaneHostViewController* firstPane, UserDefaults& defaults, QWidget* parent = nullptr);
    ~MainSplitViewController() override;

    QWidget* sidebar() const noexcept { return m_sidebar; }
    // Puts the window's sidebar in the first column, in place of the empty one, with the footer
    // under it whose button sends its command through `commands`; the column keeps its limits.
    void setSidebar(QWidget* sidebar, CommandDispatcher commands);
    SidebarFooterController* sidebarFooter() const noexcept { return m_sidebarFooter; }
    QWidget* content() const noexcept { return m_content; }
    PaneContainerViewController* panes() const noexcept { return m_panes; }
    InspectorViewController* inspector() const noexcept { return m_inspector; }
    StatusBarController* status() const noexcept { return m_status; }
    SearchScopeBar* scopeBar() const noexcept { return m_scopeBar; }
    NoticeBar* noticeBar() const noexcept { return m_noticeBar; }

    // Writes the widths of the three columns now (they are written shortly after each drag
    // anyway).
    void saveState();

    bool isSidebarCollapsed() const;
    // Collapses the sidebar, or opens it again at the width it had (the default one when it
    // started collapsed).
    void toggleSidebar();
    bool isInspectorCollapsed() const;
    // Opens the collapsed inspector at the width it had (the default one at first).
    void showInspector();
    void toggleInspector();
    // Told when the inspector opened or collapsed.
    std::function<void(bool collapsed)> onInspectorCollapsed;

    bool respondsTo(const QByteArray& action) const override;
    bool validateCommand(CommandItem& item) override;
    void performCommand(const CommandItem& item) override;

private:
    void restoreSavedState();

    UserDefaults& m_defaults;
    QWidget* m_sidebar;
    SidebarFooterController* m_sidebarFooter = nullptr;
    QWidget* m_content;
    PaneContainerViewController* m_panes;
    InspectorViewController* m_inspector;
    StatusBarController* m_status;
    SearchScopeBar* m_scopeBar;
    NoticeBar* m_noticeBar;
    QTimer m_saveLater;
    int m_sidebarWidth = sidebarDefault;
    int m_inspectorWidth = inspectorDefault;
};

} // namespace vf
