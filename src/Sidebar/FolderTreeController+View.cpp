/*
 * Connects the folder tree model to its view and to the rest of the program. view() makes the
 * widget and hooks up expansion, selection, drops and the context menu; data() and flags() answer
 * for rows from the FolderNode behind each index. During a drag validateDrop() answers for the
 * hovered row and drives the spring loader, then acceptDrop() hands the items to the Trash
 * callback or to the transfer queue. The drag's sequence number ties these calls together, so
 * answers such as the Trash verdict are reused within one drag. Selection, tabs and trashing leave
 * through callbacks that may be unset.
 */
#include "Sidebar/FolderTreeController.h"

#include "BrowserView/WidgetAlertWindow.h"
#include "BrowserView/WidgetCommandAlerts.h"
#include "Desktop/Clipboard.h"
#include "Icons/Symbols.h"
#include "Places/PlaceChecks.h"
#include "Places/Places.h"
#include "Platform/Spawn.h"
#include "Prefs/Prefs.h"
#include "Queue/TransferQueue.h"
#include "Sidebar/FolderTreeView.h"
#include "Sidebar/SidebarRowView.h"
#include "Support/Format.h"
#include "Views/DragFacts.h"
#include "Views/SpringLoader.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHash>
#include <QIcon>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPalette>

namespace vf {
namespace {

// The symbol in the palette's text colour; a null icon when no image exists for the name. Made
// once per symbol and colour: rows ask for it on every paint.
QIcon tintedSymbol(const QString& symbol, int points)
{
    const QColor ink = QGuiApplication::palette().color(QPalette::WindowText);
    static QHash<QString, QIcon> made;
    const QString key = symbol + QLatin1Char('/') + ink.name(QColor::HexArgb);
    if (const auto found = made.constFind(key); found != made.cend())
        return *found;
    // Inserting before loading stores a null icon under the key, so a symbol without an image is
    // looked up once and not on each paint.
    QIcon& icon = made[key];
    const std::optional<QImage> image = Symbols::image(symbol, QSize(points, points));
    if (!image)
        return icon;
    QImage tinted = *image;
    QPainter painter(&tinted);
    // SourceIn keeps the image's transparency and replaces its colour, so the fill colours the
    // shape and leaves the space around it clear.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(tinted.rect(), ink);
    // The painter has to finish before the image it draws on is converted.
    painter.end();
    icon = QIcon(QPixmap::fromImage(tinted));
    return icon;
}

// The text "Copy Path" puts on the clipboard: the plain path, bytes that are not UTF-8 escaped.
QString plainPath(const std::string& path)
{
    // Valid UTF-8 is decoded exactly as it is; displayString() is used only for the other paths.
    return isValidUTF8(path) ? QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())) : displayString(path);
}

// A node holds its parent weakly, so a top-level node is one with no living parent.
bool isRoot(const FolderNode& node)
{
    return node.parent.expired();
}

} // namespace

// Makes the view on first use and returns the same one while it exists. springLoader() and
// transferDropped() call it too, so either can cause the view to be made.
FolderTreeView* FolderTreeController::view()
{
    if (m_view)
        return m_view;
    auto* outline = new FolderTreeView;
    m_view = outline;
    // The model must be set before selectionModel() is used below, because setting it is what
    // gives the view its selection model for this tree.
    outline->setModel(this);
    outline->setItemDelegate(new SidebarCellView(outline));
    // The view has no parent here and stores the callbacks below, so they hold a guarded pointer
    // and do nothing once the controller is gone. The connections need no such guard, since they
    // end with their context object.
    QPointer<FolderTreeController> self(this);
    connect(outline, &QTreeView::expanded, this, &FolderTreeController::itemExpanded);
    connect(outline, &QTreeView::collapsed, this, &FolderTreeController::itemCollapsed);
    connect(outline->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { selectionChanged(); });
    outline->validateDrop = [self](const FileDrop::DragInfo& info, const QModelIndex& item, bool onItem) {
        return self ? self->validateDrop(info, item, onItem) : Qt::IgnoreAction;
    };
    outline->acceptDrop = [self](const FileDrop::DragInfo& info, const QModelIndex& item) {
        return self && self->acceptDrop(info, item);
    };
    outline->onDragEnd = [self] {
        if (self)
            self->dragEnded();
    };
    outline->fillMenu = [self](QMenu& menu, const QModelIndex& clicked) {
        if (self)
            self->fillMenu(menu, clicked);
    };
    // A view made again after its first one was closed finds the change sources followed already.
    if (!std::exchange(m_subscribed, true))
        subscribe();
    trashMayHaveChanged();
    return outline;
}

