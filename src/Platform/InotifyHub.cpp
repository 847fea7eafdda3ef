/*
 * Shares one inotify descriptor among many listeners. A user calls addWatch() on any thread, then
 * attach() on the main thread; the socket notifier drives readEvents(), which passes each event
 * through deliver() and dispatch() to the listeners. The user map belongs to the main thread,
 * while the mutex covers the pending counts, the add counter and the orphans.
 */
#include "Platform/InotifyHub.h"

#include "Platform/ResumeContext.h"

#include <QLoggingCategory>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/inotify.h>
#include <unistd.h>

namespace vf {

Q_LOGGING_CATEGORY(lcWatch, "vellfiles.watch")

InotifyHub::InotifyHub()
{
    assertMainThread();
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) {
        qCWarning(lcWatch) << "Folder watching is off:" << strerror(errno);
        return;
    }
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &InotifyHub::readEvents);
}

InotifyHub::~InotifyHub()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int InotifyHub::addWatch(const std::string& path, std::uint32_t mask)
{
    if (m_fd < 0)
        return -ENOSYS;
    // The add runs outside the lock (it may wait on a slow file system). While any add is under
    // way, a watch that loses its last user is only marked, so an add that is about to attach to
    // the same watch never finds it removed.
    {
        std::lock_guard lock(m_mutex);
        ++m_addsUnderWay;
    }
    // IN_MASK_ADD widens an existing watch; without it a second add of the same folder would
    // replace the mask others rely on.
    const int wd = inotify_add_watch(m_fd, path.c_str(), mask | IN_MASK_ADD);
    const int error = errno;
    std::lock_guard lock(m_mutex);
    if (wd >= 0) {
        // Counted until attach(), so a detach() in between does not remove a watch that is about
        // to be used.
        ++m_pending[wd];
        m_orphans.erase(wd);
    }
    // The last add to finish removes the orphans. If watch 7 was orphaned while two adds ran and
    // one of them returned 7, it has already left the set and survives.
    if (--m_addsUnderWay == 0) {
        for (int orphan : m_orphans)
            inotify_rm_watch(m_fd, orphan);
        m_orphans.clear();
    }
    return wd >= 0 ? wd : -error;
}

void InotifyHub::attach(int wd, std::uint32_t mask, const void* owner, Listener listener)
{
    assertMainThread();
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_pending.find(wd); it != m_pending.end() && --it->second == 0)
            m_pending.erase(it);
    }
    m_users[wd].push_back(Attached{owner, mask, std::move(listener)});
}

void InotifyHub::detach(int wd, const void* owner)
{
    assertMainThread();
    auto it = m_users.find(wd);
    if (it == m_users.end())
        return;
    auto& list = it->second;
    // Drops every attachment this owner has on the watch, not just one.
    std::erase_if(list, [owner](const Attached& a) { return a.owner == owner; });
    if (!list.empty())
        return;
    m_users.erase(it);
    std::lock_guard lock(m_mutex);
    if (m_pending.contains(wd))
        return;
    if (m_addsUnderWay > 0)
        m_orphans.insert(wd);
    else
        inotify_rm_watch(m_fd, wd);
}

std::size_t InotifyHub::watchCount() const
{
    return m_users.size();
}

void InotifyHub::readEvents()
{
    alignas(inotify_event) char buffer[65536];
    // Reads until the non-blocking descriptor has nothing left.
    for (;;) {
        const auto n = ::read(m_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        for (std::size_t offset = 0; offset + sizeof(inotify_event) <= static_cast<std::size_t>(n);) {
            const auto* raw = reinterpret_cast<const inotify_event*>(buffer + offset);
            offset += sizeof(inotify_event) + raw->len;
            // The kernel pads names with null bytes, so raw->len can exceed the name's length;
            // strnlen cuts the padding off.
            deliver(raw->wd,
                    Event {raw->mask, raw->len ? std::string(raw->name, strnlen(raw->name, raw->len)) : std::string()});
        }
    }
}

void InotifyHub::deliverOverflow()
{
    assertMainThread();
    deliver(-1, Event {IN_Q_OVERFLOW, {}});
}

void InotifyHub::deliver(int wd, const Event& event)
{
    if (event.mask & IN_Q_OVERFLOW) {
        // An overflow comes with watch -1, which has no users, so it goes to every watch. The keys
        // are copied first because a listener may detach and change the map.
        std::vector<int> all;
        for (const auto& [watch, users] : m_users)
            all.push_back(watch);
        for (int watch : all)
            dispatch(watch, event);
        return;
    }
    dispatch(wd, event);
    if (event.mask & IN_IGNORED)
        m_users.erase(wd);   // the kernel dropped the watch (folder gone or unmounted)
}

void InotifyHub::dispatch(int wd, const Event& event)
{
    auto it = m_users.find(wd);
    if (it == m_users.end())
        return;
    // Listeners may detach others while this runs: deliver to a copy, re-checking each owner.
    const auto users = it->second;
    for (const auto& user : users) {
        // Overflow and IN_IGNORED pass whatever mask the user asked for.
        if (!(event.mask & (user.mask | IN_Q_OVERFLOW | IN_IGNORED)))
            continue;
        // Looked up anew for each user, as the previous listener may have erased the whole entry.
        auto current = m_users.find(wd);
        if (current == m_users.end())
            return;
        const bool stillThere = std::any_of(current->second.begin(), current->second.end(),
                                            [&](const Attached& a) { return a.owner == user.owner; });
        if (stillThere)
            user.listener(event);
    }
}

} // namespace vf
