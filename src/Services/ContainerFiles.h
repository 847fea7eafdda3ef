#pragma once

#include "Platform/URL.h"
#include "Services/ContainerAPIError.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace vf {

// Local copy trees of containers' files. Stand-in: no copy can be opened.
class ContainerFiles {
public:
    virtual ~ContainerFiles() = default;
    static ContainerFiles& shared()
    {
        static ContainerFiles files;
        return files;
    }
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
