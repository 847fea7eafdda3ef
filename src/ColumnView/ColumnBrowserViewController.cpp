/*
 * Keeps the strip of columns: the root column filled by apply, one more column for a single
 * selected folder, and a preview for a single selected file. selectionChanged drives it: it cuts
 * the chain behind the pane, appends what the selection asks for, scrolls there and reports
 * selection and location. m_panes holds the chain from left to right and m_activeIndex points into
 * it, so columns are taken away through removeColumns, which also clears the intents that wait for
 * them. The widgets are created by view, which setRoot calls before it makes a pane.
 */
#include "ColumnView/ColumnBrowserViewController.h"

#include "Dev/GitStatusStore.h"

#include "Browser/BrowserRenaming.h"
#include "Browser/BrowserServices.h"
#include "Desktop/Clipboard.h"
#include "GridView/FileCollectionViewDelegate.h"
#include "Platform/NotificationCenter.h"
#include "Prefs/Prefs.h"

#include <QApplication>
#include <QEvent>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace vf {

namespace {

std::string key(const URL& url)
{
    return ColumnPane::pathKey(url);
}

} // namespace

ColumnBrowserViewController::ColumnBrowserViewController(BrowserServices& services, IconOf iconOf)
    : ColumnController(services),
      directoryReader(services.directories()),
      sortComparator(defaultOrder(services.preferences())),
      m_iconOf(std::move(iconOf))
{
    Prefs* preferences = &services.preferences();
    // Reads the preference at each call, so a later change counts for the next column; the
    // preferences have to outlive this callback.
    showHidden = [preferences] { return preferences->showHidden(); };
}

ColumnBrowserViewController::~ColumnBrowserViewController()
{
    // Both callbacks capture this controller, and the field may end while the view is being
    // deleted below.
    if (m_renameField)
        m_renameField->onEnd = nullptr, m_renameField->onCommit = nullptr;
    // The columns live in the view; once the pane destroyed it they are gone with it.
    if (m_scrollView)
        for (ColumnPane* pane : m_panes)
            pane->stopBackgroundWork();
    // A view already destroyed by its parent has left this pointer null, and deleting null does
    // nothing.
    delete m_scrollView.data();
}

ColumnBrowserViewController::Order ColumnBrowserViewController::defaultOrder(const Prefs& preferences)
{
    // Read once, so an order made earlier does not follow a later change of the preference. When
    // set, a folder z comes before a file a.
    const bool foldersFirst = preferences.foldersFirst();
    return [foldersFirst](const FileEntry& a, const FileEntry& b) {
        if (foldersFirst && a.isFolder() != b.isFolder())
            return a.isFolder();
        return QString::localeAwareCompare(a.displayName(), b.displayName()) < 0;
    };
}

QWidget* ColumnBrowserViewController::view()
{
    if (m_scrollView)
        return m_scrollView;
    m_scrollView = new QScrollArea;
    m_strip = new ColumnStripView;
    m_scrollView->setWidget(m_strip);
    // layoutStrip sizes the strip itself; automatic resizing would squeeze the columns into the
    // viewport instead of letting them scroll.
    m_scrollView->setWidgetResizable(false);
    m_scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollView->setFrameShape(QFrame::NoFrame);
    // The columns take the keyboard focus, never the strip around them.
    m_scrollView->setFocusPolicy(Qt::NoFocus);
    m_scrollView->setBackgroundRole(QPalette::Base);
    // Column heights and the width of the preview follow the viewport, so its resizes have to
    // reach layoutStrip.
    m_scrollView->viewport()->installEventFilter(this);
    // isDimmed depends on the cut items, so a clipboard change can alter rows whose entries stayed
    // the same.
    services().notifications().observe(QLatin1String(Clipboard::clipboardChanged), this,
                                       [this](const Notification&) { refreshVisibleRows(std::nullopt); });
    return m_scrollView;
}

bool ColumnBrowserViewController::eventFilter(QObject* watched, QEvent* event)
{
    // The type first: the strip's widgets report events while they are destroyed, when they are
    // no longer what the pointers to them say.
    if (event->type() == QEvent::Resize && m_scrollView && watched == m_scrollView->viewport())
        layoutStrip();
    return QObject::eventFilter(watched, event);
}

