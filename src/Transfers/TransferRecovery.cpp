/*
 * Reads the records that interrupted transfers left in one folder and settles them one at a time.
 * recover opens a record, checks that it may be taken, decodes it and hands it to recoverOne,
 * which compares it with what is on disk now, moves items where needed and appends the results;
 * report then turns the results into text. A settled record is removed only after recoverOne
 * returns, so a clean-up that is itself cut short can find it again on a later run.
 */
#include "Transfers/TransferRecovery.h"

#include "Files/FileIdentity.h"
#include "Platform/DirectoryEntryName.h"
#include "Platform/Error.h"
#include "Platform/FileDescriptor.h"
#include "Platform/MoveItem.h"
#include "Platform/Plural.h"
#include "Platform/ProgramFolder.h"
#include "Platform/SmallFile.h"
#include "Transfers/InFlightRecord.h"
#include "Transfers/TransferEngine+Owned.h"
#include "Trash/Trash.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QStringList>

#include <algorithm>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf::TransferRecovery {

namespace {

Q_LOGGING_CATEGORY(lcRecovery, "vellfiles.transfer.recovery")

using Kind = Recovered::Kind;

constexpr off_t kRecordLimit = 64 * 1024;
// The open fails when the last component is a link or is not a folder, so listings here never go
// through a link put in a folder's place.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The item in one of the user's trash folders on its disk that still has this identity (a rename
// into the Trash keeps it).
std::optional<URL> findInTrash(const FileIdentity& identity)
{
    for (const URL& folder : Trash::folders()) {
        const FileDescriptor fd(::open(folder.path().c_str(), kFolderFlags));
        struct statx status {};
        // A rename keeps an inode only within one file system, so a trash folder on another device
        // cannot hold the item and is not listed.
        if (!fd || ::statx(fd.get(), "", AT_EMPTY_PATH, STATX_INO, &status) != 0
            || FileIdentity::from(status).device != identity.device)
            continue;
        const auto names = DirectoryEntryName::names(fd.get());
        if (!names)
            continue;
        for (const std::string& name : *names) {
            // The birth time is asked for along with the inode number, because a file system may
            // give a freed number to a new file. An entry that vanishes meanwhile fails the call
            // and is passed over.
            if (::statx(fd.get(), name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &status) == 0
                && FileIdentity::from(status) == identity)
                return folder.appendingPathComponent(name);
        }
    }
    return std::nullopt;
}

// The copy makes each folder 0700 and gives it its source's mode only once the folder is done:
// a copy cut short leaves them so. Each folder still at 0700 whose source folder is there gets
// the source's mode; links are never followed, and nothing else is touched.
void restoreFolderModes(const std::string& copy, const std::string& source)
{
    struct stat made {};
    struct stat original {};
    // lstat does not follow a final link, so a link on either side ends the descent here, as does
    // a folder that only one side has.
    if (::lstat(copy.c_str(), &made) != 0 || !S_ISDIR(made.st_mode) || ::lstat(source.c_str(), &original) != 0
        || !S_ISDIR(original.st_mode))
        return;
    // Inside first: a folder given a mode without search rights must not shut its entries away.
    if (const FileDescriptor folder(::open(copy.c_str(), kFolderFlags)); folder) {
        // fdopendir takes over the descriptor it is given and closedir closes it, so it gets a
        // duplicate while folder goes on owning the first. If fdopendir fails, the duplicate is
        // still ours and is closed by hand below.
        const int listing = ::dup(folder.get());
        if (DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr) {
            // The names are gathered and the listing closed before going deeper, so each level of
            // the descent keeps one descriptor open instead of two.
            std::vector<std::string> names;
            while (const dirent* entry = ::readdir(dir)) {
                const std::string name = entry->d_name;
                // Some file systems report no entry type. Such entries are kept, and the lstat at
                // the top of the nested call drops those that are not folders.
                if (name != "." && name != ".." && (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN))
                    names.push_back(name);
            }
            ::closedir(dir);
            for (const std::string& name : names)
                restoreFolderModes(copy + "/" + name, source + "/" + name);
        } else if (listing >= 0) {
            ::close(listing);
        }
    }
    // With a source at 0755, a copy at 0700 becomes 0755, while a copy at 0750 no longer has the
    // mode of an unfinished folder and is left alone.
    if ((made.st_mode & 07777) == 0700 && (original.st_mode & 07777) != 0700)
        ::chmod(copy.c_str(), original.st_mode & 07777);
}

// Settles one record in four steps: fill an empty destination, clear the temporary, report a
// half-made tree, report a half-removed source. The steps do not exclude each other. A replaced
// item can come back from the Trash while the unfinished copy goes there, which adds two results;
// a record that matches nothing on disk adds none.
void recoverOne(const InFlightRecord& record, std::vector<Recovered>& out)
{
    const URL& destination = record.destination;
    std::optional<FileIdentity> atTemporary;
    if (record.temporary)
        atTemporary = FileIdentity::read(record.temporary->path());
    // Either item can be at the temporary's path. Only the identity tells the replaced item from
    // the unfinished new one, and the two are reported differently.
    const bool setAside = atTemporary && record.replaced && *atTemporary == *record.replaced;

    if (record.replaced && !TransferEngine::exists(destination)) {
        // The place is empty and the new item never got there: the replaced item goes back.
        if (setAside) {
            if (Platform::renameExclusive(record.temporary->path(), destination.path()) == 0) {
                out.push_back({Kind::putBack, destination, record.source, destination, {}});
                // The temporary's path is empty now, so the Trash step below must not run for it.
                // After a failed rename the value stays set and that step takes the item.
                atTemporary.reset();
            }
        } else if (record.phase != InFlightRecord::Phase::settingAside) {
            // Not set aside by the transfer: whoever took it away meant to.
        } else if (const auto trashed = findInTrash(*record.replaced)) {
            try {
                Trash::moveOut(*trashed, destination);
                out.push_back({Kind::putBack, destination, record.source, destination, {}});
            } catch (const Error& error) {
                // This failure goes to the log only; no result is added for it.
                qCWarning(lcRecovery) << "A replaced item could not be put back:" << error.message();
            }
        }
    }
    if (atTemporary) {
        const Kind kind = setAside ? Kind::replacedToTrash : Kind::unfinishedToTrash;
        try {
            const URL trashed = TransferEngine::trash(*record.temporary, destination);
            out.push_back({kind, destination, record.source, trashed, {}});
        } catch (const Error& error) {
            out.push_back({Kind::leftBehind, destination, record.source, record.temporary, error.message()});
        }
    }
    // A tree without a temporary was being written under its final name, so the recorded phase is
    // what tells a partial copy from a finished one.
    if (record.tree && !record.temporary && record.phase == InFlightRecord::Phase::copying
        && TransferEngine::exists(destination)) {
        // Without a recorded source there are no modes to take over, and the folders stay as they
        // are.
        if (record.source)
            restoreFolderModes(destination.path(), record.source->path());
        out.push_back({record.move ? Kind::partialMove : Kind::partialCopy, destination, record.source, {}, {}});
    }
    // If the source is gone, nothing of the original is left to point out, so nothing is reported.
    if (record.move && record.phase == InFlightRecord::Phase::removingSource && record.source
        && TransferEngine::exists(*record.source))
        out.push_back({Kind::splitMove, destination, record.source, {}, {}});
}

// The record file is still the one at that name, and no running transfer holds it.
QString tr(const char* text)
{
    return QCoreApplication::translate("TransferRecovery", text);
}

QString folderOf(const URL& url)
{
    return url.deletingLastPathComponent().displayPath();
}

QString line(const Recovered& recovered)
{
    const QString name = recovered.destination.displayName();
    const QString folder = folderOf(recovered.destination);
    // Without a recorded source the destination's folder stands in, so the move texts always have
    // a folder to name.
    const QString sourceFolder = recovered.source ? folderOf(*recovered.source) : folder;
    // Each text gets its values in a single arg call, which fills all the marks in one pass.
    // Chained calls would take a piece of a file name such as %2 for a mark.
    switch (recovered.kind) {
    case Kind::unfinishedToTrash:
        return tr("The unfinished copy meant to replace “%1” in “%2” was moved to the Trash.").arg(name, folder);
    case Kind::replacedToTrash:
        return tr("“%1” in “%2” was replaced; the item it replaced was moved to the Trash.").arg(name, folder);
    case Kind::putBack:
        return tr("“%1” is back in “%2”: the item meant to replace it never got there.").arg(name, folder);
    case Kind::partialCopy:
        return tr("“%1” in “%2” is an incomplete copy: some of its items are missing.").arg(name, folder);
    case Kind::partialMove:
        return tr("“%1” in “%2” is an incomplete copy; the original is still whole in “%3”.")
            .arg(name, folder, sourceFolder);
    case Kind::splitMove:
        return tr("The move of “%1” to “%2” stopped while the original was being removed: the copy is complete, "
                  "and what is left of the original is in “%3”.")
            .arg(name, folder, sourceFolder);
    case Kind::leftBehind:
        return tr("“%1” in “%2” is left from an unfinished replacement of “%3” and couldn’t be moved to the Trash: %4")
            .arg(recovered.item ? recovered.item->displayName() : name, folder, name, recovered.problem);
    }
    return {};
}

} // namespace

