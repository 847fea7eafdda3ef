#pragma once

#include "Browser/BrowserContextMenuFacts.h"
#include "Browser/BrowserServices.h"
#include "Tags/FinderTag.h"

#include <QPointer>

#include <functional>
#include <string_view>

class QAction;
class QMenu;
class QObject;
class QWidget;

namespace vf {

class VellFilesCommand;

// The context menu of a pane: the items for the selection, or for the folder's background when
// nothing is selected, decided from the facts alone. Every item is sent to `target` (the pane,
// a CommandResponder) and enabled by its validation when the menu opens, except "Empty Trash…",
// which the application performs. Items of commands whose performer does not exist yet show
// disabled. No item shows a key. Main thread.
class BrowserContextMenu {
public:
    using Facts = BrowserContextMenuFacts;
    using ToggleTag = std::function<void(const FinderTag&)>;

    static constexpr int openWithLimit = 24;

    BrowserContextMenu(Facts facts, QObject* target, ToggleTag toggleTag);

    // A new menu; it deletes itself once it closes. `window` is where commands without a target
    // go (none: the active window).
    QMenu* make(QWidget* window = nullptr) const;

    // The maker of the panes' context menus, for the service container; commands without a
    // target go to the pane's window.
    static BrowserServices::ContextMenus forPanes();

    // Whether a file name names an archive kind (by its extension).
    static bool namesArchive(std::string_view name);

private:
    QAction* add(QMenu& menu, const VellFilesCommand& row, const std::optional<QString>& title = std::nullopt) const;
    QAction* own(QMenu& menu, const QString& title, const char* action, const char* symbol, bool targeted = true) const;
    void addBackgroundItems(QMenu& menu) const;
    void addOpenAndShareItems(QMenu& menu, bool inTrash) const;
    void addServerSelectionItems(QMenu& menu) const;
    void addArchiveSelectionItems(QMenu& menu) const;
    void addStackOpenItems(QMenu& menu) const;
    void addTagItems(QMenu& menu) const;
    void addHiddenFilesItem(QMenu& menu) const;

    Facts m_facts;
    QPointer<QObject> m_target;
    ToggleTag m_toggleTag;
};

} // namespace vf
