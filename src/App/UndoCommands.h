#pragma once

#include "Platform/CommandDispatcher.h"
#include "Platform/UndoManager.h"

#include <QPointer>

namespace vf {


// Edit ▸ Undo and Redo over an undo manager: enabled while it has a step, titled with the
// step's name ("Undo Rename"). Main thread only.
class UndoCommands final : public CommandResponder {
public:
    explicit UndoCommands(UndoManager* manager = nullptr) : m_manager(manager) {}
    void setManager(UndoManager* manager) { m_manager = manager; }

    bool respondsTo(const QByteArray& action) const override;
    bool validateCommand(CommandItem& item) override;
    void performCommand(const CommandItem& item) override;

private:
    QPointer<UndoManager> m_manager;
};

} // namespace vf