// --- data source

QVariant FolderTreeController::data(const QModelIndex& index, int role) const
{
    // A valid index carries its node as a raw pointer, so nodes must live as long as the indexes
    // given out for them. The invisible root has no node and yields no data.
    const auto* node = index.isValid() ? static_cast<const FolderNode*>(index.internalPointer()) : nullptr;
    if (!node)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return node->title;
    case Qt::DecorationRole:
        return tintedSymbol(node->symbol, FolderTreeView::iconPoints);
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole:
        return Format::tildePath(node->url);
    case SymbolRole:
        return node->symbol;
    case PathRole:
        // Raw bytes, because a path need not be valid UTF-8 and a QString could lose some of it.
        return QByteArray::fromStdString(node->url.path());
    default:
        return {};
    }
}

Qt::ItemFlags FolderTreeController::flags(const QModelIndex& index) const
{
    const auto* node = index.isValid() ? static_cast<const FolderNode*>(index.internalPointer()) : nullptr;
    if (!node)
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Only subfolders are dragged, and only local ones: items of server and container copies
    // would need their files fetched for the receiving side first.
    if (node->kind == FolderNode::Kind::folder && !isRoot(*node) && !m_services.copies.contains(node->url))
        flags |= Qt::ItemIsDragEnabled;
    // Folders inside server and container copies get this flag as well; validateDrop() is where
    // they are refused.
    if (node->kind == FolderNode::Kind::folder || node->kind == FolderNode::Kind::trash)
        flags |= Qt::ItemIsDropEnabled;
    // Children that are not set mean the folder is still unlisted, so its arrow stays. Only a
    // known empty list removes it.
    if (node->kind == FolderNode::Kind::folder && node->children && node->children->empty())
        flags |= Qt::ItemNeverHasChildren;
    return flags;
}

QStringList FolderTreeController::mimeTypes() const
{
    return FileDrop::types();
}

// Rows that may not be dragged are left out of a mixed selection. When none remain, the null
// result makes the view start no drag.
QMimeData* FolderTreeController::mimeData(const QModelIndexList& indexes) const
{
    std::vector<URL> urls;
    for (const QModelIndex& index : indexes) {
        if (flags(index) & Qt::ItemIsDragEnabled)
            urls.push_back(static_cast<const FolderNode*>(index.internalPointer())->url);
    }
    if (urls.empty())
        return nullptr;
    return FileDrop::mimeData(urls, DragFacts::nextSequence(), &m_services.copies);
}

Qt::DropActions FolderTreeController::supportedDragActions() const
{
    return Qt::CopyAction | Qt::LinkAction | Qt::MoveAction;
}

// Narrower than the drag actions: a folder can be dragged out as a link, but the tree itself takes
// copies and moves.
Qt::DropActions FolderTreeController::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

// --- delegate answers

void FolderTreeController::itemExpanded(const QModelIndex& index)
{
    // Reached for the user's clicks and for expansions made by the controller;
    // isApplyingExpansion() tells them apart.
    const auto node = nodeAt(index);
    if (!node)
        return;
    if (!node->children) {
        // Never blocks: the row closes again and opens itself once its listing lands.
        if (m_view && !m_view->isApplyingExpansion()) {
            // Closed before the listing is asked for, so an open row without children is not left
            // on screen while waiting.
            m_view->collapseQuietly(index);
            expand(node);
        }
        return;
    }
    // A folder is watched while it is open; itemCollapsed() takes the watch away again. The
    // children are known at this point, so lookAhead() has something to work on.
    watch(node);
    lookAhead(node);
}

