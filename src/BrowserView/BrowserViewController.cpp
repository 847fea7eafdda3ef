#include "BrowserView/BrowserViewController.h"

#include "Browser/BrowserServices.h"
#include "Browser/ServerCommands.h"
#include "Browser/LocalFileCommands.h"
#include "Browser/OffMain.h"
#include "BrowserView/ArchiveOpening.h"
#include "BrowserView/BrowserViewControllerDelegate.h"
#include "BrowserView/EmptyStateView.h"
#include "BrowserView/FileCellDelegate.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/FilterPill.h"
#include "BrowserView/ListColumnLayout.h"
#include "BrowserView/ListColumns.h"
#include "BrowserView/OutlineRows.h"
#include "Desktop/Clipboard.h"
#include "Icons/IconCache.h"
#include "Platform/AlertWindow.h"
#include "Platform/Error.h"
#include "Platform/Spawn.h"
#include "Prefs/ListColumn.h"
#include "Prefs/Prefs.h"
#include "Support/Collation.h"
#include "Support/PathSpelling.h"
#include "Tags/TagStore.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace vf {
namespace {

// Listings at least this long are freed on the pool when another folder's rows replace them.
constexpr std::size_t kFreedApartFrom = 1 << 14;

BrowserOrdering::Choice choiceFrom(const Prefs& prefs)
{
    BrowserOrdering::Choice choice;
    if (const auto key = SortKey::fromRawValue(prefs.sortColumn()))
        choice.key = *key;
    choice.ascending = prefs.sortAscending();
    return choice;
}

// A stored number that names no mode gives the list.
BrowserViewMode modeFrom(const Prefs& prefs)
{
    return BrowserViewModes::fromRawValue(prefs.viewMode()).value_or(BrowserViewMode::list);
}

std::vector<QString> tagNamesOf(const TagStore::Tags& tags)
{
    std::vector<QString> names;
    names.reserve(tags.size());
    for (const FinderTag& tag : tags)
        names.push_back(tag.name);
    return names;
}

// The facts the order needs beyond the entries: media facts from the pane's loader and tags from
// the tag store (folder sizes join once their store keeps any). Tags not known yet are asked for,
// and their arrival sorts again.
BrowserOrdering::Metadata metadataOf(QPointer<BrowserViewController> self, TagStore& store)
{
    BrowserOrdering::Metadata metadata;
    metadata.tags = [self, store = &store](const URL& url) -> std::vector<QString> {
        return self ? tagNamesOf(store->tags(url)) : std::vector<QString> {};
    };
    metadata.folderSize = [self](const URL& folder) -> std::optional<std::int64_t> {
        const auto size = self ? self->itemFacts().knownFolderSize(folder) : std::nullopt;
        return size ? std::optional<std::int64_t>(size->bytes) : std::nullopt;
    };
    metadata.media = [self](const FileEntry& entry) -> std::optional<MediaInfo> {
        return self ? self->itemFacts().mediaInfo().cached(entry) : std::nullopt;
    };
    metadata.requestMedia = [self](const FileEntry& entry) {
        if (self)
            self->itemFacts().mediaInfo().request(entry);
    };
    return metadata;
}

// Moves the current row off the ascending top-level `rows` about to go, to where the selection
// would move it once its run went (the row above, else the row below). Moved by the removal
// itself, the view scrolled to it with the model between two runs and laid every row out from
// the half-spliced rows: most of the half second 1,000 trashed rows of a million held the window.
void moveCurrentOffRows(QItemSelectionModel* selection, const QAbstractItemModel& model, const std::vector<int>& rows)
{
    const QModelIndex current = selection ? selection->currentIndex() : QModelIndex();
    if (rows.empty() || !current.isValid() || current.parent().isValid())
        return;
    const auto at = std::ranges::lower_bound(rows, current.row());
    if (at == rows.end() || *at != current.row())
        return;
    auto first = at;
    while (first != rows.begin() && *std::prev(first) == *first - 1)
        --first;
    auto last = at;
    while (std::next(last) != rows.end() && *std::next(last) == *last + 1)
        ++last;
    QModelIndex to;
    if (*first > 0)
        to = model.index(*first - 1, current.column());
    else if (*last + 1 < model.rowCount())
        to = model.index(*last + 1, current.column());
    selection->setCurrentIndex(to, QItemSelectionModel::NoUpdate);
}

// The tags of a row's item as its Tags cell names them and its name shows their colours; none
// once the pane is gone.
auto tagNames(QPointer<BrowserViewController> self, TagStore& store)
{
    return [self, store = &store](const FileEntry& entry) {
        QStringList names;
        if (self) {
            for (const FinderTag& tag : store->tags(entry.locationKey()))
                names.push_back(tag.name);
        }
        return names;
    };
}

auto tagColors(QPointer<BrowserViewController> self, TagStore& store)
{
    return [self, store = &store](const FileEntry& entry) {
        std::vector<QColor> colors;
        if (self) {
            for (const FinderTag& tag : store->cachedTags(entry.locationKey())) {
                if (const auto color = tag.displayColor())
                    colors.push_back(*color);
            }
        }
        return colors;
    };
}

} // namespace

