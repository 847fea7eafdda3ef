#include "BrowserView/BrowserViewController.h"

#include "Dev/GitStatusStore.h"

#include "Browser/BrowserServices.h"
#include "Browser/ServerCommands.h"
#include "Browser/LocalFileCommands.h"
#include "BrowserView/ArchiveOpening.h"
#include "BrowserView/BrowserViewControllerDelegate.h"
#include "BrowserView/EmptyStateView.h"
#include "BrowserView/FileCellDelegate.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/FilterPill.h"
#include "BrowserView/ListColumnLayout.h"
#include "BrowserView/ListColumns.h"
#include "BrowserView/PaneSides.h"
#include "Desktop/Clipboard.h"
#include "Icons/IconCache.h"
#include "Platform/AlertWindow.h"
#include "Platform/Error.h"
#include "Platform/Spawn.h"
#include "Prefs/ListColumn.h"
#include "Prefs/Prefs.h"
#include "Settings/FolderViewOptions.h"
#include "Support/Collation.h"
#include "Tags/TagStore.h"
#include "ThemeView/ThemeStyleView.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QResizeEvent>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace vf {
namespace {

BrowserOrdering::Choice choiceFrom(const Prefs& prefs)
{
    BrowserOrdering::Choice choice;
    if (const auto key = SortKey::fromRawValue(prefs.sortColumn()))
        choice.key = *key;
    choice.ascending = prefs.sortAscending();
    return choice;
}

// A stored number that names no mode gives the list.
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

// Cut items and what git ignores are drawn faint.
auto dimming(BrowserServices& services)
{
    return [clipboard = &services.clipboard(), git = &services.git()](const FileEntry& entry) {
        return clipboard->isCut(entry.url()) || git->isIgnored(entry.url());
    };
}

auto gitBadges(GitStatusStore& git)
{
    return [git = &git](const FileEntry& entry) { return git->badge(entry.url(), entry.isDirectory()); };
}

} // namespace

