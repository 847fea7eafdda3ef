/*
 * Lists the operation log as rows and undoes an entry when its row's button is pressed. A change
 * of the log leads to reload(), which copies the entries newest first, refreshes the rows and
 * starts a check of their items away from the main thread; its answer refreshes the rows again.
 * The buttons depend on two pieces of state: m_undoable, the last answer received, and m_started,
 * the undos still running. Both background steps are static coroutines that reach the controller
 * through a QPointer, so they can outlive it.
 */
#include "WindowSheets/HistoryWindowController.h"

#include "FileOps/FileOps+Trash.h"
#include "FileOps/FileOps.h"
#include "Platform/Error.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Plural.h"
#include "Platform/Spawn.h"
#include "Platform/UndoManager.h"
#include "Platform/URL.h"
#include "Queue/TransferUndo.h"
#include "Support/Format.h"
#include "Support/OwnThread.h"
#include "Support/PathText.h"
#include "Trash/Trash.h"
#include "WindowSheets/ElidedLabel.h"
#include "WindowSheets/FileAlerts.h"
#include "WindowSheets/FrameAutosave.h"
#include "WindowSheets/HistoryCell.h"
#include "WindowSheets/SheetPresenter.h"
#include "Theme/SystemColors.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vf {

namespace {

QString nameOf(const std::string& path)
{
    return displayString(URL::fileURL(path).lastPathComponent());
}

// A folder in a trash is told from the Trash ("Trash", "Trash/old"): where the trash keeps its
// items on disk means nothing to the user.
QString folderOf(const std::string& path)
{
    const URL folder = URL::fileURL(parentOf(path), true).lexicallyStandardized();
    if (Trash::isTrash(folder) || Trash::isInTrash(folder)) {
        // Climbs from the folder until it meets the trash itself, then keeps what lies below that
        // point. With a trash at /t/files, the folder /t/files/old gives "Trash" plus "/old", and
        // /t/files gives "Trash" alone. A climb that reaches "/" falls through to the ordinary
        // path.
        for (URL trash = folder; trash.path() != "/"; trash = trash.deletingLastPathComponent()) {
            if (Trash::isTrash(trash))
                return QCoreApplication::translate("HistoryWindowController", "Trash", "The Trash, as a folder in a summary")
                    + displayString(std::string_view(folder.path()).substr(trash.path().size()));
        }
    }
    return Format::tildePath(folder);
}

QFont sizedFont(const QFont& base, int pixels)
{
    QFont font = base;
    font.setPixelSize(pixels);
    return font;
}

} // namespace

HistoryWindowController::HistoryWindowController(OperationLog& history, UndoManager* undoManager,
                                                 std::optional<QString> frameAutosaveName, UserDefaults* defaults,
                                                 ItemsCheck itemsCheck, QObject* parent)
    : QObject(parent)
    , m_history(history)
    , m_historyUndoManager(undoManager)
    , m_itemsCheck(std::move(itemsCheck))
{
    // Has to run first: the frame autosave dereferences m_window, and reload() fills the table and
    // labels created here.
    build();
    if (frameAutosaveName && defaults)
        m_frameAutosave = new FrameAutosave(*m_window, *frameAutosaveName, *defaults);
    m_history.notifications().observe(
        QString::fromLatin1(kOperationLogChanged), this, [this](const Notification&) { reload(); }, &m_history);
    // The observer reports later changes; this call shows what the log already holds.
    reload();
}

// Cancelling lets the running check stop early, and its coroutine then finds its QPointer empty
// and drops the answer. Undos in progress are not cancelled: they hold their own copy of the entry
// and go on without the window. The window has no parent, so it is deleted here, with the widgets
// inside it.
HistoryWindowController::~HistoryWindowController()
{
    if (m_checking)
        m_checking->cancel();
    delete m_window;
}

