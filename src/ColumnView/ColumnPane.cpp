/*
 * Shows one folder as a column: reads it, lists the entries, and keeps selection and scroll
 * position as rows change. load starts a watch and a read; batches reach receivedBatch and the end
 * reaches received, and both try insertBatch before handing whole rows to setEntries. m_arrived
 * collects batches, unless m_arrivedShown says that the list's own rows stand for them. While a
 * rename field lies over the list, new rows wait in m_deferred until applyDeferred. Changes the
 * pane makes to the selection while replacing rows run under suppressSelection, and the controller
 * is told once afterwards.
 */
#include "ColumnView/ColumnPane.h"

#include "Dev/GitStatusStore.h"
#include "Platform/NotificationCenter.h"

#include "Browser/BrowserServices.h"
#include "ColumnView/ColumnBrowserViewController.h"
#include "GridView/FileCollectionViewDelegate.h"
#include "Platform/FileError.h"
#include "Prefs/Prefs.h"
#include "Platform/Spawn.h"
#include "Support/Format.h"
#include "Tags/TagStore.h"
#include "ThemeView/ThemeStyleView.h"
#include "Views/BusyIndicator.h"
#include "Views/ContainerDragItem.h"
#include "Views/DragFacts.h"
#include "Views/SpringLoader.h"

#include <QCoreApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace vf {

// Builds the child widgets and wires their callbacks to the pane. The list gets its model before
// the selection signal is connected further down, because setModel gives a Qt view a new selection
// model and an earlier connection would stay with the old one.
ColumnPane::ColumnPane(URL folderURL, ColumnBrowserViewController& controller)
    : folder(std::move(folderURL)),
      m_controller(&controller),
      m_reads(controller.directoryReader),
      m_watching(controller.services().watchHub())
{
    typography = FileViewTypography::fonts(controller.services().preferences().nameTextSize());
    m_table = new ColumnTableView(*this);
    m_table->setParent(this);
    ThemeStyleView::bind(*m_table, ThemeSurfaceRole::content);
    m_table->setModel(&m_items);
    m_table->setFont(typography.font);
    m_table->setAccessibleName(displayString(folder.lastPathComponent()));
    // The callbacks below can be called after the pane has gone, so they hold this pointer, which
    // turns null with the pane, and test it before use.
    QPointer<ColumnPane> self(this);
    m_cells = new ColumnCellView(
        [self](int row) -> const FileEntry* {
            // The negative test comes before the cast: -1 as a std::size_t would be a huge number.
            // A row outside the listing gives null.
            if (!self || row < 0 || std::size_t(row) >= self->entries().size())
                return nullptr;
            return &self->entries()[std::size_t(row)];
        },
        [self](const FileEntry& entry) {
            if (!self || !self->m_controller || !self->m_controller->iconOf())
                return QIcon();
            return self->m_controller->iconOf()(entry);
        },
        [self](const FileEntry& entry) { return self && self->m_controller && self->m_controller->isDimmed(entry); },
        [self](const FileEntry& entry) {
            // Without a filter there are no matches, so the path key of a row is not worked out at
            // each paint.
            if (!self || self->m_matches.empty())
                return QList<int>();
            const auto found = self->m_matches.find(pathKey(entry.url()));
            return found == self->m_matches.end() ? QList<int>()
                                                  : QList<int>(found->second.begin(), found->second.end());
        },
        this);
    m_cells->gitBadge = [self](const FileEntry& entry) -> std::optional<GitBadge> {
        if (!self || !self->m_controller)
            return std::nullopt;
        return self->m_controller->services().git().badge(entry.url(), entry.isDirectory());
    };
    // Badges are asked as the rows draw; a new status draws them again.
    controller.services().notifications().observe(
        QLatin1String(GitStatusStore::gitStatusDidChange), this,
        [self](const Notification&) {
            if (self && self->m_table)
                self->m_table->viewport()->update();
        },
        &controller.services().git());
    m_cells->setRowHeight(controller.rowHeight());
    m_table->setItemDelegate(m_cells);
    // While suppressSelection is set the pane is moving the selection itself, and the method that
    // set it reports the outcome when the rows are in place.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!suppressSelection && m_controller)
            m_controller->selectionChanged(*this, false);
    });

    m_listingStatus = new QLabel(this);
    m_listingStatus->setTextFormat(Qt::PlainText);
    QFont small = font();
    small.setPointSizeF(11);
    m_listingStatus->setFont(small);
    m_listingStatus->setForegroundRole(QPalette::PlaceholderText);
    m_listingStatus->hide();
    m_message = new QLabel(this);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_message->setForegroundRole(QPalette::PlaceholderText);
    m_message->hide();
    m_spinner = new BusyIndicator(this);

    m_divider = new ColumnDividerView(this);
    // The new width is counted from the width at the start of the drag, not from the current one,
    // so steps do not add up: started at 200 with a distance of -30, the column is 170 wide
    // however many moves led there.
    m_divider->onDrag = [self](double distance, bool all, double widthAtStart) {
        if (self && self->m_controller)
            self->m_controller->resize(*self, widthAtStart + distance, all);
    };
    m_divider->startWidth = [self] { return self ? self->width : 0.0; };
    m_divider->onDoubleClick = [self] {
        if (self && self->m_controller)
            self->m_controller->resize(*self, self->fittingWidth(), false);
    };
    // Comes last because layOut uses the list, both labels, the spinner and the divider without
    // testing them.
    layOut();
}

