#pragma once

#include "Model/ApplicationsFolders.h"
#include "Platform/URL.h"
#include "Support/WatchBudget.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace vf {

class InotifyHub;

// Watches the folders a sidebar's folder tree shows expanded, within a budget: an instance holds
// at most `limit` folders, and all instances drawing on one budget hold at most its limit of
// watches together. A folder that does not fit first pushes out this instance's oldest
// registrations; another instance's are never taken. The watches are opened off the main thread;
// their cost is reserved before, so openings in flight can never pass the budget. Main thread.
class FolderWatchers final : public QObject {
    Q_OBJECT
public:
    // Watches reserved or held by the instances that draw on it; the process's sidebars share
    // the container's (BrowserServices::sidebarWatchLimit watches).
    using Budget = WatchBudget;

    // One open watch; dropping the last reference closes it.
    using Watch = std::shared_ptr<void>;
    // Opens one watch per directory that can be opened, in order, calling `onChange` after a
    // change settles; the others are left out.
    using Open = std::function<QCoro::Task<std::vector<Watch>>(std::vector<URL> directories, std::function<void()> onChange)>;

    static constexpr int treeLimit = 48;

    FolderWatchers(Budget& budget, int limit, ApplicationsFolders directories, Open open, QObject* parent = nullptr);
    ~FolderWatchers() override;

    // Starts watching the folder (for the applications folder, both of its directories) unless
    // it is registered already, in which case the first handler stays. Returns at once.
    void watch(const URL& url, std::function<void()> onChange);
    // Stops watching the folder and every registered folder below it.
    void remove(const URL& under);
    void removeAll();

    Budget& budget() const noexcept { return m_budget; }
    int limit() const noexcept { return m_limit; }
    // The registered folder keys, oldest first.
    const std::vector<std::string>& order() const noexcept { return m_order; }
    // What the registration of a key costs now: its reservation while opening, its open watches
    // after; 0 for an unregistered key.
    int cost(const std::string& key) const;
    bool isOpening(const std::string& key) const;
    // The cost of all registrations.
    int totalCost() const;

    // The path without one trailing "/" ("/" stays).
    static std::string key(const URL& url);
    // Watches through the hub, which must outlive the watches.
    static Open through(InotifyHub& hub);

private:
    struct Opening {
        QUuid token;
        int reserved = 0;
    };
    struct Watching {
        std::vector<Watch> watches;
    };
    using Registration = std::variant<Opening, Watching>;

    static QCoro::Task<void> opening(QPointer<FolderWatchers> self, Open open, std::vector<URL> directories,
                                     std::function<void()> onChange, std::string key, QUuid token);
    void opened(std::vector<Watch> watches, const std::string& key, const QUuid& token);
    void removeKey(const std::string& key);
    static int costOf(const Registration& registration);

    Budget& m_budget;
    const int m_limit;
    ApplicationsFolders m_directories;
    Open m_open;
    std::map<std::string, Registration> m_sources;
    std::vector<std::string> m_order;
};

} // namespace vf
