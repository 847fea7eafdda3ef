#pragma once

#include "Browser/BrowserOrdering.h"
#include "Browser/DirectoryReadSession.h"
#include "Browser/DirectoryReader.h"
#include "Browser/FileNode.h"
#include "Browser/PaneTask.h"
#include "Browser/VolumeSpace.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

namespace vf {

// What one pane knows about loading the folder it shows: which folder, whether it is being read,
// whether a (partial) listing was shown, the last read error, the free space of its volume and
// the reads of folders expanded in the outline. Main thread only.
class BrowserLoading : public QObject {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    using Capacity = std::function<QCoro::Task<std::optional<VolumeSpace>>(URL folder)>;

    // A listing handed to the pane: the whole listing, or what a batch of a progressive read adds.
    struct Delivery {
        URL folder;                      // as the reader returned it
        ListingUpdate listing;
        bool landed = false;             // the first listing after navigating to a new folder
        bool fromTop = false;            // show it from the top instead of keeping the scroll position
        std::optional<BrowserOrdering::Snapshot> sortedBy;   // the order the entries already have
        bool complete = false;           // false for an intermediate listing of a progressive read
        bool progressive = false;
    };
    using Result = std::expected<Delivery, std::exception_ptr>;

    // Volume space is read at most this often unless forced.
    static constexpr std::chrono::seconds kCapacityInterval {5};

    explicit BrowserLoading(DirectoryReader reader, Capacity capacity = &BrowserLoading::readVolumeSpace,
                            Clock now = &std::chrono::system_clock::now);
    // Every read and the volume-space read are dropped.
    ~BrowserLoading() override;

    DirectoryReadSession& reads() noexcept { return *m_reads; }
    const DirectoryReadSession& reads() const noexcept { return *m_reads; }

    std::optional<URL> directory;
    std::exception_ptr error;         // of the last failed read of the folder
    bool isLoaded = false;            // a listing (or a failure) for directory has been shown
    bool isLoadingFolder = false;     // a newly navigated folder is read and nothing has arrived
    std::optional<VolumeSpace> volumeSpace;
    bool hasPartialListing = false;   // the shown listing is an intermediate one

    void navigate(URL folder, bool newFolder);
    // Reads `directory` again: progressively when nothing was delivered since navigating to it.
    void reload(bool showHidden, ApplicationsFolders applications, bool scrollToTop, bool invalidateCopy,
                std::optional<BrowserOrdering::Snapshot> sortedBy, std::shared_ptr<PaneTask> after,
                std::function<void(Result)> receive, std::function<void()> capacityChanged);
    // Reads the volume space of `directory` unless one was read less than 5 s ago (or runs);
    // `changed` runs when the stored space changed, or always when forced.
    void refreshVolumeSpace(bool force, std::function<void()> changed);
    // The live volume-space reader.
    static QCoro::Task<std::optional<VolumeSpace>> readVolumeSpace(URL folder);

    // The pane shows search results instead of the folder.
    void showResults(bool loaded);
    // Reads the children of an expanded outline node; `receive` gets its entries (none on failure).
    // A node already being read returns the running task.
    std::shared_ptr<PaneTask> loadChildren(const std::shared_ptr<FileNode>& node, bool showHidden,
                                           ApplicationsFolders applications,
                                           std::function<void(std::vector<FileEntry>)> receive);
    void cancelAuxiliaryReads();
    void cancelChildren();

    bool isReadingVolumeSpace() const noexcept { return m_capacityTask && !m_capacityTask->isFinished(); }
    std::size_t childReadCount() const noexcept { return m_children.size(); }

private:
    struct ChildRead {
        std::shared_ptr<FileNode> node;
        std::unique_ptr<DirectoryReadSession> session;
    };

    static QCoro::Task<void> readCapacity(QPointer<BrowserLoading> self, Capacity capacity, URL folder,
                                          std::int64_t generation, bool force, std::function<void()> changed,
                                          std::shared_ptr<PaneTask> task);

    std::unique_ptr<DirectoryReadSession> m_reads;
    DirectoryReader m_reader;
    Capacity m_capacity;
    Clock m_now;
    std::optional<std::chrono::system_clock::time_point> m_capacityReadAt;
    std::shared_ptr<PaneTask> m_capacityTask;
    std::unordered_map<const FileNode*, ChildRead> m_children;
    bool m_opensAtTop = false;
};

} // namespace vf