BrowserViewController::BrowserViewController(BrowserServices& services, IconCache* icons,
                                             ApplicationsFolders applications, QObject* parent)
    : QObject(parent), m_services(services), m_prefs(services.preferences()), m_icons(icons),
      m_applications(std::move(applications)), m_loading(services.directories(), services.volumeSpace()),
      m_ordering(choiceFrom(m_prefs), [prefs = &m_prefs] { return prefs->foldersFirst(); }, metadataOf(this, services.tags())),
      m_model(new ListingModel(this)),
      m_servers(std::make_unique<PaneServers>(static_cast<PaneServersHost&>(*this), services)),
      m_fileCommands(std::make_unique<PaneFileCommands>(static_cast<PaneFileCommandsHost&>(*this), services, m_listing,
                                                        *m_servers)),
      m_cloud(std::make_unique<PaneCloud>(static_cast<PaneCloudHost&>(*this), services.cloud())),
      m_opening(std::make_unique<PaneOpening>(static_cast<PaneOpeningHost&>(*this))),
      m_clipboard(std::make_unique<PaneClipboard>(static_cast<PaneClipboardHost&>(*this), services, *m_fileCommands,
                                                  *m_servers)),
      m_contextMenu(std::make_unique<PaneContextMenu>(static_cast<PaneContextMenuHost&>(*this), services, *m_cloud)),
      m_modes(std::make_unique<PaneModes>(
          static_cast<PaneModesHost&>(*this),
          PaneModes::Parts {services, m_prefs, icons, m_applications, m_loading, m_listing, m_ordering, *m_model,
                            pending, *m_opening, m_outline},
          std::make_unique<WindowSide>(*this))),
      m_selectionFacts(std::make_unique<PaneSelectionFacts>(*m_modes, *m_modes, m_modes->presentations(), *m_model,
                                                            m_ordering, services.copies())),
      m_sorting(std::make_unique<PaneSorting>(static_cast<PaneSortingHost&>(*this), *m_modes, m_modes->presentations(),
                                              m_ordering, m_listing, m_loading, *m_model)),
      m_presentation(std::make_unique<PanePresentation>(
          PanePresentation::Parts {*this, services, m_loading, m_ordering, *m_modes, *m_sorting})),
      m_nameEditor(std::make_unique<PaneNameEditor>(
          static_cast<PaneNameEditorHost&>(*this),
          PaneNameEditor::Parts {*m_modes, pending, m_listing, m_modes->presentations(), *m_servers, *m_sorting,
                                 services.copies(), *m_model, m_outline, m_cells})),
      m_facts(std::make_unique<PaneItemFacts>(static_cast<PaneItemFactsHost&>(*this), services, m_listing, m_ordering,
                                              m_loading, m_modes->presentations(), *m_selectionFacts, *m_sorting,
                                              *m_modes,
                                              PaneList(*m_model, m_outline, m_cells, m_columnLayout, m_nameEditor->renaming()))),
      m_reactions(std::make_unique<PaneReactions>(static_cast<PaneReactionsHost&>(*this), services, m_listing,
                                                  m_ordering, m_loading, *m_modes, *m_facts, *m_selectionFacts,
                                                  *m_sorting,
                                                  PaneList(*m_model, m_outline, m_cells, m_columnLayout,
                                                           m_nameEditor->renaming()))),
      m_emptyState(std::make_unique<PaneEmptyState>(m_loading, m_listing, m_ordering)),
      m_results(std::make_unique<PaneResultsView>(
          static_cast<PaneResultsViewHost&>(*this),
          PaneResultsView::Parts {*m_modes, pending, m_loading, m_listing, m_ordering, *m_sorting,
                                  m_nameEditor->renaming(), *m_facts, *m_emptyState,
                                  PaneList(*m_model, m_outline, m_cells, m_columnLayout, m_nameEditor->renaming())})),
      m_listingApply(std::make_unique<PaneListingApply>(
          static_cast<PaneListingApplyHost&>(*this),
          PaneListingApply::Parts {m_loading, m_listing, m_ordering, pending, *m_nameEditor, *m_emptyState, *m_sorting,
                                   *m_selectionFacts, services.tags(), m_prefs, m_applications,
                                   PaneList(*m_model, m_outline, m_cells, m_columnLayout, m_nameEditor->renaming()),
                                   *m_modes})),
      m_reads(std::make_unique<PaneReads>(
          static_cast<PaneReadsHost&>(*this),
          PaneReads::Parts {services.tags(), m_prefs, m_applications, m_loading, m_listing, m_ordering, pending,
                            *m_nameEditor, *m_emptyState, *m_results, *m_sorting, *m_facts, *m_reactions,
                            *m_listingApply,
                            PaneList(*m_model, m_outline, m_cells, m_columnLayout, m_nameEditor->renaming()),
                            services.git()})),
      m_status(*m_selectionFacts, m_loading, m_listing, m_ordering, m_results->record()),
      m_drops(std::make_unique<PaneDrops>(static_cast<PaneDropHost&>(*this), services, *m_model, m_listing,
                                          *m_servers)),
      m_quickLook(std::make_unique<PaneQuickLook>(static_cast<PaneQuickLookHost&>(*this), *m_modes, *m_selectionFacts,
                                                    *m_nameEditor)),
      m_archives(std::make_unique<PaneArchives>(static_cast<PaneArchivesHost&>(*this), services, *m_contextMenu)),
      m_rename(std::make_unique<PaneRename>(static_cast<PaneRenameHost&>(*this), *m_nameEditor, services, *m_servers,
                                            pending)),
      m_containers(std::make_unique<PaneContainers>(static_cast<PaneContainersHost&>(*this), services)),
      m_commands(std::make_unique<PaneCommands>(
          static_cast<PaneCommandsHost&>(*this),
          PaneCommands::Parts {m_prefs, m_ordering, *m_opening, *m_clipboard, *m_contextMenu, *m_quickLook,
                               *m_fileCommands, *m_archives, *m_rename, *m_nameEditor, *m_cloud, *m_servers,
                               *m_selectionFacts, *m_sorting, *m_reads, *m_modes, *m_containers})),
      m_info(std::make_unique<PaneInfo>(static_cast<PaneInfoHost&>(*this), *m_modes, *m_commands))
{
    QPointer<BrowserViewController> self(this);
    wireModelHooks(services);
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
        PaneFilterDisplay::Parts {*m_modes, m_listing, m_ordering, *m_sorting, *m_model, m_outline, *m_emptyState,
                                  *m_listingApply});
    m_keys = std::make_unique<PaneKeys>(
        PaneKeys::Parts {*m_filtering, m_listing, m_prefs, *m_quickLook, *m_rename, *m_opening});
}