QWidget* ColumnBrowserViewController::focusView()
{
    if (ColumnPane* pane = activePane())
        return pane->tableView();
    return view();
}

FileCollectionViewDelegate* ColumnBrowserViewController::delegate() const
{
    // Null without a delegate, and also when the object does not implement the interface; callers
    // check for it.
    return dynamic_cast<FileCollectionViewDelegate*>(fileDelegate.data());
}

const ApplicationsFolders& ColumnBrowserViewController::applications() const
{
    return applicationFolders ? *applicationFolders : ApplicationsFolders::standard();
}

int ColumnBrowserViewController::rowHeight() const
{
    const Prefs& preferences = services().preferences();
    return ColumnCellView::rowHeight(int(preferences.density()), preferences.nameTextSize());
}

bool ColumnBrowserViewController::isDimmed(const FileEntry& entry) const
{
    return entry.isHidden() || services().clipboard().isCut(entry.url()) || services().git().isIgnored(entry.url());
}

ColumnPane* ColumnBrowserViewController::activePane() const
{
    // An index outside the chain falls back to the root column, and an empty chain gives null.
    if (m_activeIndex >= 0 && std::size_t(m_activeIndex) < m_panes.size())
        return m_panes[std::size_t(m_activeIndex)];
    return m_panes.empty() ? nullptr : m_panes.front();
}

std::optional<URL> ColumnBrowserViewController::activeFolder() const
{
    if (ColumnPane* pane = activePane())
        return pane->folder;
    return std::nullopt;
}

int ColumnBrowserViewController::indexOf(const ColumnPane& pane) const
{
    // Compares addresses, so a pane that has left the chain gives -1.
    const auto found = std::ranges::find(m_panes, &pane);
    return found == m_panes.end() ? -1 : int(found - m_panes.begin());
}

std::vector<FileEntry> ColumnBrowserViewController::selectedEntries() const
{
    ColumnPane* pane = activePane();
    return pane ? pane->selectedEntries() : std::vector<FileEntry> {};
}

void ColumnBrowserViewController::apply(FileCollectionContent content, const FileCollectionMetadata& metadata,
                                        bool)
{
    if (!content.directory)
        return;
    // Content without an order of its own keeps the previous comparator.
    if (metadata.ordered)
        sortComparator = metadata.ordered;
    sortedBy = metadata.sortedBy;
    std::unordered_map<std::string, std::vector<int>> matches;
    // When two URLs share a key, the first one's positions stay.
    for (const auto& [url, positions] : content.matches)
        matches.try_emplace(key(url), positions);
    setRoot(*content.directory, std::move(content.entries), std::move(matches), content.complete);
}

bool ColumnBrowserViewController::applyChanges(const FileCollectionChanges& changes)
{
    // The steps are the root column's: its folder's rows.
    if (!m_root || m_panes.empty() || !m_panes.front()->applyChanges(changes))
        return false;
    // Keeps an open preview in step with the changed entry; with none or several selected it is
    // left as it is.
    if (ColumnPane* active = activePane(); m_preview && active) {
        if (const std::vector<FileEntry> selected = active->selectedEntries(); selected.size() == 1)
            m_preview->show(selected.front());
    }
    return true;
}

ColumnPane* ColumnBrowserViewController::makePane(const URL& folder, int index)
{
    auto* pane = new ColumnPane(folder, *this);
    pane->setParent(m_strip);
    // Widths belong to the position in the strip, not to the folder: a width set for column 1
    // stays when another folder opens there.
    const auto remembered = m_widths.find(index);
    pane->width = remembered != m_widths.end() ? remembered->second : defaultColumnWidth;
    // The callback sits in a widget, so it checks that both the controller and the scroll view
    // still exist.
    QPointer<ColumnBrowserViewController> self(this);
    pane->tableView()->strip = [self]() -> QScrollBar* {
        return self && self->m_scrollView ? self->m_scrollView->horizontalScrollBar() : nullptr;
    };
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    pane->show();
    return pane;
}