BrowserViewController::BrowserViewController(BrowserServices& services, IconCache* icons,
                                             ApplicationsFolders applications, QObject* parent)
    : QObject(parent), m_services(services), m_prefs(services.preferences()), m_icons(icons),
      m_applications(std::move(applications)), m_loading(services.directories(), services.volumeSpace()),
      m_ordering(choiceFrom(m_prefs), [prefs = &m_prefs] { return prefs->foldersFirst(); }, metadataOf(this, services.tags())),
      m_model(new ListingModel(this)),
      m_mode(modeFrom(m_prefs)), m_iconSize(m_prefs.gridIconSize()),
      m_servers(std::make_unique<PaneServers>(static_cast<PaneServersHost&>(*this), services)),
      m_fileCommands(std::make_unique<PaneFileCommands>(static_cast<PaneFileCommandsHost&>(*this), services, m_listing,
                                                        *m_servers)),
      m_cloud(std::make_unique<PaneCloud>(static_cast<PaneCloudHost&>(*this), services.cloud())),
      m_opening(std::make_unique<PaneOpening>(static_cast<PaneOpeningHost&>(*this))),
      m_clipboard(std::make_unique<PaneClipboard>(static_cast<PaneClipboardHost&>(*this), services, *m_fileCommands,
                                                  *m_servers)),
      m_contextMenu(std::make_unique<PaneContextMenu>(static_cast<PaneContextMenuHost&>(*this), services, *m_cloud)),
      m_selectionFacts(std::make_unique<PaneSelectionFacts>(static_cast<PaneSelectionFactsHost&>(*this), *this,
                                                            m_presentations, *m_model, m_ordering, services.copies())),
      m_sorting(std::make_unique<PaneSorting>(static_cast<PaneSortingHost&>(*this), *this, m_presentations, m_ordering,
                                              m_listing, m_loading, *m_model)),
      m_nameEditor(std::make_unique<PaneNameEditor>(
          static_cast<PaneNameEditorHost&>(*this),
          PaneNameEditor::Parts {*this, pending, m_listing, m_presentations, *m_servers, *m_sorting, services.copies(),
                                 *m_model, m_outline, m_cells})),
      m_facts(std::make_unique<PaneItemFacts>(static_cast<PaneItemFactsHost&>(*this), services, m_listing, m_ordering,
                                              m_loading, m_presentations, *m_selectionFacts, *m_sorting,
                                              PaneList(*m_model, m_outline, m_cells, m_columnLayout, m_nameEditor->renaming()))),
      m_reactions(std::make_unique<PaneReactions>(static_cast<PaneReactionsHost&>(*this), services, m_listing,
                                                  m_ordering, m_loading, m_presentations, *m_facts, *m_selectionFacts,
                                                  *m_sorting,
                                                  PaneList(*m_model, m_outline, m_cells, m_columnLayout,
                                                           m_nameEditor->renaming()))),
      m_emptyState(std::make_unique<PaneEmptyState>(m_loading, m_listing, m_ordering)),
      m_results(std::make_unique<PaneResultsView>(
          static_cast<PaneResultsViewHost&>(*this),
          PaneResultsView::Parts {*this, pending, m_loading, m_listing, m_ordering, *m_sorting, m_presentations,
                                  m_nameEditor->renaming(), *m_facts, *m_emptyState,
                                  PaneList(*m_model, m_outline, m_cells, m_columnLayout, m_nameEditor->renaming())})),
      m_status(*m_selectionFacts, m_loading, m_listing, m_ordering, m_results->record()),
      m_drops(std::make_unique<PaneDrops>(static_cast<PaneDropHost&>(*this), *m_model, m_listing, services.copies(),
                                          *m_servers)),
      m_quickLook(std::make_unique<PaneQuickLook>(static_cast<PaneQuickLookHost&>(*this))),
      m_archives(std::make_unique<PaneArchives>(static_cast<PaneArchivesHost&>(*this), services, *m_contextMenu)),
      m_rename(std::make_unique<PaneRename>(static_cast<PaneRenameHost&>(*this), *m_nameEditor, services, *m_servers,
                                            pending)),
      m_commands(std::make_unique<PaneCommands>(
          static_cast<PaneCommandsHost&>(*this),
          PaneCommands::Parts {m_prefs, m_ordering, *m_opening, *m_clipboard, *m_contextMenu, *m_quickLook,
                               *m_fileCommands, *m_archives, *m_rename, *m_nameEditor, *m_cloud, *m_servers,
                               *m_selectionFacts, *m_sorting}))
{
    m_presentations = BrowserPresentations(presentationMakers());
    // The other view modes follow the list's rows.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { schedulePush(); });
    connect(m_model, &QAbstractItemModel::layoutChanged, this, [this] { schedulePush(); });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this] { schedulePush(); });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] { schedulePush(); });
    connect(m_model, &QAbstractItemModel::rowsMoved, this, [this] { schedulePush(); });
    QPointer<BrowserViewController> self(this);
    ListingModel::Hooks& hooks = m_model->hooks();
    if (m_icons) {
        hooks.icon = [icons = m_icons](const FileEntry& entry) {
            return icons->icon(entry.url().path(), entry.isDirectory(), entry.isSymlink(), entry.contentType());
        };
    }
    hooks.tags = tagNames(self, services.tags());
    hooks.tagColors = tagColors(self, services.tags());
    hooks.isDimmed = [clipboard = &services.clipboard()](const FileEntry& entry) { return clipboard->isCut(entry.url()); };
    hooks.loadChildren = [self](const std::shared_ptr<FileNode>& node) {
        if (self)
            self->loadChildren(node, {});
    };
    m_facts->wire(hooks);
    m_model->setShowsExtensions(m_prefs.showListNameExtensions());
    m_filtering = std::make_unique<BrowserFiltering>(
        m_listing,
        [self](const QString& text, bool preservingSelection) {
            if (self)
                self->m_filterDisplay->show(text, preservingSelection);
        },
        // Matches that land during an inline rename wait for its end.
        [self] { return !self || !self->m_nameEditor->isEditing(); });
    m_filterDisplay = std::make_unique<PaneFilterDisplay>(
        static_cast<PaneFilterDisplayHost&>(*this),
        PaneFilterDisplay::Parts {*this, m_listing, m_ordering, *m_sorting, m_presentations, *m_model, m_outline,
                                  *m_emptyState, m_isApplyingListing});
    m_keys = std::make_unique<PaneKeys>(
        PaneKeys::Parts {*m_filtering, m_listing, m_prefs, *m_quickLook, *m_rename, *m_opening});
}

BrowserViewController::~BrowserViewController()
{
    // The panels let go of the pane while it is whole.
    m_quickLook.reset();
    // An editor closing with its view must not end a rename into a pane that is going.
    m_nameEditor->release();
    // The root widget has no parent of ours; it goes before the model it shows.
    delete m_view.data();
}

QWidget* BrowserViewController::builtView() const
{
    return m_view;
}

FilterPill* BrowserViewController::filterPill() const
{
    return m_filterPill;
}

void BrowserViewController::setDelegate(BrowserViewControllerDelegate* delegate)
{
    m_delegate = delegate;
    m_delegateObject = dynamic_cast<QObject*>(delegate);
    m_delegateIsObject = m_delegateObject != nullptr;
}

BrowserViewControllerDelegate* BrowserViewController::delegate() const
{
    if (m_delegateIsObject && !m_delegateObject)
        return nullptr;
    return m_delegate;
}

void BrowserViewController::openFolder(const URL& folder)
{
    if (auto* window = delegate())
        window->browserNavigateTo(*this, folder);
}

void BrowserViewController::showArchiveCopy(const URL& archive, const std::optional<ArchiveCache::Lookup>& copy)
{
    ArchiveOpening::open(archive, copy, *this);
}

void BrowserViewController::reveal(const URL& item)
{
    if (BrowserViewControllerDelegate* window = delegate())
        window->browserReveal(*this, item);
}

std::optional<QString> BrowserViewController::chosenTerminal() const
{
    return m_prefs.terminal();
}

void BrowserViewController::contentDidChange()
{
    if (auto* window = delegate())
        window->browserContentDidChange(*this);
}

