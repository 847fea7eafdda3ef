/*
 * Carries one copy or move from planning to undo, as coroutines that keep the job's state and hand
 * blocking file work to a worker. The first pass plans the items, measures them, settles name
 * conflicts and checks the space, then waits for its turn at the destination disk and transfers
 * item by item. A retry pass sends the failures of an ended job through planning, measuring and
 * execution again. Both passes end in finishing(), which gives the disk back, settles the final
 * state, registers undo and tells the queue. Pause, resume and cancel can arrive at a suspension,
 * so the code looks at the control and the current pass again after waiting.
 */
#include "Queue/TransferJob.h"

#include "FileOps/CreatedFolders.h"
#include "FileOps/FileOps.h"
#include "Footprints/FolderSizer.h"
#include "Platform/Error.h"
#include "Platform/FileError.h"
#include "Platform/Plural.h"
#include "Platform/Spawn.h"
#include "Platform/UndoManager.h"
#include "Queue/TransferQueue.h"
#include "Support/DiskOfPath.h"
#include "Support/Format.h"
#include "Support/MountPoints.h"
#include "Support/RealPath.h"
#include "Support/Saturating.h"
#include "Transfers/TransferEngine+Owned.h"
#include "Transfers/TransferEngine+Retry.h"
#include "Transfers/TransferEngine.h"
#include "Trash/Trash.h"

#include <QCoreApplication>
#include <QLocale>
#include <QLoggingCategory>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <filesystem>
#include <limits>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

namespace vf {

namespace {

Q_LOGGING_CATEGORY(lcTransferJob, "vellfiles.queue.job")

// An item that left a trash folder takes its record along at once, so a job cut short leaves
// no record of an item already back home. Worker thread.
TransferItemResult forgettingTrashRecord(TransferItemResult result, const URL& source)
{
    // A source that is still there keeps its record: a move that failed, or that could not remove
    // its original, has not taken the item out of the trash.
    if (result.sourceRemoved && Trash::contains(source))
        Trash::noteLeft(source);
    return result;
}

// The items and everything below them, links not followed. Blocks.
std::vector<URL> itemsAndBelow(const std::vector<URL>& items)
{
    namespace fs = std::filesystem;
    // Each item is listed before what lies below it. A link to a folder is listed but not entered,
    // because symlink_status sees the link itself. An error while walking ends the walk of that
    // item quietly, so the list may be shorter than the tree.
    std::vector<URL> all;
    for (const URL& item : items) {
        all.push_back(item);
        std::error_code error;
        if (!fs::is_directory(fs::symlink_status(item.path(), error)))
            continue;
        for (fs::recursive_directory_iterator entry(item.path(), fs::directory_options::skip_permission_denied, error), end;
             !error && entry != end; entry.increment(error))
            all.push_back(URL::fileURL(entry->path().string()));
    }
    return all;
}

// The work one file counts for besides its bytes, in the same unit as bytes. It lets empty files
// and renames, which are measured as 0 bytes, move the progress: of 3 renames, one done is 65536
// of 196608, a third.
constexpr double kFileWork = 65536;

QString tr(const char* text)
{
    // Free functions have no class to take a translation context from, so the context is named
    // here.
    return QCoreApplication::translate("TransferJob", text);
}

QString number(std::int64_t n)
{
    return QLocale().toString(qlonglong(n));
}

std::int64_t saturatingSubtractFloor(std::int64_t total, std::int64_t taken)
{
    // A negative amount takes nothing away, and the result stops at zero: 100 less 250 gives 0.
    // Raising the amount to zero before negating it also keeps the lowest 64-bit value from
    // overflowing.
    return std::max<std::int64_t>(0, saturatingAdd(total, -std::max<std::int64_t>(taken, 0)));
}

} // namespace

// MARK: Texts

namespace TransferFormat {

QString rate(double bytesPerSecond)
{
    // A double beyond the 64-bit range must not be cast to an integer, so the rate is capped well
    // inside it. NaN, infinite, zero and negative rates are shown as 0 bytes.
    constexpr double cap = 4611686018427387904.0;   // 2^62
    double value = std::isfinite(bytesPerSecond) && bytesPerSecond > 0 ? std::min(bytesPerSecond, cap) : 0;
    return tr("%1/s").arg(Format::bytes(std::int64_t(value)));
}

QString remaining(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 5)
        return tr("a few seconds left");
    // Rounded to steps of 5 seconds, so that the text does not flicker: 52 s gives 10.4 steps,
    // rounds to 10 and reads 50 s.
    if (seconds < 55)
        return tr("about %1 s left").arg(std::llround(seconds / 5) * 5);
    const double cap = 4611686018427387904.0;
    // Rounding comes before the choice between minutes and hours. 59.6 minutes rounds to 60, which
    // is past the 59 of the minutes text and reads as 1 h rather than 60 min. The cap keeps
    // llround within the range of long long.
    const long long m = std::llround(std::min(seconds / 60, cap));
    const long long minutes = std::max(m, 1LL);
    if (m <= 59)
        return tr("about %1 min left").arg(minutes);
    if (minutes % 60 != 0)
        return tr("about %1 h %2 min left").arg(minutes / 60).arg(minutes % 60);
    return tr("about %1 h left").arg(minutes / 60);
}

QString failed(int count)
{
    return tr("%1 failed").arg(number(count));
}

QString failureLine(const FailedItem& item)
{
    // A reason that begins by naming an item already says which.
    if (item.reason.startsWith(QStringLiteral("“")) && item.files <= 1)
        return item.reason;
    // One entry may stand for a folder with many files that failed for the same reason; it is told
    // in one line with their number.
    if (item.files > 1)
        return tr("“%1” and its %2 items: %3").arg(item.name, number(item.files), item.reason);
    return tr("“%1”: %2").arg(item.name, item.reason);
}

QStringList failureLines(const std::vector<FailedItem>& items, int total, std::size_t shown)
{
    // total counts files, while items holds entries that may each stand for several. With entries
    // of 5, 1 and 1 files, a total of 12 and 2 shown, the named ones make 6, so the last line says
    // 6 more, although one entry alone is left.
    QStringList lines;
    std::int64_t named = 0;
    for (std::size_t i = 0; i < std::min(shown, items.size()); ++i) {
        lines << failureLine(items[i]);
        named += items[i].files;
    }
    // Counted in files, as the job's count is; at least the entries left unnamed.
    const std::int64_t entriesLeft = std::int64_t(items.size()) - std::int64_t(std::min(shown, items.size()));
    const std::int64_t more = std::max<std::int64_t>(std::int64_t(total) - named, entriesLeft);
    if (more > 0)
        lines << plural(more, tr("…and %1 more"), tr("…and %1 more")).arg(number(more));
    return lines;
}

} // namespace TransferFormat

