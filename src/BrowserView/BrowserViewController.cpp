/*
 * Assembles a browser pane from its parts and passes most public calls on to them. The constructor
 * makes the state first and then the features that work on it, in an order where later parts can
 * take references to earlier ones; after that it connects the list model's per-row questions to
 * the stores. The widgets wait until the view or outline is first asked for. Selection and target
 * folder depend on which presentation is showing. stopBackgroundWork() quiets a pane that is about
 * to go, and the destructor takes apart what refers to it.
 */
#include "BrowserView/BrowserViewController.h"

#include "Dev/GitStatusStore.h"

#include "Browser/BrowserServices.h"
#include "BrowserView/BrowserViewHosts.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListingModel.h"
#include "BrowserView/PaneCommandTopics.h"
#include "BrowserView/PaneCommands.h"
#include "BrowserView/PaneDrops.h"
#include "BrowserView/PaneFilterDisplay.h"
#include "BrowserView/PaneInfo.h"
#include "BrowserView/PaneItemFacts.h"
#include "BrowserView/PaneKeys.h"
#include "BrowserView/PaneList.h"
#include "BrowserView/PaneListingTopics.h"
#include "BrowserView/PaneModes.h"
#include "BrowserView/PaneNameEditor.h"
#include "BrowserView/PaneOpening.h"
#include "BrowserView/PanePresentation.h"
#include "BrowserView/PaneQuickLook.h"
#include "BrowserView/PaneRename.h"
#include "BrowserView/PaneSelectionFacts.h"
#include "BrowserView/PaneSorting.h"
#include "BrowserView/PaneState.h"
#include "Desktop/Clipboard.h"
#include "Icons/IconCache.h"
#include "Prefs/Prefs.h"
#include "Previewing/PreviewCoordinator.h"
#include "Settings/FolderViewOptions.h"
#include "Tags/TagStore.h"

#include <QItemSelection>
#include <QItemSelectionModel>

#include <algorithm>
#include <utility>