ColumnPane::~ColumnPane()
{
    stopBackgroundWork();
}

void ColumnPane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layOut();
}

// Places the children by hand. At 200 by 300 with the status line shown, the list is 199 by 280,
// the status line starts at y 280 and is 184 wide, and the divider covers x 195 to 199. Call it
// again after showing or hiding the status line, since no Qt layout does it.
void ColumnPane::layOut()
{
    // Qualified because the pane has a width of its own, the column width that the divider asks
    // for.
    const int w = QWidget::width();
    const int h = height();
    // isHidden tells whether the label itself was hidden. isVisible would also be false while the
    // pane is not on screen yet, and the line would then get no room.
    const int s = m_listingStatus->isHidden() ? 0 : 20;
    m_table->setGeometry(0, 0, std::max(w - 1, 0), std::max(h - s, 0));
    m_listingStatus->setGeometry(8, h - s, std::max(w - 16, 0), s);
    m_divider->setGeometry(w - 5, 0, 5, h);
    const QSize spin = m_spinner->sizeHint();
    m_spinner->setGeometry((w - spin.width()) / 2, 40, spin.width(), spin.height());
    m_message->setGeometry(12, 30, w - 24 <= 40 ? 40 : w - 24, 48);
    // The divider overlaps the last 4 pixels of the list, so it has to lie on top to get the mouse
    // there.
    m_divider->raise();
}

void ColumnPane::setRowHeight(int height)
{
    // The delegate has to know the new height before doItemsLayout, which asks it for the height
    // of the first row.
    m_cells->setRowHeight(height);
    m_table->setFont(typography.font);
    // Uniform rows keep the first row's height: a new height needs the list laid out afresh.
    m_table->doItemsLayout();
    m_table->viewport()->update();
}

// Keeps the order, the snapshot and the hidden-files choice in fields, because reloads started
// later by the watch use them again. The task of the new watch goes to reload, which passes it on
// to the read.
void ColumnPane::load(bool showHidden, Order order, std::optional<BrowserOrdering::Snapshot> snapshot)
{
    m_order = std::move(order);
    m_sortedBy = snapshot;
    m_showHidden = showHidden;
    reload(watch(folder));
}

// Starts watching the directories that stand for this folder and returns the task of that start. A
// change reloads the pane with no task to wait for.
std::shared_ptr<PaneTask> ColumnPane::watch(const URL& watched)
{
    // Set before the watch starts, because the last callback below compares against it: a watch
    // counts as current until another folder is watched or stopBackgroundWork clears the field.
    m_watchedFolder = watched;
    const std::vector<URL> folders = (m_controller ? m_controller->applications() : ApplicationsFolders::standard())
                                         .directories(watched);
    QPointer<ColumnPane> self(this);
    BrowserWatching::ObserveGit observeGit;
    if (m_controller)
        observeGit = [store = &m_controller->services().git()](URL folder) { return store->observe(std::move(folder)); };
    return m_watching.watch(
        folders, watched, std::move(observeGit),
        [self] {
            if (self)
                self->reload(nullptr);
        },
        [self, watched] { return self && self->m_watchedFolder == watched; });
}

