/*
 * Turns drag data into file lists, chooses between copy, move and refusal, and starts and finishes
 * drags. mimeData writes the formats that urls, copyItems and containerItemPaths read back. While
 * the pointer moves, operation gives an immediate answer from the facts at hand; at the drop,
 * decide repeats it until no fact is missing, and drop passes the outcome to a callback.
 * DragFacts, found by the drag's sequence number, carries the path facts between these steps.
 */
#include "Views/FileDrop.h"

#include "Copies/CopyProviders.h"
#include "Platform/Spawn.h"
#include "Views/ContainerDragItem.h"
#include "Views/DragFacts.h"
#include "Views/FileDragData.h"

#include <QDrag>
#include <QDropEvent>
#include <QRect>
#include <QSysInfo>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <algorithm>

namespace vf::FileDrop {
namespace {

const QString uriList = QStringLiteral("text/uri-list");
// Items of read-only copies, as file: URL lines; only this program reads them.
const QString copyItemList = QStringLiteral("application/x-vellfiles-copy-items");

bool isLocalHost(const QString& host)
{
    if (host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    return host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0;
}

// The file: URLs of a list in the text/uri-list form.
std::vector<URL> fileLines(const QByteArray& list)
{
    std::vector<URL> found;
    // Read as bytes: a name that is not UTF-8 stays percent-encoded, byte for byte.
    for (QByteArray line : list.split('\n')) {
        // The split leaves a carriage return at the end of each line, which would make strict URL
        // parsing fail.
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QUrl url = QUrl::fromEncoded(line, QUrl::StrictMode);
        // A file: URL naming another host would otherwise be read as a path of this machine.
        if (!url.isValid() || url.scheme() != QLatin1String("file") || !isLocalHost(url.host()))
            continue;
        const URL file = URL::fromQUrl(url);
        if (file.isFileURL() && file.path().starts_with('/'))
            found.push_back(file);
    }
    return found;
}

Qt::DropAction copyIfAllowed(Qt::DropActions mask)
{
    return mask.testFlag(Qt::CopyAction) ? Qt::CopyAction : Qt::IgnoreAction;
}

// Move when some item is not directly in the target already; nothing to do otherwise.
Qt::DropAction moveUnlessInPlace(const std::vector<URL>& urls, const URL& target)
{
    // One item from elsewhere is enough to make the whole drag a move; only when every item
    // already lies in the target is there nothing to do.
    const std::string folder = target.lexicallyStandardized().path();
    for (const URL& url : urls) {
        if (url.deletingLastPathComponent().lexicallyStandardized().path() != folder)
            return Qt::MoveAction;
    }
    return Qt::IgnoreAction;
}

} // namespace

DragInfo infoOf(const QDropEvent& event)
{
    return DragInfo {event.mimeData(), event.possibleActions(), event.modifiers(),
                     DragFacts::sequenceOf(event.mimeData())};
}

bool isOnRow(const QRect& row, int y)
{
    // The edges of a row count as between rows. A row 22 high with its top at 0 gets a margin of
    // 4, so y from 4 to 17 is on it; the margin stays between 2 and 12 for very low or high rows.
    const int margin = std::clamp(static_cast<int>(row.height() / 5.5), 2, 12);
    return y - row.top() >= margin && row.bottom() - y >= margin;
}

Force forceOf(Qt::KeyboardModifiers modifiers)
{
    // Control is tested first, so it wins when Shift is held as well.
    if (modifiers & Qt::ControlModifier)
        return Force::copy;
    if (modifiers & Qt::ShiftModifier)
        return Force::move;
    return Force::none;
}

QStringList types()
{
    return {uriList};
}

std::vector<URL> urls(const QMimeData* data)
{
    // Asking this program's own data for the list would start fetching and copying out its offered
    // items, so the plain files are taken from the object directly.
    if (const auto* own = dynamic_cast<const FileDragData*>(data))
        return own->plainURLs();
    if (!data || !data->hasFormat(uriList))
        return {};
    return fileLines(data->data(uriList));
}

std::vector<URL> copyItems(const QMimeData* data, const CopyProviders& copies)
{
    if (!data || !data->hasFormat(copyItemList))
        return {};
    std::vector<URL> items = fileLines(data->data(copyItemList));
    // The format comes with the drag and proves nothing by itself; only paths that the given
    // copies hold are kept.
    std::erase_if(items, [&](const URL& item) { return !copies.contains(item); });
    return items;
}

bool carriesFiles(const QMimeData* data)
{
    // Copy items count here without being checked against any copies, so a true answer does not
    // promise that copyItems returns something.
    return data && (!urls(data).empty() || !fileLines(data->data(copyItemList)).empty());
}

std::vector<std::string> containerItemPaths(const QMimeData* data)
{
    std::vector<std::string> paths;
    if (!data || !data->hasFormat(QLatin1String(ContainerDragItem::type)))
        return paths;
    // Each path ends in a NUL, the one byte no path holds.
    const QByteArray list = data->data(QLatin1String(ContainerDragItem::type));
    // "/a" NUL "/b" NUL gives two paths. Empty entries are skipped, and bytes after the last NUL
    // are ignored.
    qsizetype start = 0;
    for (qsizetype end = list.indexOf('\0'); end >= 0; end = list.indexOf('\0', start)) {
        if (end > start)
            paths.emplace_back(list.constData() + start, std::size_t(end - start));
        start = end + 1;
    }
    return paths;
}

QMimeData* mimeData(const std::vector<URL>& urls, int sequence, const CopyProviders* copies, QWidget* source,
                    ContainerDragItem::Fetch fetch)
{
    std::vector<ContainerDragItem::Writer> writers;
    QByteArray inCopies;
    QByteArray paths;
    for (const URL& url : urls) {
        // Without copies, every URL is carried as a plain file.
        writers.push_back(copies ? ContainerDragItem::writer(url, *copies) : ContainerDragItem::Writer(url));
        if (const auto* item = std::get_if<ContainerDragItem>(&writers.back())) {
            inCopies += url.toQUrl().toEncoded(QUrl::FullyEncoded) + "\r\n";
            paths += QByteArray::fromStdString(item->source().path()) + '\0';
        }
    }
    auto* data = new FileDragData(std::move(writers));
    data->source = source;
    data->fetch = std::move(fetch);
    // The two private formats are set only when there are items for them, so hasFormat is false
    // for a drag of plain files alone.
    if (!inCopies.isEmpty()) {
        data->setData(copyItemList, inCopies);
        data->setData(QLatin1String(ContainerDragItem::type), paths);
    }
    data->setData(QLatin1String(DragFacts::sequenceFormat), QByteArray::number(sequence));
    return data;
}

bool isInside(const std::vector<std::string>& paths, const std::string& path)
{
    for (const std::string& p : paths) {
        if (path == p)
            return true;
        // The slash keeps "/a/bc" from counting as inside "/a/b". The root already ends in one,
        // and "//" would match no ordinary path.
        const std::string prefix = p == "/" ? p : p + "/";
        if (path.starts_with(prefix))
            return true;
    }
    return false;
}

Qt::DropAction operation(const std::vector<URL>& urls, const URL& target, Qt::DropActions mask, Force force,
                         const CopyProviders& copies, DragFacts& disk, const ServerOf& serverOf)
{
    if (urls.empty())
        return Qt::IgnoreAction;
    // Tested before the keys and the mask, so neither can put a folder into itself. This may note
    // missing paths in disk.unknown, which decide relies on.
    if (disk.isInside(urls, target))
        return Qt::IgnoreAction;
    if (copies.contains(target)) {
        const std::optional<QString> server = serverOf ? serverOf(target) : std::nullopt;
        // A target in a copy that belongs to no server takes nothing, as such a copy is read-only.
        if (!server)
            return Qt::IgnoreAction;
        // serverOf can be called here because it has just named the target's server. An item
        // without a server gives an empty value, which never equals that one, so a single local
        // file makes the drag an upload.
        const bool sameServer = std::ranges::all_of(urls, [&](const URL& url) { return serverOf(url) == server; });
        // Anything from elsewhere is uploaded; the server's own items move on the server.
        if (!sameServer)
            return copyIfAllowed(mask);
        if (force == Force::copy)
            return Qt::CopyAction;
        return moveUnlessInPlace(urls, target);
    }
    // One item from a copy is enough to rule out a move for the whole drag.
    bool fromCopy = false;
    for (const URL& url : urls)
        fromCopy = fromCopy || copies.contains(url);
    if (force == Force::copy)
        return copyIfAllowed(mask);
    if (force == Force::move) {
        // Only what the source lets go of is moved; a read-only copy never is.
        if (fromCopy || !mask.testFlag(Qt::MoveAction))
            return copyIfAllowed(mask);
        return moveUnlessInPlace(urls, target);
    }
    // With no key held, the first item's volume decides for all: a move within the volume, a copy
    // across volumes.
    if (disk.sameVolume(urls.front(), target)) {
        if (fromCopy || !mask.testFlag(Qt::MoveAction))
            return copyIfAllowed(mask);
        return moveUnlessInPlace(urls, target);
    }
    return copyIfAllowed(mask);
}

Qt::DropActions sourceMask(Qt::DropActions mask, const std::vector<URL>& urls, const CopyProviders& copies,
                           const ServerOf& serverOf)
{
    // A move is offered only when every item has a server. With one local file among them, the
    // loop below reduces the drag to a copy, because some item is in a copy.
    if (serverOf && !urls.empty()
        && std::ranges::all_of(urls, [&](const URL& url) { return serverOf(url).has_value(); }))
        return mask & (Qt::CopyAction | Qt::MoveAction);
    for (const URL& url : urls) {
        if (copies.contains(url))
            return mask & Qt::CopyAction;
    }
    return mask;
}

QCoro::Task<Qt::DropAction> decide(std::vector<URL> urls, URL target, Qt::DropActions mask, Force force,
                                   CopyProviders copies, std::shared_ptr<DragFacts> facts, ServerOf serverOf)
{
    for (int evaluation = 1;; ++evaluation) {
        // Emptied before each pass, so that what it holds afterwards was missing in this pass and
        // not in an earlier one.
        facts->unknown.clear();
        const Qt::DropAction result = operation(urls, target, mask, force, copies, *facts, serverOf);
        if (facts->unknown.empty())
            co_return result;
        // Never decided on spelled paths alone when the real ones can still come.
        if (evaluation == 3)
            co_return Qt::IgnoreAction;
        co_await facts->reads->settled(facts->unknown);
    }
}

namespace {

QCoro::Task<void> dropTask(std::vector<URL> urls, URL target, Qt::DropActions mask, Force force, CopyProviders copies,
                           std::shared_ptr<DragFacts> facts, std::function<void(bool)> then, ServerOf serverOf)
{
    auto deciding = decide(std::move(urls), std::move(target), mask, force, std::move(copies), std::move(facts),
                           std::move(serverOf));
    const Qt::DropAction result = co_await std::move(deciding);
    // A refused drop never reaches the callback; otherwise it is told true for a move and false
    // for a copy.
    if (result != Qt::IgnoreAction && then)
        then(result == Qt::MoveAction);
}

} // namespace

// Returns before the decision is made. The arguments are taken by value because the task outlives
// the drop event and its data.
void drop(std::vector<URL> urls, URL target, Qt::DropActions mask, Force force, CopyProviders copies,
          std::shared_ptr<DragFacts> facts, std::function<void(bool move)> then, ServerOf serverOf)
{
    spawn(dropTask(std::move(urls), std::move(target), mask, force, std::move(copies), std::move(facts),
                   std::move(then), std::move(serverOf)),
          "FileDrop.drop");
}

void startDrag(QWidget* source, const std::vector<URL>& urls, Qt::DropActions mask, int sequence,
               const std::function<Qt::DropAction(QDrag& drag, Qt::DropActions mask)>& exec,
               const CopyProviders& copies, ContainerDragItem::Fetch fetch)
{
    auto* drag = new QDrag(source);
    // The drag takes ownership of the data. The copies are always passed, so items inside them get
    // the private formats.
    drag->setMimeData(mimeData(urls, sequence, &copies, source, std::move(fetch)));
    // A given exec replaces the blocking call below and receives the same mask.
    if (exec)
        exec(*drag, mask);
    else
        drag->exec(mask, Qt::CopyAction);
}

void answer(QDragMoveEvent& event, Qt::DropAction action)
{
    if (action == Qt::IgnoreAction) {
        event.ignore();
        return;
    }
    event.setDropAction(action);
    event.accept();
}

void finishDrop(QDropEvent& event, bool accepted)
{
    // Done for refused drops too, so that the next drag from another program gets a number of its
    // own.
    DragFacts::dragEnded(event.mimeData());
    if (!accepted) {
        event.ignore();
        return;
    }
    // The source is told of a copy whatever drop decides, because a source told of a move may
    // remove its originals itself.
    event.setDropAction(Qt::CopyAction);
    event.accept();
}

} // namespace vf::FileDrop
