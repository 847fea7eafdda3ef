#include "Transfers/TransferEngine+Copy.h"

#include "FileOps/FileOps.h"
#include "Files/FileStatus.h"
#include "Transfers/ContainerCopies.h"
#include "Transfers/CopySession.h"
#include "Transfers/TransferControl.h"
#include "Transfers/TransferEngine+Owned.h"
#include "Transfers/TransferEngine+Repair.h"
#include "Transfers/TransferProgress.h"

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

namespace vf::TransferEngine {

namespace {

QString existsMessage()
{
    return QCoreApplication::translate("TransferEngine", "An item with the same name already exists");
}

CopyOutcome refusedAsExisting()
{
    CopyOutcome outcome;
    outcome.fatal = existsMessage();
    outcome.destinationExisted = true;
    return outcome;
}

bool clean(const CopyOutcome& outcome)
{
    return outcome.errors.empty() && !outcome.cancelled && !outcome.fatal;
}

// The file manager's "is a folder" test, which follows a link.
bool isFolderFollowingLinks(const URL& url)
{
    struct statx status {};
    return ::statx(AT_FDCWD, url.path().c_str(), 0, STATX_TYPE, &status) == 0 && S_ISDIR(status.stx_mode);
}

// A whole-tree clone is worth trying after a cloning copy of a folder that failed only in
// entries, when everything at the destination is what that copy made.
bool mayRestart(const URL& source, const URL& destination, const CopyOutcome& outcome, const CopyHooks& hooks)
{
    return !outcome.errors.empty() && !outcome.cancelled && !outcome.fatal && isFolderFollowingLinks(source)
           && hooks.canClone(source.path(), destination.path()) && canRestart(destination, outcome.created);
}

struct Counts {
    std::int64_t bytes = 0;
    int files = 0;
};

Counts countsOf(TransferProgress& progress)
{
    const auto value = progress.snapshot();
    return {value.bytes, value.files};
}

void setCounts(TransferProgress& progress, Counts counts)
{
    progress.update([counts](TransferProgress::Snapshot& value) {
        value.bytes = counts.bytes;
        value.files = counts.files;
    });
}

// What a restart ended with: a clone, a plain copy, or a reason to keep the first outcome.
struct Restart {
    enum class Kind { firstOutcome, existed, done } kind = Kind::firstOutcome;
    CopyOutcome outcome{};
};

// Takes back the failed attempt and starts once more: one clone of the whole tree, or where the
// disk can't clone, a copy without cloning. The progress goes back to where the attempt began.
Restart restart(const URL& source, const URL& destination, const CopyOutcome& first, Counts before,
                TransferControl& control, TransferProgress& progress, const CopyHooks& hooks)
{
    if (!first.created.empty())
        removeIfPresent(destination, destination, first.created, false);
    if (exists(destination))
        return {};
    setCounts(progress, before);
    const int code = hooks.cloneTree(source.path(), destination.path());
    if (code == 0) {
        CopyOutcome cloned;
        cloned.cloned = true;
        cloned.created = snapshotIdentities(destination);
        cloned.sourceIdentities = snapshotIdentities(source);
        return {Restart::Kind::done, std::move(cloned)};
    }
    if (code == EEXIST)
        return {Restart::Kind::existed, refusedAsExisting()};
    return {Restart::Kind::done, copyfile(source, destination, false, control, progress, hooks)};
}

} // namespace

bool canClone(const std::string& source, const std::string& destination)
{
    const std::string folder = URL::fileURL(destination).deletingLastPathComponent().path();
    struct statx from {}, into {};
    struct statfs kind {};
    if (::statx(AT_FDCWD, source.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &from) != 0
        || ::statx(AT_FDCWD, folder.c_str(), 0, STATX_BASIC_STATS, &into) != 0 || ::statfs(folder.c_str(), &kind) != 0)
        return false;
    const bool sameDisk = from.stx_dev_major == into.stx_dev_major && from.stx_dev_minor == into.stx_dev_minor;
    return sameDisk && (kind.f_type == XFS_SUPER_MAGIC || kind.f_type == BTRFS_SUPER_MAGIC);
}

CopyOutcome copyfile(const URL& source, const URL& destination, bool clone, TransferControl& control,
                     TransferProgress& progress, const CopyHooks& hooks)
{
    CopySession session(control, progress);
    const std::string sourcePath = source.path();
    const std::string destinationPath = destination.path();
    if (const auto identity = FileIdentity::read(sourcePath))
        session.sourceIdentities.emplace(sourcePath, *identity);

    Platform::Copier::Callback callback = CopySession::callback(&session);
    if (hooks.observe)
        callback = [&hooks, &session](Platform::Copier::What what, Platform::Copier::Stage stage,
                                      const Platform::Copier::State* state, const char* from, const char* to, int code) {
            hooks.observe(what, stage, from, to);
            return session.handle(what, stage, state, from, to, code);
        };
    const int result = Platform::Copier::copy(sourcePath, destinationPath, {clone}, callback);
    const int code = result == 0 ? 0 : errno;

    CopyOutcome outcome;
    outcome.errors = std::move(session.errors);
    outcome.created = std::move(session.created);
    outcome.sourceIdentities = std::move(session.sourceIdentities);
    outcome.sourceChangeTimes = std::move(session.sourceChangeTimes);
    if (session.quit || control.isCancelled()) {
        outcome.cancelled = true;
    } else if (result == 0 || !outcome.errors.empty()) {
        // A failure of the item itself, with nothing placed, is reported once, as fatal.
        const auto own = [&sourcePath](const EntryError& error) { return error.source == sourcePath; };
        const auto first = std::find_if(outcome.errors.begin(), outcome.errors.end(), own);
        if (first != outcome.errors.end() && !exists(destination)) {
            outcome.fatal = first->message;
            std::erase_if(outcome.errors, own);
        }
    } else {
        outcome.fatal = describe(code);
        outcome.destinationExisted = code == EEXIST;
        if (code == EEXIST)
            return outcome;
    }

    // Every entry the copier made came with a report carrying its descriptor, so `created` is
    // complete without looking at the disk; what a snapshot of the destination would add is what
    // someone else put there meanwhile, which a cancel or restart must never remove. The source
    // side is completed from the disk: entries the copy never read stay out of the copy anyway.
    if (result == 0 && clean(outcome))
        return outcome;
    for (auto& [path, identity] : snapshotIdentities(source))
        outcome.sourceIdentities.try_emplace(path, identity);
    return outcome;
}

CopyOutcome copy(const URL& source, const URL& destination, bool clone, TransferControl& control,
                 TransferProgress& progress, const CopyHooks& hooks)
{
    if (exists(destination))
        return refusedAsExisting();
    const Counts before = countsOf(progress);
    CopyOutcome outcome = copyfile(source, destination, clone, control, progress, hooks);
    if (!clone || !mayRestart(source, destination, outcome, hooks))
        return outcome;
    Restart again = restart(source, destination, outcome, before, control, progress, hooks);
    return again.kind == Restart::Kind::firstOutcome ? outcome : std::move(again.outcome);
}

CopyOutcome copyfile(const URL& source, const URL& destination, const std::optional<Identities>& replacingOwned,
                     bool clone, TransferControl& control, TransferProgress& progress)
{
    if (replacingOwned)
        return repairOwnedDirectory(source, destination, *replacingOwned, clone, control, progress);
    return copyfile(source, destination, clone, control, progress);
}

CopyOutcome copy(const URL& source, const URL& destination, const std::optional<Identities>& replacingOwned, bool clone,
                 TransferControl& control, TransferProgress& progress)
{
    if (replacingOwned)
        return repairOwnedDirectory(source, destination, *replacingOwned, clone, control, progress);
    return copy(source, destination, clone, control, progress);
}

Identities copyForExport(const URL& source, const URL& destination, TransferControl* control, const CopyHooks& hooks)
{
    TransferControl own;
    TransferControl& running = control ? *control : own;
    TransferProgress progress;   // the caller sees no progress
    const auto fail = [&destination](const Identities& created) {
        if (!created.empty())
            removeIfPresent(destination, destination, created, false);
        throw FileOpsError(FileOpsError::Code::fileWriteUnknown);
    };
    // The copy's entries lose the read-only copy's private markings; if that fails, the export
    // is taken back whole.
    const auto finish = [&destination](const Identities& created) {
        try {
            ContainerCopies::finishCopyingOut(destination, created);
        } catch (...) {
            removeIfPresent(destination, destination, created, false);
            throw;
        }
        return created;
    };

    if (exists(destination))
        fail({});
    const Counts before = countsOf(progress);
    CopyOutcome outcome = copyfile(source, destination, true, running, progress, hooks);
    if (clean(outcome))
        return finish(outcome.created);
    if (!mayRestart(source, destination, outcome, hooks))
        fail(outcome.created);
    Restart again = restart(source, destination, outcome, before, running, progress, hooks);
    if (again.kind != Restart::Kind::done || !clean(again.outcome))
        fail(again.kind == Restart::Kind::done ? again.outcome.created : outcome.created);
    return finish(again.outcome.created);
}

} // namespace vf::TransferEngine