QString TransferJob::title() const
{
    // Compared with the untranslated words, so whoever sets actionName has to use exactly this
    // English text. It changes the wording alone; the mode still decides how the items are
    // transferred.
    const bool putBack = actionName && *actionName == QStringLiteral("Put Back");
    const bool move = m_mode == TransferMode::move;
    const qlonglong n = qlonglong(m_sources.size());
    // The items asked for that arrived whole, and those in place with some of their contents
    // missing (the first items are the sources, in order). A folder whose files partly failed
    // never counts as copied.
    qlonglong arrived = 0;
    qlonglong incomplete = 0;
    for (std::size_t i = 0; i < m_sources.size() && i < m_items.size(); ++i) {
        const auto outcome = m_items[i].outcome;
        if (outcome == TransferItem::Outcome::done)
            ++arrived;
        else if (outcome == TransferItem::Outcome::partial)
            ++incomplete;
    }
    // The name is used in the texts for a single item; with several sources it stays empty and the
    // count takes its place.
    const QString name = m_sources.size() == 1 ? URL(m_sources.front()).displayName() : QString();
    const QString count = number(n);
    // An ended job never keeps the words of one at work: it says what it did, or that it could not.
    const auto partly = [&] {
        if (putBack)
            return tr("Put back %1 of %2 items").arg(number(arrived), count);
        return (move ? tr("Moved %1 of %2 items to %3") : tr("Copied %1 of %2 items to %3"))
            .arg(number(arrived), count, m_destinationName);
    };
    switch (m_state) {
    case TransferState::finished:
        // With 5 sources of which 3 arrived whole, this says 3 of 5. The two others may be
        // incomplete, skipped or failed, which statusText() tells apart.
        if (arrived < n && n > 1 && arrived > 0) {
            return partly();
        }
        // Nothing arrived whole, but something is in place with contents missing. With 4 sources
        // of which 2 are incomplete this reads as partly 2 of 4; if all 4 are, the count is given
        // once.
        if (arrived == 0 && incomplete > 0) {
            if (n == 1) {
                if (putBack)
                    return tr("Partly put back “%1”").arg(name);
                return (move ? tr("Partly moved “%1” to %2") : tr("Partly copied “%1” to %2")).arg(name, m_destinationName);
            }
            if (incomplete == n) {
                if (putBack)
                    return tr("Partly put back %1 items").arg(count);
                return (move ? tr("Partly moved %1 items to %2") : tr("Partly copied %1 items to %2"))
                    .arg(count, m_destinationName);
            }
            if (putBack)
                return tr("Partly put back %1 of %2 items").arg(number(incomplete), count);
            return (move ? tr("Partly moved %1 of %2 items to %3") : tr("Partly copied %1 of %2 items to %3"))
                .arg(number(incomplete), count, m_destinationName);
        }
        if (n == 1) {
            if (putBack)
                return tr("Put back “%1”").arg(name);
            return (move ? tr("Moved “%1” to %2") : tr("Copied “%1” to %2")).arg(name, m_destinationName);
        }
        if (putBack)
            return plural(n, tr("Put back %1 item"), tr("Put back %1 items")).arg(count);
        return (move ? plural(n, tr("Moved %1 item to %2"), tr("Moved %1 items to %2"))
                     : plural(n, tr("Copied %1 item to %2"), tr("Copied %1 items to %2")))
            .arg(count, m_destinationName);
    case TransferState::failed:
        if (n == 1) {
            if (putBack)
                return tr("Couldn’t put back “%1”").arg(name);
            return (move ? tr("Couldn’t move “%1” to %2") : tr("Couldn’t copy “%1” to %2")).arg(name, m_destinationName);
        }
        if (putBack)
            return plural(n, tr("Couldn’t put back %1 item"), tr("Couldn’t put back %1 items")).arg(count);
        return (move ? plural(n, tr("Couldn’t move %1 item to %2"), tr("Couldn’t move %1 items to %2"))
                     : plural(n, tr("Couldn’t copy %1 item to %2"), tr("Couldn’t copy %1 items to %2")))
            .arg(count, m_destinationName);
    // What arrived before the stop stays where it landed, so it is named first; the words for
    // stopping are left for a job of which nothing arrived whole.
    case TransferState::cancelled:
        if (arrived > 0) {
            return partly();
        }
        if (n == 1) {
            if (putBack)
                return tr("Stopped putting back “%1”").arg(name);
            return (move ? tr("Stopped moving “%1” to %2") : tr("Stopped copying “%1” to %2")).arg(name, m_destinationName);
        }
        if (putBack)
            return plural(n, tr("Stopped putting back %1 item"), tr("Stopped putting back %1 items")).arg(count);
        return (move ? plural(n, tr("Stopped moving %1 item to %2"), tr("Stopped moving %1 items to %2"))
                     : plural(n, tr("Stopped copying %1 item to %2"), tr("Stopped copying %1 items to %2")))
            .arg(count, m_destinationName);
    // The states of a job still at work share the wording in the present tense below the switch.
    case TransferState::queued:
    case TransferState::scanning:
    case TransferState::running:
    case TransferState::paused:
        break;
    }
    if (n == 1) {
        if (putBack)
            return tr("Putting back “%1”").arg(name);
        return (move ? tr("Moving “%1” to %2") : tr("Copying “%1” to %2")).arg(name, m_destinationName);
    }
    if (putBack)
        return plural(n, tr("Putting back %1 item"), tr("Putting back %1 items")).arg(count);
    return (move ? plural(n, tr("Moving %1 item to %2"), tr("Moving %1 items to %2"))
                 : plural(n, tr("Copying %1 item to %2"), tr("Copying %1 items to %2")))
        .arg(count, m_destinationName);
}

QString TransferJob::symbolName() const
{
    return m_mode == TransferMode::copy ? QStringLiteral("doc.on.doc") : QStringLiteral("arrow.right.doc.on.clipboard");
}

namespace {

QString amountText(std::int64_t totalBytes, int totalFiles, std::int64_t doneBytes, int doneFiles, bool verifying)
{
    // Bytes tell more for large transfers and for a single file; many small files are better
    // counted. One file of 10 bytes is shown in bytes, 50 files of 400,000 bytes together as 12 of
    // 50 items. The done part is capped at the total, since a source may grow after it was
    // measured.
    if (totalBytes > 999'999 || totalFiles < 2) {
        const QString format = verifying ? tr("Verifying · %1 of %2") : tr("%1 of %2");
        return format.arg(Format::bytes(std::min(totalBytes, doneBytes)), Format::bytes(totalBytes));
    }
    const QString done = number(std::min(totalFiles, doneFiles));
    const QString format = verifying ? plural(totalFiles, tr("Verifying · %1 of %2 item"), tr("Verifying · %1 of %2 items"))
                                     : plural(totalFiles, tr("%1 of %2 item"), tr("%1 of %2 items"));
    return format.arg(done, number(totalFiles));
}

} // namespace

QString TransferJob::statusText() const
{
    // An open question comes before the state: the job may be scanning or running while it waits
    // for the answer, and the user has to know that it waits for them.
    if (m_decision)
        return tr("Waiting for your decision");
    const QString dot = QStringLiteral(" · ");
    const auto amount = [&] {
        return amountText(m_totalBytes, m_totalFiles, m_isVerifying ? m_verifiedBytes : m_completedBytes,
                          m_completedFiles, m_isVerifying);
    };
    switch (m_state) {
    case TransferState::queued:
        return isWaitingForDisk() ? tr("Waiting for another transfer to this disk") : tr("Waiting…");
    case TransferState::scanning:
        if (m_totalFiles < 1)
            return tr("Preparing…");
        return plural(m_totalFiles, tr("Preparing · %1 item"), tr("Preparing · %1 items")).arg(number(m_totalFiles));
    case TransferState::running: {
        // The rate and the time left are missing until sample() has watched the job long enough,
        // and again after a pause, because resetRate() clears both.
        QStringList parts{amount()};
        if (m_throughput && *m_throughput >= 1 && m_totalBytes >= 1)
            parts << TransferFormat::rate(*m_throughput);
        if (m_estimatedTimeRemaining)
            parts << TransferFormat::remaining(*m_estimatedTimeRemaining);
        return parts.join(dot);
    }
    case TransferState::paused:
        return tr("Paused · %1").arg(amount());
    case TransferState::finished: {
        QStringList parts{tr("Done")};
        if (!m_failures.empty())
            parts << TransferFormat::failed(failureCount());
        if (m_skippedCount > 0)
            parts << tr("%1 skipped").arg(number(m_skippedCount));
        // Said just when nothing failed, so that the word covers the whole job and not merely the
        // files that came through.
        if (m_failures.empty() && m_options.verify)
            parts << tr("verified");
        return parts.join(dot);
    }
    case TransferState::failed:
        // A message for the whole job, such as too little space, comes before the failures of
        // single items. One failure is told in full, several as a count of entries.
        if (m_errorMessage)
            return *m_errorMessage;
        if (m_failures.size() == 1)
            return TransferFormat::failureLine(failedItems().front());
        return plural(qlonglong(m_failures.size()), tr("Failed · %1 error"), tr("Failed · %1 errors"))
            .arg(number(qlonglong(m_failures.size())));
    case TransferState::cancelled:
        if (m_completedItems < 1)
            return tr("Stopped");
        return tr("Stopped · %1 of %2 done").arg(number(m_completedItems), number(qlonglong(m_sources.size())));
    }
    return {};
}

std::optional<QString> TransferJob::failureSummary() const
{
    // A message for the whole job stands alone here too. Otherwise up to 8 entries are named and
    // the rest are counted.
    if (m_errorMessage)
        return m_errorMessage;
    if (m_failures.empty())
        return std::nullopt;
    return TransferFormat::failureLines(failedItems(), failureCount(), 8).join(QLatin1Char('\n'));
}

int TransferJob::failureCount() const
{
    // An entry without a file count still stands for one file: counts of 0 and 4 give 5. The sum
    // is made in 64 bits and then cut to the range of int.
    std::int64_t count = 0;
    for (const TransferFailure& failure : m_failures)
        count += std::max(1, failure.files);
    return int(std::min<std::int64_t>(count, std::numeric_limits<int>::max()));
}

std::vector<FailedItem> TransferJob::failedItems() const
{
    std::vector<FailedItem> items;
    items.reserve(m_failures.size());
    for (const TransferFailure& failure : m_failures) {
        const URL folder = failure.source.deletingLastPathComponent();
        items.push_back(FailedItem{URL::fileURL(failure.displayName()).displayName(),
                                   folder.displayPath(), failure.message,
                                   std::max(1, failure.files)});
    }
    return items;
}

// MARK: State and control

std::shared_ptr<TransferJob> TransferJob::make(TransferMode mode, const std::vector<TransferMove>& moves,
                                               const URL& destination, TransferEngine::Options options,
                                               UndoManager* undo, ConflictResolver conflicts, TransferQueue* queue,
                                               const Expected& expected)
{
    // start() and resume() call shared_from_this(), so a job has to be owned by a shared pointer
    // from the beginning.
    return std::shared_ptr<TransferJob>(
        new TransferJob(mode, moves, destination, std::move(options), undo, std::move(conflicts), queue, expected));
}

