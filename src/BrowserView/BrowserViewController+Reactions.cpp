/*
 * Keeps a pane in step with changes to preferences, the clipboard, the file index, Git, cloud
 * status and fetched container files. observeReactions ties each notification to a handler, and
 * handlers that depend on a location first check whether the shown folder is concerned.
 * reloadVisibleCells flags a columns view that is off screen for a later refresh and redraws rows
 * only in list mode. The last methods run asynchronous work for the pane and report its failure on
 * the pane's window.
 */
#include "BrowserView/BrowserViewController.h"

#include "Browser/BrowserServices.h"
#include "BrowserView/FileCellDelegate.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListColumns.h"
#include "BrowserView/PaneSides.h"
#include "Cloud/CloudStore.h"
#include "Desktop/Clipboard.h"
#include "Dev/GitStatusStore.h"
#include "Index/FileIndex.h"
#include "Platform/AlertWindow.h"
#include "Platform/Error.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Spawn.h"
#include "Prefs/NotificationNames.h"
#include "Prefs/Prefs.h"
#include "Tags/TagStore.h"

#include <QCoreApplication>
#include <QHeaderView>

#include <algorithm>

namespace vf {

void BrowserViewController::observeReactions()
{
    NotificationCenter& prefs = m_prefs.notifications();
    QObject* store = &m_prefs;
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
    // The service types need not derive from QObject themselves, so the cast is decided at run
    // time; an implementation that is no QObject gives null here.
    centre.observe(QLatin1String(indexDidChangeName), this, [this](const Notification& n) { indexChanged(&n); },
                   dynamic_cast<QObject*>(&m_services.index()));
    centre.observe(QLatin1String(gitStatusDidChangeName), this, [this](const Notification& n) { gitStatusChanged(n); },
                   dynamic_cast<QObject*>(&m_services.git()));
    centre.observe(QLatin1String(cloudStatusChangedName), this, [this](const Notification&) { m_facts->tagsArrived(); },
                   dynamic_cast<QObject*>(&m_services.cloud()));
    centre.observe(QLatin1String(containerFilesFetchedName), this,
                   [this](const Notification& n) { containerFilesFetched(n); });
}

void BrowserViewController::containerFilesFetched(const Notification& notification)
{
    const QVariant value = notification.userInfo.value(QStringLiteral("urls"));
    if (!value.canConvert<std::vector<URL>>())
        return;
    const std::vector<URL> fetched = value.value<std::vector<URL>>();
    const std::optional<URL>& folder = m_loading.directory;
    if (!folder || !m_services.copies().contains(*folder))
        return;
    // The closing slash keeps neighbours apart: for /copies/a the prefix is /copies/a/, which
    // matches /copies/a/x/y.txt but not /copies/ab.txt. Files at any depth below the folder count.
    std::string prefix = folder->lexicallyStandardized().path();
    if (!prefix.ends_with('/'))
        prefix += '/';
    if (std::none_of(fetched.begin(), fetched.end(),
                     [&prefix](const URL& url) { return url.lexicallyStandardized().path().starts_with(prefix); }))
        return;
    // Sorted by a media fact, the fetched files get theirs read now.
    if (const std::optional<BrowserOrdering::Choice> choice = m_ordering.choice(); choice && SortKey(choice->key).isMedia()) {
        for (const URL& url : fetched) {
            if (const auto node = m_listing.node(url))
                m_facts->mediaInfo().request(node->entry);
        }
    }
    reloadVisibleCells(true);
    m_quickLook->refreshPanel();
}

void BrowserViewController::reloadVisibleRows(int column)
{
    // Handlers may run before there is an outline, and then there are no rows to redraw. Callers
    // with no single column in mind pass -1.
    if (!m_outline)
        return;
    PaneList(*m_model, m_outline, m_cells, m_columnLayout, m_inlineRename).reloadVisibleRows(column);
}

void BrowserViewController::reloadVisibleCells(bool reconfigure)
{
    Q_UNUSED(reconfigure);
    if (m_presentations.columnController() && currentMode() != BrowserViewMode::columns)
        m_presentations.columnsNeedRefresh = true;
    // The other modes draw from the same facts when they are shown.
    if (currentMode() == BrowserViewMode::list)
        reloadVisibleRows(-1);
}

void BrowserViewController::alternatingRowsChanged()
{
    if (m_outline)
        m_outline->setAlternatingRowColors(m_prefs.alternatingRows());
}

void BrowserViewController::listNamesChanged()
{
    // The model takes the setting in every mode, so a list shown later already follows it; only
    // the name column is redrawn.
    m_model->setShowsExtensions(m_prefs.showListNameExtensions());
    if (m_outline && currentMode() == BrowserViewMode::list)
        reloadVisibleRows(ListColumns::nameColumn);
}

void BrowserViewController::appearanceChanged()
{
    if (ColumnController* columns = m_presentations.columnController())
        columns->restyle();
    if (!m_outline)
        return;
    // Height and font are set before the layout pass below, which lays the rows out anew with
    // them.
    m_cells->setRowHeight(FileOutlineView::rowHeight(m_prefs.density(), m_prefs.nameTextSize()));
    QFont font = m_outline->font();
    font.setPointSizeF(m_prefs.nameTextSize());
    m_outline->setFont(font);
    // Every row takes the new height.
    m_outline->doItemsLayout();
    m_outline->viewport()->update();
}

void BrowserViewController::viewOptionsChanged()
{
    m_iconSize = m_prefs.gridIconSize();
}

void BrowserViewController::clipboardChanged()
{
    // Items cut to the program's clipboard are drawn dimmed.
    reloadVisibleRows(-1);
}

void BrowserViewController::indexChanged(const Notification* notification)
{
    Q_UNUSED(notification);
    // The index knows no sizes yet, and its change sets are not read: every change is a change
    // of everything, which touches the shown folder, its visible folders and the selection.
    if (!m_ordering.isShowingResults() && !m_loading.directory)
        return;
    // The index may know folder sizes it did not.
    m_selectionFacts->forgetSelectionSum(true);
    refreshVolumeSpaceIfVisible();
    const int sizeColumn = ListColumns::indexOf(QStringLiteral("size"));
    if (m_outline && sizeColumn >= 0 && !m_outline->header()->isSectionHidden(sizeColumn)) {
        const ListOutline outline(*m_model, m_outline);
        for (const auto& node : PaneList(*m_model, m_outline, m_cells, m_columnLayout, m_inlineRename).visibleNodes()) {
            if (node->isGroupHeader() || !node->entry.isDirectory())
                continue;
            const std::optional<int> row = outline.row(*node);
            // except takes out the row being edited, so an empty answer means this row holds the
            // rename editor and is left alone.
            if (row && m_inlineRename.except({*row}, outline).empty())
                continue;
            m_model->refreshCell(node.get(), sizeColumn);
        }
    }
    // New sizes can move rows when size is the chosen order, so a new sort is scheduled rather
    // than run at once.
    if (const auto choice = m_ordering.choice(); choice && choice->key == SortKey::size)
        m_sorting->resorting().schedule();
    if (selectionAffected())
        contentDidChange();
}

bool BrowserViewController::selectionAffected() const
{
    // From 1 to 128 selected items give true. With none selected the answer is true only for a
    // loaded folder listing, and with more than 128, say 200, only when the pane is not showing
    // results. Without an outline the count is taken as 0.
    const std::size_t selected = m_outline ? selectionCount() : 0;
    if (selected > 128 || selected == 0)
        return !m_ordering.isShowingResults() && (selected > 128 || m_loading.isLoaded);
    // Every path counts as changed.
    return true;
}

void BrowserViewController::gitStatusChanged(const Notification& notification)
{
    const QVariant root = notification.userInfo.value(QStringLiteral("root"));
    if (!m_loading.directory)
        return;
    std::optional<URL> rootURL;
    // The root may come as a local file URL or as an absolute path string; anything else leaves no
    // root and the notification is ignored.
    if (root.typeId() == QMetaType::QUrl && root.toUrl().isLocalFile())
        rootURL = URL::fromQUrl(root.toUrl());
    else if (root.typeId() == QMetaType::QString && root.toString().startsWith(QLatin1Char('/')))
        rootURL = URL::fileURL(root.toString());
    if (!rootURL)
        return;
    const std::string repository = URL::lexicalPath(rootURL->path());
    const std::string folder = URL::lexicalPath(m_loading.directory->path());
    // A root of / is kept as it is, since another slash would give // and match no folder. For
    // /work/app the prefix is /work/app/, so /work/app/src is reloaded while /work/apple and the
    // parent /work are not.
    const std::string prefix = repository == "/" ? repository : repository + "/";
    if (folder == repository || folder.starts_with(prefix))
        reloadVisibleCells(false);
}

void BrowserViewController::refreshVolumeSpaceIfVisible()
{
    if (!m_view || !m_view->isVisible())
        return;
    // The answer may come after the pane is gone, so the callback holds a weak pointer and looks
    // up the window only then.
    QPointer<BrowserViewController> self(this);
    m_loading.refreshVolumeSpace(false, [self] {
        if (!self)
            return;
        if (auto* window = self->delegate())
            window->refreshStatus();
    });
}

void BrowserViewController::rereadTags()
{
    if (!m_loading.directory || m_ordering.isShowingResults())
        return;
    // Invalidation comes before the load; the other way round would discard what had just been
    // asked for.
    m_services.tags().invalidate(*m_loading.directory);
    std::vector<FileEntry> entries;
    entries.reserve(m_listing.nodes().size());
    for (const auto& node : m_listing.nodes())
        entries.push_back(node->entry);
    m_services.tags().load(entries);
}

void BrowserViewController::performAsync(QCoro::Task<void> work)
{
    // The task gets a weak pointer, so work still running neither keeps the pane alive nor relies
    // on it.
    spawn(performTask(QPointer<BrowserViewController>(this), std::move(work)), "BrowserViewController.performAsync");
}

// Success ends without a refresh. A failure's text is carried out of the handlers and shown on a
// sheet, and the listing is then refreshed, since work that failed may have been done in part.
// After the wait the pane is reached only through self.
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