// Starts a new read of the folder with the settings load stored. Rows already shown stay until the
// result comes in.
void ColumnPane::reload(std::shared_ptr<PaneTask> after)
{
    m_listingFailed = false;
    // The number the read started below will have. The timer compares it, so a spinner due for an
    // earlier read does not start during a later one.
    const std::int64_t generation = m_reads.generation() + 1;
    if (!m_isLoaded) {
        QPointer<ColumnPane> self(this);
        QTimer::singleShot(spinnerDelayMs, this, [self, generation] {
            if (self && !self->m_isLoaded && self->m_reads.generation() == generation)
                self->m_spinner->start();
        });
    }
    const bool first = !m_isLoaded;
    // Asked for just while the pane has never shown a listing and the order is known as a
    // snapshot. A reload of a filled pane does not ask for it, so its rows are not swapped for a
    // partial listing.
    const bool progressive = first && m_sortedBy.has_value();
    const std::optional<BrowserOrdering::Snapshot> snapshot = m_sortedBy;
    // Batches of the read before must not mix with those of this one. With m_arrivedShown off,
    // insertBatch refuses, so nothing is inserted among rows of the older listing.
    m_arrived.clear();
    m_arrivedShown = false;
    QPointer<ColumnPane> self(this);
    m_reads.load(
        folder, m_showHidden, m_controller ? m_controller->applications() : ApplicationsFolders::standard(), false,
        snapshot, std::move(after), progressive,
        [self](ListingUpdate batch, std::int64_t) {
            if (self)
                self->receivedBatch(std::move(batch));
        },
        [self, snapshot](DirectoryReadSession::Outcome outcome, std::int64_t) {
            if (self)
                self->received(std::move(outcome), snapshot);
        });
}

namespace {

// Puts the entries of a batch at the ascending places they take in the listing.
void spliceIn(std::vector<FileEntry>& listing, const ListingUpdate& batch)
{
    // Without one position for each entry the places are unknown, so the entries go at the end in
    // the order they came.
    if (!batch.isBatch || batch.positions.size() != batch.size()) {
        for (std::size_t i = 0; i < batch.size(); ++i)
            listing.push_back(batch.entry(i));
        return;
    }
    // Positions count in the merged listing, not in the old one. With a, c, d listed and b, e
    // arriving at 1 and 4: a is moved, b added at 1, c and d moved, e added at 4. One pass does
    // it, which is why the positions must ascend.
    std::vector<FileEntry> merged;
    merged.reserve(listing.size() + batch.size());
    std::size_t old = 0;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        // The second test ends the loop when the old entries run out; a position beyond the end
        // then puts its entry last.
        while (merged.size() < std::size_t(batch.positions[i]) && old < listing.size())
            merged.push_back(std::move(listing[old++]));
        merged.push_back(batch.entry(i));
    }
    while (old < listing.size())
        merged.push_back(std::move(listing[old++]));
    listing = std::move(merged);
}

} // namespace

// Tries the cheap insertion first. If that is refused, as for the first batch, the rows so far and
// the new ones are joined and the list is filled afresh.
void ColumnPane::receivedBatch(ListingUpdate batch)
{
    m_spinner->stop();
    m_message->hide();
    if (insertBatch(batch, false))
        return;
    takeArrivedFromItems();
    spliceIn(m_arrived, batch);
    // A copy is passed: if setEntries holds the rows back for a rename, m_arrived must still have
    // them for the next batch to be joined to.
    setEntries(m_arrived, {}, true);
    if (!m_deferred) {
        // Shown as it is: later batches go in as insertions.
        m_arrived.clear();
        m_arrivedShown = true;
    }
}

// A later batch of the listing the items show goes in at its places, rows after it moving once:
// no copy of the listing, no reset that lays out every row again.
bool ColumnPane::insertBatch(const ListingUpdate& batch, bool last)
{
    // The row count must add up to what the batch says the listing has by then: 500 rows and a
    // batch of 200 go in with a count of 700, otherwise the rows are not the listing the positions
    // refer to. An empty batch passes just as the last one, where it still ends the partial state.
    if (!m_arrivedShown || m_deferred || (m_controller && m_controller->renameField()) || !batch.isBatch
        || (batch.size() == 0 && !last) || batch.positions.size() != batch.size() || !m_hasPartialListing
        || std::size_t(m_items.rowCount()) + batch.size() != batch.count)
        return false;
    std::vector<FileItemCollection::Shared> added;
    added.reserve(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i) {
        // With nodes, the pointer shares ownership of the node but points at the entry inside it,
        // so the entry is not copied and lives as long as the row needs it.
        if (batch.nodes.empty())
            added.push_back(std::make_shared<const FileEntry>(batch.entries[i].entry));
        else
            added.emplace_back(batch.nodes[i], &batch.nodes[i]->entry);
    }
    // The item at the top stays where it is on screen.
    std::optional<int> top;
    int topAt = 0;
    // Nothing is anchored while the list is at its very top: rows that arrive before the first one
    // then come into view instead of being scrolled past.
    if (const QModelIndex shown = m_table->indexAt(QPoint(1, 1));
        m_table->verticalScrollBar()->value() > 0 && shown.isValid()) {
        // Worked out from the row before the insertion: with new rows at 1 and 2, old row 3
        // becomes row 5.
        top = FileItemCollection::rowAfterInsertion(batch.positions, shown.row());
        topAt = m_table->visualRect(shown).top();
    }
    suppressSelection = true;
    m_items.insert(batch.positions, added);
    // The listing is complete, so its rows no longer stand for batches still to be joined. layOut
    // follows the hiding of the label, because it gives the list the freed height.
    if (last) {
        m_arrivedShown = false;
        m_hasPartialListing = false;
        m_listingStatus->setVisible(false);
        m_listingStatus->setText(QString());
        layOut();
    } else {
        m_listingStatus->setText(statusText(entries().size(), m_listingFailed));
    }
    if (top && *top < m_items.rowCount()) {
        // The layout comes first so that the scroll range covers the new rows; setValue would
        // otherwise stop at the old maximum. If the row stood at -5 and now stands at 35, the bar
        // moves on by 40 and the row is back at -5.
        m_table->doItemsLayout();
        const int now = m_table->visualRect(m_items.index(*top)).top();
        QScrollBar* bar = m_table->verticalScrollBar();
        bar->setValue(bar->value() + now - topAt);
    }
    suppressSelection = false;
    if (m_controller)
        m_controller->paneLoaded(*this, false);
    return true;
}