TransferJob::TransferJob(TransferMode mode, const std::vector<TransferMove>& moves, const URL& destination,
                         TransferEngine::Options options, UndoManager* undo, ConflictResolver conflicts,
                         TransferQueue* queue, const Expected& expected)
    : containers(CreatedFolders::create())
    , m_id(QUuid::createUuid())
    , m_mode(mode)
    , m_destination(destination)
    , m_destinationName(QString::fromStdString(destination.lastPathComponent()))
    , m_options(std::move(options))
    , m_control(std::make_shared<TransferControl>())
    , m_progress(std::make_shared<TransferProgress>())
    , m_worker(TransferWorker::kTransferLabel)
    , m_resolver(std::move(conflicts))
    , m_undoManager(undo)
    , m_queue(queue)
    , m_copies(queue ? queue->copies() : CopyProviders())
{
    m_destinationName = destination.displayName();
    // The queue's clock is used when there is one, so that jobs and queue measure the same time.
    // The guarded pointer lets the job outlive its queue; then, as without a queue, the steady
    // clock gives the seconds.
    if (queue)
        m_uptime = [queue = QPointer<TransferQueue>(queue)] {
            return queue ? queue->uptime()
                         : std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
    else
        m_uptime = [] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); };
    // m_items begins with one item per source in the same order, and merge() adds further items
    // behind them. title() depends on this when it reads the outcome of source i from item i, so
    // nothing may be inserted or removed in between.
    for (const TransferMove& move : moves) {
        m_sources.push_back(move.from);
        TransferItem item;
        item.source = move.from.lexicallyStandardized();
        item.destination = move.to;
        // Looked up by the path as it was given, not by the standardized one that the item keeps.
        const auto recorded = expected.find(move.from.path());
        if (recorded != expected.end())
            item.expected = recorded->second;
        m_items.push_back(std::move(item));
    }
}

TransferJob::~TransferJob() = default;

double TransferJob::uptime() const
{
    return m_uptime();
}

void TransferJob::tellQueue()
{
    if (m_queue)
        m_queue->jobDidChange(this);
}

bool TransferJob::isRunningPass(const std::shared_ptr<Pass>& pass) const
{
    // Each run has a Pass of its own and a retry makes a new one. A coroutine that wakes late
    // compares its pass with the current one and so does not touch the state of a later run.
    return m_execution == Execution::running && m_pass == pass;
}

bool TransferJob::isWaitingForDisk() const noexcept
{
    // True once acquireDisk() found the disk taken, and until the request is answered. A disk that
    // was free when asked for sets no waiting flag, so the status does not speak of another
    // transfer.
    return m_diskAccess.kind == DiskAccess::Kind::requesting && m_diskAccess.waiting;
}

bool TransferJob::canRetry() const
{
    // The pass must be over, because a retry replaces the pass, the control and the failures. A
    // cancelled job is left out even if it holds failures.
    return m_execution == Execution::complete && m_queue
        && (m_state == TransferState::finished || m_state == TransferState::failed)
        && (!m_failures.empty() || m_errorMessage);
}

double TransferJob::totalWork() const
{
    // With verification the bytes are gone through twice. 10 files of 1,000,000 bytes together
    // make 1,655,360, or 2,655,360 when verified. completedWork() must count in the same way, or
    // the fraction would not reach 1.
    return double(m_totalBytes) * (m_options.verify ? 2 : 1) + double(m_totalFiles) * kFileWork;
}

double TransferJob::completedWork() const
{
    return double(m_completedBytes) + double(m_verifiedBytes) + double(m_completedFiles) * kFileWork;
}

std::optional<double> TransferJob::fractionCompleted() const
{
    if (m_state == TransferState::finished)
        return 1.0;
    // Before measuring there is no total to divide by, and a retry that is scanning is about to
    // replace its totals.
    if (!m_measured || m_state == TransferState::scanning)
        return std::nullopt;
    const double total = totalWork();
    // The cap covers sources that grew after they were measured. Without any work to count, a job
    // still active has no fraction, and an ended one is full.
    if (total > 0)
        return std::min(completedWork() / total, 1.0);
    if (isActive(m_state))
        return std::nullopt;
    return 1.0;
}

void TransferJob::start()
{
    if (m_execution != Execution::queued || !m_queue)
        return;
    // The pass and the execution state are set before the coroutine is spawned, so finished()
    // finds a pass to wait for right after start(). A second start finds the job no longer queued
    // and does nothing.
    m_pass = std::make_shared<Pass>();
    m_execution = Execution::running;
    spawn(runFirst(shared_from_this(), m_pass), "TransferJob::run");
}

QCoro::Task<void> TransferJob::finished()
{
    if (m_execution != Execution::running || !m_pass)
        co_return;
    // Kept locally, because a retry begun while this waits would put another pass in m_pass.
    const std::shared_ptr<Pass> pass = m_pass;
    co_await pass->finished.waitForRelease();
}

QCoro::Task<void> TransferJob::runFirst(std::shared_ptr<TransferJob> self, std::shared_ptr<Pass> pass)
{
    // The message is carried out of the handler because C++ allows no co_await inside a catch
    // block, and finishing() has to be awaited whether the pass threw or not. The shared pointer
    // in the parameters keeps the job alive until then.
    std::optional<QString> broken;
    try {
        co_await firstPass(self, pass);
    } catch (...) {
        broken = brokenMessage(std::current_exception());
    }
    if (broken)
        self->m_errorMessage = broken;
    co_await self->finishing();
}

QString TransferJob::brokenMessage(std::exception_ptr thrown)
{
    // The job ends failed with a sentence the user can read; finishing it gives its disk to the
    // next job, where an escaped exception would leave it running and holding the disk for ever.
    try {
        // Rethrown to sort it by type. The handler for bad_alloc has to stand before the one for
        // std::exception, its base class. The text of an unexpected exception goes to the log, and
        // the user gets the general sentence below.
        std::rethrow_exception(thrown);
    } catch (const Error& error) {
        qCWarning(lcTransferJob) << "A transfer stopped:" << error.message();
        return error.message();
    } catch (const std::bad_alloc&) {
        qCWarning(lcTransferJob) << "A transfer ran out of memory";
        return TransferEngine::describe(ENOMEM);
    } catch (const std::exception& error) {
        qCWarning(lcTransferJob) << "A transfer stopped:" << error.what();
    } catch (...) {
        qCWarning(lcTransferJob) << "A transfer stopped";
    }
    return tr("The transfer stopped because of an internal error");
}

QCoro::Task<void> TransferJob::firstPass(std::shared_ptr<TransferJob> self, std::shared_ptr<Pass> pass)
{
    TransferJob& job = *self;
    job.m_state = TransferState::scanning;
    job.tellQueue();
    // Copied so that the worker's lambda owns its value and reads nothing from the job, which the
    // coroutine may change meanwhile.
    const URL destination = job.m_destination;
    auto work1 = job.m_worker.run([destination] { return destination.displayName(); });
    job.m_destinationName = co_await std::move(work1);

    // Sources in a server's copy may be placeholders without contents. They are fetched before
    // planning, so that measuring and copying see the real files.
    std::vector<URL> fromCopies;
    for (const URL& source : job.m_sources) {
        if (job.m_copies.contains(source))
            fromCopies.push_back(source);
    }
    bool fetchFailed = false;
    if (!fromCopies.empty() && !job.m_control->isCancelled()) {
        try {
            // A folder of the server's copy may hold placeholders anywhere below it.
            auto listing = job.m_worker.run([fromCopies] { return itemsAndBelow(fromCopies); });
            const std::vector<URL> entries = co_await std::move(listing);
            co_await CopyProviders::fetch(job.m_copies, entries);
            // A fetch that returned without an error may still have left a placeholder behind.
            // That is raised as a missing file, and the job ends with a message instead of copying
            // the placeholder.
            for (const URL& url : entries) {
                if (job.m_copies.isPlaceholder(url))
                    throw FileError(FileError::Code::noSuchFile, ENOENT);
            }
        } catch (const Error& error) {
            job.m_errorMessage = job.m_copies.message(error, fromCopies.front());
            fetchFailed = true;
        }
    }
    if (!fetchFailed && job.isRunningPass(pass)) {
        std::vector<int> all(job.m_items.size());
        for (std::size_t i = 0; i < all.size(); ++i)
            all[i] = int(i);
        co_await job.plan(all);
        // Gathered after planning, which has failed the impossible items and marked those already
        // in place as done; neither adds to the totals.
        std::vector<int> pending;
        for (std::size_t i = 0; i < job.m_items.size(); ++i) {
            if (job.m_items[i].outcome == TransferItem::Outcome::pending)
                pending.push_back(int(i));
        }
        co_await job.measure(pending);
        // Questions are asked before the space check, since a skipped item needs no space and a
        // merged folder is replaced by its single entries. The check then counts what is really
        // left to copy.
        if (!job.m_control->isCancelled())
            co_await job.resolveConflicts();
        std::optional<QString> problem;
        if (!job.m_control->isCancelled())
            problem = co_await job.spaceProblem();
        if (problem) {
            job.m_errorMessage = problem;
        } else if (!job.m_control->isCancelled()) {
            // A rename moves no contents, so a job made up of renames does not wait for other
            // transfers to the disk.
            const bool needsDisk = std::ranges::any_of(job.m_items, [](const TransferItem& item) {
                return item.outcome == TransferItem::Outcome::pending && item.operation != TransferItem::Operation::rename;
            });
            auto work2 = job.execute(needsDisk, [&job]() { return job.performPending(); });
            co_await std::move(work2);
        }
    }
}

