#include "Remote/RemoteFiles.h"

#include "Connections/SFTPPackets.h"
#include "Containers/ContainerCopies.h"
#include "Platform/Error.h"
#include "Platform/LosslessText.h"
#include "Remote/RemoteError.h"
#include "Remote/RemotePath.h"

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf {

namespace {

bool isSet(const std::shared_ptr<StopFlag>& stop)
{
    return stop && stop->isSet();
}

// Whether a local name goes to the server: a safe name does, an unsafe one ("..", too long) is
// left out. A name that is no text cannot become a server name at all, and is never dropped
// without a word.
// An SFTP server takes names as bytes; S3 keys are text.
bool sendable(const std::string& name, const RemoteServer& server)
{
    if (server.kind == RemoteServer::Kind::s3 && !isValidUTF8(name))
        throw RemoteError::refused(QCoreApplication::translate("RemoteFiles", "That name can’t be used."));
    return ContainerCopies::isSafeName(name);
}

// The entry names of a local folder as bytes, in plain byte order. A folder that cannot be read
// fails with its error: an upload that sent nothing of it must not look complete.
std::vector<std::string> localNames(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw PosixError(errno);
    DIR* folder = ::fdopendir(fd);
    if (!folder) {
        const int code = errno;
        ::close(fd);
        throw PosixError(code);
    }
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(folder);
        if (!entry)
            break;
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    const int code = errno;
    ::closedir(folder);
    if (code != 0)
        throw PosixError(code);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

QCoro::Task<std::vector<URL>> RemoteFiles::upload(std::vector<URL> items, URL into, std::set<QString> skipping,
                                                  std::optional<RemoteServer> expected,
                                                  std::shared_ptr<StopFlag> stop, RemoteBackend::Progress progress,
                                                  CancelToken token)
{
    auto body = [this, items, into, skipping, expected, stop, progress, token] {
        return uploadHere(items, into, skipping, expected, stop, progress, token);
    };
    co_return co_await m_queue->within<std::vector<URL>>(std::move(body));
}

QCoro::Task<std::vector<URL>> RemoteFiles::uploadHere(std::vector<URL> items, URL into, std::set<QString> skipping,
                                                      std::optional<RemoteServer> expected,
                                                      std::shared_ptr<StopFlag> stop,
                                                      RemoteBackend::Progress progress, CancelToken token)
{
    const Target destination = target(into);
    if (expected && *expected != destination.server)
        throw Cancelled();
    const std::shared_ptr<RemoteBackend> backend = co_await m_serverBackends(destination.server);
    const auto sent = std::make_shared<Counter>();
    if (!progress)
        progress = [](std::int64_t) {};
    std::vector<URL> placed;
    std::exception_ptr failure;
    try {
        for (const URL& item : items) {
            const std::string name = item.lexicallyStandardized().lastPathComponent();
            if (skipping.contains(losslessText(name)))
                continue;
            if (isSet(stop))
                throw SFTPError::stopped();
            ensureCurrent(destination.server, destination.top, token);
            if (!sendable(name, destination.server))
                continue;
            co_await send(item, RemotePath::join(destination.path, losslessText(name)), destination.server,
                          destination.top, backend, stop, sent, progress, token);
            placed.push_back(into.appendingPathComponent(name));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    co_await relistIfCurrent(into, destination.server, destination.top, token);
    if (failure)
        std::rethrow_exception(failure);
    co_return placed;
}

QCoro::Task<void> RemoteFiles::send(URL item, QString path, RemoteServer server, URL top,
                                    std::shared_ptr<RemoteBackend> backend, std::shared_ptr<StopFlag> stop,
                                    std::shared_ptr<Counter> sent, RemoteBackend::Progress progress, CancelToken token)
{
    ensureCurrent(server, top, token);
    const std::string local = item.path();
    struct stat status {};
    // Gone or out of reach: nothing to send. A final link is never followed.
    if (::lstat(local.c_str(), &status) != 0)
        co_return;
    if (S_ISDIR(status.st_mode)) {
        const std::optional<RemoteItemKind> there = co_await backend->kind(path);
        if (!there) {
            ensureCurrent(server, top, token);
            co_await backend->makeFolder(path);
        } else if (*there != RemoteItemKind::folder) {
            throw RemoteError::refused(
                QCoreApplication::translate("RemoteFiles", "“%1” on the server isn’t a folder, so “%2” can’t go into it.",
                                            "A name on the server, then the folder being copied")
                    .arg(displayString(bytesOfLossless(RemotePath::name(path))), displayString(item.lastPathComponent())));
        }
        for (const std::string& name : localNames(local)) {
            if (!sendable(name, server))
                continue;
            if (isSet(stop))
                throw SFTPError::stopped();
            co_await send(item.appendingPathComponent(name), RemotePath::join(path, losslessText(name)),
                          server, top, backend, stop, sent, progress, token);
        }
        co_return;
    }
    if (!S_ISREG(status.st_mode))
        co_return;
    ensureCurrent(server, top, token);
    const std::int64_t base = sent->value();
    const QDateTime modified = QDateTime::fromMSecsSinceEpoch(
        std::int64_t(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1'000'000, Qt::UTC);
    // The backend opens the file once without following a link and sends what that descriptor holds.
    // Named before the await: g++ 12 destroys a lambda temporary of an await twice.
    RemoteBackend::Progress running = [progress, base](std::int64_t bytes) {
        progress(Counter::saturatingAdd(base, bytes));
    };
    co_await backend->upload(item, path, modified, std::move(running), stop, token);
    sent->add(std::max<std::int64_t>(0, status.st_size));
    progress(sent->value());
}

} // namespace vf