void ColumnBrowserViewController::setRoot(const URL& url, std::vector<FileEntry> entries,
                                          std::unordered_map<std::string, std::vector<int>> matches, bool complete)
{
    view();
    layoutStrip();
    // The same folder again replaces just the root column's rows; deeper columns and the scroll
    // position stay.
    if (m_root && key(*m_root) == key(url) && !m_panes.empty()) {
        m_panes.front()->setEntries(std::move(entries), std::move(matches), !complete);
        if (ColumnPane* active = activePane(); m_preview && active) {
            if (const std::vector<FileEntry> selected = active->selectedEntries(); selected.size() == 1)
                m_preview->show(selected.front());
        }
        return;
    }
    // Asked before the columns go, because hiding the focused one moves the focus away.
    QWidget* focused = QApplication::focusWidget();
    const bool hadFocus = focused && (focused == m_scrollView || m_scrollView->isAncestorOf(focused));
    m_root = url;
    // With -1 no column is kept, the root included.
    removeColumns(-1);
    ColumnPane* pane = makePane(url, 0);
    pane->isRoot = true;
    m_panes = {pane};
    m_activeIndex = 0;
    pane->setEntries(std::move(entries), std::move(matches), !complete);
    layoutStrip();
    m_scrollView->horizontalScrollBar()->setValue(0);
    reportLocation();
    // Takes the focus back if the strip had it, or if nothing had it and the strip is visible. A
    // text field elsewhere keeps it.
    if (hadFocus || (!focused && m_scrollView->isVisible()))
        focus(*pane);
}

void ColumnBrowserViewController::focus(ColumnPane& pane)
{
    pane.tableView()->setFocus(Qt::OtherFocusReason);
}

void ColumnBrowserViewController::layoutStrip()
{
    if (!m_scrollView)
        return;
    const int visibleWidth = m_scrollView->viewport()->width();
    const int h = m_scrollView->viewport()->height();
    int x = 0;
    for (ColumnPane* pane : m_panes) {
        const int w = int(std::lround(pane->width));
        pane->setGeometry(x, 0, w, h);
        x += w;
    }
    if (m_preview) {
        // The preview fills the space left over. With columns up to 420 in a viewport of 800 it
        // gets 380, or previewColumnWidth if that is larger.
        const int w = std::max(int(previewColumnWidth), visibleWidth - x);
        m_preview->setGeometry(x, 0, w, h);
        x += w;
    }
    // At least as wide as the viewport, so the strip covers it even with few columns.
    m_strip->resize(std::max(x, visibleWidth), h);
}

void ColumnBrowserViewController::selectionChanged(ColumnPane& pane, bool afterReload)
{
    // A new selection replaces whatever was waiting for a load; one restored after a reload must
    // leave the waiting intents alone.
    if (!afterReload) {
        m_pendingRename.reset();
        m_renameWhenLoaded = nullptr;
        m_selectWhenLoaded.reset();
    }
    const int i = indexOf(pane);
    if (i < 0)
        return;
    m_activeIndex = i;
    const std::vector<FileEntry> selected = pane.selectedEntries();
    if (selected.size() == 1 && selected.front().isFolder()) {
        const FileEntry& entry = selected.front();
        // The next column shows this folder already, so it is kept with its rows and only what
        // lies behind it goes. For i = 0, columns 0 and 1 stay.
        if (std::size_t(i + 1) < m_panes.size() && key(m_panes[std::size_t(i + 1)]->folder) == key(entry.url())) {
            removeColumns(i + 1);
        } else {
            removeColumns(i);
            ColumnPane* next = makePane(entry.url(), i + 1);
            // In the chain before load starts, because paneLoaded ignores a pane it cannot find
            // there.
            m_panes.push_back(next);
            layoutStrip();
            next->load(showHidden ? showHidden() : false, sortComparator, sortedBy);
        }
    } else if (selected.size() == 1) {
        removeColumns(i);
        m_preview = new ColumnPreviewPane(services().thumbnails(), services().itemInfo(), m_iconOf, m_strip);
        layoutStrip();
        // Qualified because the preview's own show, which takes an entry, hides the one of
        // QWidget.
        m_preview->QWidget::show();
        m_preview->show(selected.front());
    } else {
        // None or several selected items lead to no further column.
        removeColumns(i);
    }
    revealColumns(true, nullptr);
    reportSelection(false);
    reportLocation();
}

