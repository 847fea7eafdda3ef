#include "Containers/ContainerCopyProvider.h"

#include "Containers/ContainerCopies.h"
#include "Containers/ContainerFiles.h"

#include <sys/stat.h>

namespace vf {

bool ContainerCopyProvider::contains(const URL& url) const
{
    return m_files->copies()->contains(url);
}

bool ContainerCopyProvider::isPlaceholder(const URL& url) const
{
    // Listed but not fetched: a regular file with no read or write bit, as in server copies.
    if (!contains(url))
        return false;
    struct stat facts {};
    if (::lstat(url.lexicallyStandardized().path().c_str(), &facts) != 0)
        return false;
    return S_ISREG(facts.st_mode) && (facts.st_mode & 0666) == 0;
}

QCoro::Task<void> ContainerCopyProvider::previewFolder(URL folder)
{
    co_await m_files->previewFolder(std::move(folder));
}

QCoro::Task<void> ContainerCopyProvider::refresh(URL folder)
{
    co_await m_files->refresh(std::move(folder));
}

QCoro::Task<void> ContainerCopyProvider::invalidate(URL folder)
{
    co_await m_files->invalidate(std::move(folder));
}

QCoro::Task<bool> ContainerCopyProvider::reveal(URL url)
{
    co_return co_await m_files->reveal(std::move(url));
}

QCoro::Task<void> ContainerCopyProvider::fetch(std::vector<URL> items)
{
    co_await m_files->fetch(std::move(items));
}

QCoro::Task<void> ContainerCopyProvider::fetchSelection(std::vector<URL> items, std::int64_t limit)
{
    co_await m_files->fetchSelection(std::move(items), limit);
}

QCoro::Task<void> ContainerCopyProvider::prepareForCopying(std::vector<URL> items)
{
    co_await m_files->prepareForCopying(std::move(items));
}

QString ContainerCopyProvider::message(const Error& error, const URL& item) const
{
    if (const auto copy = m_files->copies()->copy(item))
        return ContainerFiles::message(error, copy->source);
    return error.message();
}

std::optional<QString> ContainerCopyProvider::displayPath(const URL& url) const
{
    const auto copy = m_files->copies()->copy(url);
    if (!copy)
        return std::nullopt;
    const auto inside = ContainerCopies::containerPath(url, copy->top);
    if (!inside)
        return std::nullopt;
    return copy->source.name + QLatin1Char(':') + QString::fromStdString(*inside);
}

std::optional<QString> ContainerCopyProvider::sourceName(const URL& url) const
{
    if (const auto copy = m_files->copies()->copy(url))
        return copy->source.name;
    return std::nullopt;
}

std::optional<std::string> ContainerCopyProvider::clipboardPath(const URL& url) const
{
    const auto copy = m_files->copies()->copy(url);
    if (!copy)
        return std::nullopt;
    if (url.lexicallyStandardized() == copy->top.lexicallyStandardized())
        return copy->source.name.toStdString();
    return ContainerCopies::containerPath(url, copy->top);
}

} // namespace vf
