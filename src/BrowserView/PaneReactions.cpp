/*
 * Keeps a pane in step with changes made elsewhere: preferences, clipboard, file index, git and
 * cloud status, and fetched files. The constructor registers the observers, and each handler then
 * redraws, re-sorts or re-reads as its change requires. Handlers take the folder, sort and mode
 * from the shared listing, ordering, loading and mode objects at the time they run, so nothing
 * about the folder is cached here. Several return early when no folder is open, and widgets that
 * may not be built yet are tested before use.
 */
#include "BrowserView/PaneReactions.h"

#include "Browser/BrowserListing.h"
#include "Browser/BrowserLoading.h"
#include "Browser/BrowserOrdering.h"
#include "Browser/BrowserPresentations.h"
#include "Browser/BrowserServices.h"
#include "BrowserView/BrowserViewControllerDelegate.h"
#include "BrowserView/FileCellDelegate.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListColumns.h"
#include "BrowserView/ListingModel.h"
#include "BrowserView/PaneItemFacts.h"
#include "BrowserView/PaneModes.h"
#include "BrowserView/PaneQuickLook.h"
#include "BrowserView/PaneReads.h"
#include "BrowserView/PaneSelectionFacts.h"
#include "BrowserView/PaneSorting.h"
#include "Cloud/CloudStore.h"
#include "Desktop/Clipboard.h"
#include "Dev/GitStatusStore.h"
#include "Index/FileIndex.h"
#include "Platform/NotificationCenter.h"
#include "Prefs/NotificationNames.h"
#include "Prefs/Prefs.h"
#include "Tags/TagStore.h"
#include "ThemeView/ThemeRowView.h"

#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace vf {

PaneReactions::PaneReactions(PaneReactionsHost& host, BrowserServices& services, BrowserListing& listing,
                             BrowserOrdering& ordering, BrowserLoading& loading, PaneModes& modes,
                             PaneItemFacts& facts, PaneSelectionFacts& selection, PaneSorting& sorting,
                             PaneList list)
    : m_host(host), m_services(services), m_prefs(services.preferences()), m_listing(listing), m_ordering(ordering),
      m_loading(loading), m_modes(modes), m_facts(facts), m_selection(selection), m_sorting(sorting),
      m_list(list)
{
    // Registered last, once every member the handlers use has been set.
    observe();
}

void PaneReactions::observe()
{
    NotificationCenter& prefs = m_prefs.notifications();
    QObject* store = &m_prefs;
    prefs.observe(QString::fromLatin1(NotificationName::prefsChanged), this,
                  [this](const Notification&) { prefsChanged(); });
    prefs.observe(QString::fromLatin1(NotificationName::alternatingRowsChanged), this,
                  [this](const Notification&) { alternatingRowsChanged(); }, store);
    prefs.observe(QString::fromLatin1(NotificationName::listNamesChanged), this,
                  [this](const Notification&) { listNamesChanged(); }, store);
    prefs.observe(QString::fromLatin1(NotificationName::appearanceChanged), this,
                  [this](const Notification&) { appearanceChanged(); });
    prefs.observe(QString::fromLatin1(NotificationName::viewOptionsChanged), this,
                  [this](const Notification&) { viewOptionsChanged(); });
    NotificationCenter& centre = m_services.notifications();
    m_services.clipboard().notifications().observe(
        QLatin1String(Clipboard::clipboardChanged), this, [this](const Notification&) { clipboardChanged(); },
        &m_services.clipboard());
    // The pointer form of dynamic_cast gives null, and does not throw, when the implementation
    // behind the interface is no QObject. The observer is then registered without a named sender.
    // The git and cloud registrations below work the same way.
    centre.observe(QLatin1String(indexDidChangeName), this, [this](const Notification& n) { indexChanged(&n); },
                   dynamic_cast<QObject*>(&m_services.index()));
    centre.observe(QLatin1String(gitStatusDidChangeName), this, [this](const Notification& n) { gitStatusChanged(n); },
                   dynamic_cast<QObject*>(&m_services.git()));
    // A cloud status change takes the same path as newly arrived tags.
    centre.observe(QLatin1String(cloudStatusChangedName), this, [this](const Notification&) { m_facts.tagsArrived(); },
                   dynamic_cast<QObject*>(&m_services.cloud()));
    centre.observe(QLatin1String(containerFilesFetchedName), this,
                   [this](const Notification& n) { containerFilesFetched(n); });
}

