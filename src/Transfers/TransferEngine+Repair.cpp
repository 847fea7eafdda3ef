/*
 * Walks a source folder again to complete an earlier copy of it in place. canRepair makes a first
 * walk that only reads and compares the destination with the recorded identities;
 * repairOwnedDirectory then walks a second time and passes the entries to one DirectoryRepair. A
 * folder is entered, its contents are handled, and it is left again, so its descriptor is at hand
 * for what lies directly inside it. Failures of single entries are collected while the walk goes
 * on; a cancel ends it. The outcome is handed over once, by release.
 */
#include "Transfers/TransferEngine+Repair.h"

#include "Files/FileStatus.h"
#include "Platform/Copier.h"
#include "Platform/FileDescriptor.h"
#include "Support/PathText.h"
#include "Transfers/CopySession.h"
#include "Transfers/TransferControl.h"
#include "Transfers/TransferEngine+Copy.h"
#include "Transfers/TransferEngine+Owned.h"

#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <string>

#include <fcntl.h>
#include <fts.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf::TransferEngine {

namespace {

// O_NOFOLLOW makes the open fail if a link has taken the folder's place, and O_DIRECTORY if
// anything else that is not a folder has.
constexpr int kFolderFlags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;

std::atomic<Testing::StepHook> repairHook = nullptr;

void reached(const char* point, const std::string& target)
{
    // Loaded once, so a hook reset by another thread can't turn null between the check and the
    // call. The acquire pairs with the release in setRepairHook.
    if (const auto hook = repairHook.load(std::memory_order_acquire))
        hook(point, URL::fileURL(target));
}

using Descriptor = CopySession::DirectoryDescriptor;

std::optional<FileIdentity> recordOf(const Identities& identities, const std::string& path)
{
    const auto found = identities.find(path);
    if (found == identities.end())
        return std::nullopt;
    return found->second;
}

// A physical walk of one tree, closed when it goes away.
class Walk {
public:
    explicit Walk(std::string path) : m_path(std::move(path))
    {
        char* roots[] = {m_path.data(), nullptr};
        m_fts = ::fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR, nullptr);
        // errno is taken at once, before another call can overwrite it. Callers must check get()
        // before next(), which passes m_fts on unchecked.
        m_error = m_fts ? 0 : errno;
    }
    ~Walk()
    {
        if (m_fts)
            ::fts_close(m_fts);
    }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    FTS* get() const noexcept { return m_fts; }
    int error() const noexcept { return m_error; }

    // The next entry; none at the end, or on an error of the walk itself (then `failed`).
    FTSENT* next(bool& failed)
    {
        // fts_read answers null both at the end and on an error, and errno alone tells the two
        // apart, so a value left by an earlier call must be cleared first.
        errno = 0;
        FTSENT* entry = ::fts_read(m_fts);
        failed = !entry && errno != 0;
        return entry;
    }

private:
    std::string m_path;
    FTS* m_fts = nullptr;
    int m_error = 0;
};

// The place an entry of the source walk takes in the destination.
std::string targetOf(const FTSENT* entry, const std::string& source, const std::string& destination)
{
    const std::string path(entry->fts_path, entry->fts_pathlen);
    // With source /a/src and destination /b/dst, the entry /a/src/x/y leaves "/x/y" and gives
    // /b/dst/x/y; the source itself leaves nothing and gives /b/dst. The min keeps substr from
    // throwing should the path be the shorter one.
    return destination + path.substr(std::min(path.size(), source.size()));
}

bool isFolderEntry(const FTSENT* entry)
{
    // FTS_DC marks a folder that would close a cycle. It is still a folder when kinds are
    // compared, though the repair doesn't copy it.
    return entry->fts_info == FTS_D || entry->fts_info == FTS_DC;
}

// One repair's running state: the outcome so far and a descriptor of every target folder
// entered and not yet left. Folders are made and opened relative to their parent's kept
// descriptor, and their metadata is set through their own, so a path changed meanwhile never
// redirects a change to another folder.
class DirectoryRepair {
public:
    DirectoryRepair(const Identities& owned, const URL& destination, bool clone, TransferControl& control,
                    TransferProgress& progress, const CopyHooks& hooks)
        : m_owned(owned)
        , m_mine(owned)
        , m_destination(destination)
        , m_clone(clone)
        , m_control(control)
        , m_progress(progress)
        , m_hooks(hooks)
    {
    }

