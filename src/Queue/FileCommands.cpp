/*
 * Forwards the panes' file commands with the queue's history and copy providers filled in, so
 * callers supply just the items and the undo manager. Single-item commands and trashing call
 * FileOps and hand back its result or task; duplicate() and transfer() hand a job to the queue
 * instead. No state is kept here beyond the reference to the queue, which must outlive this
 * object.
 */
#include "Queue/FileCommands.h"

#include "FileOps/FileOps+Trash.h"
#include "FileOps/FileOps.h"
#include "Prefs/Prefs.h"
#include "Queue/TransferQueue.h"

namespace vf {

OperationLog& FileCommands::history() const
{
    return m_transfers.history();
}

const CopyProviders& FileCommands::copies() const
{
    return m_transfers.copies();
}

URL FileCommands::newFolder(const URL& in, UndoManager* undo) const
{
    return FileOps::newFolder(in, undo, copies(), &history());
}

URL FileCommands::newFile(const URL& in, UndoManager* undo) const
{
    // Looked up on each call, so a changed preference applies to the next file; a preference that
    // yields no extension gives an empty one.
    const std::string extension =
        FileOps::newFileExtension(m_transfers.preferences().newFileExtension()).value_or(std::string());
    return FileOps::newFile(in, extension, undo, copies(), &history());
}

QCoro::Task<URL> FileCommands::newItem(URL in, bool folder, UndoManager* undo) const
{
    std::string extension;
    // A folder skips the preference and passes an empty extension.
    if (!folder)
        extension = FileOps::newFileExtension(m_transfers.preferences().newFileExtension()).value_or(std::string());
    return FileOps::newItemInBackground(std::move(in), folder, std::move(extension), undo, copies(), &history());
}

QCoro::Task<URL> FileCommands::rename(const URL& item, const std::string& newName, UndoManager* undo) const
{
    // The file operation's coroutine holds its own copies of everything it is given.
    return FileOps::rename(item, newName, undo, copies(), &history());
}

QCoro::Task<void> FileCommands::trash(std::vector<URL> items, UndoManager* undo) const
{
    return FileOps::trashInBackground(std::move(items), undo, copies(), &history());
}

std::shared_ptr<TransferJob> FileCommands::duplicate(const std::vector<URL>& items, UndoManager* undo) const
{
    // A move onto itself is planned as a copy beside the item under a copy name.
    std::vector<TransferMove> moves;
    moves.reserve(items.size());
    // Source and target are the same URL: /a/x.txt becomes the move /a/x.txt to /a/x.txt. With no
    // common target folder, the pair alone tells the queue where the copy goes.
    for (const URL& item : items)
        moves.push_back(TransferMove {item, item});
    return m_transfers.enqueue(std::move(moves), std::nullopt, TransferMode::copy, std::nullopt, undo,
                               ConflictResolver::keepBoth);
}

std::shared_ptr<TransferJob> FileCommands::transfer(const std::vector<URL>& items, const URL& into, bool move,
                                                    UndoManager* undo, ConflictResolver conflicts) const
{
    return m_transfers.enqueue(items, into, move ? TransferMode::move : TransferMode::copy,
                               m_transfers.defaultOptions(), undo, std::move(conflicts));
}

} // namespace vf
