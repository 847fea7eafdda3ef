#include "Containers/ContainerFiles.h"

#include <QCoreApplication>

#include <cerrno>

namespace vf {

QString ContainerFiles::message(const Error& error, const ContainerCopyStore::Source& source)
{
    if (dynamic_cast<const ContainerAPIError*>(&error)
        || (dynamic_cast<const PosixError*>(&error) && static_cast<const PosixError&>(error).code == ENOENT)) {
        return QCoreApplication::translate("ContainerFiles", "“%1” no longer exists, or this folder is gone from it.")
            .arg(source.name);
    }
    if (const auto* posix = dynamic_cast<const PosixError*>(&error)) {
        if (posix->code == ECONNREFUSED)
            return QCoreApplication::translate("ContainerFiles", "%1 isn’t running.").arg(source.engineName);
        if (posix->code == ETIMEDOUT)
            return QCoreApplication::translate("ContainerFiles", "%1 didn’t answer in time.").arg(source.engineName);
    }
    return QCoreApplication::translate("ContainerFiles", "VellFiles couldn’t read this folder from “%1”.").arg(source.name);
}

} // namespace vf