void BrowserViewController::selectionDidChange()
{
    m_quickLook->selectionChanged();
    if (auto* window = delegate())
        window->browserSelectionDidChange(*this);
}

void BrowserViewController::noteNavigationContextChanged()
{
    ++m_navigationRevision;
    if (m_fetches)
        m_fetches->cancelAction();
    // The own preview panel does not outlive what it was opened in.
    if (m_quickLook)
        m_services.previews().selectionChanged(*m_quickLook);
}

void BrowserViewController::cancelPendingActions()
{
    noteNavigationContextChanged();
    m_nameEditor->renaming().dropHeldListing();
    cancelInlineRename();
    for (FileCollectionController* controller : m_presentations.cached())
        controller->cancelRename();
    if (m_fetches)
        m_fetches->cancelSelection();
    pending.clear();
}

QWidget* BrowserViewController::view()
{
    if (!m_view)
        buildView();
    return m_view;
}

FileOutlineView* BrowserViewController::outline()
{
    view();
    return m_outline;
}

void BrowserViewController::buildView()
{
    auto* root = new QWidget;
    m_view = root;
    auto* stack = new QStackedLayout(root);
    stack->setStackingMode(QStackedLayout::StackAll);
    stack->setContentsMargins(0, 0, 0, 0);

    m_outline = new FileOutlineView(root);
    m_outline->setModel(m_model);
    m_cells = new FileCellDelegate(m_outline);
    m_outline->setItemDelegate(m_cells);
    m_outline->setAlternatingRowColors(m_prefs.alternatingRows());
    m_outline->setIconSize(QSize(18, 18));
    m_cells->setRowHeight(FileOutlineView::rowHeight(m_prefs.density(), m_prefs.nameTextSize()));

    EmptyStateView& empty = m_emptyState->build(*root);
    m_filterPill = new FilterPill(root);
    root->installEventFilter(this);

    stack->addWidget(m_outline);
    stack->addWidget(&empty);
    stack->setCurrentWidget(&empty);
    m_emptyState->placed();

    m_columnLayout = new ListColumnLayout(*m_outline, m_prefs);
    m_columnLayout->applyVisibility(false);
    QHeaderView* header = m_outline->header();
    header->setSortIndicatorShown(true);
    header->setSectionsClickable(true);
    m_sorting->follow(*header);
    wireOutlineKeys();
    m_drops->wire(*m_outline);
    // The double click opens; a double click on empty space has no index and opens nothing.
    connect(m_outline, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) { m_opening->openSelection(); });
    m_selectionFacts->keepFor(*m_outline);
    connect(m_outline->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &BrowserViewController::outlineSelectionDidChange);
    // The header keeps a selection of its own, always empty: sharing the list's, each repaint
    // after a change asked every row whether each column was selected.
    header->setSelectionModel(new QItemSelectionModel(m_model, header));
    m_nameEditor->follow(*m_cells);
    installActiveView();
}

void BrowserViewController::wireOutlineKeys()
{
    QPointer<BrowserViewController> self(this);
    const auto key = [self](FileViewKey::Kind kind, QString text = {}) {
        return self && self->m_keys->handle(FileViewKey {kind, std::move(text)});
    };
    m_outline->onType = [key](const QString& typed) { key(FileViewKey::typed, typed); };
    m_outline->onBackspace = [key] { return key(FileViewKey::backspace); };
    m_outline->keepsBackspace = [self] { return self && !self->m_filtering->currentText().isEmpty(); };
    m_outline->onEscape = [key] { return key(FileViewKey::escape); };
    m_outline->onReturn = [key] { key(FileViewKey::returnKey); };
    m_outline->onTab = [key] { return key(FileViewKey::tab); };
    m_outline->onNameClick = [self](const QModelIndex& index) {
        if (!self)
            return;
        const auto node = self->m_model->node(index);
        if (node && !node->isGroupHeader())
            self->m_rename->renameClicked(node->entry.url());
    };
    m_outline->onSpace = [key] { key(FileViewKey::space); };
    m_outline->contextMenu = [self]() -> QMenu* { return self ? self->makeContextMenu() : nullptr; };
}

void BrowserViewController::outlineSelectionDidChange()
{
    if (m_reselectingEveryRow)
        return;
    // A choice the user makes while the folder still streams in, or a filter is matched, wins
    // over what the landing listing would select.
    if (!m_isApplyingListing && (m_loading.hasPartialListing || m_filtering->matchingText()))
        pending.clear();
    selectionDidChange();
    // Placeholders of a copied folder start fetching in the background.
    QPointer<BrowserViewController> self(this);
    fetches().prefetch([self] { return self ? self->selectedEntries() : std::vector<FileEntry> {}; },
                       m_loading.directory);
}

bool BrowserViewController::eventFilter(QObject* watched, QEvent* event)
{
    // A hidden pill is placed when it shows; measuring it here would load its fonts before the
    // first paint.
    if (event->type() == QEvent::Resize && watched == m_view.data() && m_filterPill && !m_filterPill->isHidden())
        m_filterPill->place();
    return QObject::eventFilter(watched, event);
}

std::shared_ptr<PaneTask> BrowserViewController::watch(const URL& url)
{
    QPointer<BrowserViewController> self(this);
    return m_watching.watch(
        m_applications.directories(url), url, &BrowserWatching::noRepository,
        [self] {
            if (self)
                self->folderChanged();
        },
        [self, url] { return self && self->m_loading.directory == url; },
        [self](const std::vector<URL>& items) {
            if (self)
                self->itemsChanged(items);
        });
}

void BrowserViewController::stopBackgroundWork()
{
    cancelPendingActions();
    m_loading.reads().invalidate();
    m_loading.cancelAuxiliaryReads();
    m_watching.stop();
    m_changedWhileReading = false;
    m_changedItems.clear();
    m_listedFolder.reset();
    m_filtering->cancel();
    m_facts->cancelPending();
    m_sorting->cancelResort();
    for (FileCollectionController* controller : m_presentations.cached())
        controller->stopBackgroundWork();
    setDelegate(nullptr);
}

void BrowserViewController::load(URL url, std::optional<URL> select)
{
    // Leaving results enters the folder anew, even the folder they were searched from.
    const bool newFolder = m_loading.directory != url || m_ordering.isShowingResults();
    m_results->leave();
    m_loading.navigate(url, newFolder);
    std::shared_ptr<PaneTask> after;
    if (newFolder) {
        cancelPendingActions();
        m_filtering->cancel();
        m_listing.setFilter(QString());
        m_listing.applyFilter();
        if (m_filterPill)
            m_filterPill->update(QString(), 0);
        m_loading.cancelChildren();
        // Late facts and a resort for the folder left behind.
        m_sorting->cancelResort();
        m_facts->cancelPending();
        // The read waits for the watchers, so no change between reading and watching is lost.
        after = watch(url);
        pending.selection = select ? std::vector<URL> {*select} : std::vector<URL> {};
        if (!select && m_outline)
            scrollToTop();
    } else if (select) {
        pending.selection = std::vector<URL> {*select};
    }
    reload(false, false, after);
    if (!newFolder)
        return;
    const std::int64_t generation = m_loading.reads().generation();
    QPointer<BrowserViewController> self(this);
    QTimer::singleShot(loadingDelay, this, [self, generation] {
        if (self && self->m_loading.isLoadingFolder && self->m_loading.reads().generation() == generation)
            self->showLoading();
    });
}

