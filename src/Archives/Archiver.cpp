/*
 * Unpacks an archive into a staging folder, examines the result, and only then renames it to where
 * the user sees it. extract and extractContents share that path: unpack pipes the reader's stream
 * through ArchiveWriter into a "contents" folder, check walks what was written, and a rename that
 * refuses to replace anything publishes it. The order matters, because links and permission bits
 * are judged while the items are still in staging. Control joins the working thread to the one
 * that cancels, with its flag, counters and current reader under one mutex. The remaining
 * functions deal with free space, free names, link targets and removing trees.
 */
#include "Archives/Archiver.h"

#include "ArchiveClient/PipeReader.h"
#include "Archives/ArchiveKind.h"
#include "Archives/ArchiveReadError.h"
#include "Archives/ArchiveReader.h"
#include "Archives/ArchiveStaging.h"
#include "Archives/ArchiveWriter.h"
#include "FileOps/FileOps.h"
#include "Files/FileReadSource.h"
#include "Files/LinkTarget.h"
#include "Platform/DirectoryEntryName.h"
#include "Platform/FileDescriptor.h"
#include "Support/Format.h"
#include "Support/PathText.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace vf::Archiver {

namespace {

Q_LOGGING_CATEGORY(archiverLog, "vellfiles.archives")

QString tr(const char* text) { return QCoreApplication::translate("Archiver", text); }

// For messages only: the result is display text, while paths keep working with the raw bytes of
// the name.
QString shownName(const URL& url) { return displayString(lastComponent(url.path())); }

// One file squeezed by a single-file compressor (its name says so and its first bytes agree), not
// an archive of items: the reader finds nothing in it, or nothing it can read.
bool isCompressedFile(const URL& file)
{
    // A name that archiveKind recognises is out at once, whatever its first bytes are.
    const std::string name = lastComponent(file.path());
    if (archiveKind(name))
        return false;
    // Lowering the name first lets "NOTES.GZ" or "data.Z" match the endings below.
    const QString lower = QString::fromUtf8(name.data(), qsizetype(name.size())).toLower();
    static const char* const endings[] = {".gz", ".bz2", ".xz", ".zst", ".lz", ".lzma", ".z"};
    if (!std::any_of(std::begin(endings), std::end(endings),
                     [&lower](const char* ending) { return lower.endsWith(QLatin1String(ending)); }))
        return false;
    // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO, and O_NOFOLLOW
    // makes it fail on a link.
    const FileDescriptor fd(::open(file.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    unsigned char head[6] = {};
    // A file shorter than six bytes counts as not compressed, so the comparisons below have a full
    // head to work on.
    if (!fd || ::read(fd.get(), head, sizeof head) != ssize_t(sizeof head))
        return false;
    const std::string_view bytes(reinterpret_cast<const char*>(head), sizeof head);
    // Lengths are given because some of these hold zero bytes, where a plain C string would end.
    // The "\xfd" literal is split because the hex escape would otherwise take in the 7 that
    // follows.
    static const std::string_view magics[] = {
        {"\x1f\x8b", 2}, {"\x1f\x9d", 2}, {"BZh", 3}, {"\xfd" "7zXZ\0", 6}, {"\x28\xb5\x2f\xfd", 4},
        {"LZIP", 4},   {"\x5d\0\0", 3},
    };
    return std::any_of(std::begin(magics), std::end(magics),
                       [bytes](std::string_view magic) { return bytes.starts_with(magic); });
}

QString compressedFile(const QString& name)
{
    return QCoreApplication::translate("Archiver", "“%1” is a compressed file, not an archive").arg(name);
}

// With flags 0 fchmodat follows a link, so callers come here only after a no-follow stat has shown
// a file or folder.
void checkedPermissions(int folder, const char* name, mode_t mode)
{
    if (::fchmodat(folder, name, mode, 0) != 0)
        throw PosixError(errno);
}

// Special bits never survive; the owner may always read, write and enter folders.
void checkFile(int folder, const char* name, const struct stat& st)
{
    // A file with mode 04755 becomes 0755; one with 0644 has no special bit and costs no call.
    if (st.st_mode & (S_ISUID | S_ISGID | S_ISVTX))
        checkedPermissions(folder, name, st.st_mode & 0777);
}

void checkFolder(int folder, const char* name, const struct stat& st)
{
    // The walk in check opens the folder after this, so the owner bits must be in place first:
    // 0500 becomes 0700, and 02755 becomes 0755.
    checkedPermissions(folder, name, (st.st_mode & 0777) | S_IRWXU);
}

QString cannotCheck(const PosixError& e)
{
    return tr("The extracted files couldn’t all be checked (%1), so nothing was extracted.").arg(e.message());
}

// Same listing as names, but an error reaches the user as the "couldn't all be checked" message
// instead of a bare system error.
std::vector<std::string> listed(const std::string& folder)
{
    try {
        return names(folder);
    } catch (const PosixError& e) {
        throw Failure(cannotCheck(e));
    }
}

std::optional<std::string> readLink(int folder, const std::string& name)
{
    return LinkTarget::read(folder, name);
}

// Whether one item (`name` in the open `folder`, `relative` below the root) is a folder to walk
// into; refuses links leading outside the root and drops what is neither file, folder nor link.
// `shownAs`: the root's own path in the archive (empty for the archive's top), for messages.
bool checkItem(int folder, const std::string& name, const std::string& relative, const std::string& root,
               const std::string& shownAs)
{
    // With shownAs "Photos" and relative "a/b" the message names "Photos/a/b"; with shownAs empty
    // it names "a/b".
    const auto inArchive = [&] { return displayString(shownAs.empty() ? relative : shownAs + "/" + relative); };
    struct stat st;
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        throw Failure(tr("“%1” in the archive couldn’t be checked, so nothing was extracted.").arg(inArchive()));
    if (S_ISLNK(st.st_mode)) {
        // Collects the folders that hold the link, without the link's own name: "a/b/link" gives
        // {"a", "b"}, and a link directly below the root gives an empty list. A relative target is
        // resolved from there.
        std::vector<std::string> from;
        std::size_t at = 0;
        for (std::size_t slash; (slash = relative.find('/', at)) != std::string::npos; at = slash + 1)
            from.push_back(relative.substr(at, slash - at));
        // resolve takes this by reference and can use it up; each link starts with a full one, so
        // earlier links don't count against later ones.
        int budget = 4096;
        const std::optional<std::string> target = readLink(folder, name);
        // A link whose target can't be read is refused just like one that leads outside.
        if (!target || !resolve(*target, from, root, 0, budget))
            throw Failure(
                tr("This archive contains a link that points outside it (“%1”), so it wasn’t extracted.").arg(inArchive()));
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        checkFolder(folder, name.c_str(), st);
        return true;
    }
    if (S_ISREG(st.st_mode)) {
        checkFile(folder, name.c_str(), st);
        return false;
    }
    // Devices, pipes and sockets silently disappear.
    if (::unlinkat(folder, name.c_str(), 0) != 0)
        throw PosixError(errno);
    return false;
}

// Examines one item or a whole tree in place. A stack of relative paths replaces recursion, so
// deep nesting does not use up the call stack. The first bad link or failed call throws and ends
// the walk, leaving later items unexamined, so nothing may be published after a throw.
void check(const std::string& top, Control& control, const std::string& shownAs)
{
    struct stat st;
    if (::lstat(top.c_str(), &st) != 0)
        throw Failure(tr("The extracted files couldn’t be checked."));
    if (S_ISREG(st.st_mode))
        return checkFile(AT_FDCWD, top.c_str(), st);
    if (!S_ISDIR(st.st_mode))
        throw Failure(tr("The archive holds nothing that can be extracted safely."));
    checkFolder(AT_FDCWD, top.c_str(), st);
    // Each folder is opened once and its items are looked at relative to it.
    std::vector<std::string> stack {std::string()};
    std::int64_t count = 0;
    // The empty string pushed first stands for top itself; other entries are paths below it.
    while (!stack.empty()) {
        const std::string relative = std::move(stack.back());
        stack.pop_back();
        const std::string path = relative.empty() ? top : top + "/" + relative;
        const FileDescriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder)
            throw Failure(cannotCheck(PosixError(errno)));
        auto names = DirectoryEntryName::names(folder.get());
        if (!names)
            throw Failure(cannotCheck(PosixError(names.error())));
        for (const std::string& name : *names) {
            // The count runs on across folders, so many small folders still reach the cancel test,
            // and the mutex is taken once per 256 items.
            if (++count % 256 == 0 && control.isCancelled())
                throw Cancelled();
            std::string child = relative.empty() ? name : relative + "/" + name;
            // A folder is pushed after checkItem has given its owner full access, which the later
            // open relies on.
            if (checkItem(folder.get(), name, child, top, shownAs))
                stack.push_back(std::move(child));
        }
    }
}

QString pastLimits(const QString& name)
{
    return tr("“%1” goes past the limits VellFiles sets for reading archives, so it wasn’t extracted.").arg(name);
}

// Returns the mode the new folder had: what the umask lets a new folder have.
mode_t unpack(const URL& archive, const ArchiveSurvey& inspection, const std::string& target, Control& control)
{
    const QString name = shownName(archive);
    if (inspection.encrypted)
        throw Failure(ArchiveReadError::passwordProtected(name));
    // The test is skipped when the survey gives no bound or the disk's space can't be read; the
    // writer has its own check while writing. The parent is measured because the target doesn't
    // exist yet.
    if (const auto need = inspection.lowerBound()) {
        if (const auto free = space(FileDescriptor(::open(parentOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)).get())) {
            const std::int64_t usable = free->free - reserve(free->free);
            if (usable < *need) {
                throw Failure(tr("There isn’t enough space to extract “%1”: it needs %2, and %3 can be used.")
                                  .arg(name, Format::bytes(inspection.bytes),
                                       Format::bytes(std::max<std::int64_t>(usable, 0))));
            }
        }
    }
    // 0777 leaves the choice to the umask: with 022 the folder gets 0755, which the fstat below
    // reads back. An existing target fails here with EEXIST.
    if (::mkdir(target.c_str(), 0777) != 0)
        throw PosixError(errno);
    const FileDescriptor root(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!root || ::fstat(root.get(), &st) != 0)
        throw PosixError(errno);
    // Stays false unless the writer reports the stream's end, so a run that never reaches the
    // writer counts as incomplete.
    bool complete = false;
    ArchiveService::Status status = ArchiveService::Status::unreadable;
    try {
        const FileReadSource source(archive);
        const FileDescriptor handle = source.open();
        auto reader = std::make_shared<PipeReader>();
        control.setReader(reader);
        // Takes the reader out of Control on every way out, exceptions included, so a later cancel
        // doesn't stop a finished reader.
        struct Clear {
            Control& control;
            ~Clear() { control.setReader(nullptr); }
        } clear {control};
        if (control.isCancelled())
            throw Cancelled();
        // ArchiveReader hands over the descriptor its answer arrives on; the writer then pulls
        // bytes from it through the inner function until the stream ends.
        status = ArchiveReader::unpack(handle.get(), *reader, [&](int answer) {
            complete = ArchiveWriter::write(root.get(), st.st_mode & 0777, control, [&](std::span<char> buffer) {
                const std::size_t n = reader->readSome(answer, buffer);
                // Zero bytes mean either the end or a stopped reader. Telling them apart here
                // keeps a cancelled run from looking like an archive that ended early.
                if (n == 0 && reader->isStopped())
                    throw Cancelled();
                return n;
            });
        });
        // Still inside the try, so a PosixError from here also becomes the "couldn't be read"
        // message.
        source.verify(handle);
    } catch (const PosixError& e) {
        // Stopping the reader can itself surface as an error, so cancelling takes precedence over
        // the failure message.
        if (control.isCancelled())
            throw Cancelled();
        qCInfo(archiverLog).noquote() << "An archive couldn't be extracted:" << e.message();
        throw Failure(tr("This archive couldn’t be read."));
    }
    if (control.isCancelled())
        throw Cancelled();
    // The status is consulted only for an incomplete stream, to choose between the password, limit
    // and other messages.
    if (!complete) {
        const std::optional<ArchiveReadError::Code> problem = ArchiveReader::error(status);
        if (!problem)
            throw Failure(tr("This archive couldn’t be read."));
        if (*problem == ArchiveReadError::Code::password)
            throw Failure(ArchiveReadError::passwordProtected(name));
        if (*problem == ArchiveReadError::Code::limit)
            throw Failure(pastLimits(name));
        throw Failure(ArchiveReadError(*problem).message());
    }
    // Closes the folder to everyone but its owner until it is placed. extract puts the returned
    // mode back afterwards; extractContents ignores it, so its target stays 0700.
    if (::fchmod(root.get(), 0700) != 0)
        throw PosixError(errno);
    return st.st_mode & 0777;
}

} // namespace

bool Control::isCancelled() const
{
    std::lock_guard guard(m_lock);
    return m_cancelled;
}

void Control::advance(std::int64_t count)
{
    std::lock_guard guard(m_lock);
    m_done += count;
}

std::int64_t Control::entriesDone() const
{
    std::lock_guard guard(m_lock);
    return m_done;
}

void Control::noteSpecialFilesLeftOut(std::int64_t count)
{
    std::lock_guard guard(m_lock);
    m_specialsLeftOut += count;
}

std::int64_t Control::specialFilesLeftOut() const
{
    std::lock_guard guard(m_lock);
    return m_specialsLeftOut;
}

// The flag is set and the reader copied under the lock, but the calls out happen after it is
// released, since the mutex is not recursive. The copy keeps the reader alive even if the working
// thread clears it meanwhile.
void Control::cancel()
{
    std::shared_ptr<PipeReader> reader;
    {
        std::lock_guard guard(m_lock);
        m_cancelled = true;
        reader = m_reader;
    }
    m_source.cancel();
    if (reader)
        reader->stop();
}

// Covers a cancel that came before the reader was known. Both functions use the same lock, so
// either cancel sees the reader or this sees the flag; at least one of them stops it.
void Control::setReader(std::shared_ptr<PipeReader> reader)
{
    bool stop = false;
    {
        std::lock_guard guard(m_lock);
        m_reader = reader;
        stop = m_cancelled;
    }
    if (stop && reader)
        reader->stop();
}

// With 5,000,000,000 bytes free it is 500,000,000; with 20,000,000,000 the tenth would be
// 2,000,000,000, so the cap of 1,073,741,824 applies.
std::int64_t reserve(std::int64_t free) { return free < 0 ? 0 : std::min(free / 10, reserveCap); }

std::optional<Space> space(int folder)
{
    struct statvfs s;
    // A negative descriptor, as from a failed open, gives none instead of an error.
    if (folder < 0 || ::fstatvfs(folder, &s) != 0)
        return std::nullopt;
    // Multiplied in 128 bits so that huge disks can't overflow; a result above INT64_MAX is cut to
    // it. Blocks of 4096 with 1,000,000 available give 4,096,000,000.
    const unsigned __int128 free = static_cast<unsigned __int128>(s.f_frsize) * s.f_bavail;
    return Space {free > INT64_MAX ? INT64_MAX : std::int64_t(free), std::max<std::int64_t>(std::int64_t(s.f_frsize), 1)};
}

// Called before a staging folder is made, so the user reads which folder is the trouble instead of
// a system error from a later step.
void requireWritable(const URL& folder)
{
    if (::access(folder.path().c_str(), W_OK) != 0)
        throw Failure(tr("“%1” can’t be changed, so nothing can be made there.").arg(shownName(folder)));
}

std::vector<std::string> names(const std::string& folderPath)
{
    const FileDescriptor folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder)
        throw PosixError(errno);
    auto listed = DirectoryEntryName::names(folder.get());
    if (!listed)
        throw PosixError(listed.error());
    return std::move(*listed);
}

