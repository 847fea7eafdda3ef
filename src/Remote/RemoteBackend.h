#pragma once

#include "Containers/ListedEntry.h"
#include "Containers/StopFlag.h"
#include "Platform/Cancel.h"
#include "Platform/URL.h"

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vf {

// What is at a server path (absent when nothing is).
enum class RemoteItemKind { file, folder, link, other };

// The space of the file system holding a server path, as the server reports it.
struct RemoteSpace {
    std::int64_t available = 0;
    std::int64_t total = 0;
};

// A connected server as the rest of the program sees it, whatever protocol reaches it. Shared by
// every caller working on the server; all operations accept concurrent calls. Failures are
// RemoteError, the protocol's errors, file errors of the local side, or vf::Cancelled.
class RemoteBackend {
public:
    using Progress = std::function<void(std::int64_t)>;

    virtual ~RemoteBackend() = default;

    // The absolute path where browsing starts.
    virtual QCoro::Task<QString> home() = 0;
    // The folder's children in the server's order; sizes within 0 ... 2^44, modes without type bits.
    virtual QCoro::Task<std::vector<ListedEntry>> list(QString folder) = 0;
    // Writes the item into the local file; stops with a failure when `stop` is set or `token` fires.
    virtual QCoro::Task<void> download(QString path, URL to, std::int64_t limit, Progress progress,
                                       std::shared_ptr<StopFlag> stop, CancelToken token = {}) = 0;
    // Stores the local file at the path, replacing a file there.
    virtual QCoro::Task<void> upload(URL from, QString path, std::optional<QDateTime> modified, Progress progress,
                                     std::shared_ptr<StopFlag> stop, CancelToken token = {}) = 0;
    virtual QCoro::Task<void> makeFolder(QString path) = 0;
    // Fails with RemoteError::exists when the destination is taken.
    virtual QCoro::Task<void> rename(QString from, QString to) = 0;
    // A file, or a folder with everything in it.
    virtual QCoro::Task<void> remove(QString path) = 0;
    // Without following a final link; absent when nothing is there (not a failure).
    virtual QCoro::Task<std::optional<RemoteItemKind>> kind(QString path) = 0;
    // None when the server reports no space.
    virtual QCoro::Task<std::optional<RemoteSpace>> space(QString path);
    // Answers at once, without a request.
    virtual bool isAlive() const = 0;
    // Any number of times, from any thread; later operations fail.
    virtual void close() = 0;
    // Called once, from any thread, when the connection ends without close(); backends without a
    // standing connection never call it.
    virtual void whenLost(std::function<void()> lost) { (void)lost; }

    // Whether something is at the path; a failure of kind() is passed on, never turned into false.
    static QCoro::Task<bool> exists(std::shared_ptr<RemoteBackend> backend, QString path);
};

} // namespace vf
