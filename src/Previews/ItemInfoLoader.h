#pragma once

#include "Copies/CopyProviders.h"
#include "Media/MediaInfo.h"
#include "Model/FileEntry.h"

#include <qcoro/qcorotask.h>

#include <functional>

namespace vf {

class ContainerStore;

// Stand-in for the item information lines of the icon modes, until the icon modes exist: it keeps
// what it reads with and reads nothing.
class ItemInfoLoader {
public:
    using MediaReader = std::function<QCoro::Task<MediaInfo>(FileEntry, CancelToken)>;

    ItemInfoLoader(CopyProviders copies, ContainerStore& containerStore, MediaReader mediaReader)
        : m_copies(std::move(copies))
        , m_containerStore(containerStore)
        , m_mediaReader(std::move(mediaReader))
    {
    }
    const MediaReader& mediaReader() const noexcept { return m_mediaReader; }

private:
    CopyProviders m_copies;
    ContainerStore& m_containerStore;
    MediaReader m_mediaReader;
};

} // namespace vf