QCoro::Task<void> TransferJob::finishing()
{
    // A resume that is still under way may be suspended waiting for the disk. Its token is
    // cancelled and its wait in the queue is stopped before its end is awaited here; awaited
    // first, it might never come. The local pointer keeps the task alive after resumeWork() has
    // cleared the member.
    const std::shared_ptr<ResumeTask> resuming = m_resumeTask;
    if (resuming)
        resuming->cancel.cancel();
    if (m_queue)
        m_queue->stopWaiting(this);
    if (resuming && !resuming->ended)
        co_await resuming->end.waitForRelease();
    // Awaited here because finish() cannot suspend, and it hands the journal over for undo.
    co_await m_journal.prepareHistory(logsHistory);
    finish();
}

void TransferJob::finish()
{
    // Lets finish() be called twice without registering undo or telling the queue again.
    if (m_execution == Execution::complete)
        return;
    // Taken now and used at the end. The queue or the callback may start a retry, which replaces
    // m_pass, and those waiting for this pass still have to be released.
    const auto finishCallback = onFinish;
    const std::shared_ptr<Pass> pass = m_pass;
    // Given back just while held: a paused job returned its disk in pause(), and a refused request
    // never had it.
    if (m_diskAccess.kind == DiskAccess::Kind::held && m_queue)
        m_queue->releaseDisk(m_diskAccess.disk, this);
    m_diskAccess = DiskAccess{};
    if (m_queue)
        m_queue->stopWaiting(this);
    // Reads the last counters while the state still says what the job was doing; the final state
    // is set below.
    sample(uptime());
    m_currentItemName.reset();
    m_isVerifying = false;
    m_decision.reset();
    m_resumeTask.reset();
    // A cancel wins over errors. With 5 items of which 2 failed the job still ends finished, and
    // the status tells of the failures; it ends failed if nothing was completed or a message
    // covers the whole job.
    if (m_control->isCancelled())
        m_state = TransferState::cancelled;
    else if (m_errorMessage || (!m_failures.empty() && m_completedItems == 0))
        m_state = TransferState::failed;
    else
        m_state = TransferState::finished;
    resetRate();
    registerUndo();
    // The sizes remembered for the destination and for the folders the sources came from may have
    // changed. The set keeps a folder with many sources from being invalidated more than once.
    FolderSizer::invalidate(m_destination);
    std::set<URL> parents;
    for (const URL& source : m_sources) {
        if (parents.insert(source.deletingLastPathComponent()).second)
            FolderSizer::invalidate(source.deletingLastPathComponent());
    }
    // Set before the queue and the callback hear of the end, so that canRetry() already answers
    // for a completed job when they ask.
    m_execution = Execution::complete;
    if (m_queue) {
        m_queue->jobDidChange(this);
        m_queue->jobDidFinish(this);
    }
    if (finishCallback)
        finishCallback(*this);
    if (pass)
        pass->finished.release();
}

void TransferJob::registerUndo()
{
    // Without a queue the journal is not handed over, so such a job leaves no undo step.
    if (!m_queue)
        return;
    const QString name = actionName ? *actionName
        : m_mode == TransferMode::copy ? QStringLiteral("Copy")
                                       : QStringLiteral("Move");
    m_journal.finish(name, m_undoManager.data(), logsHistory, m_queue.data(), containers);
}

void TransferJob::resetRate()
{
    m_samples.clear();
    m_workRate.reset();
    m_throughput.reset();
    m_estimatedTimeRemaining.reset();
    // The new state has to be set before this is called: it decides whether the running clock
    // starts afresh or is cleared.
    if (m_state == TransferState::running)
        m_runningSince = uptime();
    else
        m_runningSince.reset();
}

void TransferJob::sample(double now)
{
    const TransferProgress::Snapshot snapshot = m_progress->snapshot();
    m_completedBytes = snapshot.bytes;
    m_completedFiles = snapshot.files;
    m_verifiedBytes = snapshot.verifiedBytes;
    m_isVerifying = snapshot.isVerifying;
    // An ended job keeps no name of a current item, even if the progress still holds one.
    if (isActive(m_state)) {
        if (snapshot.currentName)
            m_currentItemName = URL::fileURL(*snapshot.currentName).displayName();
        else
            m_currentItemName.reset();
    }
    // The samples are dropped while the job is not running, so a pause does not count as slow
    // transfer time once it goes on.
    if (m_state != TransferState::running) {
        resetRate();
        return;
    }
    const std::int64_t bytes = saturatingAdd(m_completedBytes, m_verifiedBytes);
    const double work = double(bytes) + double(m_completedFiles) * kFileWork;
    // The counters above are refreshed at every call, but samples are at least 0.1 s apart, which
    // bounds the window however often this is called.
    if (!m_samples.empty() && now - m_samples.back().time < 0.1)
        return;
    m_samples.push_back(Sample{now, work, bytes});
    // Keeps about the last 3 seconds, and at least two samples, so that a span remains to be
    // measured when calls come rarely.
    while (m_samples.size() > 2 && now - m_samples.front().time > 3)
        m_samples.pop_front();
    const double span = now - m_samples.front().time;
    // Shorter spans would give wild rates. 6,000,000 bytes over 3 s make a throughput of 2,000,000
    // a second. The work rate also counts files, so it moves on while many small ones are copied.
    if (span >= 0.5) {
        m_workRate = (work - m_samples.front().work) / span;
        m_throughput = double(bytes - m_samples.front().bytes) / span;
    }
    // No estimate in the first 1.5 s, nor while the work hardly moves, which would give a huge
    // time. With 40,000,000 of work left at 2,000,000 a second it is 20 s.
    if (m_runningSince && now - *m_runningSince >= 1.5 && m_workRate && *m_workRate > 1)
        m_estimatedTimeRemaining = std::max(0.0, (totalWork() - work) / *m_workRate);
    else
        m_estimatedTimeRemaining.reset();
}

void TransferJob::pause()
{
    if (m_state != TransferState::running)
        return;
    // The control is what the worker sees; the state is what the user sees. Both change here.
    m_control->pause();
    m_state = TransferState::paused;
    // A paused job gives its turn to other transfers. The disk's id stays in m_diskAccess, so that
    // resume() knows which one to ask for again.
    if (m_diskAccess.kind == DiskAccess::Kind::held) {
        m_diskAccess.kind = DiskAccess::Kind::paused;
        if (m_queue)
            m_queue->releaseDisk(m_diskAccess.disk, this);
    }
    resetRate();
    tellQueue();
}

void TransferJob::resume()
{
    if (m_state != TransferState::paused || m_execution != Execution::running)
        return;
    // Stays empty for a job that held no disk, such as one made up of renames; that one goes on
    // without asking the queue.
    std::optional<std::uint64_t> disk;
    if (m_diskAccess.kind == DiskAccess::Kind::paused)
        disk = m_diskAccess.disk;
    // The job counts as queued until the disk is granted. The control stays paused meanwhile, so
    // the worker does not write out of turn.
    m_state = TransferState::queued;
    auto task = std::make_shared<ResumeTask>();
    m_resumeTask = task;
    tellQueue();
    spawn(resumeWork(shared_from_this(), m_pass, task, disk), "TransferJob::resume");
}

QCoro::Task<void> TransferJob::resumeWork(std::shared_ptr<TransferJob> self, std::shared_ptr<Pass> pass,
                                          std::shared_ptr<ResumeTask> task, std::optional<std::uint64_t> disk)
{
    TransferJob& job = *self;
    // Asked before and after the wait for the disk, because a cancel, the end of the pass or
    // finishing() may come in between.
    const auto stillWanted = [&] {
        return !task->cancel.isCancelled() && job.isRunningPass(pass) && !job.m_control->isCancelled();
    };
    bool go = stillWanted();
    if (go && disk && job.m_queue)
        go = co_await job.acquireDisk(*disk, pass);
    if (go && stillWanted()) {
        job.m_control->resume();
        job.m_state = TransferState::running;
        job.m_runningSince = job.uptime();
        job.tellQueue();
    }
    // Clears the member just if it still holds this task, so a later resume keeps its own.
    if (job.isRunningPass(pass) && job.m_resumeTask == task)
        job.m_resumeTask.reset();
    // Reached whether or not the job went on: finishing() waits for this signal and would
    // otherwise hang.
    task->ended = true;
    task->end.release();
}