namespace vf {
namespace {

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
    // These callbacks are made before the pane's item facts exist, so they look them up at the
    // time of the call. Nothing may sort by folder size or media until the constructor has created
    // the facts.
    BrowserOrdering::Metadata metadata;
    metadata.tags = [self, store = &store](const URL& url) -> std::vector<QString> {
        return self ? tagNamesOf(store->tags(url)) : std::vector<QString> {};
    };
    // A missing size means not known yet and must stay distinct from 0, which is the size of a
    // measured empty folder.
    metadata.folderSize = [self](const URL& folder) -> std::optional<std::int64_t> {
        const auto size = self ? self->itemFacts().knownFolderSize(folder) : std::nullopt;
        return size ? std::optional<std::int64_t>(size->bytes) : std::nullopt;
    };
    metadata.media = [self](const FileEntry& entry) -> std::optional<MediaInfo> {
        return self ? self->itemFacts().mediaInfo().cached(entry) : std::nullopt;
    };
    // Returns nothing: the request only starts the lookup, and a later call to the media callback
    // finds the answer in the cache.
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
            // Colours read only the cached tags, while the names above go through tags().
            for (const FinderTag& tag : store->cachedTags(entry.locationKey())) {
                // A tag without a display colour adds nothing, so the list can be shorter than the
                // tags. Three tags of which one has no colour give two entries.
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
    // Needs no guard for a closed pane because it touches only the shared services, which must
    // outlive the model. Git is not asked about an item that is already cut.
    return [clipboard = &services.clipboard(), git = &services.git()](const FileEntry& entry) {
        return clipboard->isCut(entry.url()) || git->isIgnored(entry.url());
    };
}

auto gitBadges(GitStatusStore& git)
{
    return [git = &git](const FileEntry& entry) { return git->badge(entry.url(), entry.isDirectory()); };
}

// What the list's model asks per row: icons, tags, dimming, git badges, children.
void wireModelHooks(BrowserViewController& pane, IconCache* icons, PaneListingApply& apply)
{
    QPointer<BrowserViewController> self(&pane);
    BrowserServices& services = pane.services();
    ListingModel::Hooks& hooks = pane.model().hooks();
    // Without an icon cache the icon hook is left as it was.
    if (icons) {
        hooks.icon = [icons](const FileEntry& entry) {
            return icons->icon(entry.url().path(), entry.isDirectory(), entry.isSymlink(), entry.contentType());
        };
    }
    hooks.tags = tagNames(self, services.tags());
    hooks.tagColors = tagColors(self, services.tags());
    hooks.isDimmed = dimming(services);
    hooks.gitBadge = gitBadges(services.git());
    // The apply object belongs to the pane, so the check on the pane also tells whether that
    // pointer may still be used.
    hooks.loadChildren = [self, apply = &apply](const std::shared_ptr<FileNode>& node) {
        if (self)
            apply->loadChildren(node, {});
    };
    pane.itemFacts().wire(hooks);
}

} // namespace

// Members are initialised in the order the class declares them, not the order written here. The
// state must come before the topics, which take its listing, and the hosts before both the topics
// and the opening part. The list model gets the pane as its parent, so it is destroyed with the
// pane's children, after the members that refer to it.
BrowserViewController::BrowserViewController(BrowserServices& services, IconCache* icons,
                                             ApplicationsFolders applications, QObject* parent)
    : QObject(parent), m_services(services),
      m_state(std::make_unique<PaneState>(services, std::move(applications), metadataOf(this, services.tags()),
                                          *new ListingModel(this))),
      m_hosts(std::make_unique<BrowserViewHosts>(*this)),
      m_topics(std::make_unique<PaneCommandTopics>(m_hosts->commands, services, m_state->listing)),
      m_opening(std::make_unique<PaneOpening>(m_hosts->window))
{
    PaneState& state = *m_state;
    BrowserViewListingHost& listingHost = m_hosts->listing;
    Prefs& prefs = services.preferences();
    // The modes come first among the parts made in the body, since the selection facts, sorting,
    // name editor and most later parts take them or their presentations.
    m_modes = std::make_unique<PaneModes>(
        listingHost,
        PaneModes::Parts {services, prefs, icons, state.applications, state.loading, state.listing, state.ordering,
                          state.model, pending, *m_opening, m_state->widgets.outline},
        m_hosts->window.windowSide());
    BrowserPresentations& presentations = m_modes->presentations();
    m_selectionFacts = std::make_unique<PaneSelectionFacts>(*m_modes, *m_modes, presentations, state.model,
                                                            state.ordering, services.copies());
    m_sorting = std::make_unique<PaneSorting>(listingHost, *m_modes, presentations, state.ordering, state.listing,
                                              state.loading, state.model);
    m_presentation = std::make_unique<PanePresentation>(
        PanePresentation::Parts {*this, services, state.loading, state.ordering, *m_modes, *m_sorting});
    // Needs the sorting made above as well as the server topic, and must exist before the list
    // below, which takes its renaming part.
    m_nameEditor = std::make_unique<PaneNameEditor>(
        listingHost, PaneNameEditor::Parts {*m_modes, pending, state.listing, presentations, m_topics->servers,
                                            *m_sorting, services.copies(), state.model, m_state->widgets.outline,
                                            m_state->widgets.cells});
    const PaneList list(state.model, m_state->widgets.outline, m_state->widgets.cells, m_state->widgets.columnLayout,
                        m_nameEditor->renaming());
    m_facts = std::make_unique<PaneItemFacts>(listingHost, services, state.listing, state.ordering, state.loading,
                                              presentations, *m_selectionFacts, *m_sorting, *m_modes, list);
    // Comes after the facts, selection facts, sorting and name editor because it works on all
    // four.
    m_listingTopics = std::make_unique<PaneListingTopics>(
        listingHost, PaneListingTopics::Parts {services, state, pending, *m_modes, *m_facts,
                                               *m_selectionFacts, *m_sorting, *m_nameEditor});
    m_drops = std::make_unique<PaneDrops>(m_hosts->window, services, state.model, state.listing, m_topics->servers);
    m_quickLook = std::make_unique<PaneQuickLook>(m_hosts->window, *m_modes, *m_selectionFacts, *m_nameEditor);
    m_rename = std::make_unique<PaneRename>(m_hosts->commands, *m_nameEditor, services, m_topics->servers, pending);
    PaneCommandTopics& topics = *m_topics;
    // Nearly the last part to be made, since it gathers the others. A part added to this list has
    // to be created above this point, or a null pointer would be dereferenced here.
    m_commands = std::make_unique<PaneCommands>(
        m_hosts->commands,
        PaneCommands::Parts {prefs, state.ordering, *m_opening, topics.clipboard, topics.contextMenu, *m_quickLook,
                             topics.fileCommands, topics.archives, *m_rename, *m_nameEditor, topics.cloud,
                             topics.servers, *m_selectionFacts, *m_sorting, m_listingTopics->reads, *m_modes,
                             topics.containers});
    m_info = std::make_unique<PaneInfo>(m_hosts->window, *m_modes, *m_commands);

    QPointer<BrowserViewController> self(this);
    // Has to wait for the listing topics and the item facts, as it uses both.
    wireModelHooks(*this, icons, m_listingTopics->listingApply);
    state.model.setShowsExtensions(prefs.showListNameExtensions());
    // The filter reaches the pane through a guarded pointer, so a match that lands after the pane
    // is gone shows nothing. The second callback tells whether matches may be shown now.
    state.filtering = std::make_unique<BrowserFiltering>(
        state.listing,
        [self](const QString& text, bool preservingSelection) {
            if (self)
                self->m_listingTopics->filterDisplay.show(text, preservingSelection);
        },
        // Matches that land during an inline rename wait for its end.
        [self] { return !self || !self->m_nameEditor->isEditing(); });
    // Comes after the filtering because it takes a reference to it, along with Quick Look, rename
    // and opening.
    m_keys = std::make_unique<PaneKeys>(
        PaneKeys::Parts {*state.filtering, state.listing, prefs, *m_quickLook, *m_rename, *m_opening});
}

// The order here is deliberate, because the members destroyed afterwards can no longer be relied
// on by a panel, an editor or a widget that calls back.
BrowserViewController::~BrowserViewController()
{
    // The panels let go of the pane while it is whole.
    m_quickLook.reset();
    // An editor closing with its view must not end a rename into a pane that is going.
    m_nameEditor->release();
    // The root widget has no parent of ours; it goes before the model it shows.
    delete m_state->widgets.view.data();
}

QWidget* BrowserViewController::view()
{
    // The widgets are built on the first request, and buildView() stores the result in the state
    // for later calls.
    if (!m_state->widgets.view)
        m_hosts->listing.buildView();
    return m_state->widgets.view;
}

FileOutlineView* BrowserViewController::outline()
{
    // Called for its effect: the outline is created along with the view, so reading it first could
    // give null.
    view();
    return m_state->widgets.outline;
}

ListingModel& BrowserViewController::model() noexcept
{
    return m_state->model;
}

BrowserListing& BrowserViewController::listing() noexcept
{
    return m_state->listing;
}

BrowserLoading& BrowserViewController::loading() noexcept
{
    return m_state->loading;
}

BrowserOrdering& BrowserViewController::ordering() noexcept
{
    return m_state->ordering;
}

BrowserFiltering& BrowserViewController::filtering() noexcept
{
    return *m_state->filtering;
}

const PaneEmptyState& BrowserViewController::emptyState() const noexcept
{
    return m_listingTopics->emptyState;
}

FilterPill* BrowserViewController::filterPill() const
{
    return m_state->widgets.filterPill;
}

PaneResultsView& BrowserViewController::results() noexcept
{
    return m_listingTopics->results;
}

void BrowserViewController::setDelegate(BrowserViewControllerDelegate* delegate)
{
    // Passing null detaches the delegate, as stopBackgroundWork() does.
    m_hosts->window.setDelegate(delegate);
}

std::int64_t BrowserViewController::navigationRevision() const noexcept
{
    return m_state->navigationRevision;
}

void BrowserViewController::noteNavigationContextChanged()
{
    // The counter goes up with each change of context, so work that kept an earlier value can tell
    // that the pane has moved on. A read begun at 4 that finds 5 on return belongs to the old
    // context.
    ++m_state->navigationRevision;
    m_hosts->window.navigationContextChanged();
    // The own preview panel does not outlive what it was opened in.
    if (m_quickLook)
        m_services.previews().selectionChanged(*m_quickLook);
}

// Drops whatever the pane meant to do next: a folder presentation, a rename, a selection fetch and
// the pending requests. It also counts as a change of navigation context, so the revision goes up
// even if the folder stays the same.
void BrowserViewController::cancelPendingActions()
{
    m_presentation->dropPendingFolderPresentation();
    noteNavigationContextChanged();
    // Dropped before the edit is cancelled, so that ending the edit finds no held listing to put
    // on screen.
    m_nameEditor->renaming().dropHeldListing();
    m_nameEditor->cancel();
    // Goes through the cached presentations and not just the visible one, since a hidden one may
    // still hold a rename.
    for (FileCollectionController* controller : m_modes->presentations().cached())
        controller->cancelRename();
    m_hosts->window.cancelSelectionFetch();
    // Cleared last, so anything the steps above leave behind goes as well.
    pending.clear();
}

void BrowserViewController::stopBackgroundWork()
{
    // The View Options window no longer describes a pane that is going.
    if (FolderViewOptions* options = m_presentation->folderOptions())
        options->unbind();
    cancelPendingActions();
    // Reads of the folder are invalidated and the auxiliary ones cancelled, so late answers do not
    // reach a pane that is closing.
    m_state->loading.reads().invalidate();
    m_state->loading.cancelAuxiliaryReads();
    m_listingTopics->reads.stop();
    m_state->filtering->cancel();
    m_facts->cancelPending();
    m_sorting->cancelResort();
    for (FileCollectionController* controller : m_modes->presentations().cached())
        controller->stopBackgroundWork();
    // The delegate is let go last because cancelling above still announces a navigation change
    // through the window host.
    setDelegate(nullptr);
}

PaneReads& BrowserViewController::reads() noexcept
{
    return m_listingTopics->reads;
}

PaneListingApply& BrowserViewController::listingApply() noexcept
{
    return m_listingTopics->listingApply;
}

std::vector<URL> BrowserViewController::selectedURLs() const
{
    std::vector<URL> urls;
    // The URLs come in the order the selection is visited, and the list is empty when nothing is
    // selected.
    m_selectionFacts->visit([&urls](const FileEntry& entry) { urls.push_back(entry.url()); });
    return urls;
}

// Replaces the selection in whichever presentation is showing. A collection presentation handles
// the request itself; otherwise the rows of the outline are selected here.
void BrowserViewController::select(const std::vector<URL>& urls, bool scroll)
{
    if (FileCollectionController* shown = m_modes->shown()) {
        shown->select(urls, scroll);
        return;
    }
    // Reads the stored widget instead of calling outline(), so that selecting never builds the
    // view. Before the view exists the request has no effect.
    FileOutlineView* outline = m_state->widgets.outline;
    if (!outline)
        return;
    const ListingModel& model = m_state->model;
    std::vector<QModelIndex> indexes;
    QModelIndex first;
    for (const URL& url : urls) {
        // URLs that are not in the listing, or whose node has no row in the model, are skipped
        // without failing the rest.
        const auto node = m_state->listing.node(url);
        const QModelIndex index = node ? model.indexOf(node.get()) : QModelIndex();
        if (!index.isValid())
            continue;
        indexes.push_back(index);
        // Keeps the index with the lowest row number as the place to scroll to, whatever order the
        // URLs came in. Rows 7, 3 and 9 give 3.
        if (!first.isValid() || index.row() < first.row())
            first = index;
    }
    // Neighbouring rows go in as one range: a range per row made a million selected rows cost
    // the selection model minutes.
    std::ranges::sort(indexes, [](const QModelIndex& a, const QModelIndex& b) {
        // Grouping by parent puts siblings next to each other, which the range loop below depends
        // on. The order of the parents among themselves does not matter. Top-level rows have an
        // invalid parent, whose internal id is 0, so they form one group too.
        const auto pa = a.parent().internalId(), pb = b.parent().internalId();
        return pa != pb ? pa < pb : a.row() < b.row();
    });
    QItemSelection selection;
    // Each pass extends a run while the parent stays the same and the row goes up by exactly one.
    // Rows 2, 3, 4 and 7 give the ranges 2 to 4 and 7 alone. A repeated row ends the run and
    // starts another, so 2, 3, 3, 4 becomes 2 to 3 and 3 to 4.
    for (std::size_t i = 0, end = 0; i < indexes.size(); i = end) {
        for (end = i + 1; end < indexes.size() && indexes[end].parent() == indexes[i].parent()
                          && indexes[end].row() == indexes[end - 1].row() + 1;)
            ++end;
        // The range reaches to the last column, so whole rows are selected and not just their
        // first cells.
        selection.select(indexes[i], indexes[end - 1].siblingAtColumn(model.columnCount() - 1));
    }
    // The old selection is replaced in one step. With no URLs, or none that match a row, this
    // clears it.
    outline->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (scroll && first.isValid())
        outline->scrollTo(first);
}

// The folder that new items go into. Results have no such folder, so callers must handle an empty
// answer.
std::optional<URL> BrowserViewController::targetDirectory() const
{
    if (m_state->ordering.isShowingResults())
        return std::nullopt;
    // The columns put new and dropped items into the active column's folder.
    if (const ColumnController* columns = m_modes->presentations().columnController();
        columns && m_modes->currentMode() == BrowserViewMode::columns) {
        // If the columns have no active folder, the loaded directory below is used.
        if (std::optional<URL> folder = columns->activeFolder())
            return folder;
    }
    return m_state->loading.directory;
}

const PaneStatus& BrowserViewController::status() const noexcept
{
    return m_listingTopics->status;
}

std::shared_ptr<AlertWindow> BrowserViewController::alertWindow()
{
    return m_hosts->window.alertWindow();
}

bool BrowserViewController::respondsTo(const QByteArray& action) const
{
    // Depends on the action alone, not on this pane's state; validateCommand() is the call that
    // looks at the pane's commands.
    return PaneCommands::respondsTo(action);
}

bool BrowserViewController::validateCommand(CommandItem& item)
{
    // The item is passed as changeable, so validation can update it as well as return its answer.
    return m_commands->validate(item);
}

void BrowserViewController::performCommand(const CommandItem& item)
{
    m_commands->perform(item);
}

} // namespace vf
