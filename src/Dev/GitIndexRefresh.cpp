/*
 * Refreshes a repository's index through a private copy and swaps the result in only if the index
 * has not changed meanwhile. The blocking function looks for a lock and for running git processes,
 * reads the index, lets git refresh the copy in a temporary folder, looks again, and then installs
 * the bytes under the lock. The stat data taken before the read is the reference for the whole
 * run: it is compared after the read and once more while the lock is held. Contention ends as
 * busy, system errors as failed.
 */
#include "Dev/GitIndexRefresh.h"

#include "Dev/GitRunner.h"
#include "Platform/Error.h"
#include "Platform/WriteAll.h"
#include "Support/OwnThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <string>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf::GitIndexRefresh {

namespace {

QString text(const char* source)
{
    return QCoreApplication::translate("Git", source);
}

Result result(Outcome outcome, QString message = {})
{
    return Result {outcome, std::move(message)};
}

Result failure(const char* what, int error)
{
    return result(Outcome::failed, text(what) + QStringLiteral(": ") + PosixError(error).message());
}

// Size and mtime alone would miss a rewrite that restores both; ctime moves with such a change,
// and device and inode reveal a file renamed into place.
bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size
           && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
           && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The whole file, or none with errno set.
std::optional<std::string> readAll(const std::string& path)
{
    // O_NOFOLLOW makes a symbolic link fail to open, so an index that is a link is never replaced
    // by a plain file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // close may overwrite errno, which the callers turn into the message.
            const int error = errno;
            ::close(fd);
            errno = error;
            return std::nullopt;
        }
        if (got == 0)
            break;
        bytes.append(buffer, std::size_t(got));
    }
    ::close(fd);
    return bytes;
}

bool isInside(const std::string& path, const std::string& folder)
{
    if (folder.empty())
        return false;
    // The closing slash keeps siblings apart: "/a/bc" is not inside "/a/b". A folder of "/"
    // already ends in one and stays as it is.
    const std::string prefix = folder.ends_with('/') ? folder : folder + '/';
    return path == folder || path.starts_with(prefix);
}

// Puts the refreshed bytes in place of the index the way git does: write "index.lock", created
// only when absent, then rename it over the index. The lock is this program's only from here
// on, and it is gone again on every way out.
Result install(const std::string& indexPath, const struct stat& before, const std::string& bytes)
{
    const std::string lockPath = indexPath + ".lock";
    // O_EXCL makes taking the lock atomic: when two processes try, one gets EEXIST. That path must
    // not unlink, as the lock belongs to the other.
    const int fd = ::open(lockPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            return result(Outcome::busy, text("another git holds the index"));
        return failure("couldn't lock the index", errno);
    }
    const auto abandon = [&](const char* what, int error) {
        ::close(fd);
        ::unlink(lockPath.c_str());
        return failure(what, error);
    };
    struct stat now {};
    // Compared only now that the lock is held, since a git that respects the lock can no longer
    // replace the index between this check and the rename.
    if (::stat(indexPath.c_str(), &now) != 0)
        return abandon("couldn't read the index", errno);
    if (!sameFile(before, now)) {
        ::close(fd);
        ::unlink(lockPath.c_str());
        return result(Outcome::busy, text("the index changed meanwhile"));
    }
    // The lock was created with 0600, and the rename carries its mode over to the index, so the
    // old permissions are set first.
    if (::fchmod(fd, before.st_mode & 07777) != 0)
        return abandon("couldn't write the index", errno);
    if (!writeAll(fd, bytes))
        return abandon("couldn't write the index", errno);
    // The data must reach the disk before the rename, or a crash could leave the index name on an
    // incomplete file.
    if (::fsync(fd) != 0)
        return abandon("couldn't write the index", errno);
    // The descriptor is released even when close reports an error, so this path unlinks without
    // abandon, which would close it a second time.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(lockPath.c_str());
        return failure("couldn't write the index", error);
    }
    if (::rename(lockPath.c_str(), indexPath.c_str()) != 0) {
        const int error = errno;
        ::unlink(lockPath.c_str());
        return failure("couldn't replace the index", error);
    }
    return result(Outcome::refreshed);
}

} // namespace