void BrowserViewController::refresh(bool invalidateCopy)
{
    if (!m_loading.directory)
        return;
    reload(false, invalidateCopy, nullptr);
}

void BrowserViewController::folderChanged()
{
    if (!m_loading.directory)
        return;
    // Cancelling the running read for every change would show nothing while a folder keeps
    // changing; it goes on, and what it may have missed is read right after it.
    if (m_loading.reads().task()) {
        m_changedWhileReading = true;
        return;
    }
    refresh(false);
}

void BrowserViewController::readAgainIfChanged()
{
    // On the next turn, so the delivery just applied is drawn first.
    QPointer<BrowserViewController> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self || self->m_loading.reads().task() || self->m_ordering.isShowingResults())
            return;
        if (self->m_changedWhileReading)
            self->refresh(false);
        else
            self->readChangedItems();
    });
}

void BrowserViewController::itemsChanged(const std::vector<URL>& items)
{
    if (!m_loading.directory || m_ordering.isShowingResults())
        return;
    // Tags another program changed leave the entries as they were: they are read on their own.
    std::vector<std::string> keys;
    for (const URL& item : items) {
        if (const auto node = m_listing.node(item); node && !node->isGroupHeader())
            keys.push_back(node->entry.locationKey());
    }
    m_services.tags().reread(keys);
    // An edited row must not change under the editor: the folder is read once more instead.
    if (m_nameEditor->isEditing()) {
        folderChanged();
        return;
    }
    for (const URL& item : items)
        m_changedItems.insert_or_assign(PathSpelling::shortSpelling(item), item);
    readChangedItems();
}

void BrowserViewController::readItemsAgain(std::vector<URL> items)
{
    if (!m_loading.directory || m_ordering.isShowingResults() || m_nameEditor->isEditing()) {
        refresh(false);
        return;
    }
    for (URL& item : items) {
        std::string key = PathSpelling::shortSpelling(item);
        m_changedItems.insert_or_assign(std::move(key), std::move(item));
    }
    readChangedItems();
}

std::vector<std::size_t> BrowserViewController::listedRowsOf(const std::vector<URL>& items) const
{
    const FileNodes& rows = m_listing.rows();
    const bool modelShowsRows = m_model->rows().size() == rows.size();
    std::vector<std::size_t> found;
    bool lookedUp = true;
    for (const URL& item : items) {
        const auto node = m_listing.node(item);
        if (!node)
            continue;
        // The model knows a top row's place; the listing's rows are the model's unless a filter
        // is being matched meanwhile.
        const int row = modelShowsRows ? m_model->indexOf(node.get()).row() : -1;
        if (row >= 0 && std::size_t(row) < rows.size() && rows[std::size_t(row)] == node)
            found.push_back(std::size_t(row));
        else if (!node->parent.lock())
            lookedUp = false;
    }
    if (lookedUp)
        return found;
    // A top row the model does not place (rows not yet handed to it): one pass over the rows.
    std::unordered_set<const FileNode*> wanted;
    for (const URL& item : items) {
        if (const auto node = m_listing.node(item))
            wanted.insert(node.get());
    }
    found.clear();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (wanted.contains(rows[i].get()))
            found.push_back(i);
    }
    return found;
}

void BrowserViewController::selectPendingIfListed(const std::set<std::string>& read)
{
    if (!pending.selection || m_loading.reads().task() || m_nameEditor->isEditing())
        return;
    // What is neither listed nor just read may still come with a later read.
    if (!std::ranges::all_of(*pending.selection, [&](const URL& url) {
            return m_listing.node(url) != nullptr || read.contains(PathSpelling::shortSpelling(url));
        }))
        return;
    const std::vector<URL> selection = std::move(*pending.selection);
    pending.selection.reset();
    select(selection, true);
    m_nameEditor->beginPendingRename();
}

void BrowserViewController::readChangedItems()
{
    // One read of items at a time; items that change meanwhile wait for the next. A read of the
    // folder under way may have read them before they changed: they wait for it to end.
    if (m_isReadingItems || m_changedItems.empty() || m_loading.reads().task())
        return;
    std::vector<URL> items;
    items.reserve(m_changedItems.size());
    for (auto& [key, url] : m_changedItems)
        items.push_back(std::move(url));
    m_changedItems.clear();
    // Items outside the folders the listing was read from (a folder reached through a link) are
    // not under the listing's own paths: the folder is read again instead.
    const std::vector<URL> folders = m_listedFolder ? m_applications.directories(*m_listedFolder) : std::vector<URL> {};
    const bool listed = std::ranges::all_of(items, [&folders](const URL& item) {
        const std::string parent = URL::lexicalPath(item.deletingLastPathComponent().path());
        return std::ranges::any_of(folders, [&parent](const URL& f) { return URL::lexicalPath(f.path()) == parent; });
    });
    if (!listed) {
        folderChanged();
        return;
    }
    m_isReadingItems = true;
    PaneTask::start(PaneTask::make(),
                    readItems(QPointer<BrowserViewController>(this), m_loading.reads().reader().readItems,
                              std::move(items), m_loading.reads().generation(), m_prefs.showHidden()),
                    "BrowserViewController.readItems");
}

namespace {

// The items' reads with their name keys, made away from the main thread; hidden items that are
// not shown count as gone.
std::vector<ListingDeltas::Read> keyedReads(std::vector<URL> items, std::vector<std::optional<FileEntry>> entries,
                                            bool showHidden)
{
    std::vector<ListingDeltas::Read> reads;
    if (entries.size() != items.size())
        return reads;
    reads.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        ListingDeltas::Read read {std::move(items[i]), std::nullopt};
        if (entries[i] && (showHidden || !read.url.lastPathComponent().starts_with('.'))) {
            NameKey key = NameKey::of(entries[i]->displayName());
            read.entry = KeyedEntry {std::move(*entries[i]), std::move(key)};
        }
        reads.push_back(std::move(read));
    }
    return reads;
}

} // namespace