void TransferJob::cancel()
{
    // A second cancel, or one after the end, changes nothing.
    if (!isActive(m_state) || m_control->isCancelled())
        return;
    m_control->cancel();
    // The pass may be suspended at a question, at a fetch or in the queue for the disk. Each of
    // these waits is ended here, so that the pass wakes, sees the cancelled control and finishes
    // by itself.
    if (m_decision) {
        m_decision->cancel.cancel();
        m_decision->answer->answer(ConflictResolution{ConflictDecision::stop, false});
    }
    m_containerFetch.cancel();
    if (m_resumeTask)
        m_resumeTask->cancel.cancel();
    if (m_queue)
        m_queue->stopWaiting(this);
    // A job not yet started has no coroutine that would finish it, so it is finished at once. The
    // test is on m_execution, because m_state also says queued while a running pass waits for its
    // disk.
    if (m_execution == Execution::queued) {
        finish();
        return;
    }
    tellQueue();
}

// MARK: Preparation

bool TransferJob::isInside(const std::string& resolvedFolder, const std::string& path)
{
    // Tells whether the folder is the item or lies below it; the folder must come already
    // resolved. For the item just its parent is resolved, so a link stands for itself: /a/link
    // pointing to /b may be copied into /b/c.
    const URL url = URL::fileURL(path);
    const URL parent = url.deletingLastPathComponent();
    std::string resolved;
    if (parent.path() == url.path())
        resolved = url.path();
    else
        resolved = URL::fileURL(RealPath::of(parent.path())).appendingPathComponent(url.lastPathComponent()).path();
    if (resolvedFolder == resolved)
        return true;
    // The root already ends in a slash, so the prefix test below would look for two of them.
    if (resolved == "/")
        return resolvedFolder.starts_with("/");
    // The added slash keeps /a/bc from counting as inside /a/b.
    if (resolvedFolder.starts_with(resolved + "/"))
        return true;
    // Spellings differ through bind mounts and letter case: the folder or one of its ancestors may
    // still be the item; a file can only be the very entry.
    struct stat item {};
    if (::lstat(resolved.c_str(), &item) != 0)
        return false;
    if (!S_ISDIR(item.st_mode))
        return sameEntry(resolvedFolder, resolved);
    std::string ancestor = resolvedFolder;
    // Climbs from /x/y/z to /x/y, /x and / and compares device and inode at each step. An ancestor
    // that cannot be read is passed over and the climb goes on.
    while (!ancestor.empty()) {
        struct stat status {};
        if (::stat(ancestor.c_str(), &status) == 0 && status.st_dev == item.st_dev && status.st_ino == item.st_ino)
            return true;
        if (ancestor == "/")
            break;
        const auto slash = ancestor.find_last_of('/');
        if (slash == std::string::npos)
            break;
        ancestor = slash == 0 ? std::string("/") : ancestor.substr(0, slash);
    }
    return false;
}

bool TransferJob::sameEntry(const std::string& one, const std::string& other)
{
    // With follow a link is looked through, without it the link itself is compared. If either side
    // cannot be read, the answer is no.
    const auto same = [](const std::string& a, const std::string& b, bool follow) {
        struct stat first {}, second {};
        const auto look = follow ? &::stat : &::lstat;
        return look(a.c_str(), &first) == 0 && look(b.c_str(), &second) == 0 && first.st_dev == second.st_dev
            && first.st_ino == second.st_ino;
    };
    // A file's hard link elsewhere is the same item but another entry: the folders must match too.
    return same(one, other, false)
        && same(URL::fileURL(one).deletingLastPathComponent().path(),
                URL::fileURL(other).deletingLastPathComponent().path(), true);
}

bool TransferJob::sameDisk(const URL& source, const URL& folder)
{
    const auto identify = [](const URL& url) -> std::optional<std::pair<std::uint64_t, std::uint64_t>> {
        struct statx status {};
        if (::statx(AT_FDCWD, url.path().c_str(), AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &status) != 0)
            return std::nullopt;
        // The mount counts besides the device, because Linux refuses to rename between two mounts
        // even if they show the same file system. Such a move has to copy and delete instead.
        const std::uint64_t device = makedev(status.stx_dev_major, status.stx_dev_minor);
        // Without a mount id (old kernels) the device alone decides.
        const std::uint64_t mount = (status.stx_mask & STATX_MNT_ID) ? status.stx_mnt_id : 0;
        return std::pair{device, mount};
    };
    return identify(source) == identify(folder);
}

std::optional<TransferJob::Space> TransferJob::space(const URL& destination, bool clone,
                                                     const std::vector<std::pair<URL, std::int64_t>>& copies)
{
    const auto device = TransferEngine::device(destination);
    // No answer means that the space is unknown, and spaceProblem() then lets the transfer go on
    // rather than stopping it on a guess.
    if (!device)
        return std::nullopt;
    struct statvfs volume {};
    struct statfs kind {};
    if (::statvfs(destination.path().c_str(), &volume) != 0 || ::statfs(destination.path().c_str(), &kind) != 0)
        return std::nullopt;
    // f_bavail counts the blocks open to ordinary users, without those reserved for root, in units
    // of f_frsize. A result of zero is treated as unknown, not as a full disk.
    const std::int64_t available = saturatingMultiply(std::int64_t(volume.f_bavail), std::int64_t(volume.f_frsize));
    if (available < 1)
        return std::nullopt;
    // XFS and Btrfs can share the blocks of a file between its copies, so a cloned copy on the
    // same device takes no space for its contents. With 3 GB from this disk and 1 GB from another,
    // 1 GB is needed.
    const bool clones = kind.f_type == XFS_SUPER_MAGIC || kind.f_type == BTRFS_SUPER_MAGIC;
    std::int64_t needed = 0;
    for (const auto& [source, bytes] : copies) {
        if (clone && clones && TransferEngine::device(source) == device)
            continue;
        needed = saturatingAdd(needed, bytes);
    }
    Space answer{needed, available, std::nullopt};
    const std::string mount = DiskOfPath::of(destination.path(), {}, MountPoints::current());
    // The root mount gets no name, and the message then speaks of the disk in general.
    if (mount != "/")
        answer.volumeName = URL::fileURL(mount).displayName();
    return answer;
}

