#pragma once

#include "Platform/URL.h"
#include "Support/BatchedReads.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class QMimeData;

namespace vf {

// What one drag learned about the paths it was asked about: real paths, disks, whether a folder
// may be opened. Facts are read off the main thread in per-disk batches; until a path's fact is
// in, questions are answered from the paths as spelled, and the path is noted in `unknown` so a
// caller that needs the final answer can wait and ask again. Every file view shares the object
// of the current drag. Main thread only.
class DragFacts {
public:
    struct Fact {
        std::string realPath;
        std::optional<std::uint64_t> device;   // of lstat, links not followed
        bool opens = false;                    // read and search permission
        bool isPackage = false;                // Linux has no packages
        bool isFolder = false;                 // a link to a folder is not one
    };
    using Reads = BatchedReads<Fact>;

    // The MIME type the program's own drags carry their sequence number in.
    static constexpr char sequenceFormat[] = "application/x-vellfiles-drag-sequence";

    // The facts of the drag with this number: the current object when it belongs to the same
    // drag, else a new one that replaces it.
    static std::shared_ptr<DragFacts> of(int sequence);
    // The number of a drag from its data: the program's own drags carry it; a drag from another
    // program gets a number when first seen and keeps it while its data lives.
    static int sequenceOf(const QMimeData* data);
    // A number for a drag this program starts.
    static int nextSequence();
    // A drag from another program ended: its data may be reused by the next one.
    static void dragEnded(const QMimeData* data);

    static std::shared_ptr<DragFacts> make(int sequence, Reads::Read read = &DragFacts::read);
    DragFacts(const DragFacts&) = delete;
    DragFacts& operator=(const DragFacts&) = delete;

    const int sequence;
    std::unordered_map<std::string, Fact> facts;
    std::unique_ptr<Reads> reads;
    // Paths asked for whose fact was missing, since a caller last emptied it.
    std::set<std::string> unknown;

    // Called on the main thread after each batch of facts came in: a view over which the pointer
    // rests asks its questions again (no drag update comes while the pointer does not move).
    int listen(std::function<void()> arrived);
    void unlisten(int listener);

    // The cached fact; when missing, the path is requested and noted in `unknown`.
    const Fact* fact(const std::string& path);
    // Whether the target is one of the items or lies inside one.
    bool isInside(const std::vector<URL>& items, const URL& target);
    bool sameVolume(const URL& a, const URL& b);

    // One fact per path; blocks, never fails.
    static Reads::Results read(std::vector<std::string> paths);

private:
    explicit DragFacts(int sequence) : sequence(sequence) {}

    std::vector<std::pair<int, std::function<void()>>> m_listeners;
    int m_nextListener = 0;
};

} // namespace vf
