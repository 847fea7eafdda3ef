#pragma once

#include "Platform/URL.h"
#include "Views/ContainerDragItem.h"

#include <QString>
#include <QStringList>
#include <Qt>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QDrag;
class QDragMoveEvent;
class QDropEvent;
class QMimeData;
class QObject;
class QRect;
class QWidget;

namespace vf {

class CopyProviders;
class DragFacts;

// The drop rules every file view shares: which files a drag carries, whether dropping them into a
// folder copies, moves or is refused, what a drag source offers, and carrying a drop out once the
// facts about the dragged paths are in. Never a folder into itself, never into a read-only copy.
// Main thread only.
namespace FileDrop {

// The modifier that forces an operation: Ctrl a copy, Shift a move (the desktop's convention).
enum class Force { none, copy, move };
Force forceOf(Qt::KeyboardModifiers modifiers);

// What a drop target knows about the drag in progress.
struct DragInfo {
    const QMimeData* data = nullptr;
    Qt::DropActions mask;            // what the source allows
    Qt::KeyboardModifiers modifiers;
    int sequence = 0;
};
// What a drop event tells of its drag.
DragInfo infoOf(const QDropEvent& event);
// Whether a pointer at height `y` over `row` is on the row rather than between rows: near the
// top or bottom edge it is between, as Qt's own views tell it.
bool isOnRow(const QRect& row, int y);

// The types the file views accept.
QStringList types();

// Starts a drag of the files from the view `source`, run by `exec` (QDrag::exec when none), its
// data made with `copies`. Whatever the target answers, this side deletes nothing: a move is the
// receiving side's own job, which removes an original only once it is copied.
void startDrag(QWidget* source, const std::vector<URL>& urls, Qt::DropActions mask, int sequence,
               const std::function<Qt::DropAction(QDrag& drag, Qt::DropActions mask)>& exec,
               const CopyProviders& copies, ContainerDragItem::Fetch fetch = {});
// Answers a drag over a view with the operation a drop there would do (none refuses it).
void answer(QDragMoveEvent& event, Qt::DropAction action);
// Ends a drop on a view: the drag's facts are let go, and another program is told its files were
// copied: the move is this program's own job, which removes an original only once its copy is in
// place.
void finishDrop(QDropEvent& event, bool accepted);

// The local files a drag carries, in order: its `text/uri-list` lines that are file: URLs of this
// machine. Anything else (web addresses, another host's files, text) is no file. A drag of this
// program gives its plain files only: its copy items are read through copyItems(), never
// fetched and copied out for its own views.
std::vector<URL> urls(const QMimeData* data);
// The items of read-only copies a drag of this program carries, in order, kept only where
// `copies` holds them. Other programs never see them: what lies in a copy may not be read yet.
std::vector<URL> copyItems(const QMimeData* data, const CopyProviders& copies);
// Whether a drag carries files of either kind.
bool carriesFiles(const QMimeData* data);
// The paths of the copy items a drag of this program carries, in order (its private type).
std::vector<std::string> containerItemPaths(const QMimeData* data);
// Data for a drag of these files, each URL put on it by ContainerDragItem::writer: plain files
// in `text/uri-list` for every program; with `copies`, the items that lie in a copy in this
// program's own types, and a container's items also in `text/uri-list` once a receiver asks,
// copied out, fetched by `fetch` (unseen when none). `source`'s window shows what failed then.
// Also the drag's number.
QMimeData* mimeData(const std::vector<URL>& urls, int sequence, const CopyProviders* copies = nullptr,
                    QWidget* source = nullptr, ContainerDragItem::Fetch fetch = {});

// Whether `path` equals one of the paths or lies below one ("/" contains everything).
bool isInside(const std::vector<std::string>& paths, const std::string& path);

// The saved server whose copy holds a URL, by id; none outside every server's copy. Without it
// no copy takes drops.
using ServerOf = std::function<std::optional<QString>(const URL&)>;

// The operation of dropping `urls` into `target`: none, copy or move. A server's folder takes
// drops: its own server's items move there (Ctrl copies), anything else is copied (uploaded).
Qt::DropAction operation(const std::vector<URL>& urls, const URL& target, Qt::DropActions mask, Force force,
                         const CopyProviders& copies, DragFacts& disk, const ServerOf& serverOf = {});

// What a drag source offers for these files: copy and move when all lie in servers' copies, copy
// only when one lies in another read-only copy.
Qt::DropActions sourceMask(Qt::DropActions mask, const std::vector<URL>& urls, const CopyProviders& copies,
                           const ServerOf& serverOf = {});

// Decides again once the facts about the paths are in (at most three evaluations; still
// missing facts after the third refuse the drop), then calls `then` with true for a move and
// false for a copy; a refused drop calls nothing. Returns at once.
void drop(std::vector<URL> urls, URL target, Qt::DropActions mask, Force force, CopyProviders copies,
          std::shared_ptr<DragFacts> facts, std::function<void(bool move)> then, ServerOf serverOf = {});
// The same, awaitable.
QCoro::Task<Qt::DropAction> decide(std::vector<URL> urls, URL target, Qt::DropActions mask, Force force,
                                   CopyProviders copies, std::shared_ptr<DragFacts> facts, ServerOf serverOf = {});

} // namespace FileDrop
} // namespace vf
