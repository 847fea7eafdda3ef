/*
 * Makes a uniquely named folder under TMPDIR or /tmp, fills it on request and removes it in the
 * destructor. The methods that create items turn a relative path into an absolute one, make what
 * folders are missing and throw std::system_error when a system call fails. Removal reports
 * nothing: it first restores folder permissions, then deletes from the bottom up.
 */
#include "TestSupport/TempTree.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf::test {

namespace fs = std::filesystem;

namespace {

void fail(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

void makeParents(const std::string& path)
{
    const fs::path parent = fs::path(path).parent_path();
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec)
        throw std::system_error(ec, "create " + parent.string());
}

// Gives back every permission the tests took away, so the tree can be removed. Stays on the
// tree's own file system: a test may mount something inside it (even /proc), and changing the
// modes or removing the entries behind a mount point would reach outside the tree.
void openUp(const fs::path& root)
{
    ::chmod(root.c_str(), 0700);
    ::nftw(root.c_str(),
           [](const char* path, const struct stat* status, int type, FTW*) {
               // Only folders matter: removing an entry needs write and search permission on its
               // folder, not on the entry itself.
               if (type == FTW_D || type == FTW_DNR)
                   ::chmod(path, 0700);
               (void)status;
               // Zero continues the walk; another value would end it, so a failed chmod does not
               // stop the rest.
               return 0;
           },
           64, FTW_PHYS | FTW_MOUNT);
}

void removeTree(const fs::path& root)
{
    ::nftw(root.c_str(),
           [](const char* path, const struct stat*, int type, FTW*) {
               // FTW_DEPTH reports a folder as FTW_DP after its contents, when rmdir can find it
               // empty. With FTW_PHYS a link is unlinked itself and its target left alone.
               if (type == FTW_DP)
                   ::rmdir(path);
               else if (type != FTW_D && type != FTW_DNR)
                   ::unlink(path);
               return 0;
           },
           64, FTW_PHYS | FTW_MOUNT | FTW_DEPTH);
}

} // namespace

TempTree::TempTree()
{
    const char* base = std::getenv("TMPDIR");
    // mkdtemp replaces the six X's in place, so the string holds the real path afterwards. An
    // empty TMPDIR counts as unset.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vf-test-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        fail("mkdtemp");
    m_root = pattern;
}

TempTree::~TempTree()
{
    // Must come first: removeTree cannot list or empty a folder whose permissions a test took
    // away.
    openUp(m_root);
    removeTree(m_root);
}

std::string TempTree::path(std::string_view relative) const
{
    return m_root + "/" + std::string(relative);
}

std::string TempTree::file(std::string_view relative, std::string_view contents)
{
    const std::string p = path(relative);
    makeParents(p);
    // An existing file is emptied and rewritten, so a test can call this again to change the
    // contents.
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        fail("open " + p);
    std::size_t written = 0;
    while (written < contents.size()) {
        // One write may take fewer bytes than asked, so the loop goes on from where it stopped.
        const auto n = ::write(fd, contents.data() + written, contents.size() - written);
        if (n < 0) {
            ::close(fd);
            fail("write " + p);
        }
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return p;
}

std::string TempTree::folder(std::string_view relative)
{
    const std::string p = path(relative);
    std::error_code ec;
    fs::create_directories(p, ec);
    if (ec)
        throw std::system_error(ec, "create " + p);
    return p;
}

std::string TempTree::symlink(std::string_view relative, std::string_view target)
{
    const std::string p = path(relative);
    makeParents(p);
    // The target is stored as given, so it may be relative or dangling. Unlike file(), this fails
    // when the path already exists.
    if (::symlink(std::string(target).c_str(), p.c_str()) != 0)
        fail("symlink " + p);
    return p;
}

std::string TempTree::fifo(std::string_view relative)
{
    const std::string p = path(relative);
    makeParents(p);
    if (::mkfifo(p.c_str(), 0644) != 0)
        fail("mkfifo " + p);
    return p;
}

URL realFolder(const std::string& path)
{
    char resolved[PATH_MAX];
    // Fails when part of the path does not exist, so the folder has to be made first.
    if (!::realpath(path.c_str(), resolved))
        throw std::system_error(errno, std::generic_category(), path);
    return URL::fileURL(std::string(resolved), true);
}

} // namespace vf::test