// The listing handed over so far, taken back from the items before anything else changes them.
void ColumnPane::takeArrivedFromItems()
{
    // The flag is cleared in the same step, so a second call leaves m_arrived alone. Without this
    // copy the next batch would be joined to an empty list and the rows already shown would be
    // lost.
    if (std::exchange(m_arrivedShown, false))
        m_arrived = entries();
}

QString ColumnPane::statusText(std::size_t count, bool failed)
{
    return QCoreApplication::translate("ColumnPane", "Loaded") + QStringLiteral(" · ")
           + Format::count(std::int64_t(count), QCoreApplication::translate("ColumnPane", "item"),
                             QCoreApplication::translate("ColumnPane", "items"))
           + QStringLiteral(" · ")
           + (failed ? QCoreApplication::translate("ColumnPane", "Listing incomplete")
                     : QCoreApplication::translate("ColumnPane", "Loading…"));
}

// Rethrows the error to find its type, so the pointer must not be null. A refusal is told apart by
// code, whichever of the two error types carries it; other exceptions get the general text.
QString ColumnPane::failureText(const std::exception_ptr& error)
{
    bool refused = false;
    try {
        std::rethrow_exception(error);
    } catch (const FileError& e) {
        refused = e.code == FileError::Code::noPermission || e.posixCode == EACCES || e.posixCode == EPERM;
    } catch (const PosixError& e) {
        refused = e.code == EACCES || e.code == EPERM;
    } catch (...) {
    }
    return refused ? QCoreApplication::translate("ColumnPane", "No permission to see this folder’s contents")
                   : QCoreApplication::translate("ColumnPane", "This folder couldn’t be read");
}

// Takes the end of a read: a failure, the last batch of a listing or a whole listing. It runs
// after the batches, whose rows are in m_arrived or in the list itself.
void ColumnPane::received(DirectoryReadSession::Outcome outcome, std::optional<BrowserOrdering::Snapshot> snapshot)
{
    m_spinner->stop();
    if (!outcome) {
        if (m_controller)
            m_controller->paneFailed(*this);
        // Rows that did arrive are kept and the status line says the listing is incomplete. With
        // none, the message takes their place over an empty list.
        if (m_hasPartialListing) {
            m_listingFailed = true;
            m_listingStatus->setText(statusText(entries().size(), true));
            return;
        }
        m_message->setText(failureText(outcome.error()));
        m_message->show();
        m_message->raise();
        setEntries({}, {}, false);
        return;
    }
    ListingUpdate& listing = *outcome;
    // watch records the folder at once, so when the second read reports the same folder it finds
    // no difference here and starts no further one. The rows just read are still shown below.
    if (m_watchedFolder != listing.folder) {
        // The read landed elsewhere (a link), or nothing is watched yet: watch what was read,
        // then read once more so no change in between is missed.
        spawn(rereadWhenWatching(QPointer<ColumnPane>(this), watch(listing.folder), listing.folder),
              "ColumnPane.rereadWhenWatching");
    }
    m_message->hide();
    // The last batch of a listing shown in order goes in like the others.
    if (inOrder(snapshot) && insertBatch(listing, true)) {
        prefetchTags(entries());
        return;
    }
    // Reached when the rows cannot simply go in, for instance because the order changed during the
    // read. A last batch holds just the remaining entries and is joined to the earlier ones; a
    // whole listing replaces them.
    takeArrivedFromItems();
    std::vector<FileEntry> rows;
    if (listing.isBatch) {
        spliceIn(m_arrived, listing);
        rows = std::exchange(m_arrived, {});
    } else {
        rows = listing.plainEntries();
        m_arrived.clear();
    }
    rows = sorted(std::move(rows), snapshot);
    prefetchTags(rows);
    setEntries(std::move(rows), {}, false);
}