QCoro::Task<void> BrowserViewController::readItems(QPointer<BrowserViewController> self,
                                                   DirectoryReader::ItemsFunction read, std::vector<URL> items,
                                                   std::int64_t generation, bool showHidden)
{
    std::vector<std::optional<FileEntry>> entries;
    if (read) {
        auto reading = read(items);
        entries = co_await std::move(reading);
    }
    // A reader that read nothing says nothing about the items: none of them is gone.
    const bool answered = entries.size() == items.size();
    auto keying = [items = std::move(items), entries = std::move(entries), showHidden]() mutable {
        return keyedReads(std::move(items), std::move(entries), showHidden);
    };
    std::vector<ListingDeltas::Read> reads = co_await offMain(std::move(keying));
    if (!self)
        co_return;
    self->m_isReadingItems = false;
    // A read of the folder that began since then was started after these changes and has them.
    if (answered && self->m_loading.reads().generation() == generation && !self->m_loading.reads().task()) {
        std::set<std::string> read;
        for (const ListingDeltas::Read& item : reads)
            read.insert(PathSpelling::shortSpelling(item.url));
        self->applyItems(std::move(reads));
        if (self)
            self->selectPendingIfListed(read);
    }
    if (self)
        self->readChangedItems();
}

void BrowserViewController::applyItems(std::vector<ListingDeltas::Read> reads)
{
    if (m_nameEditor->isEditing()) {
        folderChanged();
        return;
    }
    view();
    // Large listings under a filter are matched again away from the main thread.
    const bool filterInTask = !m_filtering->currentText().isEmpty()
                              && m_listing.nodes().size() > BrowserListing::kSynchronousFilterLimit;
    // What the user sees stays: the row at the top of a scrolled list, the selection.
    QPersistentModelIndex anchor;
    int anchorDistance = 0;
    if (m_outline->verticalScrollBar()->value() > 0) {
        anchor = m_outline->indexAt(QPoint(1, 1));
        if (anchor.isValid())
            anchorDistance = m_outline->visualRect(anchor).top();
    }
    const std::size_t rowsBefore = m_model->rows().size();
    const BrowserListing::Changes changes = ListingDeltas::apply(
        m_listing, std::move(reads),
        [this](const FileEntry& a, const FileEntry& b) { return m_ordering.isOrderedBefore(a, b); }, !filterInTask);
    if (changes.removed.empty() && changes.inserted.empty()) {
        bool selected = false;
        for (const auto& node : changes.updated) {
            m_model->refresh(node.get());
            const QModelIndex index = m_model->indexOf(node.get());
            selected = selected || (index.isValid() && m_outline->selectionModel()->isSelected(index));
        }
        if (selected)
            selectionDidChange();
        return;
    }
    m_isApplyingListing = true;
    const FileNodes& rows = m_listing.rows();
    // Rows removed in place leave the selection with a word to the pane; a reset clears it
    // silently, and what was selected is selected again: the window hears when some of it went.
    bool selectionShrank = false;
    if (m_listing.filter().isEmpty() && rows.size() == m_listing.nodes().size()
        && rowsBefore + changes.inserted.size() - changes.removed.size() == rows.size()) {
        deselectRows(changes.removed);
        moveCurrentOffRows(m_outline->selectionModel(), *m_model, changes.removed);
        m_model->apply(rows, changes);
    } else {
        // The model still shows the rows as they were.
        const std::vector<URL> selection = selectedURLs();
        m_model->reset(rows);
        select(selection, false);
        selectionShrank = selectionCount() != selection.size();
    }
    if (anchor.isValid()) {
        QScrollBar* bar = m_outline->verticalScrollBar();
        bar->setValue(bar->value() + m_outline->visualRect(anchor).top() - anchorDistance);
    }
    m_isApplyingListing = false;
    if (filterInTask)
        m_filtering->match(m_filtering->currentText(), true);
    if (m_filterPill && !m_listing.filter().isEmpty())
        m_filterPill->update(m_listing.filter(), static_cast<int>(m_listing.rows().size()));
    // Only weighed while something waits: a big selection is not read at every change.
    m_appliedSelection.clear();
    for (const URL& url : pending.selection || pending.rename ? selectedURLs() : std::vector<URL> {})
        m_appliedSelection.insert(URL::lexicalPath(url.path()));
    m_emptyState->update();
    contentDidChange();
    if (selectionShrank)
        selectionDidChange();
}

void BrowserViewController::deselectRows(const std::vector<int>& rows)
{
    QItemSelectionModel* selection = m_outline ? m_outline->selectionModel() : nullptr;
    if (rows.empty() || !selection || !selection->hasSelection())
        return;
    // Selected rows about to go leave the selection as one change: removed run by run, each run
    // was announced on its own, and each announcement weighed the whole selection (a second for
    // 1,000 trashed rows of a million).
    QItemSelection going;
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t end = i + 1;
        while (end < rows.size() && rows[end] == rows[end - 1] + 1)
            ++end;
        going.append(QItemSelectionRange(m_model->index(rows[i], 0), m_model->index(rows[end - 1], 0)));
        i = end;
    }
    selection->select(going, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
}

void BrowserViewController::reload(bool scrollToTop, bool invalidateCopy, std::shared_ptr<PaneTask> after)
{
    if (!m_loading.directory)
        return;
    // This read starts after every change reported so far.
    m_changedWhileReading = false;
    m_changedItems.clear();
    const URL asked = *m_loading.directory;
    if (!after && m_watching.folder() == asked)
        after = m_watching.ready();
    m_loading.cancelAuxiliaryReads();
    m_services.tags().invalidate(asked);
    QPointer<BrowserViewController> self(this);
    m_loading.reload(
        m_prefs.showHidden(), m_applications, scrollToTop, invalidateCopy, m_ordering.snapshot(), std::move(after),
        [self, asked](BrowserLoading::Result result) {
            if (!self)
                return;
            const bool final = !result || result->complete;
            self->receive(std::move(result), asked);
            if (self && final)
                self->readAgainIfChanged();
        },
        [self] {
            if (!self)
                return;
            if (auto* window = self->delegate())
                window->refreshStatus();
        });
}