    bool enter(const std::string& source, const std::string& target);
    void leave(const std::string& source, const std::string& target);
    bool copyItem(const std::string& source, const std::string& target);
    bool make(const std::string& source, const std::string& target);
    void failed(const std::string& source, const std::string& target, int code);

    // Closes every descriptor still held and hands the outcome over.
    CopyOutcome release()
    {
        // Folders the walk entered but did not leave, as after a cancel, still have their
        // descriptors here. They are closed without being given their original's metadata. The
        // outcome is moved out, so this must be the last call.
        m_directories.clear();
        return std::move(m_outcome);
    }

    void cancelled() { m_outcome.cancelled = true; }

private:
    void error(const std::string& source, const std::string& target, const QString& message,
               const std::optional<FileIdentity>& identity)
    {
        m_outcome.errors.push_back(EntryError{source, target, message, identity});
    }
    void created(const std::string& path, const FileIdentity& identity)
    {
        m_outcome.created[path] = identity;
        m_mine[path] = identity;
    }
    // The kept descriptor of the folder holding `target`; -1 without one.
    int parentDescriptor(const std::string& target) const
    {
        // The top folder's parent is outside the walk and so has no descriptor here; -1 sends the
        // callers to the full path instead.
        const auto found = m_directories.find(parentOf(target));
        return found == m_directories.end() ? -1 : found->second->fd;
    }
    std::unique_ptr<Descriptor> openFolder(const std::string& target) const
    {
        const int parent = parentDescriptor(target);
        if (parent < 0)
            return Descriptor::openDirectory(target);
        // Only the last component is looked up, starting from the kept parent, so a parent renamed
        // or replaced meanwhile doesn't lead the open elsewhere.
        const int fd = ::openat(parent, lastComponent(target).c_str(), kFolderFlags);
        return fd < 0 ? nullptr : std::make_unique<Descriptor>(fd);
    }
    void keep(const std::string& target, std::unique_ptr<Descriptor> folder)
    {
        // Stored before the hook is called, so the hook finds the descriptor already held.
        m_directories[target] = std::move(folder);
        reached("entered-folder", target);
    }

    // Stays as handed in, so enter compares a folder with the earlier copy's record, while m_mine
    // moves on with what this repair makes. It is a reference: the caller's map must outlive the
    // repair.
    const Identities& m_owned;
    Identities m_mine;   // owned, updated with what this repair made: what it may replace
    const URL m_destination;
    const bool m_clone;
    TransferControl& m_control;
    TransferProgress& m_progress;
    const CopyHooks& m_hooks;
    CopyOutcome m_outcome;
    std::map<std::string, std::unique_ptr<Descriptor>> m_directories;
};

bool DirectoryRepair::enter(const std::string& source, const std::string& target)
{
    // Read before the folder's contents are copied; leave uses it to tell whether the path still
    // leads to the same original.
    if (const auto identity = FileIdentity::read(source))
        m_outcome.sourceIdentities[source] = *identity;
    if (!FileStatus::ofPath(target))
        return make(source, target);

    const auto record = recordOf(m_owned, target);
    std::unique_ptr<Descriptor> folder;
    // The identity is compared by path and then again through the opened descriptor, so a folder
    // swapped in between the two steps is noticed. From here on the descriptor counts, not the
    // path.
    if (record && FileIdentity::read(target) == *record) {
        folder = openFolder(target);
        if (folder && folder->identity() != *record)
            folder.reset();
    }
    if (!folder) {
        // Answering false makes the walk skip the whole subtree, so nothing is written below a
        // folder that isn't the recorded one.
        error(source, target, changedSince(), record);
        return false;
    }
    // Filled first, given the original's mode when left.
    if (const auto status = FileStatus::of(folder->fd); status && (status->stx_mode & S_IRWXU) != S_IRWXU)
        ::fchmod(folder->fd, (status->stx_mode & 07777) | S_IRWXU);
    // A kept folder is listed as created too, so the outcome covers it along with what is new.
    // leave replaces this record with the identity the folder has at the end.
    created(target, *record);
    keep(target, std::move(folder));
    return true;
}

