#pragma once

#include "Connections/RemoteServer.h"
#include "Containers/StopFlag.h"
#include "Copies/CopyProviders.h"
#include "Platform/Cancel.h"
#include "Platform/URL.h"
#include "Queue/OneRunJob.h"
#include "Remote/RemoteCopyStore.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vf {

// The transfer-queue job that copies local items into a folder of a saved server's copy: it
// leaves out the skipped names, checks the folder still belongs to the server it was meant for,
// reads items of read-only copies first, measures what it sends and shows the bytes sent of the
// total. Main thread only, except that the sending adds to the sent total from its own threads.
class RemoteUploadJob final : public OneRunJob, public std::enable_shared_from_this<RemoteUploadJob> {
public:
    // What the job sends through: the copy tree and the upload of the remote files service
    // (its skipped names already applied).
    struct Sender {
        using Upload = std::function<QCoro::Task<std::vector<URL>>(
            std::vector<URL> items, URL into, std::optional<RemoteServer> expected, std::shared_ptr<StopFlag> stop,
            std::function<void(std::int64_t)> progress)>;
        RemoteCopyStore copies;
        Upload upload;
    };

    // Without an expected record, the server whose copy holds the folder now (if any).
    RemoteUploadJob(std::vector<URL> sources, URL folder, std::set<std::string> skipping,
                    std::optional<RemoteServer> expected, Sender sender, CopyProviders copies);

    const std::optional<RemoteServer>& expectedServer() const noexcept { return m_expected; }
    std::int64_t totalBytes() const noexcept { return m_totalBytes; }
    // The bytes in the items at these paths, never following a link; saturates.
    static std::int64_t size(const std::vector<URL>& items);

    // Only a queued job starts.
    void start();

    QString title() const override;
    QString symbolName() const override { return QStringLiteral("arrow.up.circle"); }
    std::optional<double> fractionCompleted() const override;
    std::vector<URL> createdItems() const override { return m_placed; }
    URL destination() const override { return m_folder; }
    double totalWork() const override;
    double completedWork() const override;
    void cancel() override;
    void sample(double now) override;

protected:
    // The bytes sent of the total once it is measured.
    QString activeStatus() const override;

private:
    static QCoro::Task<void> run(std::weak_ptr<RemoteUploadJob> job, std::vector<URL> list, CancelToken token);
    // Step by step; throws what ends the job.
    QCoro::Task<std::vector<URL>> send(std::vector<URL> list, CancelToken token, std::optional<URL>& current);
    void ensureServer() const;
    void end(const std::exception_ptr& error, const std::optional<URL>& current);

    std::vector<URL> m_sources;
    URL m_folder;
    std::set<std::string> m_skipping;
    Sender m_sender;
    CopyProviders m_copies;
    std::optional<RemoteServer> m_expected;
    QString m_serverName;
    std::vector<URL> m_placed;
    std::shared_ptr<StopFlag> m_stop = std::make_shared<StopFlag>();
    std::shared_ptr<std::atomic<std::int64_t>> m_sent = std::make_shared<std::atomic<std::int64_t>>(0);
    std::int64_t m_shownBytes = 0;
    std::int64_t m_totalBytes = 0;
};

} // namespace vf
