#pragma once

#include "Platform/CommandDispatcher.h"

#include <QKeySequence>
#include <QString>

#include <vector>

class QAction;
class QMenu;
class QWidget;

namespace vf {

class BrowserTabGroup;
class UndoManager;

// The program's menus: "VellFiles", "File", "Edit", "View", "Go", "Window" and "Help", made
// once and shown in every browser window's menu bar. Items have no target: a command goes to
// the first of the focused text editor, the window's active pane, the window, its split view
// and the application that performs it, and is enabled only where that one's validation says
// so, when a menu opens and again when its key is pressed. Main thread only.
namespace MainMenu {

// A new menu tree: the root's items hold the menus in order.
QMenu* build();

// The program's menu tree, built on first use and handed to the shortcut store.
QMenu& application();

// A Linux desktop's habitual key for a menu command, besides the command's own: shown in no
// menu, never stored, validated like the command. Where a menu item holds the same key, that item
// keeps it (one binding per key): the key performs the item when it is enabled, else this command.
struct SecondBinding {
    QString id;
    QKeySequence keys;
    // Only while a file list has the focus (elsewhere the key does nothing).
    bool listFocused = false;
    // Tried first with the represented object "inTrash": the key's command where the selection
    // lies in a Trash; the key's own command when the pane does not enable it.
    QByteArray inTrash {};
};
const std::vector<SecondBinding>& secondBindings();

// Shows the program's menus in the group's menu bar, with the keys of hidden items; once per group.
void install(BrowserTabGroup& group);

// The chain of responders in `window` (none: the active window) for the item's action.
CommandDispatcher dispatcher(QWidget* window = nullptr);

// The application's undo manager, which Edit ▸ Undo and Redo read in every window; none: they
// are off (unless a text editor has the focus).
void setUndoManager(UndoManager* manager);

// Validates every item of `menu` for `window` (none: the active window): enabled, checked, titled.
void validate(QMenu& menu, QWidget* window = nullptr);
// Validates the item and performs it in `window` (none: the active window); false (with a beep)
// when disabled.
bool perform(QAction& item, QWidget* window = nullptr);
// What the item's key does: the item when it is enabled, else the habitual command that shares
// its key, else a beep; false when nothing performed.
bool performKey(QAction& item, QWidget* window = nullptr);

} // namespace MainMenu
} // namespace vf