// Acts only when the shown folder lies in the copies and at least one fetched file is below it, at
// any depth.
void PaneReactions::containerFilesFetched(const Notification& notification)
{
    const QVariant value = notification.userInfo.value(QStringLiteral("urls"));
    // A payload of another type is ignored as a whole.
    if (!value.canConvert<std::vector<URL>>())
        return;
    const std::vector<URL> fetched = value.value<std::vector<URL>>();
    const std::optional<URL>& folder = m_loading.directory;
    if (!folder || !m_services.copies().contains(*folder))
        return;
    std::string prefix = folder->lexicallyStandardized().path();
    // The closing slash keeps a sibling from matching: for a folder /x/a, the file /x/ab/f starts
    // with "/x/a" but not with "/x/a/".
    if (!prefix.ends_with('/'))
        prefix += '/';
    if (std::none_of(fetched.begin(), fetched.end(),
                     [&prefix](const URL& url) { return url.lexicallyStandardized().path().starts_with(prefix); }))
        return;
    // Sorted by a media fact, the fetched files get theirs read now.
    if (const std::optional<BrowserOrdering::Choice> choice = m_ordering.choice(); choice && SortKey(choice->key).isMedia()) {
        for (const URL& url : fetched) {
            // Fetched files deeper down may have no node in this listing, and those are skipped.
            if (const auto node = m_listing.node(url))
                m_facts.mediaInfo().request(node->entry);
        }
    }
    reloadVisibleCells(true);
    m_host.quickLook().refreshPanel();
}

void PaneReactions::reloadVisibleCells(bool reconfigure)
{
    Q_UNUSED(reconfigure);
    // A columns view that exists but isn't showing is just marked as stale here, while the list,
    // when it is the current mode, is redrawn at once.
    if (m_modes.presentations().columnController() && m_modes.currentMode() != BrowserViewMode::columns)
        m_modes.presentations().columnsNeedRefresh = true;
    // The other modes draw from the same facts when they are shown.
    if (m_modes.currentMode() == BrowserViewMode::list)
        m_list.reloadVisibleRows(-1);
}

void PaneReactions::alternatingRowsChanged()
{
    if (FileOutlineView* outline = m_list.outline())
        ThemeRowView::updateAlternatingRows(*outline, m_prefs.alternatingRows());
}

void PaneReactions::listNamesChanged()
{
    // The model takes the setting in every mode, so a list shown later is already right; the
    // redraw is needed only while the list is on screen.
    m_list.model().setShowsExtensions(m_prefs.showListNameExtensions());
    if (m_list.outline() && m_modes.currentMode() == BrowserViewMode::list)
        m_list.reloadVisibleRows(ListColumns::nameColumn);
}

void PaneReactions::appearanceChanged()
{
    // Handled ahead of the early return below, since the columns can exist without a list outline.
    if (ColumnController* columns = m_modes.presentations().columnController())
        columns->restyle();
    FileOutlineView* outline = m_list.outline();
    if (!outline)
        return;
    // Row height follows from density and text size together. Both the height and the text size
    // must be in place before the layout is redone, or the rows would be measured with the old
    // values.
    m_list.cells()->setRowHeight(FileOutlineView::rowHeight(m_prefs.density(), m_prefs.nameTextSize()));
    outline->setNameTextSize(m_prefs.nameTextSize());
    // Every row takes the new height.
    outline->doItemsLayout();
    outline->viewport()->update();
}

void PaneReactions::viewOptionsChanged()
{
    m_modes.setIconSize(m_prefs.gridIconSize());
}

void PaneReactions::prefsChanged()
{
    // Folders first may have changed; hidden items appear or go with the next read.
    m_listing.sort([this](FileNodes& nodes) { m_ordering.sort(nodes); });
    // The rows are taken from the listing after the sort, since the model gets its new order from
    // them. The refresh comes last and brings in what sorting alone can't.
    m_list.model().reorder(m_listing.rows());
    m_host.reads().refresh(false);
}

void PaneReactions::clipboardChanged()
{
    // Items cut to the program's clipboard are drawn dimmed.
    m_list.reloadVisibleRows(-1);
}

