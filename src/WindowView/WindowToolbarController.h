#pragma once

#include "Platform/CommandDispatcher.h"
#include "Platform/CommandOwner.h"
#include "Platform/URL.h"
#include "Toolbar/Toolbar.h"
#include "Toolbar/WindowToolbarItems.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <memory>
#include <optional>

class QLineEdit;
class QWidget;

namespace vf {

class BrowserServices;
class BrowserToolbar;
class ElidedLabel;
class Pane;
class ShortcutStore;
class VellFilesCommand;

// What a window's toolbar needs of its window.
class WindowToolbarHost {
public:
    virtual bool isClosed() const = 0;
    // The window's page: the toolbar and the path bar live in it.
    virtual QWidget* page() const = 0;
    // A window-modal dialog is open over the window.
    virtual bool hasAttachedSheet() const = 0;
    // The active pane; none while the window is being built or taken down.
    virtual Pane* activePane() const = 0;
    virtual std::size_t paneCount() const = 0;
    // Who performs a command of `owner` in the window, and whether it would now.
    virtual CommandResponder* commandTarget(CommandOwner owner) = 0;
    virtual bool validateCommand(CommandOwner owner, CommandItem& item) = 0;
    virtual void toggleDualPane() = 0;
    // Shows `folder` in the active pane, selecting `select` once listed, and brings the window to the front.
    virtual void reveal(const URL& folder, std::optional<URL> select) = 0;
    // The search field of the toolbar's search item, for the window's searches.
    virtual void adoptSearchField(QLineEdit* field) = 0;
    // A collapsed sidebar opens.
    virtual void openCollapsedSidebar() = 0;

protected:
    ~WindowToolbarHost() = default;
};

// A window's toolbar: it makes the items, keeps handles on the special ones, and makes them follow
// the active pane; command buttons are enabled as their menu items would be. Main thread only.
class WindowToolbarController final : public QObject, public ToolbarDelegate {
    Q_OBJECT
public:
    WindowToolbarController(WindowToolbarHost& host, BrowserServices& services, const ShortcutStore* shortcuts);
    ~WindowToolbarController() override;
    // The toolbar stays with the page, which may outlive us: nothing it does from now on is
    // saved or asked of us.
    void letGo();

    // Makes the toolbar and the stand-in path bar in the host's page.
    void setUp();
    // None once the toolbar is being destroyed: its widgets' last focus changes come after its
    // own part of the object is gone.
    Toolbar* toolbar() const noexcept { return qobject_cast<Toolbar*>(m_toolbar.data()); }
    WindowToolbarItems& toolbarItems() noexcept { return m_items; }
    BrowserToolbar* toolbarCustomization() const noexcept { return m_customization.get(); }
    // The view of the "pathBar" item: first a label with the active pane's location. Another
    // widget may take its place; the window owns it and shows it in the item whenever the item
    // is in the toolbar.
    QWidget* pathBar() const noexcept { return m_pathBar; }
    void setPathBar(QWidget* bar);

    // The view-mode control, the location, the dual-pane image and the enabled state of every
    // item follow the active pane.
    void refresh();
    void updateLocation();
    // The view-mode control follows the active pane, when it is in the toolbar.
    void refreshViewMode();
    // Shows the path bar's item even when the user took it out of the toolbar.
    void revealPathBar();

    // Whether a command button is enabled: not in a closed window, while a sheet or the
    // customisation dialog is open or while text is being edited; else as the command's menu
    // item would be.
    bool toolbarCommandAvailable(const VellFilesCommand& command);
    // The action of every command button: performs its command where the window finds a
    // target, when available; nothing for an item not in this window's toolbar.
    void performToolbarCommand(ToolbarItem& sender);
    // Opens the toolbar's customisation dialog, unless closed or a sheet is shown.
    void customizeToolbar();
    // Shows the toolbar and puts the item at its end when it is not in it.
    void revealToolbarItem(const QString& identifier);
    // Selects and enables the view-mode segments for the active pane.
    void configureViewModeItem(ToolbarItemGroup& group);
    void viewModeChanged(ToolbarItemGroup& group);
    // The sidebar switch chose a face; the preference "sidebarShowsTree" follows.
    void sidebarModeChanged(ToolbarItemGroup& group);
    // The sidebar switch follows the preference.
    void sidebarModePrefChanged();

    QStringList toolbarDefaultItemIdentifiers(Toolbar& toolbar) override;
    QStringList toolbarAllowedItemIdentifiers(Toolbar& toolbar) override;
    ToolbarItem* toolbarItem(Toolbar& toolbar, const QString& identifier, bool inserted) override;
    bool validateToolbarItem(ToolbarItem& item) override;
    void toolbarSendAction(ToolbarItem& item) override;

private:
    // An item left the toolbar: the window lets go of it.
    void toolbarDidRemoveItem(ToolbarItem* item);
    void updateDualPaneItem();
    // Validates the command again and performs it where the window sends commands of its owner,
    // as a menu item or a shortcut of the command would; whether it did.
    bool perform(const VellFilesCommand& command);
    ToolbarItem* makeCommandItem(const QString& identifier, const VellFilesCommand& command);
    ToolbarItem* makeNavigationItem(const QString& identifier);
    ToolbarItem* makeLocationItem(const QString& identifier, bool inserted);
    ToolbarItem* makeSidebarModeItem(const QString& identifier, bool inserted);
    ToolbarItem* makeViewModeItem(const QString& identifier, bool inserted);
    ToolbarItem* makeDualPaneItem(const QString& identifier, bool inserted);
    ToolbarItem* makeShareItem(const QString& identifier);
    ToolbarItem* makeTransfersItem(const QString& identifier);
    ToolbarItem* makeSearchItem(const QString& identifier, bool inserted);

    WindowToolbarHost& m_host;
    BrowserServices& m_services;
    const ShortcutStore* m_shortcuts;
    // The toolbar lives in the page, above the split view.
    QPointer<QObject> m_toolbar;
    std::unique_ptr<BrowserToolbar> m_customization;
    WindowToolbarItems m_items;
    QPointer<QWidget> m_pathBar;
    // The stand-in path bar while it is the one shown.
    QPointer<ElidedLabel> m_locationLabel;
};

} // namespace vf
