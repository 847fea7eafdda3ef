#pragma once

#include "Browser/PaneTask.h"
#include "Platform/Cancel.h"
#include "Platform/URL.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace vf {

// A pane's pending opening of a folder that cannot be shown at once (a server to connect, a copy
// to fetch, a container to open). Only the latest opening may hand back its outcome: a newer one,
// cancel() or the end of the session drops whatever an older one yields. Main thread only.
class FolderOpenSession : public QObject {
public:
    // The identity of one opening; a new one is made for each.
    class Request {};

    // What the notice bar shows while the opening is pending.
    struct Notice {
        QString symbol;
        QString text;   // also the tooltip
        friend bool operator==(const Notice&, const Notice&) = default;
    };

    using Outcome = std::expected<URL, std::exception_ptr>;
    // Yields the folder's URL or throws; checks the token between its steps.
    using Operation = std::function<QCoro::Task<URL>(CancelToken)>;
    using Receive = std::function<void(Outcome)>;

    FolderOpenSession() = default;
    // Cancels the pending opening.
    ~FolderOpenSession() override;

    // Cancels what was pending and starts the operation; `receive` later gets its outcome on the
    // main thread unless the opening was replaced or cancelled meanwhile. The returned handle may
    // be ignored.
    std::shared_ptr<PaneTask> open(std::optional<Notice> notice, Operation operation, Receive receive);
    // Ends the pending opening, if any, without delivering anything.
    void cancel();

    // Set exactly while an opening is pending.
    const std::shared_ptr<Request>& request() const noexcept { return m_request; }
    const std::optional<Notice>& notice() const noexcept { return m_notice; }
    const std::shared_ptr<PaneTask>& task() const noexcept { return m_task; }

private:
    static QCoro::Task<void> run(QPointer<FolderOpenSession> self, std::shared_ptr<Request> request,
                                 std::shared_ptr<PaneTask> handle, Operation operation, Receive receive);

    std::shared_ptr<Request> m_request;
    std::optional<Notice> m_notice;
    std::shared_ptr<PaneTask> m_task;
};

} // namespace vf