bool DirectoryRepair::make(const std::string& source, const std::string& target)
{
    // Mode 0700 gives the owner the rights needed to fill the folder and keeps others out
    // meanwhile; leave applies the original's metadata. mkdir fails if anything already has the
    // name, so an item that appeared since enter looked is reported and not taken over.
    const int parent = parentDescriptor(target);
    const int made = parent >= 0 ? ::mkdirat(parent, lastComponent(target).c_str(), 0700)
                                 : ::mkdir(target.c_str(), 0700);
    if (made != 0) {
        error(source, target, describe(errno), std::nullopt);
        return false;
    }
    auto folder = openFolder(target);
    std::optional<FileIdentity> identity = folder ? folder->identity() : std::nullopt;
    // If the folder was made but could not be opened or identified through its descriptor, its
    // identity is read by path, so that what was made is still recorded.
    if (!identity)
        identity = FileIdentity::read(target);
    if (identity)
        created(target, *identity);
    if (folder)
        keep(target, std::move(folder));
    return true;
}

void DirectoryRepair::leave(const std::string& source, const std::string& target)
{
    // extract takes the descriptor out of the map, so it is closed on every way out of this
    // method. A folder that enter refused has none: fts still gives a skipped folder its FTS_DP
    // visit, and leave returns here.
    auto held = m_directories.extract(target);
    if (held.empty())
        return;
    const std::unique_ptr<Descriptor> folder = std::move(held.mapped());
    const auto identity = folder->identity();
    // Metadata is set only while the path still leads to the held folder; if it was moved away or
    // replaced, the folder keeps the mode it has.
    if (identity && FileIdentity::read(target) == *identity) {
        // The original's metadata, read from the folder the repair walked and set through the
        // descriptor it checked; a failure leaves the folder as it is.
        const FileDescriptor original(::open(source.c_str(), kFolderFlags));
        const auto read = recordOf(m_outcome.sourceIdentities, source);
        const auto status = original ? FileStatus::of(original.get()) : std::nullopt;
        if (status && (!read || FileIdentity::from(*status) == *read))
            Platform::Copier::copyMetadata(original.get(), folder->fd);
    }
    // Read again after the metadata step, so the record describes the folder as the repair leaves
    // it.
    if (const auto after = folder->identity())
        created(target, *after);
}

// Answers false only for a cancelled copy, which ends the walk. Any other failure becomes an entry
// error and the answer is true, so the remaining entries still get their turn.
bool DirectoryRepair::copyItem(const std::string& source, const std::string& target)
{
    const URL place = URL::fileURL(target);
    if (exists(place)) {
        // m_mine says what may be removed. Whether the place is free is then read from the disk
        // again; if something still stands there, it is reported and not copied over.
        removeIfPresent(place, m_destination, m_mine, false);
        if (exists(place)) {
            error(source, target, changedSince(), recordOf(m_owned, target));
            return true;
        }
    }
    CopyOutcome run = copyfile(URL::fileURL(source), place, m_clone, m_control, m_progress, m_hooks);
    // Taken over before the cancel and failure checks, so entries made by a run that broke off are
    // recorded as well.
    for (const auto& [path, identity] : run.created)
        created(path, identity);
    for (const auto& [path, identity] : run.sourceIdentities)
        m_outcome.sourceIdentities[path] = identity;
    for (EntryError& entry : run.errors)
        m_outcome.errors.push_back(std::move(entry));
    if (run.cancelled) {
        m_outcome.cancelled = true;
        return false;
    }
    // What is fatal for this one file is just an entry error for the folder being repaired.
    if (run.fatal)
        error(source, target, *run.fatal, recordOf(run.created, target));
    return true;
}

void DirectoryRepair::failed(const std::string& source, const std::string& target, int code)
{
    error(source, target, describe(code), recordOf(m_owned, target));
}

} // namespace