void HistoryWindowController::build()
{
    // Titled, closable and resizable; no minimize button.
    auto* window = new QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                                            | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
    m_window = window;
    window->setWindowTitle(tr("History"));
    window->resize(contentSize);

    m_table = new QListWidget;
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Holds because reloadRows() gives the items one common size hint; rows of differing heights
    // would be laid out wrongly with this set.
    m_table->setUniformItemSizes(true);
    // No background of its own: the rows sit on the window.
    m_table->viewport()->setAutoFillBackground(false);
    m_table->setAutoFillBackground(false);

    auto* footer = new QWidget;
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(16, 8, 16, 10);
    auto* note = new ElidedLabel(Qt::ElideRight);
    note->setText(tr("Undo any past operation, even after quitting. Undone items go back where they were."));
    note->setFont(sizedFont(note->font(), 11));
    QPalette noteColors = note->palette();
    noteColors.setColor(QPalette::WindowText, SystemColors::secondaryLabel(noteColors));
    note->setPalette(noteColors);
    // Ignoring the note's width hint lets the window become narrower than the sentence, which is
    // then elided instead of setting a minimum width.
    note->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_clearButton = new QPushButton(tr("Clear History"));
    m_clearButton->setFont(sizedFont(m_clearButton->font(), 11));
    m_clearButton->setAutoDefault(false);
    connect(m_clearButton, &QPushButton::clicked, this, &HistoryWindowController::confirmClearHistory);
    footerLayout->addWidget(note, 1);
    footerLayout->addWidget(m_clearButton);

    // Shown only when the stored history could not be read.
    m_damaged = new QLabel;
    // The text includes a file path, and a path that happens to look like markup must be shown as
    // it is.
    m_damaged->setTextFormat(Qt::PlainText);
    m_damaged->setWordWrap(true);
    m_damaged->setContentsMargins(16, 8, 16, 8);
    m_damaged->setFont(sizedFont(m_damaged->font(), 11));
    m_damaged->setHidden(true);

    auto* content = new QVBoxLayout(window);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    content->addWidget(m_damaged);
    content->addWidget(m_table, 1);
    content->addWidget(footer);

    // A child of the window but not part of its layout, because it lies over the table. Its
    // position therefore has to be kept up by hand, through the event filter and
    // placeEmptyLabel().
    m_empty = new QLabel(tr("Moves, copies, renames and deletions show up here, so you can undo them later, even "
                            "after quitting."),
                         window);
    m_empty->setWordWrap(true);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setFont(sizedFont(m_empty->font(), 13));
    QPalette emptyColors = m_empty->palette();
    emptyColors.setColor(QPalette::WindowText, SystemColors::secondaryLabel(emptyColors));
    m_empty->setPalette(emptyColors);
    m_table->installEventFilter(this);
    placeEmptyLabel();

    // Closed as other Linux windows of its kind are.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::ControlModifier | Qt::Key_W)}) {
        auto* shortcut = new QShortcut(keys, window);
        shortcut->setContext(Qt::WindowShortcut);
        // Closing hides the window without deleting it, so showWindow() can bring the same one
        // back with its rows kept current in the meantime.
        connect(shortcut, &QShortcut::activated, window, &QWidget::close);
    }
}

void HistoryWindowController::showWindow()
{
    if (!m_window)
        return;
    // show() alone would leave a window that is already open behind others; the next two calls
    // bring it forward.
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

// The layout moves the table when the damaged-history label appears or goes, and resizes it with
// the window; the empty label follows both. The event is passed on, not consumed, so the table
// still handles it.
bool HistoryWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if ((event->type() == QEvent::Resize || event->type() == QEvent::Move) && watched == m_table)
        placeEmptyLabel();
    return QObject::eventFilter(watched, event);
}

void HistoryWindowController::placeEmptyLabel()
{
    // Centred on the list both ways, at most 60 points narrower than it.
    const QRect list = m_table->geometry();
    // A list 620 wide gives a label 560 wide, set 30 in from each side. Below 60 the width stops
    // at 0 instead of going negative, and the height is capped at the list's own.
    const int width = std::max(0, list.width() - 60);
    const int height = std::min(list.height(), m_empty->heightForWidth(width));
    m_empty->setGeometry(list.x() + (list.width() - width) / 2, list.y() + (list.height() - height) / 2, width,
                         height);
    m_empty->raise();
}