void FolderTreeController::itemCollapsed(const QModelIndex& index)
{
    // Collapses made while the tree is applying its own expansion state must not stop the
    // watching.
    if (m_view && m_view->isApplyingExpansion())
        return;
    if (const auto node = nodeAt(index))
        m_watchers->remove(node->url);
}

void FolderTreeController::selectionChanged()
{
    // Set while the selection is changed by code, so that such a change is not reported as the
    // user's choice.
    if (suppressSelection || !m_view)
        return;
    const QModelIndexList rows = m_view->selectionModel()->selectedRows();
    // An empty selection returns early and leaves m_current at the last folder chosen.
    const auto node = rows.isEmpty() ? nullptr : nodeAt(rows.front());
    if (!node)
        return;
    // Recorded before the callback is checked, so the current folder is right even when nobody
    // listens.
    m_current = node->url;
    if (!onSelect)
        return;
    switch (node->kind) {
    case FolderNode::Kind::folder:
    case FolderNode::Kind::trash:
        onSelect(SidebarTarget::folder(node->url));
        break;
    case FolderNode::Kind::containers:
        onSelect(SidebarTarget::containers());
        break;
    case FolderNode::Kind::server:
        // A server is known to the listener by name, taken from the last part of its local path,
        // and not by URL.
        onSelect(SidebarTarget::server(displayString(node->url.lastPathComponent())));
        break;
    }
}

// --- drops

SpringLoader& FolderTreeController::springLoader()
{
    // Made on the first drag that needs it and kept for later ones; dragEnded() resets it without
    // making one.
    if (!m_springLoader) {
        QPointer<FolderTreeController> self(this);
        m_springLoader = new SpringLoader(
            m_services.preferences.defaults(), view()->viewport(),
            [self](const URL& folder) -> std::optional<QRect> {
                if (!self || !self->m_view)
                    return std::nullopt;
                // Both callbacks find the node again by its URL, since rows can be removed or
                // listed anew while the drag is under way. Without a node, or with a detached one,
                // there is no row to report.
                const auto node = self->node(folder);
                if (!node || !self->isAttached(node.get()))
                    return std::nullopt;
                const QRect row = self->m_view->visualRect(self->indexOf(node.get()));
                if (row.isEmpty())
                    return std::nullopt;
                // visualRect() leaves out the indentation, so the row is widened to the whole
                // viewport. A row at x 40, y 60 and height 24 becomes x 0, y 60, full width,
                // height 24.
                return QRect(0, row.top(), self->m_view->viewport()->width(), row.height());
            },
            [self](const URL& folder, int) {
                if (!self)
                    return;
                const auto node = self->node(folder);
                if (!node)
                    return;
                // Folders open in the tree as well as in the browser; the selection callback runs
                // for other kinds too, as long as the node exists.
                if (node->kind == FolderNode::Kind::folder)
                    self->expand(node);
                if (self->onSelect)
                    self->onSelect(SidebarTarget::folder(folder));
            },
            this);
    }
    return *m_springLoader;
}

// Runs at the end of a drag and at the start of acceptDrop(). Doing it twice for one drag is
// harmless, and without a spring loader there is nothing to reset.
void FolderTreeController::dragEnded()
{
    if (!m_springLoader)
        return;
    m_springLoader->stop();
    m_springLoader->openedAt.reset();
}

