/*
 * Serves undo: and redo: by asking the manager anew each time, so state and title follow its
 * current step.
 */
#include "App/UndoCommands.h"

#include "Platform/UndoManager.h"

namespace vf {

bool UndoCommands::respondsTo(const QByteArray& action) const
{
    return m_manager && (action == "undo:" || action == "redo:");
}

bool UndoCommands::validateCommand(CommandItem& item)
{
    // The QPointer turns null once the manager is destroyed.
    if (!m_manager) {
        item.enabled = false;
    } else if (item.action == "undo:") {
        item.enabled = m_manager->canUndo();
        item.title = m_manager->undoMenuItemTitle();
    } else {
        item.enabled = m_manager->canRedo();
        item.title = m_manager->redoMenuItemTitle();
    }
    return item.enabled;
}

void UndoCommands::performCommand(const CommandItem& item)
{
    if (!m_manager)
        return;
    // Anything but undo: counts as redo:; respondsTo() admits just these two.
    if (item.action == "undo:")
        m_manager->undo();
    else
        m_manager->redo();
}

} // namespace vf
