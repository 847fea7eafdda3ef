#pragma once

#include "Index/IndexWorker.h"

#include <cstdint>
#include <functional>

namespace vf {

class FileIndex;

// What the Search & Index pane reads of the file index and asks of it. The program gives the
// real index; the pane's tests give an index in whatever phase they need.
struct IndexFacade {
    std::function<IndexWorker::Phase()> phase;
    // The entry count, read without waiting for the index's lock.
    std::function<std::int64_t()> itemCount;
    std::function<void()> rebuild;

    static IndexFacade of(FileIndex& index);
};

} // namespace vf