void HistoryWindowController::reload()
{
    // Entries are copied, so the rows and the check work on a snapshot that later changes of the
    // log can't alter. Walking the log backwards puts its last entry in row 0.
    m_entries.clear();
    const OperationLog::Entries& stored = m_history.entries();
    m_entries.reserve(stored.size());
    for (auto it = stored.rbegin(); it != stored.rend(); ++it)
        m_entries.push_back(**it);
    // Drawn before the check has run, with the answers in m_undoable so far. An entry new to the
    // log has no answer yet, so its button stays off until the check ends.
    reloadRows();
    m_empty->setHidden(!m_entries.empty());
    const std::optional<URL> unreadable = m_history.unreadableHistory();
    m_damaged->setText(unreadable ? tr("Earlier entries couldn’t be read. The history file that holds them was kept "
                                       "as “%1”.")
                                        .arg(Format::tildePath(*unreadable))
                                  : QString());
    m_damaged->setHidden(!unreadable);

    // Until the new answer arrives the rows keep the last one; a newer reload drops this one.
    if (m_checking)
        m_checking->cancel();
    // A fresh source per reload also serves as the check's identity: check() compares it with
    // m_checking to learn whether its answer is still wanted.
    m_checking = std::make_shared<CancelSource>();
    spawn(check(QPointer<HistoryWindowController>(this), m_entries, m_checking, m_itemsCheck), "historyCheck");
}

// Takes its arguments by value because the coroutine may resume after the caller's variables, or
// the controller itself, are gone. The item check runs on another thread and touches only the
// copied entries and the token; members are read and written after the co_await.
QCoro::Task<void> HistoryWindowController::check(QPointer<HistoryWindowController> self,
                                                 std::vector<HistoryEntry> entries,
                                                 std::shared_ptr<CancelSource> source, ItemsCheck itemsCheck)
{
    const CancelToken token = source->token();
    auto work = [entries = std::move(entries), token, itemsCheck = std::move(itemsCheck)] {
        return itemsCheck(entries, token);
    };
    const std::optional<std::map<QUuid, bool>> found = co_await OwnThread::runUnlessCancelled(token, std::move(work));
    // An answer is dropped when the controller is gone, the run was cancelled, or a newer reload
    // has put another source in m_checking. The null test must stay first, as the last test reads
    // through self.
    if (!self || !found || token.isCancelled() || self->m_checking != source)
        co_return;
    // Cleared before the rows are refreshed, so isChecking() is already false when the new buttons
    // show. The map is replaced whole, which also forgets entries that have left the log.
    self->m_checking.reset();
    self->m_undoable = *found;
    self->reloadRows();
}

// Keeps the existing cells and adjusts their number at the end of the list, then fills every row
// anew. Going from 5 entries to 3 removes the last two rows and reconfigures the other three, so a
// cell is not tied to one entry.
void HistoryWindowController::reloadRows()
{
    const int count = int(m_entries.size());
    // takeItem() hands the item over to the caller, so it must be deleted here.
    while (m_table->count() > count)
        delete m_table->takeItem(m_table->count() - 1);
    while (m_table->count() < count) {
        // Constructing the item with the table as parent appends it, which is what moves this loop
        // towards its end.
        auto* item = new QListWidgetItem(m_table);
        item->setSizeHint(QSize(0, rowHeight));
        item->setFlags(Qt::ItemIsEnabled);
        m_table->setItemWidget(item, new HistoryCell);
    }
    for (int row = 0; row < count; ++row)
        configure(row);
}

HistoryCell* HistoryWindowController::cell(int row) const
{
    if (row < 0 || row >= m_table->count())
        return nullptr;
    return qobject_cast<HistoryCell*>(m_table->itemWidget(m_table->item(row)));
}

