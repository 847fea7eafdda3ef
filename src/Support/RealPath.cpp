/*
 * Resolves symbolic links with realpath(), in a blocking form and in a coroutine that runs the
 * blocking form on its own thread.
 */
#include "Support/RealPath.h"

#include "Support/OwnThread.h"

#include <cstdlib>
#include <memory>

namespace vf::RealPath {

std::string of(std::string_view path)
{
    // A zero byte would end the path early and resolve a different item.
    if (path.find('\0') == std::string_view::npos) {
        const std::string input(path);
        // Given a null buffer, realpath() allocates the result with malloc, so free() must release
        // it.
        const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(input.c_str(), nullptr), &std::free);
        if (resolved)
            return std::string(resolved.get());
    }
    return URL::lexicalPath(URL::fileURL(path).path());
}

QCoro::Task<URL> of(URL url)
{
    if (!url.isFileURL() || url.rawPath().empty())
        co_return url;
    // realpath() drops a trailing slash, so the directory mark is remembered here.
    const bool isDirectory = url.hasDirectoryPath();
    auto resolving = OwnThread::run([path = url.path()] { return of(path); });
    std::string resolved = co_await std::move(resolving);
    co_return URL::fileURL(resolved, isDirectory);
}

} // namespace vf::RealPath
