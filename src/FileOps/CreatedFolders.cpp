/*
 * Makes folders, remembers which it made and with what identity, and later removes those that are
 * still the same and empty. Making ends in makeIn, which calls makeFolder for each URL and reads
 * the result back through Made::read; make and makeNow hand that result to the caller, while
 * makeMissing merges it into the record. Work sent to another thread gets copies of the members,
 * which are touched again after the co_await. A Change pairs a shared record with a direction:
 * prepare acts for make, before the moves, and finish for remove, after them.
 */
#include "FileOps/CreatedFolders.h"

#include "FileOps/FileOps.h"
#include "Files/FileStatus.h"
#include "Platform/Error.h"
#include "Platform/FileDescriptor.h"
#include "Support/OwnThread.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf {

namespace {

// Uses lstat, so a link counts as present even when its target is gone. Any error counts as
// absent.
bool isThereNow(const URL& url)
{
    struct stat status {};
    return ::lstat(url.path().c_str(), &status) == 0;
}

// Makes the folder; with intermediates its missing parents too. The nearest existing folder
// above is opened as the user's path leads to it, and each new level is made and opened
// relative to the one before without following a link, so a link planted on the way is refused
// instead of being made through. A nearest folder that is itself one of `ownFolders` must be a
// real folder: a link planted there since is not followed. 0 or an errno.
int makeFolder(const std::string& path, bool intermediates, const std::set<std::string>& ownFolders)
{
    // For /a/b/c with only /a present, this ends with missing = {c, b} and existing = /a. The path
    // has to be absolute, because the walk stops at an existing item or at "/".
    std::vector<std::string> missing;
    std::string existing = path;
    while (existing != "/") {
        struct stat status {};
        if (::lstat(existing.c_str(), &status) == 0)
            break;
        // Only a missing name sends the walk upwards. A level that may not be searched, or a file
        // in a folder's place, ends it with that errno.
        if (errno != ENOENT)
            return errno;
        const auto slash = existing.rfind('/');
        missing.push_back(existing.substr(slash + 1));
        // The parent of "/a" would come out as an empty string here, which never ends the loop, so
        // it becomes "/".
        existing = slash == 0 ? "/" : existing.substr(0, slash);
    }
    if (missing.empty())
        return EEXIST;
    // One missing name is the folder itself; a second means that its parent is missing too.
    if (missing.size() > 1 && !intermediates)
        return ENOENT;
    const int noFollow = ownFolders.contains(existing) ? O_NOFOLLOW : 0;
    FileDescriptor folder(::open(existing.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | noFollow));
    if (!folder)
        return errno;
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // A parent that someone else made in the meantime is fine, and the openat below still
        // insists that it is a real folder. The last level must be made by this call: otherwise a
        // stranger's folder would be recorded as ours and an undo could remove it.
        if (::mkdirat(folder.get(), it->c_str(), 0777) != 0 && !(errno == EEXIST && std::next(it) != missing.rend()))
            return errno;
        FileDescriptor next(::openat(folder.get(), it->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next)
            return errno;
        folder = std::move(next);
    }
    return 0;
}

// A task with nothing to do, for the branches of prepare and finish that have no work but must
// still return one.
QCoro::Task<void> nothing()
{
    co_return;
}

} // namespace

CreatedFolders::Made CreatedFolders::Made::read(const URL& url)
{
    // Each early return keeps the URL without identities, so record still lists the folder and
    // drops what it knew about that path before.
    Made made {url, std::nullopt, std::nullopt};
    const std::string path = url.path();
    const auto first = FileIdentity::read(path);
    if (!first)
        return made;
    const auto key = first->historyKeyAt(path);
    if (FileIdentity::read(path) != first)
        return made;
    made.identity = first;
    made.historyIdentity = key;
    return made;
}

std::shared_ptr<CreatedFolders> CreatedFolders::create(const std::vector<URL>& urls)
{
    // The constructor is private, so std::make_shared cannot be used.
    std::shared_ptr<CreatedFolders> folders(new CreatedFolders());
    folders->record(urls);
    return folders;
}

void CreatedFolders::record(const std::vector<URL>& urls)
{
    std::vector<Made> made;
    for (const URL& url : urls)
        made.push_back(Made::read(url));
    record(made);
}

void CreatedFolders::record(const std::vector<Made>& made)
{
    for (const Made& folder : made) {
        const std::string path = folder.url.path();
        // m_paths keeps m_urls free of duplicates and in the order of first recording.
        if (m_paths.insert(path).second)
            m_urls.push_back(folder.url);
        // An older identity must not outlive the folder it described, so a missing one erases it.
        if (folder.identity)
            m_identities[path] = *folder.identity;
        else
            m_identities.erase(path);
        if (folder.historyIdentity)
            m_historyIdentities[path] = *folder.historyIdentity;
        else
            m_historyIdentities.erase(path);
    }
}

QCoro::Task<void> CreatedFolders::makeMissing(bool continueAfterFailure)
{
    // The coroutine holds the record by shared pointer, so it survives the caller letting go while
    // the task is suspended.
    return makeMissingIn(shared_from_this(), continueAfterFailure);
}

