/*
 * Keeps crash records as files whose flock tells whether their maker is still running. write()
 * creates, locks and fills a file under a dot name, then renames it, and the open descriptor
 * carries the lock for the keeper's life. unheld() tries the same lock on each file: getting it
 * means the maker has ended.
 */
#include "Platform/HeldRecord.h"

#include "Platform/DirectoryEntryName.h"
#include "Platform/ProgramFolder.h"
#include "Platform/WriteAll.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf {

namespace {

bool randomName(std::string& name)
{
    // Two hex digits per byte, so 0xa7 adds "a7" and eight bytes give 16 characters. No such name
    // starts with a dot, the mark of an unfinished record.
    static constexpr char digits[] = "0123456789abcdef";
    unsigned char bytes[8];
    if (::getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes))
        return false;
    name.clear();
    for (unsigned char byte : bytes) {
        name += digits[byte >> 4];
        name += digits[byte & 15];
    }
    return true;
}

} // namespace

std::string HeldRecord::dataFolder(const char* name)
{
    return ProgramFolder::root(ProgramFolder::Store::data) + "/" + name;
}

bool HeldRecord::write(const std::string& folderPath, const std::string& text)
{
    // The old record goes first, so a failed write leaves this keeper with none.
    clear();
    const FileDescriptor folder = ProgramFolder::open(folderPath, true);
    std::string name;
    if (!folder || !randomName(name))
        return false;
    const std::string hidden = "." + name;
    FileDescriptor file(::openat(folder.get(), hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file)
        return false;
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0 || !writeAll(file.get(), text)
        || ::renameat(folder.get(), hidden.c_str(), folder.get(), name.c_str()) != 0) {
        // unlinkat() may overwrite errno, which the caller reads.
        const int error = errno;
        ::unlinkat(folder.get(), hidden.c_str(), 0);
        errno = error;
        return false;
    }
    m_path = folderPath + "/" + name;
    m_lock = std::move(file);
    return true;
}

void HeldRecord::clear()
{
    if (m_path.empty())
        return;
    ::unlink(m_path.c_str());
    // Unlocked only after the unlink: the other way round, unheld() could pick up a finished
    // record.
    m_lock.reset();
    m_path.clear();
}

void HeldRecord::release()
{
    m_lock.reset();
    // With the path empty, the destructor's clear() leaves the file in place.
    m_path.clear();
}

std::vector<HeldRecord::Unheld> HeldRecord::unheld(const std::string& folderPath, std::size_t limit)
{
    std::vector<Unheld> found;
    const FileDescriptor folder = ProgramFolder::open(folderPath, false);
    if (!folder)
        return found;
    auto names = DirectoryEntryName::names(folder.get());
    if (!names)
        return found;
    std::sort(names->begin(), names->end());
    for (const std::string& name : *names) {
        // O_NONBLOCK keeps a FIFO in the folder from stalling the open.
        const FileDescriptor file(::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat held {};
        struct stat named {};
        // Held by running work, or no longer the file of that name: not to be taken.
        if (!file || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0 || ::fstat(file.get(), &held) != 0
            || !S_ISREG(held.st_mode) || ::fstatat(folder.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0
            || held.st_dev != named.st_dev || held.st_ino != named.st_ino)
            continue;
        if (name.starts_with('.')) {
            ::unlinkat(folder.get(), name.c_str(), 0);
            continue;
        }
        // With a limit of 8192, a 100-byte record is cut back to 100, a longer one stops at 8192,
        // and a failed read (-1) gives empty text.
        std::string text(limit, '\0');
        const ssize_t got = ::pread(file.get(), text.data(), text.size(), 0);
        text.resize(std::size_t(std::max<ssize_t>(got, 0)));
        found.push_back({name, std::move(text)});
    }
    return found;
}

void HeldRecord::remove(const std::string& folderPath, const std::string& name)
{
    if (name.empty() || name.find('/') != std::string::npos)
        return;
    if (const FileDescriptor folder = ProgramFolder::open(folderPath, false))
        ::unlinkat(folder.get(), name.c_str(), 0);
}

} // namespace vf
