#pragma once

#include "Footprints/FolderSize.h"
#include "Inspecting/InspectorRowText.h"
#include "Model/FileEntry.h"
#include "Platform/Cancel.h"
#include "Platform/URL.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

namespace vf {

class ArchiveCache;
class CopyProviders;

// What several selected items add up to, summed off the main thread from the entries and the
// pane's measured folder sizes; no folder is read.
struct InspectorSelectionSizes {
    std::int64_t logical = 0;   // saturating
    std::optional<std::int64_t> allocated = 0;   // none once one item has no allocation or is a copy
    bool allocationComplete = true;
    bool supportsAllocation = true;   // false with any item of a copy or an opened archive
    bool pending = false;   // a size is still expected
    std::int64_t unmeasured = 0;   // items whose size will not be measured
    std::int64_t folders = 0;

    // The controller's knowledge of one selected directory.
    struct Folder {
        std::optional<FolderSize> size;
        bool unmeasured = false;   // a missing size is final, not pending

        friend bool operator==(const Folder&, const Folder&) = default;
    };
    using Folders = std::unordered_map<URL, Folder>;

    // Plain values only: whether an item lies in a copy or an opened archive is decided on the
    // main thread, whose stores the background must not read.
    struct Input {
        std::vector<FileEntry> entries;
        std::vector<bool> isCopyOrArchive;   // one per entry
        Folders folders;
    };

    using FolderSizeLookup = std::function<std::optional<FolderSize>(const URL& folder)>;
    using CanMeasure = std::function<bool(const FileEntry& entry)>;

    // Main thread: the folder table and the flags for the entries.
    static Input input(const std::vector<FileEntry>& entries, const FolderSizeLookup& folderSize,
                       const CanMeasure& canMeasure, const CopyProviders& copies, const ArchiveCache* archives);

    // The entries are checked for cancellation every this many.
    static constexpr std::size_t cancellationStride = 64;
    // Blocking, any thread: the sums, none when the token was cancelled at a check.
    static std::optional<InspectorSelectionSizes> sum(const Input& input, const CancelToken& token = {});
    // The same on the program's computing pool, resuming on the caller's thread.
    static QCoro::Task<std::optional<InspectorSelectionSizes>> read(Input input, CancelToken token);

    // The texts of several items.
    struct Texts {
        QString subtitle;
        std::vector<InspectorRowText> rows;
        friend bool operator==(const Texts&, const Texts&) = default;
    };
    // "2 items".
    static QString title(std::int64_t count);
    // Before the first result of a new selection: "Calculating…", Size on disk and Logical size "—".
    // `partialExplanation` is the Size on disk row's tool tip.
    static Texts calculating(const QString& partialExplanation);
    // A result: the subtitle and the rows (Size on disk when supported, Logical size, Folders, Files).
    Texts texts(std::int64_t count, const QString& partialExplanation) const;

    friend bool operator==(const InspectorSelectionSizes&, const InspectorSelectionSizes&) = default;
};

} // namespace vf