std::string TransferJob::destinationKey(const URL& url)
{
    // Case is folded so that Photo.jpg and photo.JPG give one key, as they would meet on a disk
    // that ignores case. On other disks the cost is merely that the second item gets a free name
    // it did not need.
    std::string path = url.lexicallyStandardized().path();
    const QString text = QString::fromUtf8(path.data(), qsizetype(path.size()));
    const QByteArray back = text.toUtf8();
    // Bytes that are not UTF-8 turn into replacement characters, and two different names could
    // then share a key. Converting back and comparing reveals that, and such a path takes the
    // branch below.
    if (back.size() == qsizetype(path.size()) && std::equal(path.begin(), path.end(), back.begin()))
        return text.toLower().toStdString();
    // Not UTF-8: fold ASCII letters only, so no byte is lost.
    std::ranges::transform(path, path.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return path;
}

QCoro::Task<void> TransferJob::plan(std::vector<int> indices)
{
    // The worker gets its own copy of the paths and answers in the same order, so facts[i] belongs
    // to indices[i]. The items themselves are changed back in the coroutine by planItem().
    std::vector<std::pair<URL, URL>> pairs;
    for (int index : indices)
        pairs.emplace_back(m_items[index].source, m_items[index].destination);
    const bool move = m_mode == TransferMode::move;
    auto work3 = m_worker.run([pairs, move] {
        std::vector<Facts> all;
        for (const auto& [source, destination] : pairs) {
            const URL folder = destination.deletingLastPathComponent();
            Facts each;
            each.sourceExists = TransferEngine::exists(source);
            each.folderExists = TransferEngine::exists(folder);
            each.inside = isInside(RealPath::of(folder.lexicallyStandardized().path()), source.path());
            each.sameDisk = move && sameDisk(source, folder);
            each.sameEntry = each.sourceExists && sameEntry(source.path(), destination.path());
            all.push_back(each);
        }
        return all;
    });
    const std::vector<Facts> facts = co_await std::move(work3);
    for (std::size_t i = 0; i < indices.size() && i < facts.size(); ++i)
        planItem(indices[i], facts[i]);
}

void TransferJob::planItem(int index, const Facts& facts)
{
    TransferItem& item = m_items[index];
    const bool sameFolder = item.source.deletingLastPathComponent().lexicallyStandardized().path()
        == item.destination.deletingLastPathComponent().lexicallyStandardized().path();
    // The name must match as well: two hard links in one folder pass sameEntry(), yet they are
    // different items.
    const bool sameName = item.source.lastPathComponent() == item.destination.lastPathComponent();
    // The item onto itself, also through another spelling of its folder (a bind mount, or a
    // disk that folds letter case): never a conflict with itself, whose Replace would trash it.
    const bool ontoItself = sameName && (sameFolder || facts.sameEntry);
    const bool copy = m_mode == TransferMode::copy;
    // The order matters: a missing source or folder is reported as such before the other facts,
    // which mean little without both. Moving an item onto itself is done without work, while
    // copying it there asks for a new name in prepare().
    if (!facts.sourceExists)
        fail(index, tr("The item couldn’t be found"));
    else if (!facts.folderExists)
        fail(index, tr("The destination folder couldn’t be found"));
    else if (facts.inside)
        fail(index, copy ? tr("A folder can’t be copied into itself") : tr("A folder can’t be moved into itself"));
    else if (!copy && ontoItself) {
        item.outcome = TransferItem::Outcome::done;
        m_placed.insert(destinationKey(item.destination));
    } else if (copy) {
        item.operation = TransferItem::Operation::copy;
        item.copyStyleName = ontoItself;
    } else {
        // A rename works within one mount; across mounts the item is copied and its original
        // deleted.
        item.operation = facts.sameDisk ? TransferItem::Operation::rename : TransferItem::Operation::copyThenDelete;
    }
}

QCoro::Task<void> TransferJob::measure(std::vector<int> indices)
{
    std::vector<int> scanned;
    std::vector<URL> sources;
    for (int index : indices) {
        TransferItem& item = m_items[index];
        // A rename counts as one file without bytes, whatever the folder holds, since its contents
        // do not pass through the job.
        if (item.operation == TransferItem::Operation::rename) {
            item.bytes = 0;
            item.files = 1;
        } else {
            scanned.push_back(index);
            sources.push_back(item.source);
        }
    }
    // The worker holds the control itself, so a cancel reaches a long scan, and the control lives
    // on if the job takes a new one.
    const auto control = m_control;
    auto work4 = m_worker.run([sources, control] {
        std::vector<std::optional<FolderSize>> all;
        for (const URL& source : sources)
            all.push_back(TransferEngine::scan(source, *control));
        return all;
    });
    const std::vector<std::optional<FolderSize>> sizes = co_await std::move(work4);
    for (std::size_t i = 0; i < scanned.size() && i < sizes.size(); ++i) {
        TransferItem& item = m_items[scanned[i]];
        // A source that could not be measured counts as one file of 0 bytes, so it still has a
        // share in the progress.
        item.bytes = sizes[i] ? sizes[i]->bytes : 0;
        item.files = sizes[i] && sizes[i]->files >= 2 ? int(sizes[i]->files) : 1;
    }
    // Added to the totals, not set: the retry pass clears them before it measures again.
    for (int index : indices) {
        m_totalBytes = saturatingAdd(m_totalBytes, m_items[index].bytes);
        m_totalFiles += m_items[index].files;
    }
    m_measured = true;
    tellQueue();
}

QCoro::Task<std::optional<QString>> TransferJob::spaceProblem()
{
    std::vector<std::pair<URL, std::int64_t>> copies;
    // Renames need no room, and items that are done, failed or skipped are left out. Items added
    // by merge() count with their own sizes. Exactly as much room as needed is enough.
    for (const TransferItem& item : m_items) {
        if (item.outcome == TransferItem::Outcome::pending && item.operation != TransferItem::Operation::rename)
            copies.emplace_back(item.source, item.bytes);
    }
    const URL destination = m_destination;
    const bool clone = m_options.clone;
    auto work5 = m_worker.run([destination, clone, copies] { return space(destination, clone, copies); });
    const std::optional<Space> room = co_await std::move(work5);
    if (!room || room->available >= room->needed)
        co_return std::nullopt;
    const QString needed = Format::bytes(room->needed);
    const QString available = Format::bytes(room->available);
    if (room->volumeName)
        co_return tr("Not enough space on “%1”: %2 needed, %3 available").arg(*room->volumeName, needed, available);
    co_return tr("Not enough space on the disk: %1 needed, %2 available").arg(needed, available);
}

QCoro::Task<bool> TransferJob::prepare(int index)
{
    // Readies one item just before it is transferred, since the destination may have changed after
    // the questions were answered. The answer is yes if the item is still to be performed.
    const std::string key = destinationKey(m_items[index].destination);
    // Two sources may share a name: /a/x and /b/x both go to /d/x. The second finds the key of the
    // first and gets a free name, whatever was decided for it, so it does not replace what this
    // job has just placed.
    const bool placedAlready = m_placed.contains(key);
    // Used up to the first suspension and not after it. merge() adds to m_items and may move its
    // elements, so the code below indexes again.
    TransferItem& item = m_items[index];
    const URL destination = item.destination;
    if (item.copyStyleName) {
        auto work6 = m_worker.run([destination] { return FileOps::available(destination, true); });
        const URL free = co_await std::move(work6);
        m_items[index].destination = free;
    } else if (item.decision == ConflictDecision::keepBoth || placedAlready) {
        m_items[index].decision = ConflictDecision::keepBoth;
        auto work7 = m_worker.run([destination] { return FileOps::available(destination, false); });
        const URL free = co_await std::move(work7);
        m_items[index].destination = free;
    } else if (item.decision == ConflictDecision::replace) {
        auto work8 = m_worker.run([destination] { return TransferEngine::exists(destination); });
        const bool there = co_await std::move(work8);
        // What was to be replaced has gone meanwhile, so the item goes on as an ordinary one.
        if (!there)
            m_items[index].decision.reset();
    } else {
        // Nothing was decided for this item, so its destination was free when looked at earlier or
        // it came from a merge. An item found there now is a new conflict and is asked about by
        // itself.
        auto work9 = m_worker.run([destination] { return TransferEngine::exists(destination); });
        const bool there = co_await std::move(work9);
        if (there) {
            const ConflictDecision answer = co_await decide(index, 1);
            if (answer == ConflictDecision::merge) {
                co_await merge(index);
                co_return false;
            }
            apply(answer, index);
            if (m_items[index].decision == ConflictDecision::keepBoth) {
                const URL taken = m_items[index].destination;
                auto work10 = m_worker.run([taken] { return FileOps::available(taken, false); });
                const URL free = co_await std::move(work10);
                m_items[index].destination = free;
            }
        }
    }
    co_return m_items[index].outcome == TransferItem::Outcome::pending && !m_control->isCancelled();
}

URL TransferJob::sanitizationBoundary(const TransferItem& item) const
{
    // An entry added by merge() belongs to the source folder it came from. With /a/docs going to
    // /b/docs, the entry /a/docs/x gets /b/docs as its boundary, not its own destination.
    const std::string path = item.source.path();
    for (const TransferItem& top : m_items) {
        if (std::ranges::find(m_sources, top.source) == m_sources.end())
            continue;
        if (top.source == item.source || path.starts_with(top.source.path() + "/"))
            return top.destination;
    }
    return item.destination;
}

void TransferJob::fail(int index, const QString& message)
{
    TransferItem& item = m_items[index];
    item.outcome = TransferItem::Outcome::failed;
    // Recorded for the whole item, which tells retryPass() to plan it again from the start instead
    // of repairing parts of it.
    m_failures.push_back(TransferFailure{index, TransferFailure::Stage::item, item.source, item.destination, message, {}});
}

// MARK: Conflicts

QCoro::Task<void> TransferJob::resolveConflicts()
{
    std::vector<int> candidates;
    std::vector<URL> destinations;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        // An item copied beside itself takes a free copy name in prepare(), so its occupied
        // destination is no conflict.
        if (m_items[i].outcome == TransferItem::Outcome::pending && !m_items[i].copyStyleName) {
            candidates.push_back(int(i));
            destinations.push_back(m_items[i].destination);
        }
    }
    auto work11 = m_worker.run([destinations] {
        std::vector<bool> all;
        for (const URL& url : destinations)
            all.push_back(TransferEngine::exists(url));
        return all;
    });
    const std::vector<bool> taken = co_await std::move(work11);
    std::vector<int> conflicts;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (taken[i])
            conflicts.push_back(candidates[i]);
    }
    // The number handed to the question includes the current one: for 3 conflicts it is 3, 2 and
    // 1. The list is fixed before the first question, so entries added by merge() do not change
    // the count.
    const int n = int(conflicts.size());
    for (int k = 0; k < n; ++k) {
        if (m_control->isCancelled())
            break;
        const ConflictDecision answer = co_await decide(conflicts[k], n - k);
        if (answer == ConflictDecision::merge)
            co_await merge(conflicts[k]);
        else
            apply(answer, conflicts[k]);
    }
}

