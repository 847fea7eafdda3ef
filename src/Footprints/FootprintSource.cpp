/*
 * Pins a file or folder by its identity when it is chosen, so that later use can be held against
 * it. make() gathers the status and classifies the item before the const members are set;
 * inspect() then supplies a fresh status and open() a descriptor. The root folder takes a separate
 * path throughout, as it has no parent to be looked up in.
 */
#include "Footprints/FootprintSource.h"

#include "Files/FileStatus.h"
#include "Platform/Error.h"

#include <cerrno>

#include <fcntl.h>

namespace vf {

using FileStatus::throwError;
using FileStatus::throwLastError;

struct FootprintSource::Made {
    FileIdentity identity;
    bool isDirectory = false;
    std::shared_ptr<ChosenFile> chosen;
};

// `url` is copied into the first argument, not moved: the order in which arguments are evaluated
// is unspecified, and make() must still see it filled.
FootprintSource::FootprintSource(URL url)
    : FootprintSource(url, make(url))
{
}

FootprintSource::FootprintSource(URL url, Made made)
    : url(std::move(url))
    , identity(made.identity)
    , isDirectory(made.isDirectory)
    , chosen(std::move(made.chosen))
{
}

FootprintSource::Made FootprintSource::make(const URL& url)
{
    if (!url.isFileURL())
        throwError(EINVAL);
    if (url.path() == "/") {
        const auto root = FileStatus::ofPath("/");
        if (!root)
            throwError(ENOENT);
        return {FileIdentity::from(*root), true, nullptr};
    }
    auto chosen = std::make_shared<ChosenFile>(url, true);
    const FileIdentity identity = chosen->identity();
    struct statx status {};
    try {
        status = chosen->withParent([](int, const std::string&, const struct statx& found) { return found; });
    } catch (const PosixError&) {
        // The item had already been chosen at this point, so failing to look it up again counts as
        // a change, whatever the error was.
        throwError(ESTALE);
    }
    if (FileIdentity::from(status) != identity)
        throwError(ESTALE);
    if (FileStatus::isFolder(status))
        return {identity, true, std::move(chosen)};
    if (FileStatus::isRegularFile(status))
        return {identity, false, std::move(chosen)};
    throwError(EINVAL);
}

struct statx FootprintSource::inspect() const
{
    if (chosen)
        return chosen->withParent([](int, const std::string&, const struct statx& found) { return found; });
    const auto root = FileStatus::ofPath("/");
    if (!root || FileIdentity::from(*root) != identity)
        throwError(ESTALE);
    return *root;
}

FileDescriptor FootprintSource::open() const
{
    FileDescriptor folder;
    if (chosen) {
        folder = chosen->withParent([](int parent, const std::string& name, const struct statx&) {
            return FileDescriptor(::openat(parent, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
        });
    } else {
        folder = FileDescriptor(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    if (!folder)
        throwLastError();
    // Checked on the descriptor, not the path, so a swap of the name after the open does not alter
    // what is listed.
    const auto status = FileStatus::of(folder.get());
    if (!status || FileIdentity::from(*status) != identity)
        throwError(ESTALE);
    return folder;
}

} // namespace vf