void ColumnBrowserViewController::stopPane(ColumnPane& pane)
{
    pane.stopBackgroundWork();
}

// The argument is the index of the last column to keep: with four columns and 1, columns 3 and 2
// go in that order. The preview goes in every case, even when no column does.
void ColumnBrowserViewController::removeColumns(int after)
{
    while (int(m_panes.size()) > after + 1) {
        ColumnPane* pane = m_panes.back();
        // Out of the chain first, so that callbacks set off below get -1 from indexOf for this
        // pane.
        m_panes.pop_back();
        // The rename field is a child of this column's viewport and must end before the column is
        // deleted.
        if (m_renameField && m_renameField->parentWidget() == pane->tableView()->viewport())
            m_renameField->cancel();
        if (m_renameWhenLoaded == pane) {
            m_pendingRename.reset();
            m_renameWhenLoaded = nullptr;
            m_selectWhenLoaded.reset();
        }
        if (m_selectWhenLoaded && m_selectWhenLoaded->pane == pane)
            m_selectWhenLoaded.reset();
        stopPane(*pane);
        pane->hide();
        // Deferred, since the call may come from a handler of the very pane being removed.
        pane->deleteLater();
    }
    if (m_preview) {
        m_preview->hide();
        m_preview->deleteLater();
        m_preview = nullptr;
    }
    if (m_focusWhenLoaded && indexOf(*m_focusWhenLoaded) < 0)
        m_focusWhenLoaded = nullptr;
    // Moves the index back to the last remaining column, or to 0 when none is left.
    if (m_activeIndex >= int(m_panes.size()))
        m_activeIndex = std::max(0, int(m_panes.size()) - 1);
}

void ColumnBrowserViewController::reportLocation()
{
    ColumnPane* pane = activePane();
    if (!pane)
        return;
    URL next = pane->folder;
    // A single selected folder counts as the location, since its column is the one opened next.
    // Otherwise it is the folder of the active column.
    if (const std::vector<FileEntry> selected = pane->selectedEntries(); selected.size() == 1 && selected.front().isFolder())
        next = selected.front().url();
    if (m_location && key(*m_location) == key(next))
        return;
    // Stored before the callback, so a nested report of the same location ends at the check above.
    m_location = next;
    if (onLocationChange)
        onLocationChange(next);
}

void ColumnBrowserViewController::reportSelection(bool force)
{
    std::vector<URL> urls;
    if (ColumnPane* pane = activePane())
        for (const FileEntry& entry : pane->selectedEntries())
            urls.push_back(entry.url());
    // Repeats are held back unless forced; the comparison includes the order of the URLs.
    if (!force && urls == m_lastReportedSelection)
        return;
    m_lastReportedSelection = urls;
    if (FileCollectionViewDelegate* pane = delegate())
        pane->fileViewSelectionDidChange(*this);
}

void ColumnBrowserViewController::revealColumns(bool animated, QWidget* pane)
{
    // The target's geometry is read below, so the layout has to be current.
    layoutStrip();
    if (!m_scrollView)
        return;
    QRect target;
    if (pane)
        target = pane->geometry();
    else if (m_preview)
        target = m_preview->geometry();
    else if (!m_panes.empty())
        target = m_panes.back()->geometry();
    QScrollBar* bar = m_scrollView->horizontalScrollBar();
    const int visibleWidth = m_scrollView->viewport()->width();
    const int origin = bar->value();
    // Scrolls just far enough to show the right edge. In a viewport of 600 at 0, a column at 500
    // with width 220 ends at 720, so the bar goes to 120.
    int x = target.left() + target.width() > origin + visibleWidth ? target.left() + target.width() - visibleWidth : origin;
    // The left edge has priority when the target is wider than the viewport or lies to the left of
    // it.
    x = std::min(x, target.left());
    x = std::min(x, m_strip->width() - visibleWidth);
    x = std::max(x, 0);
    if (x == origin)
        return;
    if (animated && m_scrollView->isVisible()) {
        // Without a start value the animation begins at the bar's current position, so it can
        // follow on from an earlier one.
        auto* animation = new QPropertyAnimation(bar, "value", bar);
        animation->setDuration(revealMs);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
        animation->setEndValue(x);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
        return;
    }
    bar->setValue(x);
}