bool gitRunsIn(const GitRepository& repository)
{
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return false;
    const std::string root = repository.rootPath;
    std::string gitDirectory = repository.gitDirectory.path();
    while (gitDirectory.size() > 1 && gitDirectory.ends_with('/'))
        gitDirectory.pop_back();
    bool found = false;
    while (const dirent* entry = ::readdir(proc)) {
        const std::string name = entry->d_name;
        // Process folders in /proc are named by number; the rest are skipped.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string base = "/proc/" + name;
        const auto command = readAll(base + "/comm");
        // comm holds the process name and a newline: "git\n" matches git itself, "git-" its
        // helpers, while a name such as "gitk" does not.
        if (!command || !(command->starts_with("git\n") || command->starts_with("git-")))
            continue;
        char target[4096];
        // Fails for a process that has ended or whose folder may not be read; such a process is
        // passed over. The result has no terminating zero, hence the explicit length.
        const ssize_t length = ::readlink((base + "/cwd").c_str(), target, sizeof target);
        if (length <= 0)
            continue;
        const std::string cwd(target, std::size_t(length));
        if (isInside(cwd, root) || isInside(cwd, gitDirectory)) {
            found = true;
            break;
        }
    }
    ::closedir(proc);
    return found;
}

Result refreshBlocking(const GitRepository& repository, double timeout)
{
    std::string gitDirectory = repository.gitDirectory.path();
    while (gitDirectory.size() > 1 && gitDirectory.ends_with('/'))
        gitDirectory.pop_back();
    const std::string indexPath = gitDirectory + "/index";
    // This only looks and takes nothing, so git can still lock the index during the refresh.
    struct stat lock {};
    if (::lstat((indexPath + ".lock").c_str(), &lock) == 0)
        return result(Outcome::busy, text("another git holds the index"));
    if (gitRunsIn(repository))
        return result(Outcome::busy, text("another git runs in the repository"));

    struct stat before {};
    if (::stat(indexPath.c_str(), &before) != 0) {
        if (errno == ENOENT)
            return result(Outcome::unchanged);
        return failure("couldn't read the index", errno);
    }
    // The index keeps its owner: one of another user's is not replaced.
    if (!S_ISREG(before.st_mode) || before.st_uid != ::geteuid())
        return result(Outcome::failed, text("the index belongs to another user"));
    const auto original = readAll(indexPath);
    if (!original)
        return failure("couldn't read the index", errno);
    // A change during the read could have mixed old and new bytes, so the copy is used only when
    // the stat data is the same on both sides of it.
    struct stat read {};
    if (::stat(indexPath.c_str(), &read) != 0 || !sameFile(before, read))
        return result(Outcome::busy, text("the index changed meanwhile"));

    // Whatever git leaves here when it is killed goes with the folder.
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/vellfiles-index-XXXXXX"));
    if (!scratch.isValid())
        return result(Outcome::failed, scratch.errorString());
    const std::string copyPath = QFile::encodeName(scratch.filePath(QStringLiteral("index"))).toStdString();
    {
        const int fd = ::open(copyPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return failure("couldn't copy the index", errno);
        const bool wrote = writeAll(fd, *original).has_value();
        // Kept for a failed write, because the close that follows may change errno.
        const int error = errno;
        if (::close(fd) != 0 || !wrote)
            return failure("couldn't copy the index", wrote ? errno : error);
    }
    // A split index would be written in pieces beside the repository's index: this one is whole.
    const GitRunResult run = GitRunner::runBlocking({"-c", "core.splitIndex=false", "update-index", "-q", "--refresh"},
                                                    repository.root, timeout, {"GIT_INDEX_FILE=" + copyPath});
    if (run.timedOut)
        return result(Outcome::failed, text("the index refresh timed out"));
    if (run.exitCode != 0)
        return result(Outcome::failed, run.errorOutput.trimmed());
    const auto refreshed = readAll(copyPath);
    if (!refreshed)
        return failure("couldn't read the refreshed index", errno);
    // Equal bytes mean there was nothing to refresh, so the lock is never taken.
    if (*refreshed == *original)
        return result(Outcome::unchanged);
    // The refresh may have lasted up to the timeout, long enough for another git to start since
    // the first look.
    if (::lstat((indexPath + ".lock").c_str(), &lock) == 0 || gitRunsIn(repository))
        return result(Outcome::busy, text("another git runs in the repository"));
    return install(indexPath, before, *refreshed);
}

QCoro::Task<Result> refresh(GitRepository repository, double timeout)
{
    auto work = [repository = std::move(repository), timeout] { return refreshBlocking(repository, timeout); };
    co_return co_await OwnThread::run(std::move(work));
}

} // namespace vf::GitIndexRefresh