void BrowserViewController::receive(BrowserLoading::Result result, URL asked)
{
    if (!result) {
        // What waited is shown before the read's end is.
        showPacedBatches();
        if (m_loading.hasPartialListing) {
            // The batches already shown stay; the status tells the listing is incomplete.
            cancelPendingActions();
            m_emptyState->show({});
            contentDidChange();
            return;
        }
        showLoadError();
        return;
    }
    BrowserLoading::Delivery delivery = std::move(*result);
    m_listedFolder = delivery.folder;
    const std::int64_t generation = m_loading.reads().generation();
    QPointer<BrowserViewController> self(this);
    settle(delivery.folder, asked, delivery.landed);
    // The window may have navigated the pane elsewhere meanwhile.
    if (!self || m_loading.reads().generation() != generation)
        return;
    const ApplyOptions options {.preservingState = !delivery.fromTop,
                                .fromTop = delivery.fromTop,
                                .sortedBy = delivery.sortedBy,
                                .complete = delivery.complete,
                                .progressive = delivery.progressive};
    if (!options.progressive) {
        apply(std::move(delivery.listing), options);
        return;
    }
    const std::size_t rows = delivery.listing.count;
    std::optional<ListingUpdate> now = m_pacing.take(std::move(delivery.listing), generation, options.complete, rows);
    if (!now) {
        m_pacedOptions = options;
        if (const auto wait = m_pacing.wait())
            QTimer::singleShot(*wait, this, &BrowserViewController::showPacedBatches);
        return;
    }
    apply(std::move(*now), options);
    m_pacing.shown();
}

void BrowserViewController::showPacedBatches()
{
    std::optional<ListingUpdate> waiting = m_pacing.release(m_loading.reads().generation());
    if (!waiting)
        return;
    apply(std::move(*waiting), m_pacedOptions);
    m_pacing.shown();
}

void BrowserViewController::settle(const URL& at, const URL& asked, bool landed)
{
    if (at != asked && m_watching.folder() != at && pending.selection) {
        // What was to be selected inside the asked folder is selected under the same names here.
        const std::string askedPath = PathSpelling::shortSpelling(asked);
        for (URL& url : *pending.selection) {
            if (PathSpelling::shortSpelling(url.deletingLastPathComponent()) == askedPath)
                url = at.appendingPathComponent(url.lastPathComponent(), url.hasDirectoryPath());
        }
    }
    if (landed) {
        QPointer<BrowserViewController> self(this);
        const std::int64_t generation = m_loading.reads().generation();
        if (auto* window = delegate())
            window->browserLandedAt(*this, at, asked);
        // A window that moved the pane on meanwhile has started watching the new place.
        if (!self || m_loading.reads().generation() != generation)
            return;
    }
    if (m_watching.folder() == at)
        return;
    // Read once more when the watchers are open, so that changes made before are not missed.
    PaneTask::start(PaneTask::make(), refreshWhenWatched(QPointer<BrowserViewController>(this), watch(at), at),
                    "BrowserViewController.settle");
}

QCoro::Task<void> BrowserViewController::refreshWhenWatched(QPointer<BrowserViewController> self,
                                                            std::shared_ptr<PaneTask> ready, URL folder)
{
    co_await PaneTask::finished(std::move(ready));
    if (self && self->m_loading.directory == folder)
        self->folderChanged();
}

// How a listing goes in, decided once from the options, the pane's order and what the user had.
struct BrowserViewController::ApplyPlan {
    ApplyOptions options;
    // What is selected once the rows are in.
    std::vector<URL> selection;
    bool inOrder = false;
    bool anchored = false;
    // A batch that only adds rows goes in as rows inserted in place: the rows, the selection and
    // the expanded folders stay as they are, and nothing costs more than the batch and one pass
    // over the row pointers.
    bool asInsertion = false;
    // A whole listing in the pane's order is compared with the shown one: rows that came, went or
    // changed are inserted, removed or redrawn, and the rest stays.
    bool asChanges = false;
    // Large listings under a filter are matched away from the main thread; until the match
    // lands the rows keep their membership.
    bool filterInTask = false;
    // What the user had: expanded folders (a listing that replaces the rows loses them) and, for
    // a streaming read into a list the user scrolled, the row at the top.
    std::vector<std::shared_ptr<FileNode>> expanded;
    QPersistentModelIndex anchor;
    int anchorDistance = 0;
};

namespace {

// The grid's dots and the menu's tag row know a folder's tags from its first sight, whatever the
// mode: they are asked for with its listing. The items of a big folder ask for theirs as they
// are drawn.
void readTagsWith(const ListingUpdate& listing, TagStore& store)
{
    if (std::max(listing.count, listing.size()) > TagStore::maxReadWithListing)
        return;
    for (std::size_t i = 0; i < listing.size(); ++i)
        store.prefetch(listing.entry(i).locationKey());
}

// Every top-level row selected, as one block (Select All).
bool selectsEveryRow(const QTreeView& view)
{
    const QItemSelection selection = view.selectionModel()->selection();
    const int rows = view.model()->rowCount();
    return rows > 0 && selection.size() == 1 && !selection.front().parent().isValid() && selection.front().top() == 0
           && selection.front().bottom() == rows - 1;
}

} // namespace

void BrowserViewController::apply(ListingUpdate listing, const ApplyOptions& options)
{
    const std::int64_t generation = m_loading.reads().generation();
    // A reload would close the name being edited: the listing waits for the edit to end.
    if (m_nameEditor->isEditing()) {
        m_nameEditor->renaming().hold(BrowserRenaming::HeldListing {std::move(listing), options.preservingState, options.fromTop,
                                                          options.sortedBy, generation, options.complete,
                                                          options.progressive});
        return;
    }
    m_nameEditor->renaming().dropHeldListing();
    m_isApplyingListing = true;
    m_sorting->forgetInitialSort();
    view();
    // Select All while the folder streams in takes the rows still to come too: each arriving row
    // would split the selection, and a million pieces keep the window busy for minutes; not so the
    // one match of a filter.
    const bool everyRow = m_outline && m_loading.hasPartialListing && m_filtering->currentText().isEmpty()
                          && selectsEveryRow(*m_outline);
    m_reselectingEveryRow = everyRow;
    const PaneSelectionFacts::Joined joined =
        everyRow && listing.isBatch ? m_selectionFacts->join(listing) : PaneSelectionFacts::Joined {};
    const std::size_t rowsJoined = std::size_t(m_model->rowCount()) + listing.size();
    if (everyRow)
        m_outline->selectionModel()->clear();

    if (!m_ordering.isShowingResults())
        readTagsWith(listing, m_services.tags());
    ApplyPlan plan = planApply(listing, options);
    keepUserState(plan);
    m_model->setFoldersExpand(m_listing.filter().isEmpty() && !m_ordering.isShowingResults());
    if (!plan.anchored)
        m_loading.cancelChildren();
    putRows(std::move(listing), plan);
    m_loading.isLoaded = true;
    m_loading.hasPartialListing = !options.complete;

    if (m_loading.reads().generation() == generation)
        restoreUserState(plan);
    if (everyRow && m_loading.reads().generation() == generation) {
        m_selectionFacts->selectEveryTopRow();
        if (std::size_t(m_model->rowCount()) == rowsJoined)
            m_selectionFacts->keep(joined);
    }
    m_reselectingEveryRow = false;
    if (m_loading.reads().generation() == generation)
        finishApply(plan);
    m_isApplyingListing = false;
}

