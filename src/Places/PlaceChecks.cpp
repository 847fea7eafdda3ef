/*
 * Answers questions about places from one stored snapshot, which a background check replaces as a
 * whole. refresh() gathers the paths to test, check() waits for the reader, and landed() swaps the
 * snapshot in, announces a difference and starts another round if one was asked for meanwhile. At
 * most one check runs at a time, which m_checking and m_readAgain keep track of. A path found in
 * neither set of the snapshot is unknown, which the queries keep apart from missing.
 */
#include "Places/PlaceChecks.h"

#include "Places/Places.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ResumeContext.h"
#include "Platform/Spawn.h"
#include "Prefs/Frecency.h"
#include "Prefs/Prefs.h"
#include "Support/OwnThread.h"

#include <QSocketNotifier>

#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf {
namespace {

// Shared by read() and its test thread, which can still be running when read() stops waiting; the
// lock guards all three containers.
struct Tests {
    std::mutex lock;
    std::set<std::string> folders;
    std::set<std::string> missing;
    std::map<std::string, QString> names;
};

} // namespace

PlaceChecks::PlaceChecks(Prefs& preferences, Frecency& visits, NotificationCenter& notifications, Read read,
                         bool watchMounts, QObject* parent)
    : QObject(parent), m_preferences(preferences), m_notifications(notifications), m_visits(visits),
      m_read(std::move(read)),
      m_initialFolders(UserFolders::read())
{
    if (watchMounts)
        watchMountTable();
}

PlaceChecks::~PlaceChecks()
{
    if (m_mountTable >= 0)
        ::close(m_mountTable);
}

// The kernel marks the open mount table with an exceptional condition (POLLPRI) whenever a mount
// or unmount changes it; nothing is read from any mount.
void PlaceChecks::watchMountTable()
{
    m_mountTable = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    // Without the table there is no watching, and checks start only when refresh() is called.
    if (m_mountTable < 0)
        return;
    m_mountNotifier = new QSocketNotifier(m_mountTable, QSocketNotifier::Exception, this);
    connect(m_mountNotifier, &QSocketNotifier::activated, this, [this] { refresh(); });
}

void PlaceChecks::refresh()
{
    assertMainThread();
    // Requests during a running check collapse into one: three calls set the same flag, and
    // landed() starts a single further check.
    if (m_checking) {
        m_readAgain = true;
        return;
    }
    std::vector<std::string> paths;
    if (const auto saved = m_preferences.favoritePaths()) {
        for (const QString& text : *saved)
            paths.push_back(Places::pathOfStored(text));
    }
    // Tested even when the user has saved favorites, because Places::favorites() builds the
    // default rows either way and borrows their titles and symbols.
    for (const URL& url : Places::defaultCandidates(userFolders()))
        paths.push_back(url.path());
    // Folders ranked below the limit stay untested, so visited() keeps them as unknown.
    const std::vector<URL> ranked = m_visits.ranked();
    for (std::size_t i = 0; i < ranked.size() && i < maxVisitedTested; ++i)
        paths.push_back(ranked[i].path());
    m_checking = true;
    spawn(check(QPointer<PlaceChecks>(this), m_read, std::move(paths)), "PlaceChecks.refresh");
}

// Static, with the reader passed by value, because the object may be destroyed during the wait;
// the coroutine then owns all it needs and drops the result.
QCoro::Task<void> PlaceChecks::check(QPointer<PlaceChecks> self, Read read, std::vector<std::string> paths)
{
    Snapshot result = co_await read(std::move(paths));
    if (self)
        self->landed(std::move(result));
}

void PlaceChecks::landed(Snapshot snapshot)
{
    // Cleared before anyone is told, so that a refresh() from a listener, or the one below, starts
    // a check instead of only setting m_readAgain.
    m_checking = false;
    m_hasChecked = true;
    if (snapshot != m_snapshot) {
        m_snapshot = std::move(snapshot);
        m_notifications.post(QLatin1String(placesChecked), this);
    }
    Q_EMIT checkLanded();
    if (m_readAgain) {
        m_readAgain = false;
        refresh();
    }
}

