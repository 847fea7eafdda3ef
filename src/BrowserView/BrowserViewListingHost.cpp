/*
 * Builds a pane's list widgets, wires their signals and callbacks to the pane's collaborators, and
 * answers what those collaborators ask by forwarding to the controller and its state. Keys, name
 * clicks and selection changes enter here from the list; a selection change goes on to Quick Look,
 * the window's delegate and a background fetch. No copy of the pane's state is kept: answers are
 * read from the controller at call time, so a collaborator has to exist only by the time it is
 * asked for. The key wiring needs the outline that buildView stores first.
 */
#include "BrowserView/BrowserViewListingHost.h"

#include "Browser/BrowserServices.h"
#include "Browser/PaneFetches.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/BrowserViewControllerDelegate.h"
#include "BrowserView/BrowserViewHosts.h"
#include "BrowserView/EmptyStateView.h"
#include "BrowserView/FileCellDelegate.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/FilterPill.h"
#include "BrowserView/ListColumnLayout.h"
#include "BrowserView/PaneCommandTopics.h"
#include "BrowserView/PaneDrops.h"
#include "BrowserView/PaneInfo.h"
#include "BrowserView/PaneKeys.h"
#include "BrowserView/PaneListingTopics.h"
#include "BrowserView/PaneOpening.h"
#include "BrowserView/PanePresentation.h"
#include "BrowserView/PaneQuickLook.h"
#include "BrowserView/PaneState.h"
#include "Commands/CommandMenuItem.h"
#include "Commands/VellFilesCommand.h"
#include "Containers/ContainerControl.h"
#include "Prefs/Prefs.h"
#include "ThemeView/ThemeStyleView.h"
#include "Views/FileViewKey.h"

#include <QAction>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMetaMethod>
#include <QStackedLayout>

