#pragma once

#include "Model/DirectoryLoader.h"
#include "Platform/URL.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <dirent.h>

namespace vf {

// One batched read of a folder (and, for the applications folder, of the second folder after
// it), driven by one thread at a time; any thread may cancel it. The driving thread reads the
// names; past the first few hundred of a call, a few helper threads read the items' status and
// build their entries meanwhile, and the driving thread joins them once the batch's names are read.
class DirectoryEnumeration {
public:
    DirectoryEnumeration(URL folder, std::vector<URL> directories, bool showHidden);
    // Made before the folder is opened, without touching the disk: the first read takes the
    // folder that opening it shows and the folders read with that one, on its own thread.
    DirectoryEnumeration(URL folder, const ApplicationsFolders& applications, bool showHidden);
    ~DirectoryEnumeration();
    DirectoryEnumeration(const DirectoryEnumeration&) = delete;
    DirectoryEnumeration& operator=(const DirectoryEnumeration&) = delete;

    // The folder read; before the first read of an enumeration made unopened, the one asked for.
    const URL& folder() const noexcept { return m_folder; }

    // Once set, every read throws vf::Cancelled at its next item.
    void cancel() noexcept;
    bool isCancelled() const noexcept;

    // The next batch: full at the current batch size (which then doubles, up to 8,192), or
    // complete with what is left. Throws when the first folder cannot be opened or read; the
    // other folder's failures leave its items out.
    DirectoryLoader::Batch next();
    // Everything not read yet. `beforeItem` runs before each item is read and may throw.
    std::vector<FileEntry> all(const std::function<void()>& beforeItem = {});

    // How many threads at most read one batch's status: the driving thread and its helpers.
    static std::size_t statusThreads();

    // The directory being read and what its entries share.
    struct OpenFolder;

private:
    // Adds items until `stopAt` entries are gathered (false) or every folder is done (true).
    bool gather(std::vector<FileEntry>& into, std::size_t stopAt, const std::function<void()>& beforeItem);
    // Opens the directory being read; false (after moving past it) when one after the first
    // cannot be opened. Throws for the first.
    bool openCurrent();
    void closeIterator() noexcept;

    std::atomic<bool> m_cancelled {false};
    URL m_folder;
    std::vector<URL> m_directories;
    std::optional<ApplicationsFolders> m_unopened;   // until the first read takes the opened folder
    bool m_showHidden;
    std::size_t m_current = 0;
    std::shared_ptr<const OpenFolder> m_open;   // none between directories
    std::optional<int> m_failure;
    std::size_t m_batchSize = DirectoryLoader::kFirstBatchSize;
};

} // namespace vf