void ColumnBrowserViewController::resize(ColumnPane& pane, double width, bool all)
{
    const double clamped = std::clamp(width, minimumWidth, maximumWidth);
    if (all) {
        for (std::size_t i = 0; i < m_panes.size(); ++i) {
            m_panes[i]->width = clamped;
            m_widths[int(i)] = clamped;
        }
        // Holds for positions without a remembered width; one remembered for a column that is not
        // open now still wins later.
        defaultColumnWidth = clamped;
    } else {
        const int i = indexOf(pane);
        if (i < 0)
            return;
        pane.width = clamped;
        m_widths[i] = clamped;
    }
    layoutStrip();
}

void ColumnBrowserViewController::restyle()
{
    const int height = rowHeight();
    for (ColumnPane* pane : m_panes) {
        pane->typography = FileViewTypography::fonts(services().preferences().nameTextSize());
        pane->setRowHeight(height);
    }
}

void ColumnBrowserViewController::resortLoadedColumns()
{
    // Starts behind the root column, whose entries come in through apply.
    for (std::size_t i = 1; i < m_panes.size(); ++i) {
        ColumnPane* pane = m_panes[i];
        std::vector<FileEntry> sorted = pane->entries();
        // Stable, so entries that compare equal keep their present order.
        if (sortComparator)
            std::stable_sort(sorted.begin(), sorted.end(), sortComparator);
        const bool same = std::ranges::equal(sorted, pane->entries(),
                                             [](const FileEntry& a, const FileEntry& b) { return a.url() == b.url(); });
        // Entries in unchanged order are not set again, which spares the column a needless update.
        if (!same)
            pane->setEntries(std::move(sorted), {}, false);
    }
}

void ColumnBrowserViewController::refreshVisibleRows(const std::optional<std::vector<std::string>>& paths)
{
    for (ColumnPane* pane : m_panes)
        pane->refreshVisibleRows(paths);
    // Without a list everything is refreshed; with one, the preview is redrawn only if its own
    // path is in it.
    if (m_preview && m_preview->entry()
        && (!paths || std::ranges::find(*paths, key(m_preview->entry()->url())) != paths->end()))
        m_preview->show(*m_preview->entry());
}

void ColumnBrowserViewController::dropIntents()
{
    m_pendingRename.reset();
    m_renameWhenLoaded = nullptr;
    m_selectWhenLoaded.reset();
}

// Unlike removeColumns this leaves the columns in the chain and on show; their work, the waiting
// intents and the preview go.
void ColumnBrowserViewController::stopBackgroundWork()
{
    dropIntents();
    m_focusWhenLoaded = nullptr;
    m_pendingReveal.clear();
    for (ColumnPane* pane : m_panes)
        stopPane(*pane);
    if (m_preview) {
        m_preview->hide();
        m_preview->deleteLater();
        m_preview = nullptr;
    }
}

std::optional<QRect> ColumnBrowserViewController::screenRect(const URL& url) const
{
    // Starts with the deepest column, so an item listed more than once is found furthest right.
    for (auto it = m_panes.rbegin(); it != m_panes.rend(); ++it) {
        ColumnPane* pane = *it;
        const std::optional<int> row = pane->row(url);
        if (!row)
            continue;
        ColumnTableView* table = pane->tableView();
        const QRect frame = table->visualRect(table->model()->index(*row, 0));
        // The icon's square is 16 wide, 4 from the left and centred in height: a row at 100 with
        // height 24 puts its top at 104.
        const QRect icon(frame.left() + 4, frame.top() + (frame.height() - 16) / 2, 16, 16);
        // A row scrolled out of sight gives no rectangle, and the search ends there without trying
        // the other columns.
        if (!table->viewport()->rect().intersects(icon))
            return std::nullopt;
        return QRect(table->viewport()->mapToGlobal(icon.topLeft()), icon.size());
    }
    return std::nullopt;
}

} // namespace vf