void PaneReactions::indexChanged(const Notification* notification)
{
    Q_UNUSED(notification);
    // The index knows no sizes yet, and its change sets are not read: every change is a change
    // of everything, which touches the shown folder, its visible folders and the selection.
    if (!m_ordering.isShowingResults() && !m_loading.directory)
        return;
    // The index may know folder sizes it did not.
    m_selection.forgetSelectionSum(true);
    refreshVolumeSpaceIfVisible();
    // Skipped when the size column is not shown. Otherwise only that cell is refreshed, and only
    // in visible rows.
    if (const int sizeColumn = ListColumns::indexOf(QStringLiteral("size")); m_list.showsColumn(sizeColumn)) {
        for (const auto& node : m_list.visibleNodes()) {
            // The index contributes folder sizes, so files are passed over, as are group headers
            // and a row being renamed.
            if (node->isGroupHeader() || !node->entry.isDirectory() || m_list.isRenamed(*node))
                continue;
            m_list.model().refreshCell(node.get(), sizeColumn);
        }
    }
    // New sizes can change the order only when size is the sort key. The work is scheduled and not
    // done here.
    if (const auto choice = m_ordering.choice(); choice && choice->key == SortKey::size)
        m_sorting.resorting().schedule();
    if (selectionAffected())
        m_host.contentDidChange();
}

// Decides whether an index change is worth reporting to the host. From 1 to 128 selected items it
// always is. With none selected it is only for a loaded folder, not for results or during loading.
// With 129 or more it is for a folder in any loading state, but not for results.
bool PaneReactions::selectionAffected() const
{
    // Without a list outline the selection counts as empty, whatever the other modes have
    // selected.
    const std::size_t selected = m_list.outline() ? m_selection.count() : 0;
    if (selected > 128 || selected == 0)
        return !m_ordering.isShowingResults() && (selected > 128 || m_loading.isLoaded);
    // Every path counts as changed.
    return true;
}

void PaneReactions::gitStatusChanged(const Notification& notification)
{
    const QVariant root = notification.userInfo.value(QStringLiteral("root"));
    if (!m_loading.directory)
        return;
    std::optional<URL> rootURL;
    // The root may arrive as a local URL or as an absolute path string. Anything else, a relative
    // path included, leaves it empty and the notification is ignored.
    if (root.typeId() == QMetaType::QUrl && root.toUrl().isLocalFile())
        rootURL = URL::fromQUrl(root.toUrl());
    else if (root.typeId() == QMetaType::QString && root.toString().startsWith(QLatin1Char('/')))
        rootURL = URL::fileURL(root.toString());
    if (!rootURL)
        return;
    const std::string repository = URL::lexicalPath(rootURL->path());
    const std::string folder = URL::lexicalPath(m_loading.directory->path());
    // The root directory already ends in a slash; adding another would give "//", which no folder
    // below it starts with. For a repository /x/p the prefix is "/x/p/", so /x/p/src matches and
    // /x/pq does not.
    const std::string prefix = repository == "/" ? repository : repository + "/";
    if (folder == repository || folder.starts_with(prefix))
        reloadVisibleCells(false);
}

void PaneReactions::refreshVolumeSpaceIfVisible()
{
    QWidget* view = m_host.builtView();
    // A pane that is unbuilt or hidden asks for nothing.
    if (!view || !view->isVisible())
        return;
    // The answer may come after this object is gone, so the callback holds a guarded pointer
    // instead of a bare one.
    QPointer<PaneReactions> self(this);
    m_loading.refreshVolumeSpace(false, [self] {
        if (!self)
            return;
        // The delegate is looked up when the answer arrives, not when the question is asked, and
        // it may be null by then.
        if (auto* window = self->m_host.delegate())
            window->refreshStatus();
    });
}

void PaneReactions::rereadTags()
{
    if (!m_loading.directory || m_ordering.isShowingResults())
        return;
    // The folder's known tags are dropped before loading, so that the load can't be answered with
    // old ones.
    m_services.tags().invalidate(*m_loading.directory);
    std::vector<FileEntry> entries;
    // The tag store takes entries, not nodes, so they are copied out of the listing first.
    entries.reserve(m_listing.nodes().size());
    for (const auto& node : m_listing.nodes())
        entries.push_back(node->entry);
    m_services.tags().load(entries);
}

} // namespace vf
