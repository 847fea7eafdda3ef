#pragma once

#include "Containers/ContainerAPIError.h"
#include "Platform/URL.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace vf {

// Stand-in for the local copy trees of containers' files: no copy can be opened.
class ContainerFiles {
public:
    virtual ~ContainerFiles() = default;
    // The local folder at the top of the container's copy tree.
    virtual QCoro::Task<URL> open(QString container, QString engine)
    {
        static_cast<void>(container);
        static_cast<void>(engine);
        throw ContainerAPIError(ContainerAPIError::Code::notFound);
        co_return URL();
    }
};

} // namespace vf