std::optional<bool> PlaceChecks::isFolder(const std::string& path) const
{
    if (m_snapshot.folders.contains(path))
        return true;
    if (m_snapshot.missing.contains(path))
        return false;
    // Never tested, or the test did not answer in time; callers choose how to treat that.
    return std::nullopt;
}

QString PlaceChecks::name(const URL& url) const
{
    const auto found = m_snapshot.names.find(url.path());
    return found != m_snapshot.names.end() ? found->second : displayString(url.lastPathComponent());
}

std::vector<URL> PlaceChecks::visited(std::size_t limit) const
{
    std::vector<URL> result;
    for (const URL& url : m_visits.ranked()) {
        if (result.size() >= limit)
            break;
        // Only folders known to be missing are dropped; an unknown one still counts towards the
        // limit.
        if (!m_snapshot.missing.contains(url.path()))
            result.push_back(url);
    }
    return result;
}

// Favorites come first, then volumes, home and the leading visited folders; a folder may appear
// more than once. Without servers only the network volumes themselves are left out, not favorites
// or visited folders that lie on them.
std::vector<URL> PlaceChecks::lookupRoots(const std::vector<URL>& visited, bool servers) const
{
    std::vector<URL> roots;
    for (const Place& place : Places::favorites(m_preferences, *this))
        roots.push_back(place.url);
    for (const Place& volume : m_snapshot.volumes) {
        if (servers || volume.symbol != QLatin1String("network"))
            roots.push_back(volume.url);
    }
    roots.push_back(Places::home());
    for (std::size_t i = 0; i < visited.size() && i < maxVisitedRoots; ++i)
        roots.push_back(visited[i]);
    return roots;
}

const UserFolders& PlaceChecks::userFolders() const
{
    return m_snapshot.userFolders ? *m_snapshot.userFolders : m_initialFolders;
}

QCoro::Task<PlaceChecks::Snapshot> PlaceChecks::read(std::vector<std::string> paths)
{
    auto mounts = [] {
        Snapshot found;
        found.volumes = Places::volumes();
        found.userFolders = UserFolders::read();
        std::vector<URL> network;
        for (const Place& volume : found.volumes) {
            if (volume.symbol == QLatin1String("network"))
                network.push_back(volume.url);
        }
        if (!network.empty()) {
            const auto addresses = Places::remountAddressesNow(network);
            for (Place& volume : found.volumes) {
                const auto address = addresses.find(volume.url);
                volume.remountAddress = address == addresses.end() ? std::nullopt : std::optional(address->second);
            }
        }
        return found;
    };
    Snapshot snapshot = co_await OwnThread::run(std::move(mounts));

    // One test per distinct path, all on one thread; a test stuck on a hung mount leaves its
    // path (and those after it) in neither set, and the check still lands.
    auto tests = std::make_shared<Tests>();
    auto test = [tests, paths = std::move(paths)] {
        std::set<std::string> seen;
        for (const std::string& path : paths) {
            if (!seen.insert(path).second)
                continue;
            struct stat status {};
            const bool folder = ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
            // Taken only after stat has returned: a stat hanging under the lock would block read()
            // below for as long as the mount hangs.
            std::lock_guard guard(tests->lock);
            if (folder) {
                tests->folders.insert(path);
                tests->names.emplace(path, displayString(URL::fileURL(path).lastPathComponent()));
            } else {
                tests->missing.insert(path);
            }
        }
        return true;
    };
    co_await OwnThread::run(std::chrono::duration_cast<std::chrono::nanoseconds>(testLimit), false, std::move(test));
    std::lock_guard guard(tests->lock);
    // Copied, not moved, since a late test thread may go on inserting into these sets.
    snapshot.folders = tests->folders;
    snapshot.missing = tests->missing;
    snapshot.names = tests->names;
    co_return snapshot;
}

} // namespace vf
