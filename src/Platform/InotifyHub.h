#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class QSocketNotifier;

namespace vf {

// The process's one inotify descriptor (the per-user limit on instances is small). Watches are
// shared by everyone watching the same folder and removed when the last of them detaches.
class InotifyHub final : public QObject {
    Q_OBJECT
public:
    struct Event {
        std::uint32_t mask = 0;
        std::string name;   // the entry's name, for events about an entry of a watched folder
    };
    // Called on the main thread. IN_Q_OVERFLOW reaches every listener: events were lost.
    using Listener = std::function<void(const Event&)>;

    // Main thread. The program makes one and hands it to everyone who watches.
    InotifyHub();
    ~InotifyHub() override;

    // Any thread (it may block on a slow file system). Adds or extends the watch of a path and
    // returns its watch descriptor, or -errno. A successful add must be followed by attach().
    int addWatch(const std::string& path, std::uint32_t mask);
    // Main thread. Events of the watch whose mask matches `mask` go to the listener until detach().
    void attach(int wd, std::uint32_t mask, const void* owner, Listener listener);
    void detach(int wd, const void* owner);

    // Watches currently held (for tests and diagnostics).
    std::size_t watchCount() const;
    // Main thread. Hands every listener an IN_Q_OVERFLOW as if the kernel had dropped events
    // (a real overflow is hard to cause on purpose); for tests.
    void deliverOverflow();

private:
    void readEvents();
    void deliver(int wd, const Event& event);
    void dispatch(int wd, const Event& event);

    struct Attached {
        const void* owner;
        std::uint32_t mask;
        Listener listener;
    };
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    mutable std::mutex m_mutex;        // guards m_pending, shared with adding threads
    std::map<int, int> m_pending;      // adds not yet attached, per watch
    int m_addsUnderWay = 0;
    std::set<int> m_orphans;           // unused watches to remove once no add is under way
    std::map<int, std::vector<Attached>> m_users;
};

} // namespace vf