// A deeper column's tags are read with it, as the pane reads its own folder's.
void ColumnPane::prefetchTags(const std::vector<FileEntry>& rows)
{
    // A listing above the limit asks for no tags here at all, not for the first ones up to it.
    if (m_controller && rows.size() <= TagStore::maxReadWithListing) {
        TagStore& tags = m_controller->services().tags();
        for (const FileEntry& entry : rows)
            tags.prefetch(entry.locationKey());
    }
}

// Whether a listing read in this order is shown as it comes.
bool ColumnPane::inOrder(const std::optional<BrowserOrdering::Snapshot>& snapshot) const
{
    // The read's order counts as delivered if it is still the one the controller sorts by. If the
    // order was changed while reading, the two differ and sorted has to sort the rows; without an
    // order function there is nothing to sort by.
    const bool delivered = snapshot && m_controller && m_controller->sortedBy && *m_controller->sortedBy == *snapshot;
    return delivered || !m_order;
}

// The arguments are taken by value because they must outlive the caller while the coroutine waits.
QCoro::Task<void> ColumnPane::rereadWhenWatching(QPointer<ColumnPane> self, std::shared_ptr<PaneTask> opened, URL watched)
{
    co_await PaneTask::finished(opened);
    // Tested after the wait: by then the pane may have gone, or may watch another folder or none.
    if (self && self->m_watchedFolder == watched)
        self->reload(nullptr);
}

std::vector<FileEntry> ColumnPane::sorted(std::vector<FileEntry> rows,
                                          const std::optional<BrowserOrdering::Snapshot>& snapshot) const
{
    // A stable sort leaves entries that compare equal in the order they were read.
    if (!inOrder(snapshot))
        std::stable_sort(rows.begin(), rows.end(), m_order);
    return rows;
}

// Replaces all rows and puts selection and scroll position back by URL, since row numbers mean
// nothing in the new listing. Selection and top row are noted first, then the model is reset, then
// both are looked up again.
void ColumnPane::setEntries(std::vector<FileEntry> incoming, std::unordered_map<std::string, std::vector<int>> matches,
                            bool partial)
{
    // Done even if the rows are then held back: batches still to come are joined to this copy of
    // the listing, not to whatever rows are set here.
    takeArrivedFromItems();
    // A reset would take the row away from under the open field. A later call replaces what is
    // held, so the newest rows win.
    if (m_controller && m_controller->renameField() && m_controller->renameField()->parentWidget() == m_table->viewport()) {
        m_deferred = DeferredEntries {std::move(incoming), std::move(matches), partial};
        return;
    }
    const bool wasLoaded = m_isLoaded;
    const std::vector<FileEntry> previous = selectedEntries();
    // The item at the top stays where it is on screen.
    std::vector<URL> kept;
    // One list for a single lookup: the selected items first and the top item last. So found[k]
    // below belongs to previous[k], and found.back() is the top item if anchored is set.
    kept.reserve(previous.size() + 1);
    for (const FileEntry& entry : previous)
        kept.push_back(entry.url());
    bool anchored = false;
    int anchorTop = 0;
    if (const QModelIndex top = m_table->indexAt(QPoint(1, 1));
        m_table->verticalScrollBar()->value() > 0 && top.isValid() && std::size_t(top.row()) < entries().size()) {
        kept.push_back(entries()[std::size_t(top.row())].url());
        anchored = true;
        anchorTop = m_table->visualRect(top).top();
    }
    m_hasPartialListing = partial;
    m_listingStatus->setVisible(partial);
    m_listingStatus->setText(partial ? statusText(incoming.size(), m_listingFailed) : QString());
    layOut();
    m_matches = std::move(matches);
    m_isLoaded = true;
    suppressSelection = true;
    // Selection and scroll position are put back below, so the list is simply reset: cheaper
    // than working out the changed rows of a listing of many thousand items.
    m_items.apply(std::move(incoming), true);
    // The selected items and the one at the top, found in one go.
    const std::vector<std::optional<int>> found = rows(kept);
    QItemSelection selection;
    int stayed = 0;
    for (std::size_t k = 0; k < previous.size(); ++k) {
        if (found[k]) {
            const QModelIndex index = m_items.index(*found[k]);
            selection.select(index, index);
            ++stayed;
        }
    }
    m_table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // NoUpdate moves the current item without touching the selection just restored.
    if (!selection.isEmpty())
        m_table->selectionModel()->setCurrentIndex(selection.first().topLeft(), QItemSelectionModel::NoUpdate);
    if (anchored) {
        // If the top item is no longer listed there is nothing to align with, and the bar is left
        // alone.
        if (const std::optional<int> top = found.back()) {
            m_table->doItemsLayout();
            const int now = m_table->visualRect(m_items.index(*top)).top();
            QScrollBar* bar = m_table->verticalScrollBar();
            bar->setValue(bar->value() + now - anchorTop);
        }
    }
    suppressSelection = false;
    // The signals were held back, so a lost selection is reported here: of three selected items
    // two are found again, and the controller hears of it once. If all are found, it hears nothing
    // of the selection.
    if (stayed != int(previous.size()) && m_controller)
        m_controller->selectionChanged(*this, true);
    if (m_controller)
        m_controller->paneLoaded(*this, !wasLoaded);
}