QCoro::Task<void> TransferJob::ask(ConflictResolver resolver, TransferConflict conflict, CancelToken token,
                                   std::shared_ptr<OneShot<ConflictResolution>> answer)
{
    // Without a resolver nobody can answer, and stop, which cancels the job, is chosen rather than
    // overwriting something unasked.
    if (token.isCancelled() || !resolver.resolve) {
        answer->answer(ConflictResolution{ConflictDecision::stop, false});
        co_return;
    }
    conflict.cancel = token;
    const ConflictResolution resolution = co_await resolver.resolve(std::move(conflict));
    answer->answer(resolution);
}

QCoro::Task<ConflictDecision> TransferJob::decide(int index, int remaining)
{
    // An answer given for all the rest is reused without asking again.
    if (m_rememberedDecision)
        co_return ConflictDecision(*m_rememberedDecision);
    TransferConflict conflict{m_mode, m_items[index].source, m_items[index].destination, remaining};
    auto decision = std::make_shared<Decision>();
    decision->answer = std::make_shared<OneShot<ConflictResolution>>();
    m_decision = decision;
    // The question runs as a coroutine of its own and the job waits for the answer object, which
    // cancel() can fill too. The job therefore need not wait for the resolver to return.
    spawn(ask(m_resolver, std::move(conflict), decision->cancel.token(), decision->answer), "TransferJob::decide");
    tellQueue();
    const ConflictResolution resolution = co_await OneShot<ConflictResolution>::wait(decision->answer);
    if (m_decision == decision)
        m_decision.reset();
    // A cancel that came while the question was open overrides the answer. Stop is not remembered
    // below, since it ends the job anyway.
    if (m_control->isCancelled())
        co_return ConflictDecision::stop;
    if (resolution.applyToAll && resolution.decision != ConflictDecision::stop)
        m_rememberedDecision = resolution.decision;
    co_return resolution.decision;
}

void TransferJob::apply(ConflictDecision decision, int index)
{
    TransferItem& item = m_items[index];
    switch (decision) {
    case ConflictDecision::replace:
        // The reverse of the check in planItem(): here the source may lie inside what would be
        // replaced. Putting /d/x/x in place of /d/x would take the source away along with the old
        // folder.
        if (isInside(RealPath::of(item.source.path()), item.destination.lexicallyStandardized().path()))
            fail(index, tr("“%1” can’t be replaced by an item inside it").arg(item.destination.displayName()));
        else
            item.decision = ConflictDecision::replace;
        break;
    case ConflictDecision::keepBoth:
        item.decision = ConflictDecision::keepBoth;
        break;
    case ConflictDecision::skip:
        item.decision = ConflictDecision::skip;
        item.outcome = TransferItem::Outcome::skipped;
        ++m_skippedCount;
        // A skipped item leaves the totals, so that the progress can still reach its end: 500
        // bytes less a skipped 200 leave 300.
        m_totalBytes = saturatingSubtractFloor(m_totalBytes, item.bytes);
        m_totalFiles = std::max(0, m_totalFiles - item.files);
        break;
    case ConflictDecision::stop:
        cancel();
        break;
    case ConflictDecision::merge:
        break;
    }
    tellQueue();
}

