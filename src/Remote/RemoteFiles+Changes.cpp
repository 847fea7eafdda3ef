#include "Remote/RemoteFiles.h"

#include "Platform/Error.h"

namespace vf {

QCoro::Task<std::set<QString>> RemoteFiles::names(URL, std::optional<RemoteServer>, CancelToken)
{
    throw Cancelled();
    co_return {};
}

QCoro::Task<URL> RemoteFiles::makeFolder(QString, URL, std::optional<RemoteServer>, CancelToken)
{
    throw Cancelled();
    co_return {};
}

QCoro::Task<URL> RemoteFiles::makeFile(QString, URL, std::optional<RemoteServer>, CancelToken)
{
    throw Cancelled();
    co_return {};
}

QCoro::Task<RemoteFiles::NewItem> RemoteFiles::newItem(QString, URL, std::optional<RemoteServer>, CancelToken)
{
    throw Cancelled();
    co_return {};
}

QCoro::Task<URL> RemoteFiles::rename(URL, QString, CancelToken)
{
    throw Cancelled();
    co_return {};
}

QCoro::Task<void> RemoteFiles::deleteItems(std::vector<URL>, std::optional<std::map<QString, RemoteServer>>,
                                           CancelToken)
{
    throw Cancelled();
    co_return;
}

QCoro::Task<std::vector<URL>> RemoteFiles::move(std::vector<URL>, URL, std::optional<RemoteServer>, CancelToken)
{
    throw Cancelled();
    co_return {};
}

std::vector<RemoteFiles::ItemTarget> RemoteFiles::outermostTargets(const std::vector<ItemTarget>& targets)
{
    return targets;
}

QCoro::Task<std::vector<URL>> RemoteFiles::upload(std::vector<URL>, URL, std::set<QString>,
                                                  std::optional<RemoteServer>, std::shared_ptr<StopFlag>,
                                                  RemoteBackend::Progress, CancelToken)
{
    throw Cancelled();
    co_return {};
}

QCoro::Task<void> RemoteFiles::send(URL, QString, RemoteServer, URL, std::shared_ptr<RemoteBackend>,
                                    std::shared_ptr<StopFlag>, std::shared_ptr<Counter>, RemoteBackend::Progress,
                                    CancelToken)
{
    throw Cancelled();
    co_return;
}

} // namespace vf
