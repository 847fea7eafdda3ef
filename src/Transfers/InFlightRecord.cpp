#include "Transfers/InFlightRecord.h"

#include "Platform/ProgramFolder.h"
#include "Platform/WriteAll.h"
#include "Support/PathText.h"
#include "Trash/Trash.h"

#include <QLoggingCategory>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf {

namespace {

Q_LOGGING_CATEGORY(lcInFlight, "vellfiles.transfer.record")

constexpr std::string_view kHeading = "VellFiles transfer record 1";

std::string randomName()
{
    char name[24];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(QRandomGenerator::system()->generate64()));
    return name;
}

std::string identityText(const FileIdentity& identity)
{
    return std::to_string(identity.device) + " " + std::to_string(identity.inode) + " "
           + std::to_string(identity.birthSeconds) + " " + std::to_string(identity.birthNanoseconds);
}

std::optional<FileIdentity> identityFrom(const std::string& text)
{
    FileIdentity identity;
    char extra = 0;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long seconds = 0;
    long long nanoseconds = 0;
    if (std::sscanf(text.c_str(), "%llu %llu %lld %lld %c", &device, &inode, &seconds, &nanoseconds, &extra) != 4)
        return std::nullopt;
    identity.device = device;
    identity.inode = inode;
    identity.birthSeconds = seconds;
    identity.birthNanoseconds = nanoseconds;
    return identity;
}

std::optional<URL> pathFrom(const std::string& text)
{
    const auto path = Trash::decodePath(text);
    if (!path || path->empty() || path->front() != '/')
        return std::nullopt;
    return URL::fileURL(*path);
}

} // namespace

std::string InFlightRecord::encoded() const
{
    std::string text(kHeading);
    text += "\ndestination=" + Trash::encodePath(destination.path());
    if (source)
        text += "\nsource=" + Trash::encodePath(source->path());
    if (temporary)
        text += "\ntemporary=" + Trash::encodePath(temporary->path());
    if (replaced)
        text += "\nreplaced=" + identityText(*replaced);
    if (tree)
        text += "\ntree=1";
    if (move)
        text += "\nmove=1";
    if (phase == Phase::settingAside)
        text += "\nphase=setting-aside";
    if (phase == Phase::removingSource)
        text += "\nphase=removing-source";
    return text + "\n";
}

std::optional<InFlightRecord> InFlightRecord::decoded(std::string_view text)
{
    if (!text.starts_with(kHeading) || !text.ends_with('\n'))
        return std::nullopt;
    InFlightRecord record;
    bool hasDestination = false;
    text.remove_prefix(kHeading.size());
    while (!text.empty()) {
        text.remove_prefix(1);   // the line break
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end);
        if (line.empty())
            continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            return std::nullopt;
        const std::string_view key = line.substr(0, equals);
        const std::string value(line.substr(equals + 1));
        if (key == "destination") {
            const auto url = pathFrom(value);
            if (!url)
                return std::nullopt;
            record.destination = *url;
            hasDestination = true;
        } else if (key == "source" || key == "temporary") {
            const auto url = pathFrom(value);
            if (!url)
                return std::nullopt;
            (key == "source" ? record.source : record.temporary) = *url;
        } else if (key == "replaced") {
            record.replaced = identityFrom(value);
            if (!record.replaced)
                return std::nullopt;
        } else if (key == "tree") {
            record.tree = value == "1";
        } else if (key == "move") {
            record.move = value == "1";
        } else if (key == "phase") {
            record.phase = value == "removing-source" ? Phase::removingSource
                           : value == "setting-aside" ? Phase::settingAside
                                                      : Phase::copying;
        }
        // Keys of a later version are passed over.
    }
    if (!hasDestination)
        return std::nullopt;
    return record;
}

std::string InFlightRecord::folderPath()
{
    return ProgramFolder::root(ProgramFolder::Store::data) + "/transfers";
}

bool InFlightFile::write(const InFlightRecord& record)
{
    return write(InFlightRecord::folderPath(), record.encoded());
}

bool InFlightFile::write(const std::string& folderPath, const std::string& text)
{
    if (writeAnew(folderPath, text))
        return true;
    if (!m_lock)
        return false;
    // A rewrite that cannot make a new file (its folder full or closed to writing) updates the held
    // one in place; failing that, it empties it, which the next start passes over: a stale record
    // would tell it something no longer true.
    bool updated = true;
    for (std::size_t at = 0; updated && at < text.size();) {
        const ssize_t written = ::pwrite(m_lock.get(), text.data() + at, text.size() - at, off_t(at));
        if (written < 0 && errno == EINTR)
            continue;
        updated = written > 0;
        at += updated ? std::size_t(written) : 0;
    }
    if (updated && ::ftruncate(m_lock.get(), off_t(text.size())) == 0)
        return true;
    ::ftruncate(m_lock.get(), 0);
    return false;
}

bool InFlightFile::writeAnew(const std::string& folderPath, const std::string& text)
{
    const auto failed = [&folderPath](const char* step) {
        qCWarning(lcInFlight, "A transfer record could not be written in %s (%s: %s)", folderPath.c_str(), step,
                  std::strerror(errno));
        return false;
    };
    const FileDescriptor folder = ProgramFolder::open(folderPath, true);
    if (!folder)
        return failed("opening the folder");
    const std::string name = m_path.empty() ? randomName() : lastComponent(m_path);
    const std::string temporary = "." + name + ".tmp";
    FileDescriptor file(
        ::openat(folder.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file)
        return failed("creating the file");
    // Locked before it gets its name: a clean-up at the next start sees only records it may take.
    // Not flushed: a kill keeps it anyway, and a flush per record (about 11 ms here) would double
    // the time of replacing a small file. Against a power cut the file system's own commit covers
    // it, and a replacement's flush of its disk before the swap takes it along on the same disk.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0 || !writeAll(file.get(), text)) {
        const int error = errno;
        ::unlinkat(folder.get(), temporary.c_str(), 0);
        errno = error;
        return failed("writing");
    }
    // The record's own file, replaced by its newer version.
    if (::renameat(folder.get(), temporary.c_str(), folder.get(), name.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(folder.get(), temporary.c_str(), 0);
        errno = error;
        return failed("naming");
    }
    m_path = folderPath + "/" + name;
    m_lock = std::move(file);
    return true;
}

bool InFlightFile::takeable(int folder, const std::string& name, int fd)
{
    struct stat held {};
    struct stat named {};
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0
           && ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && held.st_dev == named.st_dev
           && held.st_ino == named.st_ino;
}

InFlightFile::~InFlightFile()
{
    if (std::uncaught_exceptions() > m_thrownBefore)
        return;   // the lock goes with the descriptor; the file stays
    clear();
}

void InFlightFile::clear()
{
    if (m_path.empty())
        return;
    ::unlink(m_path.c_str());
    m_lock.reset();
    m_path.clear();
}

} // namespace vf
