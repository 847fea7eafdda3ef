#pragma once

#include "Places/Place.h"
#include "Platform/URL.h"
#include "Platform/UserFolders.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QSocketNotifier;

namespace vf {

class Frecency;
class NotificationCenter;
class Prefs;

// Finds out off the main thread which places exist as folders, what they are called and which
// volumes are mounted, and keeps the last answer for the main thread's quick questions. A change
// of the mount table starts a check. Main thread only, but for read().
class PlaceChecks final : public QObject {
    Q_OBJECT
public:
    struct Snapshot {
        std::vector<Place> volumes;
        std::set<std::string> folders;
        std::set<std::string> missing;
        std::map<std::string, QString> names;
        // The user's folders as user-dirs.dirs names them at the check.
        std::optional<UserFolders> userFolders;

        friend bool operator==(const Snapshot&, const Snapshot&) = default;
    };
    using Read = std::function<QCoro::Task<Snapshot>(std::vector<std::string> paths)>;

    static constexpr char placesChecked[] = "VellFilesPlacesChecked";
    static constexpr std::size_t maxVisitedTested = 400;
    static constexpr std::size_t maxVisitedRoots = 100;
    // A path whose test has not answered by then (a hung mount) is left out of the answer.
    static constexpr std::chrono::seconds testLimit {4};

    // Reads the user's folders now (one small file) until the first check lands; with
    // `watchMounts` a change of the mount table starts a check. Checks that changed something are
    // posted on `notifications`.
    PlaceChecks(Prefs& preferences, Frecency& visits, NotificationCenter& notifications, Read read = &PlaceChecks::read,
                bool watchMounts = true, QObject* parent = nullptr);
    ~PlaceChecks() override;

    void refresh();
    const Snapshot& snapshot() const noexcept { return m_snapshot; }
    std::optional<bool> isFolder(const std::string& path) const;
    QString name(const URL& url) const;
    std::vector<URL> visited(std::size_t limit) const;
    std::vector<URL> lookupRoots(const std::vector<URL>& visited, bool servers) const;
    const UserFolders& userFolders() const;
    Prefs& preferences() const noexcept { return m_preferences; }
    Frecency& visits() const noexcept { return m_visits; }
    bool isChecking() const noexcept { return m_checking; }
    // Whether a check has landed since the start.
    bool hasChecked() const noexcept { return m_hasChecked; }

    // The default check: volumes, their remount addresses and a test of each distinct path.
    static QCoro::Task<Snapshot> read(std::vector<std::string> paths);

Q_SIGNALS:
    // A check landed, whether or not it changed anything.
    void checkLanded();

private:
    static QCoro::Task<void> check(QPointer<PlaceChecks> self, Read read, std::vector<std::string> paths);
    void landed(Snapshot snapshot);
    void watchMountTable();

    Prefs& m_preferences;
    NotificationCenter& m_notifications;
    Frecency& m_visits;
    Read m_read;
    Snapshot m_snapshot;
    UserFolders m_initialFolders;
    bool m_checking = false;
    bool m_hasChecked = false;
    bool m_readAgain = false;
    int m_mountTable = -1;
    QSocketNotifier* m_mountNotifier = nullptr;
};

} // namespace vf