BrowserViewController::ApplyPlan BrowserViewController::planApply(const ListingUpdate& listing,
                                                                  const ApplyOptions& options) const
{
    ApplyPlan plan;
    plan.options = options;
    const std::optional<BrowserOrdering::Snapshot> rowsOrder = m_sorting->rowsOrder();
    const std::optional<BrowserOrdering::Snapshot> snapshot = rowsOrder ? rowsOrder : m_ordering.snapshot();
    plan.inOrder = options.sortedBy && snapshot && *options.sortedBy == *snapshot;
    plan.anchored = options.preservingState && options.progressive;
    plan.asInsertion = listing.isBatch && plan.anchored && plan.inOrder;
    if (pending.selection)
        plan.selection = *pending.selection;
    else if (options.preservingState && !plan.asInsertion)
        plan.selection = selectedURLs();
    plan.asChanges = !listing.isBatch && !options.progressive && options.preservingState && plan.inOrder;
    plan.filterInTask = options.preservingState && !m_filtering->currentText().isEmpty()
                        && listing.count > BrowserListing::kSynchronousFilterLimit;
    return plan;
}

void BrowserViewController::keepUserState(ApplyPlan& plan) const
{
    if (plan.options.preservingState && !plan.asInsertion) {
        for (const int row : m_model->expandableRows()) {
            const QModelIndex index = m_model->index(row, 0);
            if (m_outline->isExpanded(index))
                plan.expanded.push_back(m_model->node(index));
        }
    }
    // A list at its top stays there: a freshly opened folder shows its first rows.
    if (plan.anchored && m_outline->verticalScrollBar()->value() > 0) {
        const QModelIndex top = m_outline->indexAt(QPoint(1, 1));
        if (top.isValid()) {
            plan.anchor = top;
            plan.anchorDistance = m_outline->visualRect(top).top();
        }
    }
}

void BrowserViewController::putRows(ListingUpdate listing, const ApplyPlan& plan)
{
    bool applied = false;
    if (plan.asInsertion)
        applied = insertRows(listing, plan);
    else if (plan.asChanges) {
        applyChangedRows(listing, plan);
        applied = true;
    }
    if (!applied) {
        BrowserListing::Sort sort;
        if (!plan.options.progressive && plan.inOrder) {
            sort = [this](FileNodes& nodes) {
                for (const auto& node : nodes) {
                    if (node->children)
                        m_ordering.sort(*node->children);
                }
            };
        } else if (!plan.inOrder || plan.asInsertion) {
            sort = [this](FileNodes& nodes) { m_ordering.sort(nodes); };
        }
        // Rows of another folder that replace a long listing: its nodes are freed on the pool,
        // as freeing a million of them held the window for most of a second (Back, Forward).
        FileNodes leaving;
        if (!plan.options.preservingState && m_listing.nodes().size() >= kFreedApartFrom)
            leaving = m_listing.nodes();
        m_listing.replace(std::move(listing), plan.options.preservingState, !plan.filterInTask, sort);
        m_model->reset(m_listing.rows());
        if (!leaving.empty())
            releaseOffMain(std::move(leaving));
        // Storage kept for a long list's layout goes with its rows (a read stopped half-way
        // never reaches the end that lets it go).
        if (m_outline)
            OutlineRows::dropSpareRoom(*m_outline);
    }
}

bool BrowserViewController::insertRows(ListingUpdate& listing, const ApplyPlan& plan)
{
    // The last batch's rows show before its paths are indexed (settleListing).
    if (const auto added = m_listing.insert(listing, !plan.filterInTask, plan.options.complete)) {
        if (m_listing.filter().isEmpty() && m_listing.rows().size() == m_listing.nodes().size()
            && m_model->rows().size() + added->size() == m_listing.rows().size()) {
            // Other view modes follow the list's rows run by run; the list alone takes them as
            // one change.
            if (currentMode() == BrowserViewMode::list && m_model->rowCount() >= OutlineRows::kOneChangeFrom
                && OutlineRows::canInsertAsOneChange(*m_outline))
                OutlineRows::insertAsOneChange(*m_outline, listing.positions,
                                               [&] { m_model->insertAsOneChange(std::move(*added), listing.positions); });
            else
                OutlineRows::insertInOnePass(*m_outline, [&] { m_model->insert(std::move(*added), listing.positions); });
        } else {
            // Filtered rows are laid out anew: the selection goes with them, not away.
            const std::vector<URL> kept = pending.selection ? plan.selection : selectedURLs();
            m_model->reset(m_listing.rows());
            select(kept, false);
        }
        return true;
    }
    // Not the listing the batch was made for: the batch joins the shown entries, sorted.
    std::vector<KeyedEntry> all;
    all.reserve(m_listing.nodes().size() + listing.size());
    for (const auto& node : m_listing.nodes())
        all.push_back(KeyedEntry {node->entry, node->nameKey()});
    for (const auto& node : listing.nodes)
        all.push_back(KeyedEntry {node->entry, node->nameKey()});
    for (KeyedEntry& entry : listing.entries)
        all.push_back(std::move(entry));
    listing = ListingUpdate::whole(std::move(listing.folder), std::move(all));
    return false;
}

void BrowserViewController::applyChangedRows(ListingUpdate& listing, const ApplyPlan& plan)
{
    const BrowserListing::Changes changes = m_listing.update(listing.takeEntries(), !plan.filterInTask);
    for (const auto& node : m_listing.nodes()) {
        if (node->children)
            m_ordering.sort(*node->children);
    }
    if (m_listing.filter().isEmpty() && m_listing.rows().size() == m_listing.nodes().size()
        && m_model->rows().size() + changes.inserted.size() - changes.removed.size() == m_listing.rows().size())
        m_model->apply(m_listing.rows(), changes);
    else
        m_model->reset(m_listing.rows());
}

void BrowserViewController::restoreUserState(const ApplyPlan& plan)
{
    if (plan.options.fromTop)
        scrollToTop();
    for (const auto& node : plan.expanded) {
        if (!node || m_listing.node(node->entry.locationKey()) != node)
            continue;
        m_outline->expand(m_model->indexOf(node.get()));
        if (!plan.options.progressive || !node->children) {
            std::vector<URL> inside;
            const std::string prefix = node->entry.url().path() + "/";
            for (const URL& url : plan.selection) {
                if (url.path().starts_with(prefix))
                    inside.push_back(url);
            }
            loadChildren(node, std::move(inside));
        }
    }
    // Rows inserted in place keep the selection the user made; only what waits to be
    // selected is selected again.
    if (!plan.asInsertion || pending.selection)
        select(plan.selection, !(plan.options.progressive && !pending.selection));
}