namespace vf {

namespace {

// Keeps the filter's pill placed as the pane's root widget resizes. A hidden pill is placed when
// it shows; measuring it here would load its fonts before the first paint.
class PillPlacement final : public QObject {
public:
    // Being a child of the root, this object is deleted with it, so nobody has to keep the pointer
    // and m_root cannot outlive its widget.
    PillPlacement(QWidget& root, FilterPill& pill) : QObject(&root), m_root(&root), m_pill(&pill)
    {
        root.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // isHidden asks about the pill itself and not its ancestors, so a pill that was shown
        // inside a root not yet on screen is still placed.
        if (event->type() == QEvent::Resize && watched == m_root && m_pill && !m_pill->isHidden())
            m_pill->place();
        // The base class answers false, which lets the resize go on to the root; returning true
        // here would swallow it.
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* m_root;
    // The pill is a child of the root as well and may be deleted before this filter; the pointer
    // then reads null and eventFilter leaves it alone.
    QPointer<FilterPill> m_pill;
};

} // namespace

// Runs once per pane, since a second call would overwrite the stored widget pointers. The order
// matters: the outline gets its model before its header and selection model are used, and the
// stored outline must be there before wireOutlineKeys reads it back from the state.
void BrowserViewListingHost::buildView()
{
    PaneWidgets& widgets = m_pane.m_state->widgets;
    PaneState& state = *m_pane.m_state;
    const Prefs& prefs = m_pane.m_services.preferences();
    PaneEmptyState& emptyState = m_pane.m_listingTopics->emptyState;
    auto* root = new QWidget;
    // Stored before anything else is built, so a collaborator that asks builtView() during the
    // build already gets the root.
    widgets.view = root;
    auto* stack = new QStackedLayout(root);
    // StackAll keeps the list and the empty state visible together; the default mode would hide
    // whichever is not current.
    stack->setStackingMode(QStackedLayout::StackAll);
    stack->setContentsMargins(0, 0, 0, 0);

    auto* outline = new FileOutlineView(root);
    widgets.outline = outline;
    ThemeStyleView::bind(*outline, ThemeSurfaceRole::content);
    // setModel gives the outline a new selection model and the header its sections, so everything
    // below that touches either has to come after it.
    outline->setModel(&state.model);
    auto* cells = new FileCellDelegate(outline);
    widgets.cells = cells;
    outline->setItemDelegate(cells);
    outline->setAlternatingRowColors(prefs.alternatingRows());
    outline->setIconSize(QSize(18, 18));
    outline->setNameTextSize(prefs.nameTextSize());
    // Row height depends on the density and on the same name text size given to the outline above;
    // changing one without the other would leave rows that do not fit their text.
    cells->setRowHeight(FileOutlineView::rowHeight(prefs.density(), prefs.nameTextSize()));

    EmptyStateView& empty = emptyState.build(*root);
    auto* pill = new FilterPill(root);
    widgets.filterPill = pill;
    new PillPlacement(*root, *pill);

    stack->addWidget(outline);
    stack->addWidget(&empty);
    // In StackAll mode the current widget is the one on top, so the empty state starts out above
    // the list.
    stack->setCurrentWidget(&empty);
    emptyState.placed();

    widgets.columnLayout = new ListColumnLayout(*outline, m_pane.m_services.preferences());
    widgets.columnLayout->applyVisibility(false);
    QHeaderView* header = outline->header();
    header->setSortIndicatorShown(true);
    header->setSectionsClickable(true);
    m_pane.m_sorting->follow(*header);
    wireOutlineKeys();
    m_pane.m_drops->wire(*outline);
    // The double click opens; a double click on empty space has no index and opens nothing.
    QObject::connect(outline, &QAbstractItemView::doubleClicked, &m_pane,
                     [opening = m_pane.m_opening.get()](const QModelIndex&) { opening->openSelection(); });
    m_pane.m_selectionFacts->keepFor(*outline);
    // The pane is the context object, so Qt drops the connection when the pane is destroyed. The
    // connection is to the present selection model: another setModel on the outline would replace
    // that model, and changes would no longer arrive here.
    QObject::connect(outline->selectionModel(), &QItemSelectionModel::selectionChanged, &m_pane,
                     [this] { outlineSelectionDidChange(); });
    // The header keeps a selection of its own, always empty: sharing the list's, each repaint
    // after a change asked every row whether each column was selected.
    header->setSelectionModel(new QItemSelectionModel(&state.model, header));
    m_pane.m_nameEditor->follow(*cells);
    // Comes last, so that the mode is installed over a list whose model, cells, keys and name
    // editor are already connected.
    m_pane.m_modes->installActiveView();
}

// The callbacks reach the pane through a QPointer instead of `this`: once the pane is gone they do
// nothing, or answer false or null.
void BrowserViewListingHost::wireOutlineKeys()
{
    QPointer<BrowserViewController> pane(&m_pane);
    FileOutlineView& outline = *m_pane.m_state->widgets.outline;
    const auto key = [pane](FileViewKey::Kind kind, QString text = {}) {
        return pane && pane->m_keys->handle(FileViewKey {kind, std::move(text)});
    };
    outline.onType = [key](const QString& typed) { key(FileViewKey::typed, typed); };
    // Backspace, Escape and Tab hand the answer back to the outline, which learns whether the pane
    // used the key; typed text, Return and Space discard it.
    outline.onBackspace = [key] { return key(FileViewKey::backspace); };
    // True only while the filter has text: with "ab" typed the list keeps Backspace, with an empty
    // filter it does not.
    outline.keepsBackspace = [pane] { return pane && !pane->m_state->filtering->currentText().isEmpty(); };
    outline.onEscape = [key] { return key(FileViewKey::escape); };
    outline.onReturn = [key] { key(FileViewKey::returnKey); };
    outline.onTab = [key] { return key(FileViewKey::tab); };
    outline.onNameClick = [pane](const QModelIndex& index) {
        if (!pane)
            return;
        // An index without a node, or one on a group header, has no file to rename and is ignored.
        const auto node = pane->m_state->model.node(index);
        if (node && !node->isGroupHeader())
            pane->m_rename->renameClicked(node->entry.url());
    };
    outline.onSpace = [key] { key(FileViewKey::space); };
    outline.contextMenu = [pane]() -> QMenu* { return pane ? pane->m_hosts->listing.makeContextMenu() : nullptr; };
}

void BrowserViewListingHost::outlineSelectionDidChange()
{
    PaneListingApply& apply = m_pane.m_listingTopics->listingApply;
    const PaneState& state = *m_pane.m_state;
    // While every row is being reselected the whole path is skipped, so neither the window nor the
    // background fetch reacts to the steps in between.
    if (apply.isReselectingEveryRow())
        return;
    // A choice the user makes while the folder still streams in, or a filter is matched, wins
    // over what the landing listing would select.
    if (!apply.isApplying() && (state.loading.hasPartialListing || state.filtering->matchingText()))
        m_pane.pending.clear();
    // Comes after the pending actions are cleared, so a window that reacts to the change already
    // finds them gone.
    selectionDidChange();
    // Placeholders of a copied folder start fetching in the background.
    QPointer<BrowserViewController> pane(&m_pane);
    // The selection is passed as a function and read when the fetches call it, giving an empty
    // list if the pane has gone by then; the directory is the one shown now.
    m_pane.m_hosts->window.fetches().prefetch(
        [pane] { return pane ? pane->m_selectionFacts->entries() : std::vector<FileEntry> {}; },
        state.loading.directory);
}

QWidget* BrowserViewListingHost::view()
{
    return m_pane.view();
}

// Unlike view(), this only reads the stored pointer and never triggers a build, so callers must
// expect null before the first use of the pane's view.
QWidget* BrowserViewListingHost::builtView() const
{
    return m_pane.m_state->widgets.view;
}

// The pill is raised second and so ends up above the empty state.
void BrowserViewListingHost::raiseOverlays()
{
    m_pane.m_listingTopics->emptyState.raise();
    if (FilterPill* pill = m_pane.m_state->widgets.filterPill)
        pill->raise();
}

// Asked again for each report instead of being kept, because the window may go away between two of
// them.
BrowserViewControllerDelegate* BrowserViewListingHost::delegate() const
{
    return m_pane.m_hosts->window.delegate();
}

std::int64_t BrowserViewListingHost::navigationRevision() const noexcept
{
    return m_pane.m_state->navigationRevision;
}

std::vector<URL> BrowserViewListingHost::selectedURLs() const
{
    return m_pane.selectedURLs();
}

void BrowserViewListingHost::select(const std::vector<URL>& urls, bool scroll)
{
    m_pane.select(urls, scroll);
}

std::optional<URL> BrowserViewListingHost::targetDirectory() const
{
    return m_pane.targetDirectory();
}

BrowserFiltering& BrowserViewListingHost::filtering() noexcept
{
    return *m_pane.m_state->filtering;
}

FilterPill* BrowserViewListingHost::filterPill() const
{
    return m_pane.m_state->widgets.filterPill;
}

// Returns null when the services have no menu maker. The facts are completed with the ids of the
// selected containers and the actions worked out for those containers together, before the maker
// sees them.
QMenu* BrowserViewListingHost::makeContextMenu()
{
    const BrowserServices::ContextMenus& maker = m_pane.m_services.contextMenus();
    if (!maker)
        return nullptr;
    PaneCommandTopics& topics = *m_pane.m_topics;
    BrowserContextMenuFacts facts = topics.contextMenu.facts();
    const std::vector<ContainerInfo> containers = topics.containers.selectedContainers();
    for (const ContainerInfo& container : containers)
        facts.containers.push_back(container.id);
    facts.containerActions = ContainerControl::actions(containers);
    std::vector<URL> urls;
    for (const FileEntry& entry : facts.selection)
        urls.push_back(entry.url());
    // The URLs are collected beforehand because the facts, and the selection in them, are moved
    // away in this call.
    QMenu* menu = maker(std::move(facts), &m_pane, m_pane.view()->window(), topics.contextMenu.tagToggle(urls));
    // Get Info from this menu is for the selection it was made for.
    if (menu) {
        // Looks through the menu's top-level actions only; an item inside a submenu would not be
        // found.
        for (QAction* item : menu->actions()) {
            if (CommandMenuItem::action(item) == VellFilesCommand::getInfo().action()) {
                // The URLs are moved into the target, so the loop has to stop at the first match;
                // a second one would get a moved-from list.
                item->setData(m_pane.m_info->target(std::move(urls)));
                break;
            }
        }
    }
    return menu;
}

PaneListingApply& BrowserViewListingHost::listingApply() noexcept
{
    return m_pane.m_listingTopics->listingApply;
}

void BrowserViewListingHost::followModeSelection()
{
    // The list's own path follows the selection; its check must not clear what was just kept.
    PaneListingApply& apply = m_pane.m_listingTopics->listingApply;
    // The earlier value is put back instead of false: if this runs during an apply, the flag was
    // true and stays true, and the rest of that apply is still recognised as one.
    const bool applying = apply.isApplying();
    apply.setApplying(true);
    outlineSelectionDidChange();
    apply.setApplying(applying);
}

PaneSelectionFacts& BrowserViewListingHost::selectionFacts() noexcept
{
    return *m_pane.m_selectionFacts;
}

PaneResultsView& BrowserViewListingHost::results() noexcept
{
    return m_pane.m_listingTopics->results;
}

PaneItemFacts& BrowserViewListingHost::itemFacts() noexcept
{
    return *m_pane.m_facts;
}

PaneKeys& BrowserViewListingHost::keys() noexcept
{
    return *m_pane.m_keys;
}

PaneRename& BrowserViewListingHost::rename() noexcept
{
    return *m_pane.m_rename;
}

PaneNameEditor& BrowserViewListingHost::nameEditor() noexcept
{
    return *m_pane.m_nameEditor;
}

PaneDrops& BrowserViewListingHost::drops() noexcept
{
    return *m_pane.m_drops;
}

PaneQuickLook& BrowserViewListingHost::quickLook()
{
    return *m_pane.m_quickLook;
}

PaneRereads& BrowserViewListingHost::reads()
{
    return m_pane.m_listingTopics->reads;
}

// The user's mode, sort and icon size go to the folder's own presentation or the defaults.
void BrowserViewListingHost::rememberPresentationChange(const std::function<void(Prefs&)>& asDefault)
{
    m_pane.m_presentation->rememberChange(asDefault);
}

// The modes take the new size first, then it is recorded. The function passed on captures the size
// by value, so it does not depend on this call's frame.
void BrowserViewListingHost::rememberIconSize(double size)
{
    m_pane.m_modes->setIconSize(size);
    m_pane.m_presentation->rememberChange([size](Prefs& defaults) { defaults.setGridIconSize(size); });
}

// One route is enough: the pane's rename carries it out, or something is connected to
// renameCommitted. With neither the answer is false. isSignalConnected is protected in QObject and
// is reachable here through the controller's friendship.
bool BrowserViewListingHost::canCommitRename() const
{
    return m_pane.m_rename->carriesOutRenames()
        || m_pane.isSignalConnected(QMetaMethod::fromSignal(&BrowserViewController::renameCommitted));
}

bool BrowserViewListingHost::showsResults() const
{
    return m_pane.m_state->ordering.isShowingResults();
}

bool BrowserViewListingHost::isLoadingFolder() const
{
    return m_pane.m_state->loading.isLoadingFolder;
}

bool BrowserViewListingHost::validateCommand(CommandItem& item)
{
    return m_pane.validateCommand(item);
}

void BrowserViewListingHost::contentDidChange()
{
    if (BrowserViewControllerDelegate* window = delegate())
        window->browserContentDidChange(m_pane);
}

// Quick Look is told first and also when the pane has no window; only the delegate's call depends
// on one.
void BrowserViewListingHost::selectionDidChange()
{
    m_pane.m_quickLook->selectionChanged();
    if (BrowserViewControllerDelegate* window = delegate())
        window->browserSelectionDidChange(m_pane);
}

void BrowserViewListingHost::noteNavigationContextChanged()
{
    m_pane.noteNavigationContextChanged();
}

void BrowserViewListingHost::cancelPendingActions()
{
    m_pane.cancelPendingActions();
}

void BrowserViewListingHost::landedAt(const URL& at, const URL& asked)
{
    if (BrowserViewControllerDelegate* window = delegate())
        window->browserLandedAt(m_pane, at, asked);
}

// With unlessChosen false the folder's presentation is restored in any case. With it true, a
// pending presentation wins: pending set means nothing happens, none pending means restore.
void BrowserViewListingHost::showFolderPresentation(const URL& folder, bool unlessChosen)
{
    PanePresentation& presentation = *m_pane.m_presentation;
    if (!unlessChosen || !presentation.pendingFolderPresentation())
        presentation.restoreFolderPresentation(folder, false);
}

void BrowserViewListingHost::resultsLeft()
{
    m_pane.m_presentation->resultsLeft();
}

// A pending presentation that showFolderPresentation left in place is stored here, once the
// folder's listing has been applied.
void BrowserViewListingHost::folderListingApplied()
{
    m_pane.m_modes->forgetInitialMode();
    m_pane.m_presentation->storePendingFolderPresentation();
}

} // namespace vf