// Called repeatedly while a drag moves. Each path tells the spring loader what is hovered,
// including nothing, so that a folder the drag has left does not stay the hovered one.
Qt::DropAction FolderTreeController::validateDrop(const FileDrop::DragInfo& info, const QModelIndex& item, bool onItem)
{
    const std::vector<URL> urls = FileDrop::urls(info.data);
    const auto node = nodeAt(item);
    // Places between rows are refused, as the tree has no order of its own for a drop to change.
    if (!node || !onItem || urls.empty()) {
        springLoader().hover(std::nullopt, info.sequence);
        return Qt::IgnoreAction;
    }
    switch (node->kind) {
    case FolderNode::Kind::trash: {
        springLoader().hover(std::nullopt, info.sequence);
        // A refusal is remembered like a yes. After canTrash has said no for a drag, further moves
        // over the Trash return IgnoreAction without asking again; another sequence number starts
        // afresh.
        if (trashVerdict && trashVerdict->first == info.sequence)
            return trashVerdict->second;
        // Qt has no "delete" drop: a move stands for it, and the sidebar trashes the items itself.
        const Qt::DropAction operation = canTrash && canTrash(urls) ? Qt::MoveAction : Qt::IgnoreAction;
        trashVerdict = std::pair(info.sequence, operation);
        return operation;
    }
    case FolderNode::Kind::folder: {
        // Copies of servers and containers are read-only.
        if (m_services.copies.contains(node->url)) {
            springLoader().hover(std::nullopt, info.sequence);
            return Qt::IgnoreAction;
        }
        // The facts are shared by all calls with the same sequence number, and acceptDrop()
        // fetches them the same way.
        const std::shared_ptr<DragFacts> facts = DragFacts::of(info.sequence);
        std::optional<URL> hovered;
        // Opening on hover and accepting the drop are decided apart. A folder that refuses the
        // items may still open, so the user can reach a folder further down.
        if (!facts->isInside(urls, node->url) && SpringLoader::canOpen(node->url, *facts))
            hovered = node->url;
        springLoader().hover(hovered, info.sequence);
        return FileDrop::operation(urls, node->url, info.mask, FileDrop::forceOf(info.modifiers), m_services.copies,
                                   *facts);
    }
    case FolderNode::Kind::containers:
    case FolderNode::Kind::server:
        springLoader().hover(std::nullopt, info.sequence);
        return Qt::IgnoreAction;
    }
    return Qt::IgnoreAction;
}

bool FolderTreeController::acceptDrop(const FileDrop::DragInfo& info, const QModelIndex& item)
{
    // Comes before any test, so the spring loader is stopped for refused drops as well and cannot
    // open a folder afterwards.
    dragEnded();
    const auto node = nodeAt(item);
    if (!node || (node->kind != FolderNode::Kind::folder && node->kind != FolderNode::Kind::trash))
        return false;
    const std::vector<URL> urls = FileDrop::urls(info.data);
    if (node->kind == FolderNode::Kind::trash) {
        // The answer given while this drag hovered stands: the Trash is asked once per drag.
        const bool allowed = trashVerdict && trashVerdict->first == info.sequence
                                 ? trashVerdict->second != Qt::IgnoreAction
                                 : canTrash && canTrash(urls);
        // An empty drop is refused even if the verdict was yes.
        if (urls.empty() || !allowed)
            return false;
        if (onTrash)
            onTrash(urls);
        return true;
    }
    if (urls.empty())
        return false;
    // The completion gets its own copies of the URLs and destination and a guarded pointer, so it
    // depends on neither the node nor this controller still being there. Its argument says whether
    // the drop became a move or a copy.
    QPointer<FolderTreeController> self(this);
    FileDrop::drop(urls, node->url, info.mask, FileDrop::forceOf(info.modifiers), m_services.copies,
                   DragFacts::of(info.sequence), [self, urls, destination = node->url](bool move) {
                       if (self)
                           self->transferDropped(urls, destination, move);
                   });
    // True means the drop was taken on, not that the transfer has succeeded.
    return true;
}

// Queues the transfer. Without a queue nothing happens; without an undo provider a null manager is
// passed on.
void FolderTreeController::transferDropped(const std::vector<URL>& urls, const URL& destination, bool move)
{
    if (!m_services.transfers)
        return;
    UndoManager* undo = undoManager ? undoManager() : nullptr;
    // The resolver is made for this one transfer. If none is supplied, clashes are asked about in
    // a sheet on the tree's own window.
    ConflictResolver resolver = conflicts ? conflicts()
                                          : conflictSheet(std::make_shared<WidgetAlertWindow>(view()->window()), m_services.icons);
    // Failures and clashes are the queue's to show; the new items appear when the folder refreshes.
    m_services.transfers->enqueue(urls, destination, move ? TransferMode::move : TransferMode::copy, std::nullopt, undo,
                                  std::move(resolver));
}

