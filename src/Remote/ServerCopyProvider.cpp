#include "Remote/ServerCopyProvider.h"

#include "Containers/ContainerCopyProvider.h"
#include "Containers/ContainerFiles.h"
#include "Remote/RemoteFiles.h"

#include <QCoreApplication>

namespace vf {

bool ServerCopyProvider::contains(const URL& url) const
{
    const std::string& root = m_files->copies().rootPath();
    const std::string path = url.lexicallyStandardized().path();
    return path == root || (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/');
}

bool ServerCopyProvider::isPlaceholder(const URL& url) const
{
    return m_files->copies().isPlaceholder(url);
}

QCoro::Task<void> ServerCopyProvider::previewFolder(URL folder)
{
    co_await m_files->previewFolder(std::move(folder));
}

QCoro::Task<void> ServerCopyProvider::refresh(URL folder)
{
    co_await m_files->refresh(std::move(folder));
}

QCoro::Task<void> ServerCopyProvider::invalidate(URL folder)
{
    co_await m_files->invalidate(std::move(folder));
}

QCoro::Task<bool> ServerCopyProvider::reveal(URL url)
{
    co_return co_await m_files->reveal(std::move(url));
}

QCoro::Task<void> ServerCopyProvider::fetch(std::vector<URL> items)
{
    co_await m_files->fetch(std::move(items));
}

QCoro::Task<void> ServerCopyProvider::fetchSelection(std::vector<URL> items, std::int64_t limit)
{
    co_await m_files->fetchSelection(std::move(items), limit);
}

QCoro::Task<void> ServerCopyProvider::prepareForCopying(std::vector<URL> items)
{
    co_await m_files->prepareForCopying(std::move(items));
}

QString ServerCopyProvider::message(const Error& error, const URL& item) const
{
    static_cast<void>(item);
    const QString own = error.message();
    return own.isEmpty() ? QCoreApplication::translate("RemoteFiles", "The operation couldn’t be completed.") : own;
}

std::optional<QString> ServerCopyProvider::displayPath(const URL& url) const
{
    return m_files->copies().displayPath(url);
}

std::optional<QString> ServerCopyProvider::sourceName(const URL& url) const
{
    const auto copy = m_files->copies().server(url);
    if (!copy)
        return std::nullopt;
    return copy->server.name;
}

CopyProviders copyProviders(RemoteFiles& servers, ContainerFiles& containers, std::optional<URL> clipboardRoot)
{
    CopyProviders::Providers providers {std::make_shared<ServerCopyProvider>(servers),
                                        std::make_shared<ContainerCopyProvider>(containers)};
    if (!clipboardRoot) {
        clipboardRoot = servers.copies().root().deletingLastPathComponent().appendingPathComponent(
            CopyProviders::clipboardName, true);
    }
    return CopyProviders(std::move(providers), containers.copies(), std::move(clipboardRoot));
}

} // namespace vf
