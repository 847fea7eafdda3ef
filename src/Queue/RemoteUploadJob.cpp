/*
 * Uploads local items to a server folder as a queue job. start() filters out the skipped names and
 * spawns run(), which keeps the job alive while send() reads items that live in copies, measures
 * the total and hands the list to the sender. Sent bytes arrive through a shared atomic, and
 * sample() brings them to the main thread's m_shownBytes, on which status and progress rest.
 * Errors from send() go to end(), which decides between stopped and failed and picks the wording.
 */
#include "Queue/RemoteUploadJob.h"

#include "Platform/Error.h"
#include "Platform/FileError.h"
#include "Platform/Spawn.h"
#include "Remote/RemoteFiles.h"
#include "Support/Format.h"
#include "Support/OwnThread.h"
#include "Support/Saturating.h"

#include <QCoreApplication>

#include <algorithm>

#include <dirent.h>
#include <sys/stat.h>

namespace vf {

namespace {

QString tr(const char* text, const char* comment)
{
    return QCoreApplication::translate("RemoteUploadJob", text, comment);
}

// Whole names, also when they differ only in how their characters are composed.
bool isSkipped(const std::string& name, const std::set<std::string>& skipping)
{
    // The exact match is tried first; only then are both sides brought to composed form, so an "é"
    // stored as one character matches one stored as "e" plus an accent.
    if (skipping.contains(name))
        return true;
    const QString composed = QString::fromStdString(name).normalized(QString::NormalizationForm_C);
    return std::ranges::any_of(skipping, [&](const std::string& skipped) {
        return QString::fromStdString(skipped).normalized(QString::NormalizationForm_C) == composed;
    });
}

} // namespace

RemoteUploadJob::RemoteUploadJob(std::vector<URL> sources, URL folder, std::set<std::string> skipping,
                                 std::optional<RemoteServer> expected, Sender sender, CopyProviders copies)
    : m_sources(std::move(sources))
    , m_folder(std::move(folder))
    , m_skipping(std::move(skipping))
    , m_sender(std::move(sender))
    , m_copies(std::move(copies))
    , m_expected(std::move(expected))
{
    // Without a server named by the caller, the one the folder belongs to now is fixed as the
    // expected one, and ensureServer() later compares against it. The lookup uses m_sender because
    // the parameter has already been moved from.
    if (!m_expected) {
        if (auto copy = m_sender.copies.server(m_folder))
            m_expected = std::move(copy->server);
    }
    m_serverName = m_expected ? m_expected->name : QString();
}

QString RemoteUploadJob::title() const
{
    // An ended job says what it did, or that it could not: never the words of one at work.
    switch (m_state) {
    case TransferState::finished:
        return tr("Copied to “%1”", "Transfers list: files uploaded to a server").arg(m_serverName);
    case TransferState::failed:
        return tr("Couldn’t copy to “%1”", "Transfers list: an upload to a server that failed").arg(m_serverName);
    case TransferState::cancelled:
        return tr("Stopped copying to “%1”", "Transfers list: an upload to a server that was stopped").arg(m_serverName);
    default:
        return tr("Copying to “%1”", "Transfers list: files being uploaded to a server").arg(m_serverName);
    }
}

QString RemoteUploadJob::activeStatus() const
{
    // The total is known only after send() has measured the items; it also stays zero when they
    // hold no bytes.
    if (m_totalBytes <= 0)
        return OneRunJob::activeStatus();
    return tr("%1 of %2", "Transfers list: bytes sent of the total")
        .arg(Format::bytes(m_shownBytes), Format::bytes(m_totalBytes));
}

std::optional<double> RemoteUploadJob::fractionCompleted() const
{
    if (m_state == TransferState::finished)
        return 1.0;
    if (m_totalBytes < 1)
        return std::nullopt;
    return std::min(1.0, double(m_shownBytes) / double(m_totalBytes));
}

double RemoteUploadJob::totalWork() const
{
    // At least one unit, so an upload of empty files still counts as work: 0 bytes gives 1.0, and
    // completedWork() reaches the same 1.0 when the job ends.
    return std::max(1.0, double(m_totalBytes));
}

double RemoteUploadJob::completedWork() const
{
    return isActive(m_state) ? double(m_shownBytes) : totalWork();
}

void RemoteUploadJob::start()
{
    if (!begin())
        return;
    std::vector<URL> list;
    for (const URL& source : m_sources) {
        // The list may come out empty; the run then goes ahead with nothing to send.
        if (!isSkipped(source.lastPathComponent(), m_skipping))
            list.push_back(source);
    }
    spawn(run(weak_from_this(), std::move(list), m_run->token()), "RemoteUploadJob");
    if (onChange)
        onChange();
}

void RemoteUploadJob::cancel()
{
    // Two signals are needed: the flag is what the sender receives, while stopRun() cancels the
    // token that send() checks between its steps. The flag comes first because stopRun() may end a
    // queued job at once.
    m_stop->set();
    stopRun();
}

void RemoteUploadJob::sample(double)
{
    // Relaxed order is enough, since no other data is published through this number. An unchanged
    // count causes no onChange.
    const std::int64_t sent = m_sent->load(std::memory_order_relaxed);
    if (sent == m_shownBytes)
        return;
    m_shownBytes = sent;
    if (onChange)
        onChange();
}

std::int64_t RemoteUploadJob::size(const std::vector<URL>& items)
{
    // Walks the trees with an explicit stack instead of recursion, so deep folders don't use up
    // the thread's stack. A folder holding files of 3 and 5 bytes and a symbolic link gives 8,
    // because lstat doesn't follow the link and only regular files are counted. Items that can't
    // be examined or opened add nothing, and the sum saturates instead of overflowing.
    std::int64_t total = 0;
    std::vector<std::string> paths;
    for (auto item = items.rbegin(); item != items.rend(); ++item)
        paths.push_back(item->path());
    while (!paths.empty()) {
        const std::string path = std::move(paths.back());
        paths.pop_back();
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0)
            continue;
        if (S_ISREG(status.st_mode)) {
            total = saturatingAdd(total, std::max<std::int64_t>(0, status.st_size));
        } else if (S_ISDIR(status.st_mode)) {
            std::vector<std::string> names;
            if (DIR* dir = ::opendir(path.c_str())) {
                while (const dirent* entry = ::readdir(dir)) {
                    const std::string_view name(entry->d_name);
                    if (name != "." && name != "..")
                        names.emplace_back(name);
                }
                ::closedir(dir);
            }
            // Visited in listing order: pushed in reverse.
            for (auto name = names.rbegin(); name != names.rend(); ++name)
                paths.push_back(path + "/" + *name);
        }
    }
    return total;
}

