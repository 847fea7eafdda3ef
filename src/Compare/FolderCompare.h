#pragma once

#include "Platform/URL.h"
#include "Support/FileTime.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Two folder trees compared entry by entry: what exists on one side only, which side is newer,
// what differs at the same date, what cannot be compared.
namespace vf::FolderCompare {

// Entries taken per side; a side with more is cut there and the result says so.
inline constexpr int itemLimit = 300'000;
// Modification times this close (in seconds) count as the same.
inline constexpr double dateTolerance = 2.0;
// The progress function is called whenever this many more entries have been taken.
inline constexpr int progressStep = 2'000;
// Byte comparisons read both files in pieces of this size.
inline constexpr std::int64_t chunkSize = 1 << 20;

using Date = FileTime;

// One entry found under a compared folder.
struct Item {
    bool isDirectory = false;   // never true for a symbolic link
    bool isLink = false;
    std::int64_t size = 0;      // from lstat
    Date modified{};            // from lstat, to the microsecond
    std::string path{};         // relative to the compared folder, "/"-joined bytes, no leading "/"

    friend bool operator==(const Item&, const Item&) = default;
};

// How an item differs, in the order the rows are offered.
enum class Kind : int { onlyLeft, onlyRight, leftNewer, rightNewer, changed, kindsDiffer, unknown };

inline constexpr std::array<Kind, 7> allKinds{Kind::onlyLeft,   Kind::onlyRight,   Kind::leftNewer, Kind::rightNewer,
                                              Kind::changed,    Kind::kindsDiffer, Kind::unknown};

// The row title ("Only on the left", …), translated.
QString title(Kind kind);
// The system symbol name of the row ("arrow.left.square", …).
QString symbol(Kind kind);

// One row of a comparison.
struct Difference {
    // The left item's relative path if there is one, else the right item's, else the key.
    std::string id{};
    Kind kind = Kind::unknown;
    std::optional<Item> left{};
    std::optional<Item> right{};
    // Why an `unknown` row cannot be compared.
    std::optional<QString> note{};

    // The left item's path, else the right item's, else the id.
    std::string leftPath() const;
    // The right item's path, else the left item's, else the id.
    std::string rightPath() const;

    friend bool operator==(const Difference&, const Difference&) = default;
};

// The outcome of one comparison.
struct Result {
    std::vector<Difference> differences{};   // in comparison-key order
    int identical = 0;                        // file or link pairs found the same
    int scanned = 0;                          // entries taken on the left plus on the right
    bool truncated = false;                   // a side stopped at the item limit
    bool cancelled = false;                   // stopped through its control
    std::optional<QString> failure{};         // why the comparison did not run

    bool isComplete() const noexcept { return !truncated && !cancelled && !failure; }
};

// Shared between the thread that starts (and may stop) a comparison and the threads that run it.
// Once stopped it stays stopped: a new comparison needs a new control. The flag is atomic, not
// locked: the reading threads ask for every pair, and a lock they all take forms a queue behind
// any one of them the system puts aside.
class Control {
public:
    bool isCancelled() const noexcept { return m_stopped.load(std::memory_order_acquire); }
    void cancel() noexcept { m_stopped.store(true, std::memory_order_release); }

private:
    std::atomic<bool> m_stopped{false};
};

// Called on the comparing thread with the number of entries taken so far (both sides together).
using Progress = std::function<void(int)>;

// What the comparison learns from the volumes of the two folders. The defaults ask the system;
// tests stand in for volumes (FAT, case-insensitive) this machine cannot mount.
struct Volumes {
    // The folder's volume keeps FAT-like times (whole steps, shifted by an hour with the season).
    std::function<bool(const std::string& folder)> isFATLike;
    // The folder's volume tells names apart by letter case.
    std::function<bool(const std::string& folder)> isCaseSensitive;
};
Volumes systemVolumes();

// How a comparison runs; the defaults are the program's.
struct Settings {
    Volumes volumes = systemVolumes();
    int itemLimit = FolderCompare::itemLimit;
    // Told the left file's relative path before the bytes of a pair are read, on a reading
    // thread (several may call it at once): tests see which pairs needed their bytes.
    std::function<void(std::string_view relative)> reading{};
};

// Compares the two folders on a thread of its own and answers the result on the caller's thread.
// `contents` compares the bytes of files; `includeHidden` takes dot-names too.
QCoro::Task<Result> compare(URL left, URL right, bool contents, bool includeHidden, std::shared_ptr<Control> control,
                            Progress progress, Settings settings = {});

// The same comparison on the calling thread. Blocks: call it on an own thread.
Result compareHere(const URL& left, const URL& right, bool contents, bool includeHidden, const Control& control,
                   const Progress& progress, const Settings& settings = {});

// Why two folders cannot be compared, or none: a folder that cannot be listed and searched, or
// two folders that are the same or one inside the other. Blocks briefly.
std::optional<QString> refusal(const URL& left, const URL& right);

// True when the two paths are equal or one lies inside the other.
bool nested(std::string_view a, std::string_view b);

// Whether the two files hold the same bytes, read in 1 MiB pieces; a file that cannot be opened
// or read, or is not a regular file, counts as different. A final symbolic link is not followed.
bool sameBytes(const URL& left, const URL& right, const Control& control);

// The system's answers behind systemVolumes().
bool isFATLike(const std::string& folder);
bool isCaseSensitive(const std::string& folder);

} // namespace vf::FolderCompare