QCoro::Task<void> TransferJob::merge(int index)
{
    // A copy, because the worker uses it while the coroutine is suspended.
    const TransferItem item = m_items[index];
    struct Look {
        bool mergeable = false;
        bool sourceNewer = false;
    };
    auto work12 = m_worker.run([item] {
        Look answer;
        // Just two plain folders can be merged. For anything else the dates decide, and the check
        // below turns merge into replace if the source is newer, or skip if it is older or equally
        // old.
        if (TransferEngine::isPlainFolder(item.source) && TransferEngine::isPlainFolder(item.destination)) {
            answer.mergeable = true;
            return answer;
        }
        const auto modified = [](const URL& url) {
            struct stat status {};
            // An item that cannot be read counts as older than one that can. Times compare by
            // seconds and then by nanoseconds, so 100 s and 5 ns is newer than 100 s and 3 ns.
            if (::lstat(url.path().c_str(), &status) != 0)
                return std::pair<long long, long long>{LLONG_MIN, 0};
            return std::pair<long long, long long>{status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
        };
        answer.sourceNewer = modified(item.source) > modified(item.destination);
        return answer;
    });
    const Look look = co_await std::move(work12);
    if (m_control->isCancelled())
        co_return;
    if (!look.mergeable) {
        apply(look.sourceNewer ? ConflictDecision::replace : ConflictDecision::skip, index);
        co_return;
    }
    const auto control = m_control;
    using Sized = std::pair<TransferEngine::MergeStep, std::optional<FolderSize>>;
    auto work13 = m_worker.run([item, control] {
        std::vector<Sized> all;
        for (TransferEngine::MergeStep& step : TransferEngine::mergePlan(item.source, item.destination)) {
            auto size = TransferEngine::scan(step.source, *control);
            all.emplace_back(std::move(step), size);
        }
        return all;
    });
    const std::vector<Sized> steps = co_await std::move(work13);
    // Nothing has been changed up to here, so a cancel leaves the items and totals as they were.
    if (m_control->isCancelled())
        co_return;
    // Valid until the first push_back below, which may move the items; it is not used after that.
    TransferItem& folder = m_items[index];
    folder.outcome = TransferItem::Outcome::done;
    // The folder's size leaves the totals and the sizes of its entries come in. If it counted 900
    // bytes and the entries make 400, the total falls by 500.
    m_totalBytes = saturatingSubtractFloor(m_totalBytes, folder.bytes);
    m_totalFiles = std::max(0, m_totalFiles - folder.files);
    for (const auto& [step, size] : steps) {
        TransferItem entry;
        entry.source = step.source;
        entry.destination = step.destination;
        entry.operation = TransferItem::Operation::copy;
        entry.decision = step.decision;
        entry.bytes = size ? size->bytes : 0;
        entry.files = size && size->files >= 2 ? int(size->files) : 1;
        m_totalBytes = saturatingAdd(m_totalBytes, entry.bytes);
        m_totalFiles += entry.files;
        m_items.push_back(std::move(entry));
    }
    tellQueue();
}

// MARK: Execution

QCoro::Task<bool> TransferJob::acquireDisk(std::uint64_t disk, std::shared_ptr<Pass> pass)
{
    if (!isRunningPass(pass) || m_control->isCancelled() || !m_queue)
        co_return false;
    const QPointer<TransferQueue> queue = m_queue;
    // Asked beforehand so that the status shows waiting only when another transfer has the disk; a
    // free one leaves the state alone.
    const bool free = queue->isDiskFree(disk, this);
    m_diskAccess = DiskAccess{DiskAccess::Kind::requesting, disk, !free};
    if (!free) {
        m_state = TransferState::queued;
        tellQueue();
    }
    const bool granted = co_await queue->acquireDisk(disk, this);
    if (!isRunningPass(pass))
        co_return false;
    // The grant is recorded even if a cancel came meanwhile, since finish() returns just what is
    // marked as held. The cancel then shows in the answer.
    if (granted)
        m_diskAccess = DiskAccess{DiskAccess::Kind::held, disk, false};
    else
        m_diskAccess = DiskAccess{};
    co_return granted && !m_control->isCancelled();
}

QCoro::Task<bool> TransferJob::execute(bool needsDisk, std::function<QCoro::Task<void>()> body)
{
    // Runs the body once the disk is granted. The answer is false if the body did not run, which
    // tells retryPass() that its failures are still waiting.
    if (m_execution != Execution::running)
        co_return false;
    const std::shared_ptr<Pass> pass = m_pass;
    if (needsDisk && m_queue) {
        const URL destination = m_destination;
        auto work14 = m_worker.run([destination] { return TransferEngine::device(destination); });
        const std::optional<std::uint64_t> disk = co_await std::move(work14);
        // If the destination's device cannot be told, there is no disk to queue for, and the job
        // runs without a turn.
        if (disk) {
            const bool granted = co_await acquireDisk(*disk, pass);
            if (!granted || m_control->isCancelled())
                co_return false;
            // The job that held the disk may have filled it meanwhile: say so before writing,
            // rather than failing half-way with a full disk.
            std::optional<QString> problem = co_await spaceProblem();
            if (!isRunningPass(pass))
                co_return false;
            if (problem) {
                m_errorMessage = std::move(problem);
                co_return false;
            }
        } else if (m_control->isCancelled()) {
            co_return false;
        }
    } else if (m_control->isCancelled()) {
        co_return false;
    }
    m_state = m_control->isPaused() ? TransferState::paused : TransferState::running;
    m_runningSince = uptime();
    tellQueue();
    co_await body();
    co_return true;
}

TransferEngine::Options TransferJob::itemOptions(const TransferItem& item) const
{
    TransferEngine::Options options = m_options;
    // What the clipboard staged from a copy is still the copy's: it lands as an ordinary item.
    options.sanitizeCopy = m_copies.contains(item.source) || m_copies.isClipboardStaging(item.source);
    options.sanitizationBoundary = sanitizationBoundary(item);
    return options;
}

QCoro::Task<void> TransferJob::performPending()
{
    // The size is read again at each step because prepare() may add the entries of a merged folder
    // at the end, and this loop has to reach them as well. Items with another outcome are passed
    // over, so a retry can use the same loop.
    for (std::size_t index = 0; index < m_items.size(); ++index) {
        if (m_items[index].outcome != TransferItem::Outcome::pending)
            continue;
        if (m_control->isCancelled())
            break;
        const bool ready = co_await prepare(int(index));
        if (!ready)
            continue;
        // The item, its options and the shared control and progress are copied into the worker's
        // lambda, which then touches no member of the job.
        const TransferItem item = m_items[index];
        const TransferEngine::Options options = itemOptions(item);
        const auto control = m_control;
        const auto progress = m_progress;
        const int at = int(index);
        auto work15 = m_worker.run(
            [at, item, options, control, progress] {
                return forgettingTrashRecord(TransferEngine::perform(at, item, options, *control, *progress), item.source);
            });
        const TransferItemResult result = co_await std::move(work15);
        // Applied before the next item is prepared, so its name is already in m_placed when the
        // next one is checked against it.
        apply(result, at, false);
    }
}

void TransferJob::apply(const TransferItemResult& result, int index, bool isRetry)
{
    TransferItem& item = m_items[index];
    item.outcome = result.outcome;
    // The engine reports where the item really landed, and the later lookups by destination need
    // that path.
    item.destination = result.destination;
    m_failures.insert(m_failures.end(), result.failures.begin(), result.failures.end());
    if (result.outcome == TransferItem::Outcome::done || result.outcome == TransferItem::Outcome::partial) {
        m_placed.insert(destinationKey(result.destination));
        // Remembers which file landed at which path, for retryBody() to hand to the engine. What
        // was replaced is followed to its new place too.
        m_landed.set(result.landed, result.destination);
        if (result.replaced)
            m_landed.set(result.replacedIdentity, result.replaced->to);
        // A move whose copy arrived but whose original could not be removed. The journal has to
        // know, because the source is still in its place.
        const bool originalKept = m_mode == TransferMode::move
            && std::ranges::any_of(result.failures, [](const TransferFailure& failure) {
                   return failure.stage == TransferFailure::Stage::removeSource;
               });
        if (result.sourceRemoved)
            m_completedMoves.push_back(TransferMove{item.source, result.destination});
        // Partial items were counted when they first landed, and repairing them must not count
        // them twice. Items that failed as a whole come through performPending() without this flag
        // and are counted then for the first time.
        if (!isRetry) {
            ++m_completedItems;
            m_createdItems.push_back(result.destination);
        }
        m_journal.append(result, item.source, originalKept);
    }
    // An item cut short goes back to pending, as it has neither arrived nor failed.
    if (result.outcome == TransferItem::Outcome::cancelled)
        item.outcome = TransferItem::Outcome::pending;
    tellQueue();
}

void TransferJob::retryFailed()
{
    if (!canRetry() || !m_queue)
        return;
    // Taken out of the job, so that m_failures collects just what fails this time.
    std::vector<TransferFailure> taken = std::exchange(m_failures, {});
    m_errorMessage.reset();
    // A fresh control and pass, so that no flag of the ended run carries over and late coroutines
    // of that run see that it is no longer theirs.
    m_control = std::make_shared<TransferControl>();
    m_state = TransferState::scanning;
    m_pass = std::make_shared<Pass>();
    m_execution = Execution::running;
    tellQueue();
    spawn(runRetry(shared_from_this(), m_pass, std::move(taken)), "TransferJob::retry");
}

QCoro::Task<void> TransferJob::runRetry(std::shared_ptr<TransferJob> self, std::shared_ptr<Pass> pass,
                                        std::vector<TransferFailure> taken)
{
    // As in runFirst(), the message leaves the handler first, because finishing() cannot be
    // awaited inside it.
    std::optional<QString> broken;
    try {
        co_await retryPass(self, pass, std::move(taken));
    } catch (...) {
        broken = brokenMessage(std::current_exception());
    }
    if (broken)
        self->m_errorMessage = broken;
    co_await self->finishing();
}

QCoro::Task<void> TransferJob::retryPass(std::shared_ptr<TransferJob> self, std::shared_ptr<Pass> pass,
                                         std::vector<TransferFailure> taken)
{
    TransferJob& job = *self;
    // Items that failed as a whole are planned and transferred anew. Failures inside an item that
    // landed are grouped by item, so that the engine goes over those parts alone; the map keeps
    // them in item order.
    std::vector<int> replan;
    std::map<int, std::vector<TransferFailure>> groups;
    for (const TransferFailure& failure : taken) {
        if (failure.stage == TransferFailure::Stage::item) {
            job.m_items[failure.item].outcome = TransferItem::Outcome::pending;
            job.m_items[failure.item].decision.reset();
            replan.push_back(failure.item);
        } else {
            groups[failure.item].push_back(failure);
        }
    }
    // Returns the grouped failures when their retry does not run, so that they stay listed and can
    // be tried again.
    const auto putBack = [&job, &taken] {
        for (const TransferFailure& failure : taken) {
            if (failure.stage != TransferFailure::Stage::item)
                job.m_failures.push_back(failure);
        }
    };
    co_await job.plan(replan);
    // The progress and the totals start from zero, since measure() adds to them and the retry
    // shows just its own work.
    job.m_progress->reset();
    job.m_totalBytes = 0;
    job.m_totalFiles = 0;
    std::vector<int> pending;
    for (std::size_t i = 0; i < job.m_items.size(); ++i) {
        if (job.m_items[i].outcome == TransferItem::Outcome::pending)
            pending.push_back(int(i));
    }
    co_await job.measure(pending);
    std::vector<URL> entries;
    for (const auto& [index, failures] : groups) {
        for (const TransferFailure& failure : failures) {
            // An original that could not be removed has its copy in place already; what is left is
            // a deletion, with no contents to measure.
            if (failure.stage != TransferFailure::Stage::removeSource)
                entries.push_back(failure.source);
        }
    }
    const auto control = job.m_control;
    auto work16 = job.m_worker.run([entries, control] {
        std::vector<std::optional<FolderSize>> all;
        for (const URL& entry : entries)
            all.push_back(TransferEngine::scan(entry, *control));
        return all;
    });
    const std::vector<std::optional<FolderSize>> sizes = co_await std::move(work16);
    for (const auto& size : sizes) {
        job.m_totalBytes = saturatingAdd(job.m_totalBytes, size ? size->bytes : 0);
        job.m_totalFiles += size ? int(size->files) : 0;
    }
    std::optional<QString> problem;
    if (!job.m_control->isCancelled())
        problem = co_await job.spaceProblem();
    if (problem || job.m_control->isCancelled()) {
        job.m_errorMessage = problem;
        putBack();
    } else if (job.isRunningPass(pass)) {
        const bool needsDisk = !groups.empty() || std::ranges::any_of(job.m_items, [](const TransferItem& item) {
            return item.outcome == TransferItem::Outcome::pending && item.operation != TransferItem::Operation::rename;
        });
        // The lambda holds references to the job and the groups. Both outlive it, because this
        // coroutine stays suspended until execute() has ended.
        auto work17 = job.execute(needsDisk, [&job, &groups]() { return job.retryBody(groups); });
        const bool ran = co_await std::move(work17);
        // The body did not run because space ran short during the wait for the disk, so the
        // grouped failures would be lost without this.
        if (!ran && job.m_errorMessage)
            putBack();
    }
}

QCoro::Task<void> TransferJob::retryBody(std::map<int, std::vector<TransferFailure>> groups)
{
    // Whole items go first, then the repairs inside items that already landed.
    co_await performPending();
    for (auto& [index, failures] : groups) {
        // After a cancel the groups not yet tried are put back unchanged and not dropped, so the
        // job still shows what is missing.
        if (m_control->isCancelled()) {
            m_failures.insert(m_failures.end(), failures.begin(), failures.end());
            continue;
        }
        const TransferItem item = m_items[index];
        // Looked up by the destination under which apply() recorded the item when it landed; it
        // may be empty if nothing is known for that path.
        const std::optional<FileIdentity> landed = m_landed.identity(item.destination);
        const TransferEngine::Options options = itemOptions(item);
        const auto control = m_control;
        const auto progress = m_progress;
        const int at = index;
        auto work = m_worker.run([at, item, landed, failures, options, control, progress] {
            return forgettingTrashRecord(TransferEngine::retry(at, item, landed, failures, options, *control, *progress),
                                         item.source);
        });
        const TransferItemResult result = co_await std::move(work);
        apply(result, at, true);
    }
}

} // namespace vf
