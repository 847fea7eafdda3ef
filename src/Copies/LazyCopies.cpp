#include "Copies/LazyCopies.h"

#include "Copies/CopyProviders.h"
#include "Platform/Error.h"

#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf::LazyCopies {

namespace {

bool present(const URL& url)
{
    struct stat facts {};
    return ::lstat(url.path().c_str(), &facts) == 0;
}

// A fresh staging folder under the root (0700, the root made when missing); none when it
// cannot be made.
std::optional<URL> newFolder(const URL& root)
{
    std::error_code ignored;
    std::filesystem::create_directories(root.path(), ignored);
    const URL folder =
        root.appendingPathComponent(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString(), true);
    if (::mkdir(folder.path().c_str(), 0700) != 0)
        return std::nullopt;
    return folder;
}

// A fetched file staged without a second copy of its bytes: a clone where the file system makes
// one (an ordinary file of its own), else a hard link to the fetched file. False when neither
// can be made; nothing is left at `destination` then.
bool shareBytes(const URL& item, const URL& destination)
{
    struct stat facts {};
    if (::lstat(item.path().c_str(), &facts) != 0 || !S_ISREG(facts.st_mode))
        return false;
    const int source = ::open(item.path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (source >= 0) {
        const int made = ::open(destination.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (made >= 0) {
            const bool cloned = ::ioctl(made, FICLONE, source) == 0;
            if (cloned) {
                const struct timespec times[2] = {facts.st_atim, facts.st_mtim};
                ::futimens(made, times);
            }
            ::close(made);
            if (!cloned)
                ::unlink(destination.path().c_str());
            ::close(source);
            if (cloned)
                return true;
        } else {
            ::close(source);
        }
    }
    return ::linkat(AT_FDCWD, item.path().c_str(), AT_FDCWD, destination.path().c_str(), 0) == 0;
}

// Fetched all the way down: nothing in it is still to come from its source.
bool complete(const URL& item, const CopyProviders& copies)
{
    try {
        return !copies.containsPlaceholder({item});
    } catch (...) {
        return false;
    }
}

} // namespace

std::vector<URL> stageForClipboard(const std::vector<URL>& items, const CopyProviders& copies)
{
    const auto held = [&](const URL& url) { return copies.contains(url); };
    if (std::none_of(items.begin(), items.end(), held))
        return items;
    const std::optional<URL> root = copies.clipboardRoot();
    std::optional<URL> folder = root ? newFolder(*root) : std::nullopt;
    std::vector<URL> result;
    for (const URL& item : items) {
        if (!held(item)) {
            result.push_back(item);
            continue;
        }
        if (!folder || !complete(item, copies))
            continue;
        const std::string name = item.lexicallyStandardized().lastPathComponent();
        URL destination = folder->appendingPathComponent(name);
        // Two items of one name each keep it, in staging folders of their own.
        if (present(destination)) {
            const std::optional<URL> another = newFolder(*root);
            if (!another)
                continue;
            folder = another;
            destination = folder->appendingPathComponent(name);
        }
        if (shareBytes(item, destination)) {
            result.push_back(destination);
            continue;
        }
        if (!copies.exporter())
            continue;
        try {
            copies.exporter()(item, destination);
        } catch (...) {
            continue;
        }
        if (present(destination))
            result.push_back(destination);
    }
    return result;
}

URL stageForDrag(const URL& item, const CopyProviders& copies)
{
    const std::optional<URL> root = copies.clipboardRoot();
    if (!root || !copies.exporter())
        throw PosixError(ENOTSUP);
    const std::optional<URL> folder = newFolder(*root);
    if (!folder)
        throw PosixError(errno);
    const URL destination = folder->appendingPathComponent(item.lexicallyStandardized().lastPathComponent());
    try {
        copies.exporter()(item, destination);
        if (!present(destination))
            throw PosixError(EIO);
    } catch (...) {
        ::rmdir(folder->path().c_str());
        throw;
    }
    return destination;
}

} // namespace vf::LazyCopies