namespace Testing {
void setRepairHook(StepHook hook)
{
    repairHook.store(hook, std::memory_order_release);
}
} // namespace Testing

bool canRepair(const URL& source, const URL& destination, const Identities& owned)
{
    const std::string sourcePath = source.path();
    const std::string destinationPath = destination.path();
    const auto sourceStatus = FileStatus::ofPath(sourcePath);
    const auto destinationStatus = FileStatus::ofPath(destinationPath);
    if (!sourceStatus || !destinationStatus || !FileStatus::isFolder(*sourceStatus)
        || !FileStatus::isFolder(*destinationStatus))
        return false;
    // An empty optional never equals an identity, so a folder without a record is refused by the
    // same comparison as a changed one.
    if (recordOf(owned, destinationPath) != FileIdentity::from(*destinationStatus))
        return false;

    Walk walk(sourcePath);
    if (!walk.get())
        return false;
    bool walkFailed = false;
    while (const FTSENT* entry = walk.next(walkFailed)) {
        switch (entry->fts_info) {
        case FTS_DP:
            continue;
        case FTS_DNR:
        case FTS_NS:
        case FTS_ERR:
            return false;
        default:
            break;
        }
        const std::string target = targetOf(entry, sourcePath, destinationPath);
        const auto existing = FileStatus::ofPath(target);
        if (!existing) {
            // A missing entry is no obstacle, since the repair will make it. The error must be
            // read before the next status call can replace it.
            if (FileStatus::lastError() == ENOENT)
                continue;
            return false;   // something may be there that can't be looked at
        }
        if (recordOf(owned, target) != FileIdentity::from(*existing))
            return false;
        // Kinds must match because the walk picks its step by the source's kind: a source folder
        // is entered at the target, while a file is copied over it.
        if (FileStatus::isFolder(*existing) != isFolderEntry(entry))
            return false;
    }
    // A walk that broke off has not compared the rest, so it can't count as a yes.
    return !walkFailed;
}

CopyOutcome repairOwnedDirectory(const URL& source, const URL& destination, const Identities& owned, bool clone,
                                 TransferControl& control, TransferProgress& progress, const CopyHooks& hooks)
{
    // The whole check comes before the first change, so a refusal leaves the destination as it
    // was.
    if (!canRepair(source, destination, owned)) {
        CopyOutcome refused;
        refused.fatal = changedSince();
        refused.destinationExisted = true;
        return refused;
    }
    const std::string sourcePath = source.path();
    const std::string destinationPath = destination.path();
    Walk walk(sourcePath);
    if (!walk.get()) {
        CopyOutcome failed;
        failed.fatal = describe(walk.error());
        return failed;
    }

    DirectoryRepair repair(owned, destination, clone, control, progress, hooks);
    bool walkFailed = false;
    while (FTSENT* entry = walk.next(walkFailed)) {
        // Asked before each entry, so a cancel takes effect between entries; during a file's copy,
        // copyItem reports it.
        if (!control.checkpoint()) {
            repair.cancelled();
            break;
        }
        const std::string path(entry->fts_path, entry->fts_pathlen);
        const std::string target = targetOf(entry, sourcePath, destinationPath);
        bool stop = false;
        switch (entry->fts_info) {
        // canRepair refuses sources with such entries, so those met here became unreadable after
        // its walk.
        case FTS_DNR:
        case FTS_ERR:
        case FTS_NS:
            repair.failed(path, target, entry->fts_errno);
            break;
        case FTS_F:
        case FTS_SL:
        case FTS_SLNONE:
            stop = !repair.copyItem(path, target);
            break;
        case FTS_D:
            // The skip must be set before the next read, or fts would go on into the refused
            // folder's contents.
            if (!repair.enter(path, target))
                ::fts_set(walk.get(), entry, FTS_SKIP);
            break;
        case FTS_DP:
            repair.leave(path, target);
            break;
        default:
            // Sockets, device nodes and cycles are not copied.
            break;
        }
        if (stop)
            break;
    }
    return repair.release();
}

} // namespace vf::TransferEngine
