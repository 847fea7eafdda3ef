/*
 * Tests whether items are placeholders; with no predicate given the answer here is always no. The
 * folder test tries the URL itself, then its direct children, and stops at the first hit.
 */
#include "Support/DatalessFile.h"

#include "Platform/DirectoryEntryName.h"
#include "Platform/FileDescriptor.h"

#include <fcntl.h>

namespace vf::DatalessFile {

bool isDataless(const struct stat&) noexcept
{
    return false;
}

bool isDataless(const std::string& path) noexcept
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && isDataless(status);
}

bool containsDataless(const URL& url, const Predicate& isDataless)
{
    const Predicate test = isDataless ? isDataless : [](const URL& item) { return DatalessFile::isDataless(item.path()); };
    if (test(url))
        return true;
    // O_DIRECTORY makes the open fail for anything but a folder, so a plain file that failed the
    // test ends here as false.
    const FileDescriptor folder(::open(url.path().c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    if (!folder)
        return false;
    const auto names = DirectoryEntryName::names(folder.get());
    if (!names)
        return false;
    for (const std::string& name : *names)
        if (test(url.appendingPathComponent(name)))
            return true;
    return false;
}

} // namespace vf::DatalessFile
