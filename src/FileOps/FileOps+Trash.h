#pragma once

#include "FileOps/FileOps.h"
#include "Files/RemovalVolume.h"

#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vf {

class OperationLog;
class UndoManager;

namespace FileOps {

// Items whose disk has no Trash.
class NoTrash final : public Error {
public:
    explicit NoTrash(std::vector<URL> urls) : urls(std::move(urls)) {}
    std::vector<URL> urls;
    QString message() const override;
};

// Items whose disk had no room left for the Trash's records of them.
class TrashFull final : public Error {
public:
    explicit TrashFull(std::vector<URL> urls) : urls(std::move(urls)) {}
    std::vector<URL> urls;
    QString message() const override;
};

// The selection holds a whole disk (the top of a mounted volume).
class HoldsADisk final : public Error {
public:
    HoldsADisk() = default;
    explicit HoldsADisk(URL disk) : disk(std::move(disk)) {}
    URL disk;   // the first such item, when known
    QString message() const override;
};

// The Trash refused one item; the items after it were not tried.
class TrashFailed final : public Error {
public:
    TrashFailed(URL item, std::exception_ptr cause) : item(std::move(item)), cause(std::move(cause)) {}
    URL item;
    std::exception_ptr cause;
    // Why, in the words of the error that stopped it.
    QString reason() const;
    // "“name” couldn’t be moved to the Trash: why".
    QString message() const override;
};

using VolumeTest = std::function<RemovalVolume(const URL&)>;

struct OwnedTrash {
    std::vector<Move> moved;
    std::vector<std::optional<FileIdentity>> identities;   // one per moved pair, read in the Trash
    std::exception_ptr failure;
};

// Moves the items to the Trash off the main thread, records one "Move to Trash" entry and
// registers its undo for what moved, then throws the first failure, or NoTrash for the items
// whose disk has none (the others still go). A whole disk in the selection moves nothing.
QCoro::Task<void> trashInBackground(std::vector<URL> items, UndoManager* undo, CopyProviders copies,
                                    OperationLog* history, VolumeTest volume = &RemovalVolume::read);
// Trashes only what `owns` still says the program made, each asked again right before it goes;
// records nothing and registers nothing (the caller does). Stops at the first failure.
QCoro::Task<OwnedTrash> trashForUndo(std::vector<URL> items, std::function<bool(const URL&)> owns,
                                     CopyProviders copies, VolumeTest volume = &RemovalVolume::read);
// Trashes on the calling (main) thread and registers the undo; with `record` false the given
// entry and mark are used instead of a new entry. Returns the moved pairs or throws after
// settling what moved.
std::vector<Move> trash(const std::vector<URL>& items, UndoManager* undo, bool record, std::optional<QUuid> entry,
                        bool marksUndone, const CopyProviders& copies, OperationLog* history,
                        const VolumeTest& volume = &RemovalVolume::read);
// The undo of a new folder or file: moves the created items that are still unchanged to the
// Trash; its redo puts them back.
void registerTrashUndo(std::vector<URL> created, QString actionName, UndoManager* undo, std::optional<QUuid> entry,
                       std::shared_ptr<LandedFiles> landed, CopyProviders copies, OperationLog* history);

// The URLs inside no other listed URL, duplicates dropped, order kept.
std::vector<URL> outermost(const std::vector<URL>& urls);
// Not a trash folder (also with the parent's links resolved), not in a trash, not in a
// read-only copy.
bool canTrash(const URL& url, const CopyProviders& copies);
// The same on the URL as spelled, resolving no link.
bool canTrashSpelled(const URL& url, const CopyProviders& copies);
// The outermost items that may go, or none when a whole disk is among them.
std::optional<std::vector<URL>> trashable(const std::vector<URL>& urls, const CopyProviders& copies);
bool isWholeDisk(const URL& url);

} // namespace FileOps
} // namespace vf