void BrowserViewController::wireModelHooks(BrowserServices& services)
{
    QPointer<BrowserViewController> self(this);
    ListingModel::Hooks& hooks = m_model->hooks();
    if (m_icons) {
        hooks.icon = [icons = m_icons](const FileEntry& entry) {
            return icons->icon(entry.url().path(), entry.isDirectory(), entry.isSymlink(), entry.contentType());
        };
    }
    hooks.tags = tagNames(self, services.tags());
    hooks.tagColors = tagColors(self, services.tags());
    hooks.isDimmed = dimming(services);
    hooks.gitBadge = gitBadges(services.git());
    hooks.loadChildren = [self](const std::shared_ptr<FileNode>& node) {
        if (self)
            self->m_listingApply->loadChildren(node, {});
    };
    m_facts->wire(hooks);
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

std::vector<FileEntry> BrowserViewController::selectedFileEntries() const
{
    return m_selectionFacts->entries();
}

void BrowserViewController::navigateContainerFolder(const URL& folder)
{
    if (BrowserViewControllerDelegate* window = delegate())
        window->browserNavigateTo(*this, folder);
}

void BrowserViewController::reloadFolder()
{
    m_reads->reloadFolder();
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

void BrowserViewController::showInspector()
{
    if (BrowserViewControllerDelegate* window = delegate())
        window->browserShowInspector(*this);
}

void BrowserViewController::springLoadTo(const URL& folder, int drag)
{
    if (auto* window = delegate())
        window->browserSpringLoadTo(*this, folder, drag);
}

PaneFetches& BrowserViewController::fetches()
{
    if (!m_fetches) {
        QPointer<BrowserViewController> self(this);
        m_fetches = std::make_unique<PaneFetches>(
            m_services,
            [self]() -> std::optional<std::int64_t> {
                if (!self)
                    return std::nullopt;
                return self->m_navigationRevision;
            },
            // Failures are shown on the pane's window.
            [self]() -> std::shared_ptr<AlertWindow> { return self ? self->alertWindow() : nullptr; });
    }
    return *m_fetches;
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

void BrowserViewController::landedAt(const URL& at, const URL& asked)
{
    if (auto* window = delegate())
        window->browserLandedAt(*this, at, asked);
}

void BrowserViewController::showFolderPresentation(const URL& folder, bool unlessChosen)
{
    if (!unlessChosen || !m_presentation->pendingFolderPresentation())
        m_presentation->restoreFolderPresentation(folder, false);
}

void BrowserViewController::folderListingApplied()
{
    m_modes->forgetInitialMode();
    m_presentation->storePendingFolderPresentation();
}

void BrowserViewController::rememberIconSize(double size)
{
    m_modes->setIconSize(size);
    m_presentation->rememberChange([size](Prefs& defaults) { defaults.setGridIconSize(size); });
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
    m_presentation->dropPendingFolderPresentation();
    noteNavigationContextChanged();
    m_nameEditor->renaming().dropHeldListing();
    m_nameEditor->cancel();
    for (FileCollectionController* controller : m_modes->presentations().cached())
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
    ThemeStyleView::bind(*m_outline, ThemeSurfaceRole::content);
    m_outline->setModel(m_model);
    m_cells = new FileCellDelegate(m_outline);
    m_outline->setItemDelegate(m_cells);
    m_outline->setAlternatingRowColors(m_prefs.alternatingRows());
    m_outline->setIconSize(QSize(18, 18));
    m_outline->setNameTextSize(m_prefs.nameTextSize());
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
    m_modes->installActiveView();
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
    if (m_listingApply->isReselectingEveryRow())
        return;
    // A choice the user makes while the folder still streams in, or a filter is matched, wins
    // over what the landing listing would select.
    if (!m_listingApply->isApplying() && (m_loading.hasPartialListing || m_filtering->matchingText()))
        pending.clear();
    selectionDidChange();
    // Placeholders of a copied folder start fetching in the background.
    QPointer<BrowserViewController> self(this);
    fetches().prefetch([self] { return self ? self->m_selectionFacts->entries() : std::vector<FileEntry> {}; },
                       m_loading.directory);
}

void BrowserViewController::followModeSelection()
{
    // The list's own path follows the selection; its check must not clear what was just kept.
    const bool applying = m_listingApply->isApplying();
    m_listingApply->setApplying(true);
    outlineSelectionDidChange();
    m_listingApply->setApplying(applying);
}

void BrowserViewController::raiseOverlays()
{
    m_emptyState->raise();
    if (m_filterPill)
        m_filterPill->raise();
}

bool BrowserViewController::eventFilter(QObject* watched, QEvent* event)
{
    // A hidden pill is placed when it shows; measuring it here would load its fonts before the
    // first paint.
    if (event->type() == QEvent::Resize && watched == m_view.data() && m_filterPill && !m_filterPill->isHidden())
        m_filterPill->place();
    return QObject::eventFilter(watched, event);
}

void BrowserViewController::stopBackgroundWork()
{
    // The View Options window no longer describes a pane that is going.
    if (FolderViewOptions* options = m_presentation->folderOptions())
        options->unbind();
    cancelPendingActions();
    m_loading.reads().invalidate();
    m_loading.cancelAuxiliaryReads();
    m_reads->stop();
    m_filtering->cancel();
    m_facts->cancelPending();
    m_sorting->cancelResort();
    for (FileCollectionController* controller : m_modes->presentations().cached())
        controller->stopBackgroundWork();
    setDelegate(nullptr);
}

std::vector<URL> BrowserViewController::selectedURLs() const
{
    std::vector<URL> urls;
    m_selectionFacts->visit([&urls](const FileEntry& entry) { urls.push_back(entry.url()); });
    return urls;
}

void BrowserViewController::select(const std::vector<URL>& urls, bool scroll)
{
    if (FileCollectionController* shown = m_modes->shown()) {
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
    self->m_reads->refresh(false);
}

} // namespace vf
