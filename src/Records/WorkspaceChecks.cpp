/*
 * Finds out which folders exist without letting a hung file system hold up the caller, and turns
 * the answers into a WorkspacePlan. A check asks one question per path. Each question reads the
 * folder on another thread and, if the folder is gone, looks at the place that would hold it:
 * first whether it is mounted, then whether it is there. All waits of a check run against one
 * deadline, but a read that outlasts it goes on and stays in the table for later askers. The set
 * of share folders belongs to the whole process and has a lock of its own, apart from the table's.
 */
#include "Records/WorkspaceChecks.h"

#include "Platform/OneShot.h"
#include "Records/SavedDestination.h"
#include "Support/MountPoints.h"
#include "Support/OwnThread.h"

#include <gio/gio.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include <sys/stat.h>

namespace vf {

namespace {

// The local folders of GIO's mounts as last listed, and the listing under way.
struct ShareRoots {
    std::mutex lock;
    std::set<std::string> folders;
    // A finished listing stays here until the next refresh replaces it, so its validity alone does
    // not mean that one is under way.
    SharedTask<void> listing;
};

ShareRoots& shareRoots()
{
    static ShareRoots roots;
    return roots;
}

// Asks GIO's volume monitor on a context of this thread's own: taking a mount's root asks
// nothing of its file system.
std::set<std::string> listShareRoots()
{
    std::set<std::string> folders;
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GVolumeMonitor* monitor = g_volume_monitor_get();
    GList* mounts = g_volume_monitor_get_mounts(monitor);
    for (GList* item = mounts; item; item = item->next) {
        auto* mount = G_MOUNT(item->data);
        GFile* root = g_mount_get_root(mount);
        // A mount without a local path gives null here and is left out of the set.
        if (char* path = g_file_get_path(root)) {
            folders.insert(path);
            g_free(path);
        }
        g_object_unref(root);
        // The list comes with a reference to each mount, so each is released here and the list's
        // own cells after the loop.
        g_object_unref(mount);
    }
    g_list_free(mounts);
    g_object_unref(monitor);
    // The pop has to come on the thread that pushed the context, and before this function gives up
    // its own reference.
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return folders;
}

QCoro::Task<void> listing()
{
    auto work = [] { return listShareRoots(); };
    std::set<std::string> folders = co_await OwnThread::run(std::move(work));
    // The lock is taken only after the thread's work has been awaited, so it is not held across
    // the suspension.
    ShareRoots& roots = shareRoots();
    const std::lock_guard guard(roots.lock);
    // The whole set is replaced, so the folders of mounts that have gone drop out.
    roots.folders = std::move(folders);
}

SharedTask<void> refreshShareRoots()
{
    ShareRoots& roots = shareRoots();
    const std::lock_guard guard(roots.lock);
    // Callers that come while a listing runs share it; the first one after it has finished starts
    // another.
    if (!roots.listing.isValid() || roots.listing.isFinished())
        roots.listing = SharedTask<void>::start([](CancelToken) { return listing(); });
    return roots.listing;
}

} // namespace

MountLookup MountLookup::kernel(WorkspacePathBytes bytes)
{
    MountLookup lookup;
    lookup.isMounted = [bytes = std::move(bytes)](const QString& path) {
        // Without a converter the path's bytes are the UTF-8 form of its text.
        const std::optional<std::string> folder = bytes ? bytes(path) : std::optional(path.toStdString());
        if (!folder)
            return false;
        {
            // This block ends before the mount table is read, so the lock covers only the look-up
            // in the set.
            ShareRoots& roots = shareRoots();
            const std::lock_guard guard(roots.lock);
            if (roots.folders.contains(*folder))
                return true;
        }
        return MountPoints::current().contains(*folder);
    };
    lookup.refresh = &refreshShareRoots;
    return lookup;
}

void MountLookup::sharesMounted(const std::string& folder)
{
    ShareRoots& roots = shareRoots();
    const std::lock_guard guard(roots.lock);
    // The entry lasts until the next listing to finish replaces the set.
    roots.folders.insert(folder);
}

bool WorkspaceChecks::folderIsThereNow(const std::optional<std::string>& bytes)
{
    if (!bytes)
        return false;
    struct stat status {};
    // The status follows symbolic links, so a link to nothing is not there. The kind of file is
    // not tested: a plain file at the path counts as there.
    if (::stat(bytes->c_str(), &status) == 0)
        return true;
    return errno != ENOENT && errno != ENOTDIR;
}

// Members are initialized in the order of their declaration, so folderIsThere takes its copy of
// the converter before mounts moves it away. Swapping the two declarations would leave
// folderIsThere with a moved-from converter.
WorkspaceChecks::WorkspaceChecks(WorkspacePathBytes bytes)
    : folderIsThere([bytes](const QString& path) {
        return folderIsThereNow(bytes ? bytes(path) : std::optional(path.toStdString()));
    })
    , mounts(MountLookup::kernel(std::move(bytes)))
{
}

WorkspaceChecks::WorkspaceChecks(FolderIsThere folderIsThere, MountLookup mounts)
    : folderIsThere(std::move(folderIsThere))
    , mounts(std::move(mounts))
{
}

std::size_t WorkspaceChecks::reading() const
{
    const std::lock_guard guard(m_lock);
    // Counts paths, not threads: a read that a fresh one of the same path has replaced may still
    // run but is no longer counted.
    return m_reading.size();
}

WorkspaceChecks::Deadline WorkspaceChecks::now()
{
    timespec time {};
    ::clock_gettime(CLOCK_BOOTTIME, &time);
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

QCoro::Task<WorkspacePlan> WorkspaceChecks::plan(Workspace workspace, std::map<QString, QString> servers,
                                                 std::chrono::milliseconds patience)
{
    // Holds the object while the coroutine is suspended. The object must therefore be owned by a
    // shared_ptr; otherwise this throws.
    const std::shared_ptr<WorkspaceChecks> keep = shared_from_this();
    // A set, so a folder shown in several panes is asked about once.
    std::set<QString> local;
    for (const QStringList& tab : workspace.tabs) {
        for (const QString& path : tab) {
            // A path that cannot be one is listed as missing without a look.
            if (!path.isEmpty() && SavedDestination::validPath(path) && !servers.contains(path))
                local.insert(path);
        }
    }
    std::map<QString, bool> found;
    const Around around = [&workspace](const QString& path) { return WorkspacePlan::place(path, workspace); };
    // Several questions can report the same mount point. A missing answer is not stored, so it
    // cannot wipe out one that came earlier, and a path without an entry reads as unanswered
    // below.
    const Arrived arrived = [&found](const QString& path, std::optional<bool> answer) {
        if (answer)
            found.insert_or_assign(path, *answer);
    };
    co_await answers(std::move(local), {}, around, arrived, patience);
    const auto answer = [&found](const QString& path) -> std::optional<bool> {
        const auto it = found.find(path);
        return it == found.end() ? std::nullopt : std::optional(it->second);
    };
    const auto server = [&servers](const QString& path) -> std::optional<QString> {
        const auto it = servers.find(path);
        return it == servers.end() ? std::nullopt : std::optional(it->second);
    };
    co_return WorkspacePlan(workspace, answer, server);
}

// The children of one check still running, and the check's own wait for the last of them.
struct WorkspaceChecks::Group {
    // Falls by one as each question ends; the one that brings it to zero wakes the check.
    std::size_t left = 0;
    Arrived arrived;
    std::shared_ptr<OneShot<bool>> done = std::make_shared<OneShot<bool>>();
};

QCoro::Task<void> WorkspaceChecks::child(std::shared_ptr<Group> group, QCoro::Task<Pairs> question)
{
    const Pairs pairs = co_await std::move(question);
    // All pairs are handed over before the count drops, so the check cannot go on while an answer
    // is still to be delivered.
    for (const auto& [path, answer] : pairs)
        group->arrived(path, answer);
    if (--group->left == 0)
        group->done->answer(true);
}

QCoro::Task<void> WorkspaceChecks::answers(std::set<QString> paths, std::set<QString> fresh, Around around,
                                           Arrived arrived, std::chrono::milliseconds patience)
{
    // With no question nothing would bring the count to zero, and the wait at the end would not
    // finish.
    if (paths.empty())
        co_return;
    const std::shared_ptr<WorkspaceChecks> keep = shared_from_this();
    const Deadline until = now() + std::chrono::duration_cast<Deadline>(patience);
    std::optional<SharedTask<void>> refresh;
    // Only a check that looks for mount points needs the refresh, and all its questions wait for
    // the same one.
    if (around && mounts.refresh)
        refresh = mounts.refresh();
    auto group = std::make_shared<Group>();
    // Set in full before the first child starts, since a child that ended at once would otherwise
    // take the count below zero.
    group->left = paths.size();
    group->arrived = std::move(arrived);
    // Every question is asked before any answer is taken, so all share the one deadline.
    std::vector<QCoro::Task<Pairs>> questions;
    for (const QString& path : paths)
        questions.push_back(question(path, fresh.contains(path), around, until, refresh));
    for (QCoro::Task<Pairs>& asked : questions)
        spawn(child(group, std::move(asked)), "WorkspaceChecks.question");
    auto nothing = [] {};
    co_await OneShot<bool>::wait(group->done, std::move(nothing));
}

// Gives the path's answer and, if the folder is gone, its mount point's. Say /media/usb/Photos is
// not there and belongs to /media/usb: if that is not mounted, both pairs say false; if it is
// mounted, the second says what a read of /media/usb finds; if the look-up is late, the second has
// no answer.
QCoro::Task<WorkspaceChecks::Pairs> WorkspaceChecks::question(QString path, bool fresh, Around around, Deadline until,
                                                              std::optional<SharedTask<void>> refresh)
{
    const std::optional<bool> there = co_await answer(path, fresh, until);
    // Only a definite no leads on to the mount point; a missing answer does not equal false.
    const std::optional<QString> point = there == false && around ? around(path) : std::nullopt;
    if (!point)
        co_return Pairs {{path, there}};
    if (refresh) {
        const Deadline left = std::max(Deadline::zero(), until - now());
        auto wait = [task = *refresh] { return refreshed(task); };
        // The result is dropped on purpose: when the refresh is late, the question goes on with
        // the set as it stands.
        co_await OwnThread::value(left, false, std::move(wait));
    }
    // The mount table is read off the main thread too; no word in time is no answer.
    std::optional<bool> mounted = false;
    if (mounts.isMounted) {
        const Deadline left = std::max(Deadline::zero(), until - now());
        auto ask = [isMounted = mounts.isMounted, place = *point] { return std::optional(isMounted(place)); };
        mounted = co_await OwnThread::run(left, std::optional<bool>(), std::move(ask));
    }
    std::optional<bool> placeThere = mounted;
    // A place that is not mounted is not read, because its empty directory may remain after the
    // disk is gone and would pass for the disk itself.
    if (mounted == true)
        placeThere = co_await answer(*point, false, until);
    co_return Pairs {{path, there}, {*point, placeThere}};
}

QCoro::Task<bool> WorkspaceChecks::refreshed(SharedTask<void> refresh)
{
    co_await refresh.completion();
    co_return true;
}

// The deadline bounds the wait, not the read. An empty result means that time ran out, which keeps
// it apart from a read that found nothing.
QCoro::Task<std::optional<bool>> WorkspaceChecks::answer(QString path, bool fresh, Deadline until)
{
    SharedTask<bool> task = read(path, fresh);
    const Deadline left = std::max(Deadline::zero(), until - now());
    auto wait = [task = std::move(task)] { return valueOf(task); };
    co_return co_await OwnThread::value(left, std::optional<bool>(), std::move(wait));
}

QCoro::Task<std::optional<bool>> WorkspaceChecks::valueOf(SharedTask<bool> task)
{
    co_return co_await task.value();
}

SharedTask<bool> WorkspaceChecks::read(const QString& path, bool fresh)
{
    const std::lock_guard guard(m_lock);
    if (!fresh) {
        if (const auto entry = m_reading.find(path); entry != m_reading.end())
            return entry->second.task;
    }
    const QUuid token = QUuid::createUuid();
    // The read resumes through the event loop, so it cannot reach the table while it is held here.
    SharedTask<bool> task = SharedTask<bool>::start(
        [self = weak_from_this(), path, token, is = folderIsThere](CancelToken) { return reading(self, path, token, is); });
    m_reading.insert_or_assign(path, Read {token, task});
    return task;
}

// Takes a weak pointer and its own copy of the function, so a read stuck on a dead volume neither
// keeps the checks alive nor needs them to finish.
QCoro::Task<bool> WorkspaceChecks::reading(std::weak_ptr<WorkspaceChecks> self, QString path, QUuid token,
                                           FolderIsThere folderIsThere)
{
    auto work = [folderIsThere = std::move(folderIsThere), path] { return folderIsThere(path); };
    const bool there = co_await OwnThread::run(std::move(work));
    if (const std::shared_ptr<WorkspaceChecks> checks = self.lock()) {
        const std::lock_guard guard(checks->m_lock);
        // A fresh read may have replaced this one's entry in the meantime. If read A is followed
        // by fresh read B, the entry holds B's token, so A leaves it alone and B can still be
        // joined.
        if (const auto entry = checks->m_reading.find(path); entry != checks->m_reading.end() && entry->second.token == token)
            checks->m_reading.erase(entry);
    }
    co_return there;
}

} // namespace vf
