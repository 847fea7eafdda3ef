/*
 * Makes a uniquely named private folder for an archive operation and deletes it when the object
 * goes away, with a record on disk covering the time in between. The constructor writes the record
 * and then makes the folder, while the destructor removes the folder and then the record, so a
 * kill between the steps still leaves a record to follow. recover() goes through the records that
 * no running operation holds and removes what they name, and report() turns its result into text
 * for the user.
 */
#include "Archives/ArchiveStaging.h"

#include "Archives/Archiver.h"
#include "Platform/FileDescriptor.h"
#include "Platform/Plural.h"
#include "Support/PathText.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf {

namespace {

Q_LOGGING_CATEGORY(lcStaging, "vellfiles.archive.staging")

constexpr std::array<const char*, 2> kPrefixes {".vellfiles-extract-", ".vellfiles-compress-"};

std::string randomLetters(std::size_t count)
{
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string bytes(count, '\0');
    if (::getrandom(bytes.data(), count, 0) != ssize_t(count))
        throw PosixError(errno);
    // The remainder maps a byte to one of 62 characters: byte 200 gives index 14, the letter O.
    // One is subtracted from the array's size so that its closing NUL is never picked.
    for (char& c : bytes)
        c = letters[static_cast<unsigned char>(c) % (sizeof letters - 1)];
    return bytes;
}

// A path the program itself made for staging: absolute, and named with one of its prefixes.
bool isStagingPath(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (!path.starts_with('/') || slash == std::string::npos || path.find('\0') != std::string::npos)
        return false;
    // A bare prefix is refused too: "/data/.vellfiles-extract-Ab12Cd" passes, while
    // "/data/.vellfiles-extract-" and "/data/photos" do not. A folder that passes here may be
    // deleted with its contents, so loosening this test widens what a damaged record can remove.
    const std::string name = path.substr(slash + 1);
    return std::any_of(kPrefixes.begin(), kPrefixes.end(), [&name](const char* prefix) {
        return name.starts_with(prefix) && name.size() > std::strlen(prefix) && name.find('/') == std::string::npos;
    });
}

QString tr(const char* text)
{
    return QCoreApplication::translate("ArchiveStaging", text);
}

} // namespace

std::string ArchiveStaging::recordFolder()
{
    return HeldRecord::dataFolder("staging");
}

namespace {

std::string made(const URL& folder, const char* prefix, HeldRecord& record)
{
    // Only a name already in use (EEXIST) leads to another round, which writes the record again
    // for the new path. Any other error ends the loop at once, since a new name would not help.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = folder.path() + "/" + prefix + randomLetters(6);
        // Before the folder: a kill between the two leaves a record of nothing, which is harmless.
        if (!record.write(ArchiveStaging::recordFolder(), path))
            qCWarning(lcStaging, "No record could be kept for the staging folder %s (%s)", path.c_str(),
                      std::strerror(errno));
        if (::mkdir(path.c_str(), 0700) == 0)
            return path;
        if (errno != EEXIST) {
            // Kept first, because clearing the record may change errno.
            const int error = errno;
            record.clear();
            throw PosixError(error);
        }
    }
    record.clear();
    throw PosixError(EEXIST);
}

} // namespace

// made() fills m_record while path is being initialised. That works because the class declares
// m_record before path, and members are constructed in that order.
ArchiveStaging::ArchiveStaging(const URL& folder, const char* prefix) : path(made(folder, prefix, m_record)) {}

ArchiveStaging::~ArchiveStaging()
{
    Archiver::removeTree(path);
    m_record.clear();
}

std::vector<URL> ArchiveStaging::recover()
{
    std::vector<URL> cleaned;
    const std::string records = recordFolder();
    for (const HeldRecord::Unheld& record : HeldRecord::unheld(records)) {
        const std::string& staging = record.text;
        if (!isStagingPath(staging)) {
            qCWarning(lcStaging, "A staging record that could not be read was removed: %s/%s", records.c_str(),
                      record.name.c_str());
            HeldRecord::remove(records, record.name);
            continue;
        }
        const std::string parentPath = parentOf(staging);
        // The leftover is checked and removed relative to this one descriptor, so both steps act
        // in the same folder even if its path is renamed meanwhile.
        const FileDescriptor parent(::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!parent && errno == ENOENT)
            continue;   // its disk may come back
        if (parent) {
            const std::string leftover = lastComponent(staging);
            struct stat st {};
            // Only a folder of this user's: the record names nothing else.
            if (::fstatat(parent.get(), leftover.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)
                && st.st_uid == ::geteuid()) {
                Archiver::removeEntry(parent.get(), leftover);
                // One element is added per leftover, so two cut-off operations in one destination
                // list it twice and report() counts both.
                cleaned.push_back(URL::fileURL(parentPath, true));
            }
        }
        HeldRecord::remove(records, record.name);
    }
    return cleaned;
}

std::optional<ArchiveStaging::Report> ArchiveStaging::report(const std::vector<URL>& cleaned)
{
    if (cleaned.empty())
        return std::nullopt;
    QStringList lines;
    for (const URL& folder : cleaned)
        lines.append(tr("What it had begun in “%1” was removed; it held none of your files.").arg(folder.displayPath()));
    return Report{plural(qsizetype(cleaned.size()),
                         tr("An extraction or compression didn’t finish because VellFiles quit unexpectedly"),
                         tr("Some extractions or compressions didn’t finish because VellFiles quit unexpectedly")),
                  lines.join(QLatin1Char('\n'))};
}

} // namespace vf
