#pragma once

#include "Browser/PaneTask.h"
#include "Copies/CopyProviders.h"
#include "Model/FileEntry.h"
#include "Support/OwnThread.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vf {

class AlertWindow;
class BrowserServices;
class TransferQueue;

// A pane's fetching of server and container copies before it uses them: runs an action at once
// when nothing needs fetching, otherwise fetches first and runs the action only while the pane
// still shows what it showed when asked. Also prefetches small selections and runs slow reads for
// archive browsing, the latest request winning. Main thread only.
class PaneFetches final : public QObject {
public:
    using Revision = std::function<std::optional<std::int64_t>()>;
    using Window = std::function<std::shared_ptr<AlertWindow>()>;
    using Selection = std::function<std::vector<FileEntry>()>;

    static constexpr std::int64_t directFetchLimit = 8'388'608;
    static constexpr std::size_t prefetchCountLimit = 20;
    static constexpr std::int64_t prefetchByteLimit = 268'435'456;

    PaneFetches(BrowserServices& services, Revision revision, Window window);
    ~PaneFetches() override;

    // The handle of the started fetch, none when the action ran at once or nothing ran at all.
    std::shared_ptr<PaneTask> afterFetching(std::vector<URL> urls, std::function<void()> action);
    void prefetch(const Selection& selection, const std::optional<URL>& folder);
    // Runs the read on a thread of its own, then applies its value here unless a newer request,
    // a cancellation or the release of this object came first.
    template<class Read, class Apply>
    void afterReading(Read read, Apply apply);
    // The total file size of the items (an unreadable one counts 0), saturating.
    static QCoro::Task<std::int64_t> size(std::vector<URL> urls);

    const std::shared_ptr<PaneTask>& selection() const noexcept { return m_selection; }
    const std::shared_ptr<PaneTask>& action() const noexcept { return m_action; }
    // The pane's cancellation of its pending actions.
    void cancelAction();
    // Cancels and forgets a running prefetch of the selection.
    void cancelSelection();

private:
    static QCoro::Task<void> fetchThenAct(QPointer<PaneFetches> self, std::shared_ptr<PaneTask> handle,
                                          std::vector<URL> placeholders, CopyProviders copies, TransferQueue* transfers,
                                          std::function<void()> guarded);
    static QCoro::Task<void> prefetchSelection(std::shared_ptr<PaneTask> handle, CopyProviders copies,
                                               std::vector<URL> placeholders);
    template<class Read, class Apply>
    static QCoro::Task<void> readThenApply(QPointer<PaneFetches> self, std::shared_ptr<PaneTask> handle, Read read,
                                           Apply apply);
    void report(const URL& first, const QString& informativeText);

    BrowserServices& m_services;
    Revision m_revision;
    Window m_window;
    std::shared_ptr<PaneTask> m_selection;
    std::shared_ptr<PaneTask> m_action;
};

template<class Read, class Apply>
void PaneFetches::afterReading(Read read, Apply apply)
{
    cancelAction();
    auto handle = PaneTask::make();
    m_action = handle;
    PaneTask::start(handle, readThenApply(QPointer<PaneFetches>(this), handle, std::move(read), std::move(apply)),
                    "PaneFetches::afterReading");
}

template<class Read, class Apply>
QCoro::Task<void> PaneFetches::readThenApply(QPointer<PaneFetches> self, std::shared_ptr<PaneTask> handle, Read read,
                                             Apply apply)
{
    auto running = OwnThread::runUnlessCancelled(handle->token(), std::move(read));
    auto value = co_await std::move(running);
    PaneFetches* fetches = self.data();
    if (!value || !fetches || handle->isCancelled())
        co_return;
    if (fetches->m_action == handle)
        fetches->m_action.reset();
    apply(std::move(*value));
}

} // namespace vf
