#pragma once

#include "Copies/CopyProviders.h"
#include "Model/ApplicationsFolders.h"
#include "Model/FileEntry.h"
#include "Model/Listing.h"
#include "Platform/Cancel.h"
#include "Platform/SerialQueue.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Reads the items of one folder (never their contents) into file entries: streamed in growing
// batches, whole, or whole within a limit for previews. Hidden items are left out unless shown;
// the applications folders are read as one; a link to a folder reads the folder; a folder in a
// copy of a server or container is brought up to date by its provider first. Every blocking
// read runs on a thread of its own.
namespace vf::DirectoryLoader {

inline constexpr std::size_t kFirstBatchSize = 256;
inline constexpr std::size_t kLargestBatchSize = 8'192;
inline constexpr std::size_t kBatchGrowth = 8;

// One delivery of a streamed read.
struct Batch {
    URL folder;                        // the folder actually read, the same in every batch
    std::vector<FileEntry> entries;    // read since the previous batch, in enumeration order
    bool complete = false;             // only the last batch; it may be empty
};

using Receive = std::function<QCoro::Task<void>(Batch)>;

// Streams the folder into `receive`, one batch at a time, ending with a complete batch: 256
// entries, then twice as many each time up to 8,192. The next batch is read while `receive`
// takes one, and the one after only once `receive` returned: at most one batch ahead. The batches
// of a local folder reach `receive` on a thread of the loader's own (it has an event loop, and
// `receive` hops to the main thread itself when it needs it), so a busy caller holds no batch
// back; a copy's folder reaches it on the caller's thread. Cancellation is checked at every item and ends the stream with
// vf::Cancelled and no further batch. A folder that cannot be opened throws before any batch
// (FileError for a missing or refused folder, else PosixError); an item whose values cannot be
// read is listed by its name alone (FileEntry::hasDetails), one gone meanwhile is left out.
QCoro::Task<void> stream(URL folder, bool showHidden, ApplicationsFolders applications, CopyProviders copies,
                         Receive receive, CancelToken token);
// That thread: what it was given before a piece of work queued on it has run when the piece runs.
const SerialQueue& handingQueue();

// While one lasts, the stream of a local folder started meanwhile hands its first batch to
// `receive` and reads nothing more until the hold ends (when it is destroyed). Start-up holds the
// first window's folder so: its first rows come at once, and the rest of a big folder's read does
// not compete with the window's first paint. Made and destroyed on one thread; the last one made
// is the one streams join.
class FirstBatchHold {
public:
    FirstBatchHold();
    ~FirstBatchHold();
    FirstBatchHold(const FirstBatchHold&) = delete;
    FirstBatchHold& operator=(const FirstBatchHold&) = delete;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// The whole folder. Cancellation is checked before every item and ends the read with
// vf::Cancelled (the caller is answered at once; the reading thread stops at its next item).
QCoro::Task<Listing> load(URL folder, bool showHidden, ApplicationsFolders applications = ApplicationsFolders::standard(),
                          CopyProviders copies = {}, CancelToken token = {});

// The items read again one by one, in order; none for an item that can no longer be read.
QCoro::Task<std::vector<std::optional<FileEntry>>> loadItems(std::vector<URL> items,
                                                              CopyProviders copies = {});

// The whole folder for a preview, or FileError tooLarge when it holds more than `limit` items
// (exactly `limit` is read). Cancellation is checked before every item.
QCoro::Task<Listing> loadPreview(URL folder, bool showHidden, ApplicationsFolders applications, CopyProviders copies,
                                 std::size_t limit, CancelToken token = {});

} // namespace vf::DirectoryLoader
