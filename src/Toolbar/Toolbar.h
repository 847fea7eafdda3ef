#pragma once

#include <QPointer>
#include <QStringList>
#include <QToolBar>

#include <vector>

class QAction;
class QMenu;

namespace vf {

class Toolbar;
class ToolbarCustomizationDialog;
class ToolbarItem;

// What a toolbar asks its owner: which items it holds at first and may hold, and the items
// themselves.
class ToolbarDelegate {
public:
    virtual ~ToolbarDelegate() = default;
    virtual QStringList toolbarDefaultItemIdentifiers(Toolbar& toolbar) = 0;
    virtual QStringList toolbarAllowedItemIdentifiers(Toolbar& toolbar) = 0;
    // A new item for the identifier, or none. `inserted` is false for the copies the
    // customisation palette shows. Items the toolbar offers itself (spaces, separators, the
    // sidebar and inspector buttons) are made by the toolbar when this gives none.
    virtual ToolbarItem* toolbarItem(Toolbar& toolbar, const QString& identifier, bool inserted) = 0;
    // Whether an item is enabled now.
    virtual bool validateToolbarItem(ToolbarItem& item) = 0;
    // A press of an item the toolbar made itself that sends a command (its `action`).
    virtual void toolbarSendAction(ToolbarItem& item) = 0;
};

// A window's toolbar: an ordered row of items known by identifiers, which the user may rearrange
// through the program's own customisation dialog and show as icons and labels, icons only or
// labels only. Main thread only.
class Toolbar final : public QToolBar {
    Q_OBJECT
public:
    // The items every toolbar offers by itself.
    static constexpr char toggleSidebarItem[] = "toggleSidebar";
    static constexpr char sidebarTrackingSeparatorItem[] = "sidebarTrackingSeparator";
    static constexpr char flexibleSpaceItem[] = "flexibleSpace";
    static constexpr char spaceItem[] = "space";
    static constexpr char inspectorTrackingSeparatorItem[] = "inspectorTrackingSeparator";
    static constexpr char toggleInspectorItem[] = "toggleInspector";

    enum class DisplayMode { iconAndLabel = 1, iconOnly = 2, labelOnly = 3 };

    explicit Toolbar(QWidget* parent = nullptr);
    ~Toolbar() override;

    ToolbarDelegate* delegate() const noexcept { return m_delegate; }
    // Fills the toolbar with the delegate's default items; none leaves the items as they are
    // and asks nobody any more.
    void setDelegate(ToolbarDelegate* delegate);

    bool allowsUserCustomization() const noexcept { return m_allowsUserCustomization; }
    void setAllowsUserCustomization(bool allows) { m_allowsUserCustomization = allows; }

    QStringList itemIdentifiers() const;
    const std::vector<ToolbarItem*>& items() const noexcept { return m_items; }
    // Replaces every item; identifiers without an item are left out.
    void setItemIdentifiers(const QStringList& identifiers);
    // Puts a new item at `index` (clamped to the ends); nothing when no item exists for it.
    void insertItem(const QString& identifier, int index);
    void removeItem(int index);
    // Moves an item, keeping it.
    void moveItem(int from, int to);

    DisplayMode displayMode() const noexcept { return m_displayMode; }
    void setDisplayMode(DisplayMode mode);

    bool customizationPaletteIsRunning() const;
    // Opens the customisation dialog over the toolbar's window (at most one).
    void runCustomizationPalette();
    ToolbarCustomizationDialog* customizationPalette() const;

    // Asks the delegate whether each item is enabled.
    void validateVisibleItems();

    // The widget that draws an item: its button, its row of segments or the frame of its view.
    QWidget* widgetFor(const ToolbarItem* item) const;
    // The toolbar's right-click menu: the display modes and the customisation dialog.
    QMenu* makeContextMenu(QWidget* parent);

    // An item of the toolbar's own for the identifier; none for others.
    ToolbarItem* makeStandardItem(const QString& identifier);

Q_SIGNALS:
    void itemIdentifiersChanged();
    void displayModeChanged();
    void didRemoveItem(ToolbarItem* item);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    ToolbarItem* makeItem(const QString& identifier, bool inserted);
    void place(ToolbarItem* item, int index);
    void takeOut(int index);
    QAction* represent(ToolbarItem* item, QAction* before);
    void refresh(ToolbarItem* item);
    void applyDisplayMode();

    ToolbarDelegate* m_delegate = nullptr;
    bool m_allowsUserCustomization = false;
    DisplayMode m_displayMode = DisplayMode::iconOnly;
    std::vector<ToolbarItem*> m_items;
    // The drawn action of each item, in the same order.
    std::vector<QAction*> m_actions;
    QPointer<ToolbarCustomizationDialog> m_palette;
};

} // namespace vf