// Applies ready steps instead of a whole listing. False means that the caller must hand over the
// full content: either nothing was applied, or the row count afterwards does not match.
bool ColumnPane::applyChanges(const FileCollectionChanges& changes)
{
    // A field over an item keeps it in place: what comes meanwhile waits as a whole listing.
    if (m_deferred || (m_controller && m_controller->renameField()))
        return false;
    takeArrivedFromItems();
    QItemSelectionModel& selection = *m_table->selectionModel();
    // The item at the top stays where it is on screen.
    std::optional<int> top;
    int topAt = 0;
    if (const QModelIndex shown = m_table->indexAt(QPoint(1, 1));
        m_table->verticalScrollBar()->value() > 0 && shown.isValid()) {
        top = shown.row();
        topAt = m_table->visualRect(shown).top();
    }
    const std::optional<int> topBefore = top;
    bool selectedGone = false;
    suppressSelection = true;
    // The rows of a step count in the list as the steps before left it, so top is carried along
    // step by step, before each is applied. With top at 10, removing 2, 5 and 10 takes off the two
    // rows above it and gives 8, where old row 11 now stands. The removed rows must ascend for the
    // search to count right.
    for (const FileCollectionChanges::Step& step : changes.steps) {
        if (step.kind == FileCollectionChanges::Step::Kind::insert && top) {
            top = FileItemCollection::rowAfterInsertion(step.rows, *top);
        } else if (step.kind == FileCollectionChanges::Step::Kind::remove) {
            // Asked before the step is applied, because afterwards the rows are gone from the
            // selection too.
            for (const int row : step.rows)
                selectedGone = selectedGone || selection.isRowSelected(row);
            // The item at the top that went: the one that takes its place is the new top.
            if (top)
                top = top.value() - int(std::ranges::lower_bound(step.rows, *top) - step.rows.begin());
        }
        m_items.apply(step);
    }
    m_hasPartialListing = !changes.complete;
    m_listingStatus->setVisible(m_hasPartialListing);
    m_listingStatus->setText(m_hasPartialListing ? statusText(entries().size(), m_listingFailed) : QString());
    // No layout is needed if the top row kept its number. If the rows at the end went, top can
    // equal the row count, and then there is no row to align with.
    if (top && top != topBefore && *top < m_items.rowCount()) {
        m_table->doItemsLayout();
        const int now = m_table->visualRect(m_items.index(*top)).top();
        QScrollBar* bar = m_table->verticalScrollBar();
        bar->setValue(bar->value() + now - topAt);
    }
    suppressSelection = false;
    if (selectedGone && m_controller)
        m_controller->selectionChanged(*this, true);
    if (m_controller)
        m_controller->paneLoaded(*this, false);
    // Steps that do not add up to the pane's items: the pane hands over the whole content.
    return m_items.rowCount() == int(changes.count);
}

// Called when a rename is over. The held rows are taken out first, so setEntries can hold them
// again if a field is still open; with nothing held, a repaint is enough.
void ColumnPane::applyDeferred()
{
    if (std::optional<DeferredEntries> held = std::exchange(m_deferred, std::nullopt)) {
        setEntries(std::move(held->entries), std::move(held->matches), held->partial);
        return;
    }
    refreshVisibleRows(std::nullopt);
}

// Also run by the destructor. Clearing m_watchedFolder makes the watch count as outdated and keeps
// a waiting rereadWhenWatching from reading again.
void ColumnPane::stopBackgroundWork()
{
    m_reads.invalidate();
    m_watchedFolder.reset();
    m_watching.stop();
    m_spinner->stop();
}

// Returns copies in row order. Qt gives the selected indexes in no promised order, and the copies
// stay valid when the rows are replaced.
std::vector<FileEntry> ColumnPane::selectedEntries() const
{
    std::vector<int> rows;
    for (const QModelIndex& index : m_table->selectionModel()->selectedIndexes())
        if (index.row() >= 0 && std::size_t(index.row()) < entries().size())
            rows.push_back(index.row());
    std::ranges::sort(rows);
    std::vector<FileEntry> selected;
    selected.reserve(rows.size());
    for (int row : rows)
        selected.push_back(entries()[std::size_t(row)]);
    return selected;
}

