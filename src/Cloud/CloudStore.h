#pragma once

#include "Cloud/CloudStatus.h"
#include "Platform/Cancel.h"
#include "Platform/URL.h"

#include <QObject>
#include <QTimer>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vf {

class NotificationCenter;
class WorkAllowance;

// The one store of the cloud statuses of the items of shown folders. Views hand it a folder's
// item paths; it reads their statuses in the background (two reads at a time), keeps them per
// folder, drops results of reads that were overtaken, polls folders whose items are on their
// way, and posts "VellFilesCloudStatusChanged" on every visible change. Main thread only.
class CloudStore final : public QObject {
    Q_OBJECT
public:
    static constexpr char cloudStatusChanged[] = "VellFilesCloudStatusChanged";
    static constexpr std::size_t folderLimit = 48;
    static constexpr int forcedRounds = 5;

    struct ReadResult {
        std::vector<std::string> paths;
        std::unordered_map<std::string, CloudStatus> statuses;
    };
    // Reads the statuses of item paths of a folder off the main thread; none when the folder is
    // in no cloud storage. The token tells of cancellation.
    using Reader = std::function<QCoro::Task<std::optional<ReadResult>>(std::vector<std::string> paths,
                                                                         std::string folder, CancelToken token)>;

    // Changes are posted on `notifications`.
    explicit CloudStore(NotificationCenter& notifications, Reader reader = &CloudStore::read,
                        QObject* parent = nullptr);
    ~CloudStore() override;

    // The lexically standardized paths of the folders shown in every pane; the application sets it.
    std::function<std::set<std::string>()> foldersShown;

    // The known status, by the item's lexically standardized path; never reads the disk.
    std::optional<CloudStatus> status(const URL& item) const;
    // A new generation of the folder with these paths, read at once; true when a read started.
    bool load(const std::vector<std::string>& paths, const URL& folder);
    // Adds paths to the folder's generation and reads the new ones (load without a generation).
    bool append(const std::vector<std::string>& paths, const URL& folder);
    // Reads the remembered folders again now and on five more poll rounds.
    void refresh(const std::vector<URL>& folders);

    // The default reader.
    static QCoro::Task<std::optional<ReadResult>> read(std::vector<std::string> paths, std::string folder,
                                                       CancelToken token);

    // Remembered folder keys, least recently remembered first.
    const std::vector<std::string>& rememberedFolders() const noexcept { return m_folders; }
    std::size_t runningReads() const noexcept { return m_requests.size(); }
    bool pollScheduled() const { return m_poll.isActive(); }
    // Two seconds; tests shorten it.
    void setPollInterval(std::chrono::milliseconds interval) { m_poll.setInterval(interval); }

Q_SIGNALS:
    // A read's result was remembered or dropped.
    void readEnded();

private:
    struct FolderRead {
        QUuid id;
        std::vector<std::string> paths;
        std::unordered_set<std::string> known;
    };
    struct Request {
        std::string folder;
        CancelSource cancel;
    };

    static std::string keyOf(const URL& folder);
    static std::vector<std::string> add(FolderRead& read, const std::vector<std::string>& paths);
    void cancelReads(const std::string& folder);
    void enqueue(std::vector<std::string> paths, const std::string& folder, const QUuid& generation);
    static QCoro::Task<void> perform(QPointer<CloudStore> store, QUuid request, std::vector<std::string> paths,
                                     std::string folder, QUuid generation, CancelToken token);
    void finish(const QUuid& request, const std::string& folder, const QUuid& generation, bool cancelled,
                const std::optional<std::optional<ReadResult>>& result);
    void remember(const std::string& folder, const std::vector<std::string>& paths,
                  const std::vector<std::string>& checked, const std::unordered_map<std::string, CloudStatus>& found);
    void forget(const std::string& folder);
    void readAgain(const std::string& folder);
    std::vector<std::string> foldersToPoll() const;
    void schedulePoll();
    void pollFired();
    void post();

    NotificationCenter& m_notifications;
    Reader m_reader;
    std::shared_ptr<WorkAllowance> m_allowance;
    std::map<std::string, FolderRead> m_generations;
    std::map<QUuid, Request> m_requests;
    std::unordered_map<std::string, CloudStatus> m_statuses;
    std::vector<std::string> m_folders;
    std::map<std::string, std::vector<std::string>> m_items;
    QTimer m_poll;
    std::map<std::string, int> m_forced;
};

} // namespace vf