// --- context menu

void FolderTreeController::fillMenu(QMenu& menu, const QModelIndex& clicked)
{
    // The same menu may be filled again, so old items go first. A click on empty space, a server
    // or the containers row leaves it empty.
    menu.clear();
    const auto node = nodeAt(clicked);
    if (!node || node->kind == FolderNode::Kind::containers || node->kind == FolderNode::Kind::server)
        return;
    const QVariant represented = QVariant::fromValue(QByteArray::fromStdString(node->url.path()));
    // Adds an item that carries the clicked path in its data. The handler reads the path from
    // there, so it acts on the folder that was clicked even if the tree or selection has changed
    // since.
    auto add = [&](const QString& title, void (FolderTreeController::*action)(const QVariant&)) {
        QAction* item = menu.addAction(title);
        item->setData(represented);
        QPointer<FolderTreeController> self(this);
        connect(item, &QAction::triggered, this, [self, item, action] {
            if (self)
                (self->*action)(item->data());
        });
        return item;
    };
    add(tr("Open in New Tab"), &FolderTreeController::openInNewTab);
    if (node->kind == FolderNode::Kind::trash) {
        menu.addSeparator();
        QAction* empty = menu.addAction(tr("Empty Trash…"));
        empty->setObjectName(QStringLiteral("emptyTrash:"));
        QPointer<FolderTreeController> self(this);
        connect(empty, &QAction::triggered, this, [self] {
            // Emptying is sent on as a command instead of being done here; with no sender set, the
            // item does nothing.
            if (self && self->sendCommand)
                self->sendCommand(QByteArrayLiteral("emptyTrash:"));
        });
        // The Trash gets neither "Copy Path" nor "Add to Favorites".
        return;
    }
    add(tr("Copy Path"), &FolderTreeController::copyPath);
    const std::string path = node->url.path();
    for (const Place& favorite : Places::favorites(m_services.preferences, m_services.places)) {
        // The favorite's path is standardised before comparing because subfolders() standardises
        // the tree's own URLs. A match leaves the method early, so an existing favorite gets
        // neither the separator nor the item.
        if (favorite.url.lexicallyStandardized().path() == path)
            return;
    }
    menu.addSeparator();
    add(tr("Add to Favorites"), &FolderTreeController::addFavorite);
}

namespace {

// Turns an item's data back into a URL. Data of another type, or an empty path, gives nothing, and
// the three actions below then do nothing.
std::optional<URL> representedURL(const QVariant& represented)
{
    if (represented.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    const QByteArray path = represented.toByteArray();
    if (path.isEmpty())
        return std::nullopt;
    return URL::fileURL(path.toStdString(), true);
}

} // namespace

void FolderTreeController::openInNewTab(const QVariant& represented)
{
    if (const auto url = representedURL(represented); url && onOpenInNewTab)
        onOpenInNewTab(*url);
}

// Copies the path as text. It needs both the clipboard service and its pasteboard, and leaves the
// clipboard alone if either is absent.
void FolderTreeController::copyPath(const QVariant& represented)
{
    const auto url = representedURL(represented);
    if (!url || !m_services.clipboard)
        return;
    if (QClipboard* pasteboard = m_services.clipboard->pasteboard()) {
        // Names the ordinary clipboard, so the separate mouse selection of X11 keeps its content.
        pasteboard->clear(QClipboard::Clipboard);
        pasteboard->setText(plainPath(url->path()), QClipboard::Clipboard);
    }
}

void FolderTreeController::addFavorite(const QVariant& represented)
{
    const auto url = representedURL(represented);
    if (!url)
        return;
    // Started as a task whose result is not awaited here. fillMenu() reads the favorites anew each
    // time, so the menu item goes away once the folder is among them.
    spawn(Places::addFavorites({*url}, std::nullopt, m_services.preferences, m_services.places),
          "FolderTree.addFavorite");
}

} // namespace vf