std::vector<std::string> ColumnPane::selectedKeys() const
{
    std::vector<std::string> keys;
    for (const FileEntry& entry : selectedEntries())
        keys.push_back(pathKey(entry.url()));
    return keys;
}

std::optional<int> ColumnPane::row(const URL& url) const
{
    // rows returns one slot for each URL, found or not, so front exists here.
    return rows({url}).front();
}

std::vector<std::optional<int>> ColumnPane::rows(const std::vector<URL>& urls) const
{
    // Listed folders end in "/", a folder asked for may not: either spelling finds the row.
    std::vector<std::optional<int>> found = m_items.rowsOf(urls);
    // File URLs not found are looked up once more with the final slash added or taken away. at
    // remembers where each belongs: if just the third of three was missing, at holds 2 and the
    // answer spelt[0] goes to found[2].
    std::vector<URL> other;
    std::vector<std::size_t> at;
    for (std::size_t k = 0; k < urls.size(); ++k) {
        if (!found[k] && urls[k].isFileURL()) {
            other.push_back(URL::fileURL(urls[k].path(), !urls[k].hasDirectoryPath()));
            at.push_back(k);
        }
    }
    if (!other.empty()) {
        const std::vector<std::optional<int>> spelt = m_items.rowsOf(other);
        for (std::size_t k = 0; k < at.size(); ++k)
            found[at[k]] = spelt[k];
    }
    return found;
}

// Selects the listed URLs and skips those not found; an empty list clears the selection. If they
// are found at rows 7, 3 and 9 in this order, row 7 becomes the current one and the list scrolls
// to row 9.
void ColumnPane::select(const std::vector<URL>& urls, bool scroll)
{
    QItemSelection selection;
    std::optional<int> lowest;
    std::optional<int> first;
    for (const URL& url : urls) {
        if (const std::optional<int> found = row(url)) {
            const QModelIndex index = m_items.index(*found);
            selection.select(index, index);
            lowest = std::max(lowest.value_or(*found), *found);
            if (!first)
                first = found;
        }
    }
    // The whole selection is set in one call. suppressSelection is not set here, so the controller
    // hears of a change unless the caller has set it.
    m_table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (first)
        m_table->selectionModel()->setCurrentIndex(m_items.index(*first), QItemSelectionModel::NoUpdate);
    if (scroll && lowest)
        m_table->scrollTo(m_items.index(*lowest));
}

void ColumnPane::selectRow(int row)
{
    if (row < 0 || std::size_t(row) >= entries().size())
        return;
    const QModelIndex index = m_items.index(row);
    m_table->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    m_table->scrollTo(index);
}

// Without paths the whole list is repainted; with paths, just the rows on screen that are among
// them, so an empty list repaints nothing.
void ColumnPane::refreshVisibleRows(const std::optional<std::vector<std::string>>& paths)
{
    if (!paths) {
        m_table->viewport()->update();
        return;
    }
    const QModelIndex top = m_table->indexAt(QPoint(1, 1));
    if (!top.isValid())
        return;
    for (int r = top.row(); r < int(entries().size()); ++r) {
        const QRect frame = m_table->visualRect(m_items.index(r));
        // Rows lie one below the other, so the first that starts below the viewport ends the walk.
        // A long listing costs no more than the rows on screen.
        if (frame.top() > m_table->viewport()->height())
            break;
        // The rename field lies over this row, so it is left as it is.
        if (renamingRow == r)
            continue;
        if (std::ranges::find(*paths, pathKey(entries()[std::size_t(r)].url())) != paths->end())
            m_table->viewport()->update(frame);
    }
}

double ColumnPane::fittingWidth() const
{
    // The same value the sum below gives for a name of no width.
    if (entries().empty())
        return 77;
    const QFontMetricsF metrics(typography.font);
    double widest = 0;
    // Measuring stops after 2000 names to bound the time in big folders; a wider name after those
    // does not count.
    const std::size_t count = std::min<std::size_t>(entries().size(), 2000);
    for (std::size_t i = 0; i < count; ++i)
        widest = std::max(widest, metrics.horizontalAdvance(entries()[i].displayName()));
    // Rounded up so the widest name is not cut by a fraction: 120.4 wide gives 197.4, and so 198.
    return std::ceil(widest + 18 + 7 + 22 + 30);
}