std::vector<Recovered> recover()
{
    std::vector<Recovered> out;
    const std::string folderPath = InFlightRecord::folderPath();
    // A folder that cannot be opened gives an empty result without a log entry; one that opens but
    // cannot be listed is logged.
    const FileDescriptor folder = ProgramFolder::open(folderPath, false);
    if (!folder)
        return out;
    auto names = DirectoryEntryName::names(folder.get());
    if (!names) {
        qCWarning(lcRecovery, "The transfer records in %s could not be listed (error %d)", folderPath.c_str(),
                  names.error());
        return out;
    }
    // Sorting makes the order of the results, and so of the report's lines, independent of the
    // order the file system lists names in.
    std::sort(names->begin(), names->end());
    for (const std::string& name : *names) {
        // Any size here: one too large for a record is told and removed below, once it is taken.
        const auto opened = SmallFile::openAt(folder.get(), name, std::numeric_limits<std::int64_t>::max() - 1,
                                              SmallFile::Links::refuse);
        if (!opened) {
            // A file missing by now was removed between the listing and the open, which is not
            // worth a warning.
            if (opened.error().reason != SmallFile::Failure::Reason::missing)
                qCWarning(lcRecovery, "Skipped %s/%s among the transfer records: %s", folderPath.c_str(), name.c_str(),
                          qPrintable(opened.error().description()));
            continue;
        }
        const int fd = opened->fd.get();
        // This check comes before anything is read or removed, so a record still in use is left
        // untouched. The descriptor checked here is the one read below, so the name is not opened
        // a second time.
        if (!InFlightFile::takeable(folder.get(), name, fd))
            continue;
        // A record never named was cut off before its transfer changed anything.
        if (name.starts_with('.')) {
            ::unlinkat(folder.get(), name.c_str(), 0);
            continue;
        }
        const auto text = SmallFile::readOpened(fd, kRecordLimit);
        // A failed read and text that does not decode both end as no record. The file is then
        // removed, since keeping it would repeat the warning at every start.
        const auto record = text ? InFlightRecord::decoded(text->toStdString()) : std::nullopt;
        if (!record) {
            qCWarning(lcRecovery, "A transfer record that could not be read was removed: %s/%s", folderPath.c_str(),
                      name.c_str());
        } else if (!TransferEngine::exists(record->destination.deletingLastPathComponent())) {
            // Past the takeable check this is the one path that keeps the file, as it skips the
            // unlinkat at the end of the loop.
            continue;   // its disk may come back
        } else {
            recoverOne(*record, out);
        }
        ::unlinkat(folder.get(), name.c_str(), 0);
    }
    return out;
}

std::optional<Report> report(const std::vector<Recovered>& recovered)
{
    if (recovered.empty())
        return std::nullopt;
    QStringList lines;
    std::set<URL> transfers;   // a replacement can take two lines
    for (const Recovered& each : recovered) {
        lines.append(line(each));
        // A putBack and an unfinishedToTrash for the same destination give two lines but one entry
        // in the set, so the heading speaks of one transfer.
        transfers.insert(each.destination);
    }
    return Report{plural(qsizetype(transfers.size()), tr("A transfer didn’t finish because VellFiles quit unexpectedly"),
                         tr("Some transfers didn’t finish because VellFiles quit unexpectedly")),
                  lines.join(QLatin1Char('\n'))};
}

} // namespace vf::TransferRecovery
