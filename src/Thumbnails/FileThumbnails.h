#pragma once

#include "Copies/CopyProviders.h"
#include "Support/ReadQueue.h"

#include <cstdint>
#include <memory>

namespace vf {

class ContainerStore;

// Stand-in for the thumbnails of files for the icon modes, until thumbnails are made: it keeps its
// limits and read queue and makes no image.
class FileThumbnails {
public:
    struct CacheLimits {
        std::int64_t cost = 0;
        std::int64_t count = 0;
        bool observesMemoryPressure = false;
    };

    FileThumbnails(CacheLimits limits, std::int64_t readLimit, CopyProviders copies, ContainerStore& containerStore)
        : m_limits(limits)
        , m_reads(readLimit)
        , m_copies(std::move(copies))
        , m_containerStore(containerStore)
    {
    }
    const CacheLimits& limits() const noexcept { return m_limits; }
    ReadQueue& reads() noexcept { return m_reads; }

private:
    CacheLimits m_limits;
    ReadQueue m_reads;
    CopyProviders m_copies;
    ContainerStore& m_containerStore;
};

} // namespace vf