void RemoteUploadJob::ensureServer() const
{
    if (!m_expected)
        return;
    // A folder that no longer belongs to the expected server ends the job as stopped, not failed,
    // because end() treats Cancelled that way. With no expected server there is nothing to
    // compare.
    const auto now = m_sender.copies.server(m_folder);
    if (!now || now->server != *m_expected)
        throw Cancelled();
}

QCoro::Task<void> RemoteUploadJob::run(std::weak_ptr<RemoteUploadJob> job, std::vector<URL> list, CancelToken token)
{
    co_await nextTurn();
    // Held strongly from here on, because send() is a member coroutine that uses the job across
    // its waits.
    std::shared_ptr<RemoteUploadJob> self = job.lock();
    if (!self)
        co_return;
    // Lives in this frame and is filled in by send() through a reference, so it still names the
    // item being read after send() has thrown.
    std::optional<URL> current;
    std::exception_ptr failure;
    try {
        self->m_placed = co_await self->send(std::move(list), token, current);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        self->end(failure, current);
        co_return;
    }
    self->m_state = TransferState::finished;
    self->finish();
}

QCoro::Task<std::vector<URL>> RemoteUploadJob::send(std::vector<URL> list, CancelToken token, std::optional<URL>& current)
{
    if (token.isCancelled())
        throw Cancelled();
    ensureServer();
    std::vector<URL> fromCopies;
    for (const URL& item : list) {
        if (m_copies.contains(item))
            fromCopies.push_back(item);
    }
    for (const URL& item : fromCopies) {
        // Items are prepared one at a time so that an error can be tied to the item that caused
        // it.
        current = item;
        std::vector<URL> one(1, item);
        co_await CopyProviders::prepareForCopying(m_copies, std::move(one));
    }
    if (!fromCopies.empty()) {
        const bool unread = co_await CopyProviders::containsPlaceholderOffMain(m_copies, fromCopies);
        if (unread)
            throw FileError(FileError::Code::readUnknown);
    }
    // Later errors don't come from reading a copy, so end() must not have a provider phrase them
    // for the last item read.
    current.reset();
    // The measuring thread gets its own copy of the list, which is still needed for the upload.
    auto measuring = [list] { return size(list); };
    m_totalBytes = co_await OwnThread::run(std::move(measuring));
    if (token.isCancelled())
        throw Cancelled();
    // Repeated because the folder's server may have changed during the waits since the first
    // check; this is the last one before anything is sent.
    ensureServer();
    // The callback stores a running total, not an increment, and shares ownership of the counter,
    // so it doesn't depend on the job's lifetime.
    auto sending = m_sender.upload(std::move(list), m_folder, m_expected, m_stop,
                                   [sent = m_sent](std::int64_t total) { sent->store(total, std::memory_order_relaxed); });
    co_return co_await std::move(sending);
}

void RemoteUploadJob::end(const std::exception_ptr& error, const std::optional<URL>& current)
{
    // Either signal makes this a stop, whatever error it surfaced as.
    bool cancelled = m_stop->isSet() || isStopped();
    try {
        std::rethrow_exception(error);
    } catch (const Cancelled&) {
        cancelled = true;
    } catch (const Error& failure) {
        if (current)
            m_errorMessage = m_copies.message(failure, *current);
    } catch (...) {
    }
    m_state = cancelled ? TransferState::cancelled : TransferState::failed;
    if (cancelled) {
        // failureSummary() returns this message, so a stopped job must not keep one set just
        // above.
        m_errorMessage.reset();
    } else if (!m_errorMessage) {
        // What the server or ssh said (a raw line of ssh's, say) follows a sentence of our own
        // naming the server, and the file when there is one.
        const QString said = RemoteFiles::message(error);
        // Decided by the items the job was given, including skipped ones: two sources with one
        // skipped still get the general sentence without a file name.
        m_errorMessage = m_sources.size() == 1
            ? tr("“%1” couldn’t be copied to “%2”: %3", "A file, a server, then the reason")
                  .arg(m_sources.front().displayName(), m_serverName, said)
            : tr("Copying to “%1” stopped: %2", "A server, then the reason").arg(m_serverName, said);
    }
    finish();
}

} // namespace vf
