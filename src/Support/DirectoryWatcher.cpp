#include "Support/DirectoryWatcher.h"

#include "Platform/InotifyHub.h"
#include "Platform/ResumeContext.h"
#include "Support/OwnThread.h"

#include <QTimer>

#include <sys/inotify.h>

namespace vf {

namespace {
// Entries added, removed or renamed, and the folder itself moved or deleted. Not IN_MODIFY or
// IN_ATTRIB: a file's contents or status changing leaves the folder's entries as they were.
constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF
                                | IN_ONLYDIR;
} // namespace

QCoro::Task<std::vector<std::unique_ptr<DirectoryWatcher>>> DirectoryWatcher::watching(std::vector<URL> folders,
                                                                                       std::function<void()> onChange)
{
    assertMainThread();
    std::vector<std::unique_ptr<DirectoryWatcher>> watchers;
    if (folders.empty())
        co_return watchers;
    std::vector<std::string> paths;
    paths.reserve(folders.size());
    for (const auto& folder : folders)
        paths.push_back(folder.path());
    InotifyHub* hub = &InotifyHub::instance();
    auto addAll = [hub, paths] {
        std::vector<int> out;
        out.reserve(paths.size());
        for (const auto& path : paths)
            out.push_back(hub->addWatch(path, kMask));
        return out;
    };
    const std::vector<int> wds = co_await OwnThread::run(std::move(addAll));
    auto shared = std::make_shared<std::function<void()>>(std::move(onChange));
    for (int wd : wds) {
        if (wd >= 0)
            watchers.push_back(std::unique_ptr<DirectoryWatcher>(new DirectoryWatcher(wd, shared)));
    }
    co_return watchers;
}

DirectoryWatcher::DirectoryWatcher(int wd, std::shared_ptr<std::function<void()>> onChange)
    : m_wd(wd), m_onChange(std::move(onChange)), m_debounce(std::make_unique<QTimer>())
{
    m_debounce->setSingleShot(true);
    m_debounce->setTimerType(Qt::PreciseTimer);
    m_debounce->setInterval(kDebounceMilliseconds);
    QObject::connect(m_debounce.get(), &QTimer::timeout, m_debounce.get(), [callback = m_onChange] { (*callback)(); });
    QTimer* timer = m_debounce.get();
    InotifyHub::instance().attach(m_wd, kMask, this, [timer](const InotifyHub::Event& event) {
        if (event.mask & IN_IGNORED)
            return;   // follows the DELETE_SELF that was already counted
        timer->start();   // trailing: every event starts the wait again
    });
}

DirectoryWatcher::~DirectoryWatcher()
{
    InotifyHub::instance().detach(m_wd, this);
}

} // namespace vf