QCoro::Task<void> CreatedFolders::makeMissingIn(std::shared_ptr<CreatedFolders> self, bool continueAfterFailure)
{
    // A parent's path is shorter than its child's, so /a/b sorts before /a/b/c. In the other order
    // /a/b would be made on the way to /a/b/c, then be skipped as present, and its new identity
    // would never be recorded.
    std::vector<URL> urls = self->m_urls;
    // Parents before their children.
    std::stable_sort(urls.begin(), urls.end(),
                     [](const URL& a, const URL& b) { return a.path().size() < b.path().size(); });
    auto work = [urls = std::move(urls), continueAfterFailure, own = self->m_paths] {
        return makeIn(urls, true, !continueAfterFailure, &isThereNow, own);
    };
    const MadeFolders result = co_await OwnThread::run(std::move(work));
    // Recorded before the throw, so that an undo can still remove the folders made ahead of the
    // failure.
    self->record(result.made);
    if (!result.failures.empty())
        throw PosixError(result.failures.front().code);
}

QCoro::Task<CreatedFolders::MadeFolders> CreatedFolders::make(std::vector<URL> urls, bool intermediates,
                                                              bool stopAtFailure, std::function<bool(const URL&)> isThere)
{
    auto work = [urls = std::move(urls), intermediates, stopAtFailure, isThere = std::move(isThere)] {
        return makeNow(urls, intermediates, stopAtFailure, isThere);
    };
    co_return co_await OwnThread::run(std::move(work));
}

CreatedFolders::MadeFolders CreatedFolders::makeNow(const std::vector<URL>& urls, bool intermediates, bool stopAtFailure,
                                                    const std::function<bool(const URL&)>& isThere)
{
    // With no own folders, a link as the nearest existing folder is followed.
    return makeIn(urls, intermediates, stopAtFailure, isThere, {});
}

CreatedFolders::MadeFolders CreatedFolders::makeIn(const std::vector<URL>& urls, bool intermediates, bool stopAtFailure,
                                                   const std::function<bool(const URL&)>& isThere,
                                                   const std::set<std::string>& ownFolders)
{
    MadeFolders result;
    for (const URL& url : urls) {
        // A folder already there lands in neither list. With an empty isThere nothing is skipped,
        // and an existing folder is reported as EEXIST.
        if (isThere && isThere(url))
            continue;
        if (const int error = makeFolder(url.lexicallyStandardized().path(), intermediates, ownFolders)) {
            result.failures.push_back({url, error});
            if (stopAtFailure)
                return result;
            continue;
        }
        // Reports the requested folder alone, not the parents made on the way to it.
        result.made.push_back(Made::read(url));
    }
    return result;
}

QCoro::Task<void> CreatedFolders::removeEmpty()
{
    return removeEmptyIn(shared_from_this());
}

QCoro::Task<void> CreatedFolders::removeEmptyIn(std::shared_ptr<CreatedFolders> self)
{
    // Copies, because the main thread may change the record while the removal runs.
    auto work = [urls = self->m_urls, identities = self->m_identities] {
        FileOps::removeEmptyFolders(urls, identities);
        return true;
    };
    co_await OwnThread::run(std::move(work));
}

void CreatedFolders::removeEmptyNow()
{
    FileOps::removeEmptyFolders(m_urls, m_identities);
}

QCoro::Task<std::shared_ptr<CreatedFolders>> CreatedFolders::recorded(std::vector<std::string> paths, HistoryKeys keys)
{
    std::vector<std::string> unique;
    std::set<std::string> seen;
    for (std::string& path : paths) {
        if (seen.insert(path).second)
            unique.push_back(std::move(path));
    }
    auto work = [unique, keys = std::move(keys)] {
        std::vector<Made> matched;
        for (const std::string& path : unique) {
            const auto saved = keys.find(path);
            if (saved == keys.end())
                continue;
            // The same double read as in Made::read: the identity is kept only if the item did not
            // change while the saved key was compared.
            const auto first = FileIdentity::read(path);
            if (!first || !FileIdentity::matchesHistory(saved->second, path))
                continue;
            if (FileIdentity::read(path) != first)
                continue;
            matched.push_back({URL::fileURL(path, true), first, saved->second});
        }
        return matched;
    };
    const std::vector<Made> matched = co_await OwnThread::run(std::move(work));
    std::shared_ptr<CreatedFolders> folders(new CreatedFolders());
    std::vector<Made> all;
    for (const std::string& path : unique)
        all.push_back({URL::fileURL(path, true), std::nullopt, std::nullopt});
    // First every path without an identity, in the given order, then the matched ones over them. A
    // folder that no longer matches stays listed but has no identity.
    folders->record(all);
    folders->record(matched);
    co_return folders;
}

// Both directions share one record, so the identities of folders remade by a redo are there for
// the next undo.
CreatedFolders::Change CreatedFolders::Change::inverse() const
{
    switch (m_kind) {
    case Kind::make:
        return remove(m_record);
    case Kind::remove:
        return make(m_record);
    case Kind::none:
        break;
    }
    return none();
}

QCoro::Task<void> CreatedFolders::Change::prepare(bool continueAfterFailure) const
{
    if (m_kind == Kind::make && m_record)
        return m_record->makeMissing(continueAfterFailure);
    return nothing();
}

QCoro::Task<void> CreatedFolders::Change::finish() const
{
    if (m_kind == Kind::remove && m_record)
        return m_record->removeEmpty();
    return nothing();
}

void CreatedFolders::Change::finishNow() const
{
    if (m_kind == Kind::remove && m_record)
        m_record->removeEmptyNow();
}

// Remade folders have new keys that the history needs; a removal has none to offer.
HistoryKeys CreatedFolders::Change::historyIdentities() const
{
    if (m_kind == Kind::make && m_record)
        return m_record->historyIdentities();
    return {};
}

} // namespace vf