// Brings one row in line with its entry. The button is on when the log permits the undo, this
// window has no undo of that entry running, and the last check said yes; an entry without an
// answer counts as no.
void HistoryWindowController::configure(int row)
{
    HistoryCell* shown = cell(row);
    if (!shown || row >= int(m_entries.size()))
        return;
    const HistoryEntry& entry = m_entries[std::size_t(row)];
    const auto found = m_undoable.find(entry.id);
    const bool canUndo = m_history.mayUndo(entry) && !m_started.contains(entry.id) && found != m_undoable.end()
                      && found->second;
    // The closure keeps its own copy of the entry, since m_entries is rebuilt by each reload and a
    // reference into it would dangle.
    shown->configure(entry, summary(entry), relativeTime(entry.date, historyNow()), canUndo,
                     [self = QPointer<HistoryWindowController>(this), entry] {
                         if (self)
                             self->undo(entry);
                     });
}

void HistoryWindowController::undo(const HistoryEntry& entry)
{
    // Marked before the rows are refreshed, so the button goes off at once and a second press
    // can't start the same undo twice.
    m_started.insert(entry.id);
    spawn(undoing(QPointer<HistoryWindowController>(this), QPointer<OperationLog>(&m_history), entry,
                  m_historyUndoManager),
          "historyUndo");
    // Comes last because entry may belong to the closure of the pressed button, and refreshing the
    // rows hands the cells new closures.
    reloadRows();
}

QCoro::Task<void> HistoryWindowController::undoing(QPointer<HistoryWindowController> self,
                                                   QPointer<OperationLog> history, HistoryEntry entry,
                                                   QPointer<UndoManager> undoManager)
{
    // Both are saved before the entry is moved into the undo below, as they are needed once it has
    // ended.
    const QUuid id = entry.id;
    const QString actionName = entry.name;
    std::optional<QString> failure;
    std::optional<std::vector<URL>> trashless;
    bool full = false;
    if (history) {
        try {
            // Failures are noted here and shown further down, after the row is released. A
            // cancelled undo leaves nothing to report.
            co_await FileOps::undo(*history, std::move(entry), undoManager.data());
        } catch (const Cancelled&) {
        } catch (const FileOps::NoTrash& error) {
            trashless = error.urls;
        } catch (const FileOps::TrashFull& error) {
            trashless = error.urls;
            full = true;
        } catch (const Error& error) {
            failure = error.message();
        }
    }
    if (!self)
        co_return;
    // Runs after success, failure and cancellation alike, provided the controller still lives;
    // otherwise the entry's button would stay off for good.
    self->m_started.erase(id);
    self->reloadRows();
    if (!self->m_window || !self->m_window->isVisible())
        co_return;
    if (trashless) {
        // Why, in a sentence, and what can be done instead.
        TransferUndo::TrashlessOffer offer = full ? TransferUndo::fullDiskOffer(self->m_transfers, id, *trashless)
                                                  : TransferUndo::trashlessOffer(self->m_transfers, id, *trashless);
        const QString message = FileOps::undoFailureMessage(actionName);
        // When the offer carries an alternative, the alert lets the user choose it; without one it
        // just explains why the undo failed.
        if (offer.instead)
            FileAlerts::offerInstead(message, offer.why, std::move(*offer.instead), self->m_window);
        else
            SheetPresenter::present(Alert {message, offer.why, {}}, self->m_window, nullptr);
    } else if (failure) {
        SheetPresenter::present(Alert {*failure, {}, {}}, self->m_window, nullptr);
    }
}

void HistoryWindowController::confirmClearHistory()
{
    if (!m_window || m_entries.empty())
        return;
    const Alert alert {tr("Clear the history of file operations?"),
                       tr("You won’t be able to undo these operations from History any more. Nothing on disk "
                          "changes, and items in the Trash stay there."),
                       {tr("Clear History"), tr("Cancel")}, 1, 0};
    SheetPresenter::present(alert, m_window, [self = QPointer<HistoryWindowController>(this)](int button) {
        // The answer is the button's position in the list above: 0 is Clear History, 1 is Cancel.
        // The rows are not touched here, as the log's change notification takes care of them.
        if (button == 0 && self)
            self->m_history.clear();
    });
}

