/*
 * Turns file system events into change calls for each watched repository. GitRepoWatcher::make
 * fills a context, attaches it to the shared GitEventHub and wraps both in a Watcher. Batches
 * arrive on the event thread, where handle() tests their paths against each context's filter and
 * posts at most one call per context to the GUI thread. The same filter tells the stream which
 * folders need no watch, so update() replaces the ignored sets before the hub adjusts the watches.
 * Locks are taken in the order stream, hub list, context.
 */
#include "Dev/GitRepoWatcher.h"

#include "Platform/FileEventStream.h"
#include "Platform/PostTo.h"
#include "Support/OwnThread.h"
#include "Support/PathText.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

#include <sys/stat.h>

Q_LOGGING_CATEGORY(lcGitEvents, "vellfiles.git.events")

namespace vf {

namespace {

// Git's own bookkeeping below a git directory, which never changes a status.
constexpr std::array<std::string_view, 6> kDroppedGitFolders = {"objects", "logs", "lfs", "fsmonitor--daemon",
                                                                "hooks", "info"};
constexpr double kLatency = 0.3;

bool isDroppedGitFolder(std::string_view name)
{
    return std::find(kDroppedGitFolders.begin(), kDroppedGitFolders.end(), name) != kDroppedGitFolders.end();
}

// What follows a location in a path at or below it ("" for the location itself), none elsewhere.
std::optional<std::string_view> remainderIn(std::string_view path, std::string_view location)
{
    if (path == location)
        return std::string_view();
    // "/" already ends in the separator, so the general test below would look for a second slash
    // and miss "/etc".
    if (location == "/")
        return path.starts_with('/') ? std::optional(path.substr(1)) : std::nullopt;
    // The slash after the prefix keeps siblings apart: "/src/app2" is not in "/src/app", while
    // "/src/app/x" gives "x".
    if (path.size() > location.size() && path.starts_with(location) && path[location.size()] == '/')
        return path.substr(location.size() + 1);
    return std::nullopt;
}

std::string_view firstComponent(std::string_view remainder)
{
    const auto start = remainder.find_first_not_of('/');
    if (start == std::string_view::npos)
        return {};
    remainder.remove_prefix(start);
    return remainder.substr(0, remainder.find('/'));
}

// A ".git" remainder of the work tree, judged inside the git directory instead.
std::optional<std::string> gitRewrite(const GitEventFilter& filter, std::string_view remainder)
{
    if (remainder != ".git" && !remainder.starts_with(".git/"))
        return std::nullopt;
    // Cutting the four characters of ".git" keeps the slash, so ".git/index" becomes the git
    // directory plus "/index". Needs a non-empty gitPaths; front() is the resolved path where that
    // differs.
    return filter.gitPaths.front() + std::string(remainder.substr(4));
}

// Both spellings under which an event path may arrive. When realpath fails, say because the folder
// is gone, the lexical path stands alone, so the list is never empty.
std::vector<std::string> pathVariants(const URL& location)
{
    const std::string lexical = location.lexicallyStandardized().path();
    std::vector<std::string> variants;
    if (char* resolved = ::realpath(lexical.c_str(), nullptr)) {
        if (lexical != resolved)
            variants.emplace_back(resolved);
        std::free(resolved);
    }
    variants.push_back(lexical);
    return variants;
}

bool holdsHead(std::string_view folder)
{
    struct stat info{};
    return ::stat((std::string(folder) + "/HEAD").c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Whether the watch of a folder would only bring events the filter drops: git's bookkeeping
// (also in the git directory of a submodule below this one's) and what git ignores.
bool dropsFolder(const GitEventFilter& filter, std::string_view folder, int depth = 0)
{
    for (const std::string& git : filter.gitPaths) {
        const auto remainder = remainderIn(folder, git);
        if (!remainder)
            continue;
        if (isDroppedGitFolder(firstComponent(*remainder)))
            return true;
        // For "modules/lib/objects" below the git directory the first component is "modules", so
        // the last one is tried, and dropped only beside a HEAD file. Without that test a branch
        // folder such as "refs/heads/info" would lose its watch.
        const auto slash = folder.rfind('/');
        return slash != std::string_view::npos && slash > git.size() && isDroppedGitFolder(folder.substr(slash + 1))
            && holdsHead(folder.substr(0, slash));
    }
    for (const std::string& root : filter.rootPaths) {
        const auto remainder = remainderIn(folder, root);
        if (!remainder)
            continue;
        if (remainder->empty())
            return false;
        // The rewritten path is judged by the git paths above. The depth stops a second rewrite,
        // and a folder still undecided then is kept.
        if (const auto rewritten = gitRewrite(filter, *remainder))
            return depth == 0 && dropsFolder(filter, *rewritten, depth + 1);
        return filter.isIgnored(*remainder);
    }
    return false;
}

// The one object the GUI thread and the event thread share per watcher.
struct GitWatcherContext {
    mutable std::mutex lock;
    GitEventFilter filter;   // its ignored sets change under the lock
    std::function<void()> onChange;   // GUI thread
    // The work tree comes first, which ignoredDirectoriesChanged relies on; a git directory
    // elsewhere follows.
    std::vector<std::string> watchedPaths;   // fixed
    std::vector<std::string> rootsHeld;   // those the stream took; GUI thread
    // Needed beside the weak pointer in handle(), whose copy of the context list can keep a
    // context alive after its watcher is gone.
    bool live = true;   // GUI thread

    bool holds(std::string_view path) const
    {
        return std::any_of(watchedPaths.begin(), watchedPaths.end(),
                           [&](const std::string& watched) { return remainderIn(path, watched).has_value(); });
    }
};

// All repositories on one inotify instance and one thread: instances are few per user and
// shared with every other program.
class GitEventHub {
public:
    // The hub of the watchers alive now, or a new one; none when no stream can be had. Each
    // watcher holds it, so it and its threads end with the last watcher. GUI thread.
    static std::shared_ptr<GitEventHub> acquire()
    {
        static std::weak_ptr<GitEventHub> current;
        if (auto hub = current.lock())
            return hub;
        auto hub = std::shared_ptr<GitEventHub>(new GitEventHub);
        // The raw pointer is enough because the stream is a member of the hub and ends with it. A
        // shared pointer here would make the hub own itself.
        if (!hub->m_stream.start({}, std::nullopt, kLatency,
                                 [raw = hub.get()](std::vector<FileEventStream::Event> batch) { raw->handle(batch); }))
            return nullptr;
        current = hub;
        return hub;
    }

    bool attach(const std::shared_ptr<GitWatcherContext>& context);
    void detach(const std::shared_ptr<GitWatcherContext>& context);
    void ignoredDirectoriesChanged(const GitWatcherContext& context, const GitPathSet& before);

    std::size_t watchCount(const GitWatcherContext& context) const
    {
        std::size_t count = 0;
        for (const std::string& path : context.watchedPaths)
            count += m_stream.watchCount(path);
        return count;
    }
    bool isWatched(std::string_view folder) const { return m_stream.isWatched(folder); }

private:
    GitEventHub()
    {
        m_stream.setThreadNames("vf-git-events", "vf-git-walk");
        m_stream.setHoldsWholeLatency(true);
        // A quarter of the user's limit but at least one: 8192 gives 2048, while 3 divides to 0
        // and is raised to 1.
        m_stream.setWatchLimit(std::max<std::int64_t>(1, FileEventStream::userWatchLimit() / 4));
        m_stream.setExcludedWhen([this](std::string_view folder) { return excludes(folder); });
    }
    void handle(const std::vector<FileEventStream::Event>& batch);
    // Under the stream's lock: a folder every watcher holding it would drop.
    bool excludes(std::string_view folder) const;
    void noteBudget();

    mutable std::mutex m_mutex;   // guards m_contexts; taken after the stream's lock, never before
    std::vector<std::shared_ptr<GitWatcherContext>> m_contexts;
    std::map<std::string, int, std::less<>> m_rootUses;   // GUI thread
    std::atomic<bool> m_budgetNoted{false};
    FileEventStream m_stream;   // last: its threads end before the rest goes
};

// All watchers that hold the folder have to agree: if one repository ignores "build" and another
// has its work tree there, the folder stays watched. A folder held by none is not excluded. Each
// context's lock is taken inside the hub's, so taking them the other way round elsewhere could
// deadlock.
bool GitEventHub::excludes(std::string_view folder) const
{
    std::lock_guard lock(m_mutex);
    bool held = false;
    for (const auto& context : m_contexts) {
        if (!context->holds(folder))
            continue;
        held = true;
        std::lock_guard filterLock(context->lock);
        if (!dropsFolder(context->filter, folder))
            return false;
    }
    return held;
}

// Asks the stream for a path only when its first user comes. One root taken is enough for success;
// with none, the context leaves the list again.
bool GitEventHub::attach(const std::shared_ptr<GitWatcherContext>& context)
{
    {
        // Released before addRoot, because the stream calls excludes() under its own lock and that
        // takes this mutex.
        std::lock_guard lock(m_mutex);
        m_contexts.push_back(context);
    }
    // Listed first, so that the walk below each root already follows this filter.
    for (const std::string& path : context->watchedPaths) {
        int& uses = m_rootUses[path];
        if (uses == 0 && !m_stream.addRoot(path)) {
            m_rootUses.erase(path);
            continue;
        }
        ++uses;
        context->rootsHeld.push_back(path);
    }
    if (context->rootsHeld.empty()) {
        detach(context);
        return false;
    }
    return true;
}

void GitEventHub::detach(const std::shared_ptr<GitWatcherContext>& context)
{
    {
        std::lock_guard lock(m_mutex);
        std::erase(m_contexts, context);
    }
    for (const std::string& path : context->rootsHeld) {
        const auto uses = m_rootUses.find(path);
        // With two watchers on one path the count falls to 1 and the root stays; the last one to
        // leave removes it.
        if (uses == m_rootUses.end() || --uses->second > 0)
            continue;
        m_rootUses.erase(uses);
        m_stream.removeRoot(path);
    }
    context->rootsHeld.clear();
}

// Brings the watches in line with the new ignored set. The filter must already hold that set,
// since excludes() reads it, and the caller must not hold the context's lock, which is taken here.
void GitEventHub::ignoredDirectoriesChanged(const GitWatcherContext& context, const GitPathSet& before)
{
    GitPathSet after;
    {
        std::lock_guard lock(context.lock);
        after = context.filter.ignoredDirectories;
    }
    const std::string& root = context.watchedPaths.front();
    // Another watcher may still need a newly ignored folder, hence the question to excludes().
    for (const std::string& folder : after)
        if (!before.contains(folder) && excludes(joined(root, folder)))
            m_stream.unwatchFolder(joined(root, folder));
    std::vector<std::string> freed;
    for (const std::string& folder : before)
        if (!after.contains(folder))
            freed.push_back(joined(root, folder));
    // Outer folders first: their walk takes the inner ones along.
    std::sort(freed.begin(), freed.end(), [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
    // A folder gone from the set can still lie below an ignored one: when {"build/out"} becomes
    // {"build"}, "build/out" is freed but stays excluded.
    for (const std::string& folder : freed)
        if (!excludes(folder))
            m_stream.watchFolderAgain(folder);
}

// Stops at the first relevant path of a context, so a batch of a thousand events still posts a
// single call to it.
void GitEventHub::handle(const std::vector<FileEventStream::Event>& batch)
{
    using Flag = FileEventStream::Flag;
    std::vector<std::shared_ptr<GitWatcherContext>> contexts;
    {
        std::lock_guard lock(m_mutex);
        contexts = m_contexts;
    }
    for (const auto& context : contexts) {
        bool relevant = false;
        {
            std::lock_guard lock(context->lock);
            for (const FileEventStream::Event& event : batch) {
                if (!context->holds(event.path))
                    continue;
                // Lost events and a moved or removed root may hide any change.
                if ((event.flags & (Flag::kernelDropped | Flag::rootChanged)) || context->filter.isRelevant(event.path)) {
                    relevant = true;
                    break;
                }
            }
        }
        if (!relevant)
            continue;
        // The call may run after the watcher has gone. Its destructor and this lambda both run on
        // the GUI thread, so live needs no lock.
        if (QCoreApplication* application = QCoreApplication::instance())
            postTo(application, [weak = std::weak_ptr(context)] {
                if (const auto context = weak.lock(); context && context->live)
                    context->onChange();
            });
    }
    // A walk ended: it may have run out of watches.
    if (std::any_of(batch.begin(), batch.end(), [](const auto& event) { return event.flags & Flag::mustScanSubDirs; }))
        noteBudget();
}

void GitEventHub::noteBudget()
{
    if (m_budgetNoted || m_stream.unwatchedRoots().empty())
        return;
    m_budgetNoted = true;
    qCWarning(lcGitEvents).noquote() << QString("repository watches reached their budget (%1 folders): changes in "
                                                "the folders left out show when a pane reloads")
                                            .arg(m_stream.watchCount());
}

class Watcher final : public GitRepoWatcher {
public:
    Watcher(std::shared_ptr<GitEventHub> hub, std::shared_ptr<GitWatcherContext> context)
        : m_hub(std::move(hub))
        , m_context(std::move(context))
    {
    }
    ~Watcher() override
    {
        m_context->live = false;
        m_hub->detach(m_context);
    }

    void update(const GitStatusSnapshot& snapshot) override
    {
        GitPathSet before;
        {
            std::lock_guard lock(m_context->lock);
            // The old set is kept for the comparison. The lock ends before the hub is called,
            // because excludes() locks the same non-recursive mutex and would deadlock.
            before.swap(m_context->filter.ignoredDirectories);
            m_context->filter.ignoredDirectories = snapshot.ignoredDirectories;
            m_context->filter.ignoredFiles = snapshot.ignoredFiles;
        }
        m_hub->ignoredDirectoriesChanged(*m_context, before);
    }
    GitEventFilter filter() const override
    {
        std::lock_guard lock(m_context->lock);
        return m_context->filter;
    }
    std::size_t watchCount() const override { return m_hub->watchCount(*m_context); }
    bool isWatched(std::string_view folder) const override { return m_hub->isWatched(folder); }

private:
    std::shared_ptr<GitEventHub> m_hub;
    std::shared_ptr<GitWatcherContext> m_context;
};

} // namespace

// Neither list ends up empty, which gitRewrite relies on; a default-constructed filter gives no
// such promise.
GitEventFilter::GitEventFilter(const GitRepository& repository)
    : rootPaths(pathVariants(repository.root))
    , gitPaths(pathVariants(repository.gitDirectory))
{
}

QCoro::Task<GitEventFilter> GitEventFilter::read(GitRepository repository)
{
    auto work = [repository = std::move(repository)] { return GitEventFilter(repository); };
    co_return co_await OwnThread::run(std::move(work));
}

// Git paths are tried before the root, since the git directory often lies inside the work tree and
// has its own rules. With root "/r", "/r/.git/index" is relevant and "/r/.git/index.lock" is not.
// In a linked work tree "/w/.git" is only a file, so it is rewritten to the git directory
// elsewhere and judged in the second round.
bool GitEventFilter::isRelevant(std::string_view path) const
{
    // Declared outside the loop because path points into it after the rewrite.
    std::string rewritten;
    // One rewrite at most: the rewritten path lies in the git directory.
    for (int round = 0; round < 2; ++round) {
        if (path.ends_with('/'))
            path.remove_suffix(1);
        for (const std::string& git : gitPaths) {
            if (const auto remainder = remainderIn(path, git))
                return !isDroppedGitFolder(firstComponent(*remainder)) && !remainder->ends_with(".lock");
        }
        std::optional<std::string_view> remainder;
        for (const std::string& root : rootPaths)
            if ((remainder = remainderIn(path, root)))
                break;
        if (!remainder)
            return true;   // cannot be placed: counts as a change
        if (remainder->empty())
            return true;
        const auto again = gitRewrite(*this, *remainder);
        if (!again)
            return !isIgnored(*remainder);
        rewritten = *again;
        path = rewritten;
    }
    return true;
}

// Looks up the path and then the folders above it: "build/out/a.o" tries "build/out", then
// "build". Directory entries must therefore be relative to the root and carry no trailing slash.
bool GitEventFilter::isIgnored(std::string_view relativePath) const
{
    if (ignoredFiles.contains(relativePath) || ignoredDirectories.contains(relativePath))
        return true;
    for (auto slash = relativePath.rfind('/'); slash != std::string_view::npos && slash > 0;
         slash = relativePath.rfind('/', slash - 1)) {
        if (ignoredDirectories.contains(relativePath.substr(0, slash)))
            return true;
    }
    return false;
}

std::unique_ptr<GitRepoWatcher> GitRepoWatcher::make(const GitRepository& repository, GitEventFilter filter,
                                                     const GitStatusSnapshot* snapshot, std::function<void()> onChange)
{
    if (snapshot) {
        filter.ignoredDirectories = snapshot->ignoredDirectories;
        filter.ignoredFiles = snapshot->ignoredFiles;
    }
    if (filter.gitPaths.empty() || repository.rootPath.empty())
        return nullptr;
    auto context = std::make_shared<GitWatcherContext>();
    context->filter = std::move(filter);
    context->onChange = std::move(onChange);
    context->watchedPaths.push_back(repository.rootPath);
    const std::string gitPath = repository.gitDirectory.lexicallyStandardized().path();
    // The added slash keeps "/r2/.git" from passing as part of "/r". A git directory within the
    // work tree is covered by that root and gets none of its own.
    if (!gitPath.starts_with(repository.rootPath + "/"))
        context->watchedPaths.push_back(gitPath);
    auto hub = GitEventHub::acquire();
    // The context must be complete by now, as the event thread can see it once attached. On
    // failure attach() has already undone its part, and a hub without other watchers ends here.
    if (!hub || !hub->attach(context))
        return nullptr;
    return std::make_unique<Watcher>(std::move(hub), std::move(context));
}

} // namespace vf
