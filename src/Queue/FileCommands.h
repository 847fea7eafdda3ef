#pragma once

#include "Platform/URL.h"
#include "Transfers/TransferConflict.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <string>
#include <vector>

namespace vf {

class CopyProviders;
class OperationLog;
class TransferJob;
class TransferQueue;
class UndoManager;

// The one way the panes change local files undoably: single items go straight to the file
// operations, duplicates and transfers become jobs of the queue. History, copy providers and
// preferences are the queue's. Main thread only.
class FileCommands {
public:
    explicit FileCommands(TransferQueue& transfers) : m_transfers(transfers) {}

    TransferQueue& transfers() const noexcept { return m_transfers; }
    OperationLog& history() const;
    const CopyProviders& copies() const;

    // Each fails with the file operations' error, unchanged.
    URL newFolder(const URL& in, UndoManager* undo) const;
    // With the extension the preferences hold at the time of the call.
    URL newFile(const URL& in, UndoManager* undo) const;
    // New Folder (`folder`) or New File made on its own thread; recorded with its undo here.
    QCoro::Task<URL> newItem(URL in, bool folder, UndoManager* undo) const;
    QCoro::Task<URL> rename(const URL& item, const std::string& newName, UndoManager* undo) const;
    QCoro::Task<void> trash(std::vector<URL> items, UndoManager* undo) const;

    // Started jobs that never fail: problems with single items become failures inside them.
    // Each item is copied beside itself under a copy name, without a conflict question.
    std::shared_ptr<TransferJob> duplicate(const std::vector<URL>& items, UndoManager* undo) const;
    std::shared_ptr<TransferJob> transfer(const std::vector<URL>& items, const URL& into, bool move,
                                          UndoManager* undo, ConflictResolver conflicts) const;

private:
    TransferQueue& m_transfers;
};

} // namespace vf