// Empties a folder before removing it, each level relative to its open parent. Errors are passed
// over: if a child can't be removed, its folder stays too.
void removeEntry(int folder, const std::string& name)
{
    struct stat st;
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    // A folder without owner access, such as 0000, could not be listed or emptied, so it gets 0700
    // first.
    if (S_ISDIR(st.st_mode)) {
        ::fchmodat(folder, name.c_str(), S_IRWXU | (st.st_mode & 07777), 0);
        const FileDescriptor inner(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!inner)
            return;
        if (auto listed = DirectoryEntryName::names(inner.get()))
            for (const std::string& child : *listed)
                removeEntry(inner.get(), child);
        ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
        return;
    }
    ::unlinkat(folder, name.c_str(), 0);
}

void removeTree(const std::string& path)
{
    const std::string name = lastComponent(path);
    // These names would mean the folder itself or its parent rather than an entry in it.
    if (name.empty() || name == "." || name == "..")
        return;
    const FileDescriptor parent(::open(parentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent)
        removeEntry(parent.get(), name);
}

std::optional<std::vector<std::string>> resolve(const std::string& target, std::vector<std::string> from,
                                                const std::string& root, int hops, int& budget)
{
    return LinkTarget::resolveInside(target, std::move(from), root, hops, budget);
}

// RENAME_NOREPLACE tests and takes the name in one step, so nothing can slip in between. The item
// must be on the folder's own file system, as staging inside that folder ensures.
URL place(const std::string& item, const URL& folder, const std::string& wanted)
{
    struct stat st;
    const bool isFolder = ::lstat(item.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    // Tries the wanted name, then numbers 2 to 10000: "Photos", "Photos 2", "Photos 3".
    for (int i = 0; i < 10'000; ++i) {
        const std::string name = i == 0 ? wanted : FileOps::name(wanted, " " + std::to_string(i + 1), !isFolder);
        const std::string candidate = folder.path() + "/" + name;
        if (::renameat2(AT_FDCWD, item.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0)
            return URL::fileURL(candidate, isFolder);
        // Only a taken name is worth another try; other errors would come back for each number.
        if (errno != EEXIST)
            throw PosixError(errno);
    }
    throw Failure(tr("No free name for “%1”.").arg(displayString(wanted)));
}

URL uniqueURL(const URL& url)
{
    struct stat st;
    const std::string path = url.path();
    // lstat counts a link as taken even when its target is gone.
    if (::lstat(path.c_str(), &st) != 0)
        return url;
    const std::string parent = parentOf(path);
    const std::string name = lastComponent(path);
    const bool folder = url.hasDirectoryPath();
    for (std::uint64_t n = 2;; ++n) {
        const std::string candidate = joined(parent, FileOps::name(name, " " + std::to_string(n), !folder));
        if (::lstat(candidate.c_str(), &st) != 0)
            return URL::fileURL(candidate, folder);
    }
}

// "photos.tar.gz" gives "photos", "photos.v2.zip" gives "photos.v2", and a name without a dot
// stays whole.
std::string baseName(const std::string& archiveName)
{
    const QString name = QString::fromUtf8(archiveName.data(), qsizetype(archiveName.size()));
    const QString lower = name.toLower();
    std::string base = archiveName;
    bool cut = false;
    for (const char* suffix : {".tar.gz", ".tar.bz2", ".tar.xz", ".tar.zst", ".tar.lz", ".tar.lzma", ".tar.z"}) {
        if (lower.endsWith(QLatin1String(suffix))) {
            base = archiveName.substr(0, archiveName.size() - std::strlen(suffix));
            cut = true;
        }
    }
    // Without this guard "photos.v2.tar.gz" would lose ".v2" as well.
    if (!cut) {
        const std::size_t dot = archiveName.rfind('.');
        if (dot != std::string::npos)
            base = archiveName.substr(0, dot);
    }
    // An empty name or one of dots alone can't name a folder: ".zip" leaves nothing after the cut,
    // so the translated "Archive" is used.
    const std::size_t first = base.find_first_not_of('.');
    if (first == std::string::npos)
        return bytesOf(FileOps::nameText(
            QCoreApplication::translate("Archiver", "Archive",
                                        "Name of the folder extracted from an archive whose own name can’t be used"),
            QStringLiteral("Archive")));
    return base;
}

// Failures end in an empty survey instead of an exception, so the real error message comes from
// the unpacking that follows.
ArchiveSurvey inspect(const URL& archive)
{
    try {
        const FileReadSource source(archive);
        return ArchiveReader::survey(source, std::chrono::seconds(30), {});
    } catch (const std::exception&) {
        return {};
    }
}

// Unlike extract, it keeps a single top item inside the folder, and a taken target is an EEXIST
// error, not a reason to number the name.
void extractContents(const URL& archive, const ArchiveSurvey& inspection, const URL& target, Control& control)
{
    const URL parent = target.deletingLastPathComponent();
    requireWritable(parent);
    const ArchiveStaging staging(parent, ".vellfiles-extract-");
    const std::string contents = staging.path + "/contents";
    unpack(archive, inspection, contents, control);
    check(contents, control, {});
    if (::renameat2(AT_FDCWD, contents.c_str(), AT_FDCWD, target.path().c_str(), RENAME_NOREPLACE) != 0)
        throw PosixError(errno);
}

URL extract(const URL& archive, const ArchiveSurvey& inspection, const URL& folder, Control& control)
{
    requireWritable(folder);
    const QString name = shownName(archive);
    const ArchiveStaging staging(folder, ".vellfiles-extract-");
    const std::string contents = staging.path + "/contents";
    mode_t madeMode = 0;
    try {
        madeMode = unpack(archive, inspection, contents, control);
    } catch (const Failure& failure) {
        // Recognises unpack's general failure by its text, so the wording must stay the same in
        // both places. Password, space and limit messages pass through unchanged.
        if (failure.text == tr("This archive couldn’t be read.") && isCompressedFile(archive))
            throw Failure(compressedFile(name));
        throw;
    }
    const std::vector<std::string> top = listed(contents);
    if (top.empty())
        throw Failure(isCompressedFile(archive) ? compressedFile(name) : tr("“%1” is empty.").arg(name));
    // A single visible item is placed under its own name without a folder around it. A lone
    // ".config" in "photos.zip" goes into a folder "photos" instead, so the user can see that
    // something arrived.
    if (top.size() == 1 && !top.front().starts_with('.')) {
        const std::string item = contents + "/" + top.front();
        struct stat st;
        // Tested before check, which would answer with the more general "nothing that can be
        // extracted" message.
        if (::lstat(item.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            throw Failure(tr("“%1” holds only a link, so it wasn’t extracted.").arg(name));
        // The item itself is the root here, because it leaves "contents" on its own: a link
        // directly in "Photos" to "../other" is refused.
        check(item, control, top.front());
        return place(item, folder, top.front());
    }
    check(contents, control, {});
    // The mode is put back after the move, so the folder stays private while it is being examined.
    const URL placed = place(contents, folder, baseName(lastComponent(archive.path())));
    // The folder made for the items is the user's like any new folder, not private.
    ::chmod(placed.path().c_str(), madeMode);
    return placed;
}

} // namespace vf::Archiver