void ColumnPane::renameClicked(const URL& url)
{
    if (FileCollectionViewDelegate* pane = m_controller ? m_controller->delegate() : nullptr)
        pane->fileViewRenameClicked(url);
}

// Created at the first drag over the column and then kept. It is given URLs rather than rows, and
// both callbacks look the row up when called, because the listing can change while the drag
// hovers.
SpringLoader& ColumnPane::springLoader()
{
    if (!m_springLoader) {
        QPointer<ColumnPane> self(this);
        m_springLoader = new SpringLoader(
            m_controller->services().preferences().defaults(), m_table->viewport(),
            [self](const URL& target) -> std::optional<QRect> {
                const std::optional<int> found = self ? self->row(target) : std::nullopt;
                if (!found)
                    return std::nullopt;
                return self->m_table->visualRect(self->m_items.index(*found));
            },
            [self](const URL& target, int) {
                const std::optional<int> found = self ? self->row(target) : std::nullopt;
                if (!found)
                    return;
                // Opening a folder here means selecting its row: the selection signal tells the
                // controller, as a click on the row would.
                self->m_table->setFocus(Qt::OtherFocusReason);
                self->selectRow(*found);
            },
            this);
    }
    return *m_springLoader;
}

std::vector<URL> ColumnPane::dragItems() const
{
    // Stays empty during a rename, so the items cannot be dragged while a name is being edited.
    std::vector<URL> urls;
    if (m_controller && m_controller->renameField())
        return urls;
    for (const FileEntry& entry : selectedEntries()) {
        // A container's items are fetched when the receiving side asks for them; a server's
        // items have no way out of this view.
        if (!m_controller || ContainerDragItem::isOfferedOut(entry.url(), m_controller->services().copies()))
            urls.push_back(entry.url());
    }
    return urls;
}

// Gives the URL of a folder row, and nothing for no row, a row outside the listing or an item that
// is not a folder.
std::optional<URL> ColumnPane::folderAt(std::optional<int> row) const
{
    if (!row || *row < 0 || std::size_t(*row) >= entries().size() || !entries()[std::size_t(*row)].isFolder())
        return std::nullopt;
    return entries()[std::size_t(*row)].url();
}

// Decides what a drop would do at this point: first on the folder under the pointer, and if that
// refuses or there is none, on the column's own folder. dropTarget records which of the two it
// was, for the marking and for acceptDrop.
Qt::DropAction ColumnPane::validateDrop(const FileDrop::DragInfo& info, std::optional<int> rowAt)
{
    const std::vector<URL> urls = FileDrop::urls(info.data);
    const std::shared_ptr<DragFacts> facts = DragFacts::of(info.sequence);
    std::optional<URL> spring;
    const std::optional<URL> target = folderAt(rowAt);
    // Judged apart from the drop itself, so a folder can spring open even if it would refuse the
    // items.
    if (!urls.empty() && target && !facts->isInside(urls, *target) && SpringLoader::canOpen(*target, *facts))
        spring = target;
    springLoader().hover(spring, info.sequence);
    // Cleared before any return, so the mark of an earlier position does not stay.
    m_table->dropTarget.reset();
    if (urls.empty())
        return Qt::IgnoreAction;
    const FileDrop::Force force = FileDrop::forceOf(info.modifiers);
    const CopyProviders copies = m_controller ? m_controller->services().copies() : CopyProviders();
    if (target) {
        const Qt::DropAction op = FileDrop::operation(urls, *target, info.mask, force, copies, *facts);
        if (op != Qt::IgnoreAction) {
            m_table->dropTarget = rowAt;
            return op;
        }
    }
    return FileDrop::operation(urls, folder, info.mask, force, copies, *facts);
}

bool ColumnPane::acceptDrop(const FileDrop::DragInfo& info, std::optional<int> rowAt)
{
    // Read before endDrop clears dropTarget. If validateDrop settled on the column's folder,
    // dropTarget is unset, and the folder under the pointer is passed over here as well.
    const std::optional<URL> onto = m_table->dropTarget ? folderAt(rowAt) : std::nullopt;
    endDrop();
    const std::vector<URL> urls = FileDrop::urls(info.data);
    FileCollectionViewDelegate* pane = m_controller ? m_controller->delegate() : nullptr;
    // The column's own folder is always named: left out, the pane would take its target folder,
    // which is the active column's, not the one the files were dropped on.
    return pane && !urls.empty() && pane->fileViewDrop(urls, onto.value_or(folder), info);
}

void ColumnPane::endDrop()
{
    m_table->dropTarget.reset();
    // Tests the field instead of calling springLoader, which would create a loader just to stop
    // it.
    if (m_springLoader) {
        m_springLoader->stop();
        m_springLoader->openedAt.reset();
    }
}

} // namespace vf
