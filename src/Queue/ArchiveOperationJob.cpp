/*
 * Carries out one archive task as an entry of the transfer queue: compressing items, extracting an
 * archive, or unpacking one into a cache folder for browsing. Starting it launches a coroutine
 * that does the file work through OwnThread and gets back an Outcome, from which it picks the
 * closing state. A shared control object takes cancellation to the worker and brings entry counts
 * back, which are sampled for the progress display. Closing the job sets its state, notifies its
 * listeners and then releases whoever awaits its end.
 */
#include "Queue/ArchiveOperationJob.h"

#include "Archives/ArchiveKind.h"
#include "Archives/ArchiveReader.h"
#include "Files/FileIdentity.h"
#include "Files/LandedFiles.h"
#include "Footprints/FolderSizer.h"
#include "Places/ArchiveCache.h"
#include "Platform/Plural.h"
#include "Platform/Spawn.h"
#include "Platform/UndoManager.h"
#include "Queue/TransferUndo.h"
#include "Support/Format.h"
#include "Support/OwnThread.h"
#include "Support/PathText.h"

#include <QCoreApplication>
#include <QLocale>

#include <sys/stat.h>

namespace vf {

namespace {

QString tr(const char* text, const char* comment = nullptr)
{
    return QCoreApplication::translate("ArchiveJob", text, comment);
}

QString lastName(const URL& url)
{
    return displayString(lastComponent(url.path()));
}

// What the archiver's thread hands back: the made item, or the failure's text, or a cancellation.
struct Outcome {
    std::optional<URL> made;
    std::optional<FileIdentity> identity;
    // Set for a regular file only, so an extracted folder has no size here.
    std::optional<std::int64_t> bytes;
    std::optional<QString> error;
    bool cancelled = false;
};

// Runs the archiver's work (on its thread) and reads what it made.
Outcome attempt(const std::function<std::optional<URL>()>& work)
{
    Outcome outcome;
    // Cancellation has a catch of its own so that a stopped job is not reported as failed. Work
    // that returns nothing without throwing leaves both made and error empty, which browsing uses
    // for success.
    try {
        outcome.made = work();
        if (outcome.made) {
            outcome.identity = FileIdentity::read(outcome.made->path());
            struct stat st;
            // lstat does not follow a symbolic link, so the size of a link's target is never taken
            // for the size of the made item.
            if (::lstat(outcome.made->path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
                outcome.bytes = st.st_size;
        }
    } catch (const Cancelled&) {
        outcome.cancelled = true;
    } catch (const Error& e) {
        outcome.error = e.message();
    } catch (const std::exception& e) {
        outcome.error = QString::fromLocal8Bit(e.what());
    }
    return outcome;
}

} // namespace

ArchiveOperationJob::ArchiveOperationJob(Operation operation, std::vector<URL> sources, URL folder,
                                         const ArchiveCache* archives, UndoManager* undo)
    : m_operation(operation), m_sources(std::move(sources)), m_folder(std::move(folder)), m_archives(archives), m_undo(undo)
{
}

std::shared_ptr<ArchiveOperationJob> ArchiveOperationJob::extracting(URL archive, URL folder, UndoManager* undo)
{
    // Extraction gets no cache, so m_archives is null in this mode; the other two modes
    // dereference it.
    return std::shared_ptr<ArchiveOperationJob>(
        new ArchiveOperationJob(Operation::extract, {std::move(archive)}, std::move(folder), nullptr, undo));
}

std::shared_ptr<ArchiveOperationJob> ArchiveOperationJob::compressing(std::vector<URL> items,
                                                                      const ArchiveCache& archives, UndoManager* undo)
{
    // The job's folder is the parent of the first item: /a/b.txt and /a/c.txt give /a. The root
    // stands in for an empty list, on which front() would be undefined.
    URL folder = items.empty() ? URL::fileURL("/", true) : items.front().deletingLastPathComponent();
    return std::shared_ptr<ArchiveOperationJob>(
        new ArchiveOperationJob(Operation::compress, std::move(items), std::move(folder), &archives, undo));
}

std::shared_ptr<ArchiveOperationJob> ArchiveOperationJob::browsing(URL archive, URL folder,
                                                                   const ArchiveCache& archives)
{
    // Browsing gets no undo manager, and run registers no undo step for it.
    return std::shared_ptr<ArchiveOperationJob>(
        new ArchiveOperationJob(Operation::browse, {std::move(archive)}, std::move(folder), &archives, nullptr));
}

void ArchiveOperationJob::start(TransferQueue& queue)
{
    // Only a queued job starts, so a second call, or a start after cancellation while waiting,
    // does nothing.
    if (m_state != TransferState::queued)
        return;
    m_state = TransferState::running;
    changed();
    // The coroutine holds a shared pointer to the job, which keeps it alive across suspensions,
    // and a weak pointer to the queue, which may go away in the meantime.
    spawn(run(shared_from_this(), QPointer<TransferQueue>(&queue)), "ArchiveJob.run");
}

bool ArchiveOperationJob::requireArchive()
{
    // Judges by the file name alone, without opening the file. On false the job has already ended
    // as failed, so the caller must not end it again.
    const QString name = lastName(m_sources.front());
    if (archiveKind(bytesOf(name)))
        return true;
    m_error = tr("“%1” isn’t an archive VellFiles can open.").arg(name);
    end(TransferState::failed);
    return false;
}

QCoro::Task<std::optional<ArchiveSurvey>> ArchiveOperationJob::survey(std::shared_ptr<ArchiveOperationJob> self)
{
    // Counts the archive's contents before unpacking, so that progress has a total. An empty
    // result means the job was cancelled; the state is then still scanning, and the caller has to
    // end the job.
    self->m_state = TransferState::scanning;
    self->changed();
    auto surveying = [archive = self->m_sources.front()] { return Archiver::inspect(archive); };
    const ArchiveSurvey survey = co_await OwnThread::run(std::move(surveying));
    // The inspection is not given the control object, so a cancellation during the scan is noticed
    // here, after it returns.
    if (self->m_control->isCancelled())
        co_return std::nullopt;
    // An incomplete survey gives no usable total: 0 makes statusText show a bare count and
    // fractionCompleted give no value.
    self->m_totalEntries = survey.complete ? survey.entries : 0;
    // At least 1, so that an archive holding only empty files still counts for something in
    // completedWork.
    if (survey.complete)
        self->m_weight = std::max(double(survey.bytes), 1.0);
    self->m_state = TransferState::running;
    self->changed();
    co_return survey;
}

QCoro::Task<void> ArchiveOperationJob::run(std::shared_ptr<ArchiveOperationJob> self, QPointer<TransferQueue> queue)
{
    // Read before the first co_await, while the queue pointer has just been handed over; later it
    // may be null.
    const CopyProviders copies = queue ? queue->copies() : CopyProviders();
    const auto control = self->m_control;
    Outcome outcome;
    switch (self->m_operation) {
    case Operation::compress: {
        // The worker gets copies of what it needs and does not read the job's own members from its
        // thread. The cache is copied only as a pointer, so it has to outlive the work.
        auto compressing = [items = self->m_sources, copies, archives = self->m_archives, control] {
            return attempt([&]() -> std::optional<URL> { return Archiver::compress(items, copies, *archives, *control); });
        };
        outcome = co_await OwnThread::run(std::move(compressing));
        break;
    }
    case Operation::extract: {
        if (!self->requireArchive())
            co_return;
        const std::optional<ArchiveSurvey> survey = co_await ArchiveOperationJob::survey(self);
        if (!survey)
            co_return self->end(TransferState::cancelled);
        auto extracting = [archive = self->m_sources.front(), folder = self->m_folder, control, survey = *survey] {
            return attempt([&]() -> std::optional<URL> { return Archiver::extract(archive, survey, folder, *control); });
        };
        outcome = co_await OwnThread::run(std::move(extracting));
        break;
    }
    case Operation::browse: {
        const URL folder = self->m_folder;
        std::optional<ArchiveSurvey> survey;
        // The survey stays empty in two cases: the name is not an archive's, and the job has
        // already failed, or the scan was cancelled, and the job is still active. The isActive
        // test further down tells them apart.
        if (self->requireArchive())
            survey = co_await ArchiveOperationJob::survey(self);
        if (survey) {
            auto unpacking = [archive = self->m_sources.front(), folder, cache = self->m_archives, control,
                              survey = *survey] {
                return attempt([&]() -> std::optional<URL> {
                    Archiver::extractContents(archive, survey, folder, *control);
                    // Reached only when unpacking returned without throwing, so an entry that was
                    // cut short is never passed to finish.
                    cache->finish(folder, archive);
                    return std::nullopt;
                });
            };
            outcome = co_await OwnThread::run(std::move(unpacking));
        }
        // The cache entry is the parent of the unpacking folder: for /c/e1/x it is /c/e1 that is
        // set aside. This waits for the worker to be done, so nothing is still writing there.
        if (!survey || outcome.cancelled || outcome.error) {
            // A half-made cache entry is never left where the cache would find it.
            auto settingAside = [entry = folder.deletingLastPathComponent(), cache = self->m_archives] {
                return cache->setAside(entry);
            };
            co_await OwnThread::run(std::move(settingAside));
            if (!survey) {
                if (isActive(self->m_state))
                    self->end(TransferState::cancelled);
                co_return;
            }
        } else {
            // The worker returned no item on success, so the folder is filled in here; without it
            // the check below would report a failure.
            outcome.made = folder;
        }
        break;
    }
    }
    if (outcome.cancelled)
        co_return self->end(TransferState::cancelled);
    // Cancellation is dealt with before this. An outcome with neither an item nor an error text
    // gets the general message.
    if (outcome.error || !outcome.made) {
        self->m_error = outcome.error.value_or(tr("This archive couldn’t be read."));
        co_return self->end(TransferState::failed);
    }
    if (self->m_operation != Operation::browse) {
        // Awaited before the job ends, so the undo step is registered by the time listeners hear
        // that it finished. Browsing only fills the cache, so it needs neither an undo step nor a
        // fresh folder size.
        co_await record(self, queue, *outcome.made, outcome.identity,
                        // The history keeps the English action name.
                        QString::fromLatin1(self->m_operation == Operation::compress ? "Compress" : "Extract"));
        FolderSizer::invalidate(outcome.made->deletingLastPathComponent());
    }
    self->m_result = outcome.made;
    self->m_resultBytes = self->m_operation == Operation::compress ? outcome.bytes : std::nullopt;
    // The last sample may lag behind the worker: 95 of 100 is raised to 100 here. Without a total
    // the sampled count stands.
    self->m_entriesDone = std::max(self->m_entriesDone, self->m_totalEntries);
    self->end(TransferState::finished);
}

QCoro::Task<void> ArchiveOperationJob::record(std::shared_ptr<ArchiveOperationJob> self, QPointer<TransferQueue> queue,
                                              URL made, std::optional<FileIdentity> identity, QString action)
{
    if (!queue)
        co_return;
    auto landed = LandedFiles::make();
    landed->set(identity, made);
    const std::vector<URL> created {made};
    const LandedFiles::HistoryKeys keys = co_await landed->historyKeys(created);
    // The queue is tested again because it may have been destroyed while the keys were awaited.
    if (queue)
        TransferUndo::registerResult(created, {}, {}, action, self->m_undo.data(), landed, keys, *queue);
}

void ArchiveOperationJob::end(TransferState state)
{
    // The state is set first so that both callbacks see the final one. Waiters are released last,
    // after onFinish has returned.
    m_state = state;
    changed();
    if (onFinish)
        onFinish(*this);
    m_finishWaiters.release();
}

void ArchiveOperationJob::changed()
{
    if (onChange)
        onChange();
}

QString ArchiveOperationJob::title() const
{
    const bool done = m_state == TransferState::finished;
    const QString name = m_sources.empty() ? QString() : lastName(m_sources.front());
    const char* comment = "Transfers list: job title";
    switch (m_operation) {
    case Operation::compress:
        // A single item is named; otherwise the title gives the count.
        if (m_sources.size() == 1)
            return (done ? tr("Compressed “%1”", comment) : tr("Compressing “%1”", comment)).arg(name);
        return (done ? plural(qint64(m_sources.size()), tr("Compressed %1 item"), tr("Compressed %1 items"))
                     : plural(qint64(m_sources.size()), tr("Compressing %1 item"), tr("Compressing %1 items")))
            .arg(m_sources.size());
    case Operation::extract:
        return (done ? tr("Extracted “%1”", comment) : tr("Extracting “%1”", comment)).arg(name);
    case Operation::browse:
        comment = "Transfers list: job title (an archive opened as a folder)";
        return (done ? tr("Opened “%1”", comment) : tr("Opening “%1”", comment)).arg(name);
    }
    return {};
}

URL ArchiveOperationJob::destination() const
{
    // An opened archive is shown in its own folder: the cache folder it was unpacked into is
    // no place of the user's.
    return m_operation == Operation::browse ? m_sources.front().deletingLastPathComponent() : m_folder;
}

QString ArchiveOperationJob::statusText() const
{
    switch (m_state) {
    case TransferState::queued:
        return tr("Waiting for another archive to finish…");
    case TransferState::scanning:
        return tr("Preparing…", "Transfers list: a job reading what it will do");
    case TransferState::running:
    case TransferState::paused:
        // The count is capped at the total, so a worker that reports 12 entries where the survey
        // found 10 shows as 10 of 10.
        if (m_totalEntries >= 1)
            return plural(m_totalEntries, tr("%1 of %2 item"), tr("%1 of %2 items"))
                .arg(QLocale().toString(qlonglong(std::min(m_entriesDone, m_totalEntries))))
                .arg(m_totalEntries);
        if (m_entriesDone >= 1)
            return plural(m_entriesDone, tr("%1 item"), tr("%1 items")).arg(m_entriesDone);
        return tr("Working…", "Transfers list: a job in progress");
    case TransferState::finished:
        // Without a size, as when the result is not a regular file, this falls through to the
        // plainer texts below.
        if (m_operation == Operation::compress && m_result && m_resultBytes)
            return tr("Done · %1, %2", "Transfers list: a finished Compress, with the zip’s name and size")
                .arg(lastName(*m_result), Format::bytes(*m_resultBytes));
        {
            // The title already names an opened archive; its cache folder's name means nothing.
            const std::optional<QString> made =
                m_result && m_operation != Operation::browse ? std::optional(lastName(*m_result)) : std::nullopt;
            // An extraction shows its item's name and then what was left out; a browsed archive
            // has no name here and shows only the second part.
            if (const std::int64_t specials = m_control->specialFilesLeftOut(); specials > 0 && m_result) {
                // Devices and FIFOs are never made from an archive; the row names how many were left out.
                const QString leftOut =
                    plural(specials, tr("1 special file was not extracted"), tr("%1 special files were not extracted"))
                        .arg(specials);
                return made ? tr("Done · %1 · %2", "Transfers list: a finished extraction, with what it made and what it left out")
                                  .arg(*made, leftOut)
                            : tr("Done · %1", "Transfers list: a finished job, with what it left out").arg(leftOut);
            }
            return made ? tr("Done · %1", "Transfers list: a finished job, with what it made").arg(*made)
                        : tr("Done", "Transfers list: job status");
        }
    case TransferState::failed:
        return m_error.value_or(tr("Failed", "Transfers list: job status"));
    case TransferState::cancelled:
        return tr("Stopped", "Transfers list: job status (cancelled)");
    }
    return {};
}

QString ArchiveOperationJob::symbolName() const
{
    return m_operation == Operation::compress ? QStringLiteral("doc.zipper") : QStringLiteral("archivebox");
}

std::optional<double> ArchiveOperationJob::fractionCompleted() const
{
    // 25 of 100 entries gives 0.25. Scanning, paused and unsuccessfully ended jobs have no
    // fraction, nor has a running one without a total.
    if (m_state == TransferState::running && m_totalEntries > 0)
        return std::min(1.0, double(m_entriesDone) / double(m_totalEntries));
    if (m_state == TransferState::finished)
        return 1.0;
    return std::nullopt;
}

std::vector<URL> ArchiveOperationJob::createdItems() const
{
    // "Show in Folder" selects the opened archive itself.
    if (m_operation == Operation::browse)
        return m_result ? std::vector<URL>{m_sources.front()} : std::vector<URL>{};
    return m_result ? std::vector<URL>{*m_result} : std::vector<URL>{};
}

double ArchiveOperationJob::completedWork() const
{
    // A job that has ended counts with its full weight however it ended, so a sum over several
    // jobs can still reach its total. With weight 1000, a running job at 0.25 counts 250, and a
    // failed one 1000.
    return isActive(m_state) ? fractionCompleted().value_or(0.0) * m_weight : m_weight;
}

void ArchiveOperationJob::cancel()
{
    // A queued job has no coroutine that could react, so it is ended right here. One that has
    // started ends in run, once the worker or the survey check has noticed the cancellation.
    m_control->cancel();
    if (m_state == TransferState::queued)
        end(TransferState::cancelled);
}

// Copies the worker's counter into the job, where the status text and the fraction read it; the
// argument is not used.
void ArchiveOperationJob::sample(double) { m_entriesDone = m_control->entriesDone(); }

QCoro::Task<void> ArchiveOperationJob::finished()
{
    // A job that has already ended returns at once, since its waiters were released earlier.
    if (!isActive(m_state))
        co_return;
    co_await m_finishWaiters.waitForRelease();
}

} // namespace vf