// Names the first item, counts the others and adds a folder. A move is named by where its items
// came from, a creation by what it made. The folder is that of the first item alone, even when the
// others lie elsewhere.
QString HistoryWindowController::summary(const HistoryEntry& entry)
{
    std::vector<std::string> names;
    if (entry.kind == HistoryEntry::Kind::move) {
        for (const HistoryMove& move : entry.moves)
            names.push_back(move.from);
    } else {
        names = entry.created;
    }
    const QString first = names.empty() ? QString() : nameOf(names.front());
    const qint64 more = names.empty() ? 0 : qint64(names.size()) - 1;
    // "and 1 more" and "and 4 more" both read right in English: one text serves both.
    const QString count = QLocale().toString(more);

    if (entry.kind == HistoryEntry::Kind::create) {
        const QString folder =
            entry.created.empty() || entry.created.front().empty() ? QString() : folderOf(entry.created.front());
        if (more == 0)
            return tr("“%1” in %2").arg(first, folder);
        return tr("“%1” and %2 more in %3").arg(first, count, folder);
    }

    const QString folder = entry.moves.empty() ? QString() : folderOf(entry.moves.front().to);
    // It is a rename when every move stays within its parent: /a/x to /a/y qualifies, /a/x to /b/x
    // does not. One move to another folder makes the whole entry read as a move.
    const bool renames = !entry.moves.empty() && std::ranges::all_of(entry.moves, [](const HistoryMove& move) {
        return parentOf(move.from) == parentOf(move.to);
    });
    if (renames) {
        const QString newName = nameOf(entry.moves.front().to);
        if (more == 0)
            return tr("“%1” → “%2”").arg(first, newName);
        return tr("“%1” → “%2” and %3 more, in %4").arg(first, newName, count, folder);
    }
    if (more == 0)
        return tr("“%1” → %2").arg(first, folder);
    return tr("“%1” and %2 more → %3").arg(first, count, folder);
}

// Takes the first unit that fits at least once and rounds down: 90 seconds reads as 1 minute, 13
// days as 1 week. A month counts as 30 days and a year as 365, so 364 days is 12 months. Less than
// one second either way is "now", and a date after `now` reads as "in …".
QString HistoryWindowController::relativeTime(HistoryDate date, HistoryDate now)
{
    using namespace std::chrono;
    const double seconds = duration<double>(now - date).count();
    const bool past = seconds >= 0;
    const double span = std::abs(seconds);
    if (span < 1)
        return tr("now");
    struct Unit {
        double seconds;
        const char* one;
        const char* other;
    };
    // Must stay ordered from largest to smallest, since the first match wins. The texts are just
    // marked for translation here and are translated in the loop, at the time of use.
    static constexpr Unit units[] = {
        {365.0 * 86400, QT_TR_NOOP("%1 year"), QT_TR_NOOP("%1 years")},
        {30.0 * 86400, QT_TR_NOOP("%1 month"), QT_TR_NOOP("%1 months")},
        {7.0 * 86400, QT_TR_NOOP("%1 week"), QT_TR_NOOP("%1 weeks")},
        {86400, QT_TR_NOOP("%1 day"), QT_TR_NOOP("%1 days")},
        {3600, QT_TR_NOOP("%1 hour"), QT_TR_NOOP("%1 hours")},
        {60, QT_TR_NOOP("%1 minute"), QT_TR_NOOP("%1 minutes")},
        {1, QT_TR_NOOP("%1 second"), QT_TR_NOOP("%1 seconds")},
    };
    for (const Unit& unit : units) {
        if (span < unit.seconds)
            continue;
        const auto n = qint64(std::floor(span / unit.seconds));
        const QString amount = plural(n, tr(unit.one), tr(unit.other)).arg(QLocale().toString(n));
        return past ? tr("%1 ago").arg(amount) : tr("in %1").arg(amount);
    }
    return tr("now");
}

} // namespace vf