void BrowserViewController::finishApply(const ApplyPlan& plan)
{
    if (plan.options.complete) {
        m_model->dropSpareRoom();
        if (m_outline)
            OutlineRows::dropSpareRoom(*m_outline);
        // After the rows are painted: the repaint is posted at low priority, after timers due now.
        QTimer::singleShot(kSettleAfterPaintMilliseconds, this, &BrowserViewController::settleListing);
    }
    // Only weighed while something waits: a big selection is not read at every batch.
    m_appliedSelection.clear();
    for (const URL& url : pending.selection || pending.rename ? selectedURLs() : std::vector<URL> {})
        m_appliedSelection.insert(URL::lexicalPath(url.path()));
    if (plan.filterInTask) {
        // The pending selection waits for the match.
    } else if (plan.options.complete) {
        pending.selection.reset();
    } else if (pending.selection) {
        bool allListed = true;
        for (const URL& url : *pending.selection)
            allListed = allListed && m_listing.node(url) != nullptr;
        if (allListed)
            pending.selection.reset();
    }
    if (plan.anchor.isValid()) {
        QScrollBar* bar = m_outline->verticalScrollBar();
        OutlineRows::layOutIfDue(*m_outline);
        bar->setValue(bar->value() + m_outline->visualRect(plan.anchor).top() - plan.anchorDistance);
    }
    if (plan.filterInTask) {
        m_emptyState->update();
        m_filtering->match(m_filtering->currentText(), true);
    } else {
        m_nameEditor->beginPendingRename();
        m_emptyState->update();
    }
    contentDidChange();
    selectionDidChange();
}

void BrowserViewController::settleListing()
{
    // At a million rows the whole rest took tens of milliseconds in one turn.
    constexpr std::size_t slotsPerTurn = 1 << 16;
    if (!m_listing.settle(slotsPerTurn))
        QTimer::singleShot(0, this, &BrowserViewController::settleListing);
}

std::vector<URL> BrowserViewController::selectedURLs() const
{
    std::vector<URL> urls;
    m_selectionFacts->visit([&urls](const FileEntry& entry) { urls.push_back(entry.url()); });
    return urls;
}

void BrowserViewController::select(const std::vector<URL>& urls, bool scroll)
{
    if (FileCollectionController* shown = m_presentations.controller(currentMode(), *this)) {
        shown->select(urls, scroll);
        return;
    }
    if (!m_outline)
        return;
    std::vector<QModelIndex> indexes;
    QModelIndex first;
    for (const URL& url : urls) {
        const auto node = m_listing.node(url);
        const QModelIndex index = node ? m_model->indexOf(node.get()) : QModelIndex();
        if (!index.isValid())
            continue;
        indexes.push_back(index);
        if (!first.isValid() || index.row() < first.row())
            first = index;
    }
    // Neighbouring rows go in as one range: a range per row made a million selected rows cost
    // the selection model minutes.
    std::ranges::sort(indexes, [](const QModelIndex& a, const QModelIndex& b) {
        const auto pa = a.parent().internalId(), pb = b.parent().internalId();
        return pa != pb ? pa < pb : a.row() < b.row();
    });
    QItemSelection selection;
    for (std::size_t i = 0, end = 0; i < indexes.size(); i = end) {
        for (end = i + 1; end < indexes.size() && indexes[end].parent() == indexes[i].parent()
                          && indexes[end].row() == indexes[end - 1].row() + 1;)
            ++end;
        selection.select(indexes[i], indexes[end - 1].siblingAtColumn(m_model->columnCount() - 1));
    }
    m_outline->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (scroll && first.isValid())
        m_outline->scrollTo(first);
}

void BrowserViewController::loadChildren(const std::shared_ptr<FileNode>& node, std::vector<URL> selecting)
{
    QPointer<BrowserViewController> self(this);
    std::weak_ptr<FileNode> weak = node;
    m_loading.loadChildren(node, m_prefs.showHidden(), m_applications,
                           [self, weak, selecting](std::vector<FileEntry> entries) {
                               const auto n = weak.lock();
                               if (!self || !n || self->m_listing.node(n->entry.locationKey()) != n)
                                   return;
                               self->m_listing.replaceChildren(
                                   n, entries, [self](FileNodes& nodes) { self->m_ordering.sort(nodes); });
                               self->m_model->childrenChanged(n);
                               if (!selecting.empty() && self->m_outline) {
                                   QItemSelection selection;
                                   for (const URL& url : selecting) {
                                       const auto child = self->m_listing.node(url);
                                       const QModelIndex index =
                                           child ? self->m_model->indexOf(child.get()) : QModelIndex();
                                       if (index.isValid())
                                           selection.select(index, index.siblingAtColumn(
                                                                       self->m_model->columnCount() - 1));
                                   }
                                   if (!selection.isEmpty()) {
                                       const bool extend = self->m_outline->selectionModel()->hasSelection();
                                       self->m_outline->selectionModel()->select(
                                           selection, extend ? QItemSelectionModel::Select
                                                             : QItemSelectionModel::ClearAndSelect);
                                   }
                               }
                               self->m_nameEditor->beginPendingRename();
                           });
}

void BrowserViewController::showLoading()
{
    m_listing.clear();
    m_model->reset({});
    scrollToTop();
    m_emptyState->showLoading();
    selectionDidChange();
}

void BrowserViewController::showLoadError()
{
    cancelPendingActions();
    m_facts->mediaInfo().cancelPending();
    m_loading.cancelChildren();
    m_nameEditor->renaming().dropHeldListing();
    m_listing.clear();
    m_model->reset({});
    m_emptyState->update();
    contentDidChange();
    selectionDidChange();
}

void BrowserViewController::scrollToTop()
{
    if (m_outline)
        m_outline->verticalScrollBar()->setValue(0);
}

void BrowserViewController::performAsync(QCoro::Task<void> work)
{
    spawn(performTask(QPointer<BrowserViewController>(this), std::move(work)), "BrowserViewController.performAsync");
}

QCoro::Task<void> BrowserViewController::performTask(QPointer<BrowserViewController> self, QCoro::Task<void> work)
{
    QString failure;
    try {
        co_await std::move(work);
        co_return;
    } catch (const Error& error) {
        failure = error.message();
    } catch (const std::exception& error) {
        failure = QString::fromLocal8Bit(error.what());
    }
    // A pane that is gone, or not in a window, drops the failure.
    if (!self || !self->m_view || !self->m_view->isVisible())
        co_return;
    self->alertWindow()->showSheet(Alert {failure, {}, {}}, [](int) {});
    self->refresh(false);
}

} // namespace vf
