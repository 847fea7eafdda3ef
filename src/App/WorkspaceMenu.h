#pragma once

class QMenu;

namespace vf::WorkspaceMenu {

// Makes `menu` the Window ▸ Workspaces submenu: rebuilt each time it opens for the window in
// front, with "Save Workspace…", the Update item of that window's workspace, the saved
// workspaces, and Rename and Delete submenus. Its items act on the window it was built for.
void attach(QMenu& menu);

// Rebuilds the items now (what opening the menu does).
void rebuild(QMenu& menu);

} // namespace vf::WorkspaceMenu
