/*
 * Carries one planned item through its whole transfer and builds the result step by step. An
 * attempt first tries a plain rename where one was planned; otherwise it copies, optionally
 * verifies and sanitizes, swaps a replacement in for the existing item, and last of all removes
 * the original of a move. Each step either ends the attempt with a finished result or hands on to
 * the next, so their order in the run is what protects the user's data. An in-flight record,
 * rewritten as the phases change, describes the unfinished state on disk, and an optional step
 * hook is told when certain points are reached.
 */
#include "Transfers/TransferEngine+Perform.h"

#include "Platform/Error.h"
#include "Platform/MoveItem.h"
#include "Support/Saturating.h"
#include "Transfers/ContainerCopies.h"
#include "Transfers/InFlightRecord.h"
#include "Transfers/TransferControl.h"
#include "Transfers/TransferEngine+Copy.h"
#include "Transfers/TransferEngine+Owned.h"
#include "Transfers/TransferEngine+Verify.h"
#include "Transfers/TransferProgress.h"
#include "Trash/Trash.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <limits>
#include <cerrno>
#include <set>

namespace vf::TransferEngine {

namespace {

std::atomic<Testing::StepHook> stepHook = nullptr;

void reached(const char* point, const URL& target)
{
    // The pointer is loaded once into a local, so a hook uninstalled between the test and the call
    // cannot turn into a call through null.
    if (const auto hook = stepHook.load(std::memory_order_acquire))
        hook(point, target);
}

// While a step hook is installed, the copy reports each file it finished inside a folder as
// "mid-tree"; otherwise the copy runs without hooks.
CopyHooks stepHooks()
{
    CopyHooks hooks;
    // The lambda captures nothing and goes through reached(), which loads the hook again, so
    // uninstalling it during a copy merely stops the reports.
    if (stepHook.load(std::memory_order_acquire))
        hooks.observe = [](Platform::Copier::What what, Platform::Copier::Stage stage, const char*, const char* to) {
            if (what == Platform::Copier::What::recurseFile && stage == Platform::Copier::Stage::finish && to)
                reached("mid-tree", URL::fileURL(to));
        };
    return hooks;
}

using Outcome = TransferItem::Outcome;
using Stage = TransferFailure::Stage;

// Where a move's failure to finish says why the original was kept.
QString keptBecauseChanged(const QString& reason)
{
    return QCoreApplication::translate("TransferEngine",
                                       "Copied, but the original was kept because it changed during the move (%1)")
        .arg(reason);
}

// The platform's sentence for a file found not to be what it should be.
QString corruptFileMessage()
{
    return QCoreApplication::translate("TransferEngine",
                                       "The file couldn’t be opened because it isn’t in the correct format.");
}

// An entry error may carry an empty path; none lets the caller choose a fallback instead of
// building a URL from nothing.
std::optional<URL> fileURLOf(const std::string& path)
{
    if (path.empty())
        return std::nullopt;
    return URL::fileURL(path);
}

// Puts a trashed item back at its place, without replacing anything, and drops its record.
void putBack(const URL& trashed, const URL& place)
{
    // The error is swallowed because both callers are already on a failure path and report the
    // error that led them here.
    try {
        Trash::moveOut(trashed, place);
    } catch (const Error&) {
        // It stays in the Trash with its record, from where the user can put it back.
    }
}

// One run of perform(): the planned item, and the result built step by step.
class ItemAttempt {
public:
    // The item, options, control and progress are held by reference, so they must outlive the
    // attempt.
    ItemAttempt(int index, const TransferItem& item, const Options& options, TransferControl& control,
                TransferProgress& progress)
        : m_index(index)
        , m_item(item)
        , m_options(options)
        , m_control(control)
        , m_progress(progress)
        , m_replacing(item.decision == ConflictDecision::replace)
    {
        // The result starts out as failed; only end() sets another outcome.
        m_result.outcome = Outcome::failed;
        m_result.destination = item.destination;
    }

    TransferItemResult run();

private:
    TransferItemResult fail(const QString& message, Stage stage);
    TransferItemResult end(Outcome outcome);
    // For this and the other steps returning an optional, a value means the attempt is over and
    // run() passes it on unchanged; none means carry on.
    std::optional<TransferItemResult> renameInPlace(const std::optional<FileIdentity>& keeping);
    std::optional<TransferItemResult> land(const CopyOutcome& outcome, const URL& target);
    std::vector<TransferFailure> copyFailures(const CopyOutcome& outcome, const URL& target) const;
    std::optional<TransferItemResult> verify(const CopyOutcome& outcome, const URL& target,
                                             std::vector<TransferFailure>& failures);
    std::optional<TransferItemResult> finishCopyingOut(const CopyOutcome& outcome, const URL& target);
    std::optional<TransferItemResult> replaceExisting(const CopyOutcome& outcome, const URL& target,
                                                      const std::vector<TransferFailure>& failures);
    std::optional<TransferItemResult> removeOriginal(const CopyOutcome& outcome,
                                                     const std::optional<TransferRetryTarget::PathIdentity>& sourceParent);

    TransferFailure entryFailure(Stage stage, const EntryError& entry, const std::optional<FileIdentity>& identity,
                                 const URL& target, const CopyOutcome& outcome,
                                 const TransferRetryTarget::SharedIdentities& sourceIdentities) const;
    void placedAtDestination(const CopyOutcome& outcome, const URL& target);
    void addWholeItemToProgress();
    void keepRecord(const URL& target, bool tree, bool move);

    const int m_index;
    const TransferItem& m_item;
    const Options& m_options;
    TransferControl& m_control;
    TransferProgress& m_progress;
    // Settled once from the planned decision. It chooses the temporary name, whether a record is
    // written, and whether the swap step runs.
    const bool m_replacing;
    TransferItemResult m_result;
    // What the next start needs to tidy up if this attempt is cut off; none for a plain file.
    InFlightRecord m_record;
    // Changes to m_record reach the disk only through write() on this object, so each change of
    // phase needs its own write before the step it describes.
    InFlightFile m_inFlight;
};

TransferItemResult ItemAttempt::run()
{
    if (!m_control.checkpoint())
        return end(Outcome::cancelled);
    m_progress.update([name = m_item.source.lastPathComponent()](TransferProgress::Snapshot& value) {
        value.currentName = name;
    });

    auto operation = m_item.operation;
    std::optional<FileIdentity> sourceIdentity;
    // A rename needs the identity even when the plan expects none, because it becomes the landed
    // identity in the result. A copy without an expectation skips the read.
    if (m_item.expected || operation == TransferItem::Operation::rename) {
        sourceIdentity = FileIdentity::read(m_item.source.path());
        if (!m_item.means(sourceIdentity))
            return fail(changedSince(), Stage::item);
    }
    if (operation == TransferItem::Operation::rename) {
        if (auto ended = renameInPlace(sourceIdentity))
            return *ended;
        // Getting here means the rename gave no result, which happens only for EXDEV with nothing
        // to replace: the two places are on different file systems, so the move becomes a copy
        // followed by a removal.
        operation = TransferItem::Operation::copyThenDelete;
    }

    // Read before the copy starts, so the later removal is given the parent folder as it was at
    // the beginning, not as it is after a long copy.
    const auto sourceParent = TransferRetryTarget::directoryIdentity(m_item.source.deletingLastPathComponent());
    // When replacing "a.txt", the copy is built beside it under a name such as
    // ".a.txt.vellfiles-0123ABCD", and the existing file stays readable until the swap.
    const URL target = m_replacing ? temporaryURL(m_item.destination) : m_item.destination;
    const bool move = operation == TransferItem::Operation::copyThenDelete;
    const bool tree = isPlainFolder(m_item.source);
    // This must come before the copy, which creates the target and would make exists() true. A
    // folder merged into an existing one gets no record, since that folder is not the transfer's
    // own to tidy away.
    if (m_replacing || (tree && !exists(target)))
        keepRecord(target, tree, move);
    const CopyOutcome outcome = copy(m_item.source, target, m_options.clone, m_control, m_progress, stepHooks());
    if (auto ended = land(outcome, target))
        return *ended;
    // A replacement still stands under its temporary name and a move still has its original, so
    // both keep their record past this point.
    if (!m_replacing && !move)
        m_inFlight.clear();   // a complete copy under its final name
    reached("after-landing", target);
    std::vector<TransferFailure> failures = copyFailures(outcome, target);
    if (m_options.verify) {
        if (auto ended = verify(outcome, target, failures))
            return *ended;
    }
    if (m_options.sanitizeCopy) {
        if (auto ended = finishCopyingOut(outcome, target))
            return *ended;
    }
    // From here on the item stands at its destination. Verification and sanitizing come earlier so
    // that a bad copy is found before the existing item is touched.
    if (m_replacing) {
        if (auto ended = replaceExisting(outcome, target, failures))
            return *ended;
        if (!move)
            m_inFlight.clear();
    }
    // Only an item that replaces nothing can arrive here with failures, as replaceExisting() ends
    // the attempt when there are any. Returning now also keeps a move from reaching
    // removeOriginal().
    if (!failures.empty()) {
        // The item is in place; a move keeps its source.
        m_result.failures = std::move(failures);
        return end(Outcome::partial);
    }
    if (move) {
        // Removing a folder's original takes many steps: a cut there leaves the item in two places.
        if (tree && m_inFlight.isKept()) {
            // The new phase is written before the first removal, so a cut at any later moment
            // finds a record that already says the original is being taken apart.
            m_record.phase = InFlightRecord::Phase::removingSource;
            m_inFlight.write(m_record);
        } else {
            m_inFlight.clear();
        }
        if (auto ended = removeOriginal(outcome, sourceParent))
            return *ended;
    }
    return end(Outcome::done);
}

void ItemAttempt::keepRecord(const URL& target, bool tree, bool move)
{
    m_record.destination = m_item.destination;
    m_record.source = m_item.source;
    // The temporary name is recorded only when there is one; a folder copied straight to its final
    // name leaves the field unset.
    if (target != m_item.destination)
        m_record.temporary = target;
    // Read at the time of recording. replaceExisting() reads the identity again before the swap
    // and rewrites the record if the two differ.
    if (m_replacing)
        m_record.replaced = FileIdentity::read(m_item.destination.path());
    m_record.tree = tree;
    m_record.move = move;
    m_inFlight.write(m_record);
}

TransferItemResult ItemAttempt::fail(const QString& message, Stage stage)
{
    TransferFailure failure{m_index, stage, m_item.source, m_item.destination, message, std::nullopt};
    // An item planned with 12 files counts as 12 failed files, while one planned with 0, such as
    // an empty folder, still counts as 1 and does not vanish from the totals.
    failure.files = std::max(1, m_item.files);
    m_result.failures.push_back(std::move(failure));
    return end(Outcome::failed);
}

TransferItemResult ItemAttempt::end(Outcome outcome)
{
    m_result.outcome = outcome;
    return m_result;
}

std::optional<TransferItemResult> ItemAttempt::renameInPlace(const std::optional<FileIdentity>& keeping)
{
    // The existing item leaves before the rename here: exchanging would put it at the source's place.
    std::optional<URL> trashed;
    if (m_replacing) {
        // Read before the item goes to the Trash, since afterwards nothing is left at this path to
        // identify.
        m_result.replacedIdentity = FileIdentity::read(m_item.destination.path());
        // A rename lands in one step: only the item set aside can be left behind.
        m_record.phase = InFlightRecord::Phase::settingAside;
        // The phase is set first because keepRecord() writes the record at once. Passing the
        // destination itself as target leaves the temporary name unset.
        keepRecord(m_item.destination, false, true);
        try {
            trashed = trash(m_item.destination);
        } catch (const Error&) {
            return fail(trashMessage(m_item.destination), Stage::item);
        }
        reached("after-setting-aside", m_item.destination);
    }
    // This rename refuses to replace, so an item that appears at the destination after the old one
    // left gives EEXIST and is not overwritten.
    if (const int error = rename(m_item.source, m_item.destination)) {
        if (trashed)
            putBack(*trashed, m_item.destination);
        // With a replacement, EXDEV is a failure like any other: the old item has just been put
        // back, and the error is reported instead of a copy being started.
        if (error == EXDEV && !m_replacing)
            return std::nullopt;
        return fail(describe(error), Stage::item);
    }
    // A rename keeps the item's identity, so the one read at the source before it also describes
    // the item at its new place.
    m_result.landed = keeping;
    if (trashed)
        m_result.replaced = TransferMove{m_item.destination, *trashed};
    // No copy ran to count files or bytes, so the planned totals are added in one go.
    addWholeItemToProgress();
    m_result.sourceRemoved = true;
    return end(Outcome::done);
}

std::optional<TransferItemResult> ItemAttempt::land(const CopyOutcome& outcome, const URL& target)
{
    // Stored before the checks below, so even a cancelled or failed result tells what the copy had
    // created.
    m_result.created = outcome.created;
    if (outcome.cancelled) {
        removeIfPresent(target, target, outcome.created);
        return end(Outcome::cancelled);
    }
    if (outcome.fatal) {
        // Whatever stands at a name that was taken is someone else's.
        if (!outcome.destinationExisted)
            removeIfPresent(target, target, outcome.created);
        return fail(*outcome.fatal, Stage::item);
    }
    if (m_item.expected) {
        // Compares the identity the copy itself recorded with the planned one. This catches a
        // source swapped after the check in run(); a source the copy has no record of counts as
        // changed too.
        const auto read = outcome.sourceIdentities.find(m_item.source.path());
        if (read == outcome.sourceIdentities.end() || read->second != *m_item.expected) {
            removeIfPresent(target, target, outcome.created);
            return fail(changedSince(), Stage::item);
        }
    }
    if (outcome.cloned)
        addWholeItemToProgress();
    // The identity recorded during the copy is preferred, because a fresh read could describe
    // something put at that path since. The read serves only when the copy did not record the
    // target itself.
    if (const auto top = outcome.created.find(target.path()); top != outcome.created.end())
        m_result.landed = top->second;
    else
        m_result.landed = FileIdentity::read(target.path());
    return std::nullopt;
}

TransferFailure ItemAttempt::entryFailure(Stage stage, const EntryError& entry, const std::optional<FileIdentity>& identity,
                                          const URL& target, const CopyOutcome& outcome,
                                          const TransferRetryTarget::SharedIdentities& sourceIdentities) const
{
    const auto destination = fileURLOf(entry.destination);
    // A replacement's entry stands under a temporary path, so the failure shows no destination.
    // The retry target below still receives the real path.
    TransferFailure failure{m_index,
                            stage,
                            fileURLOf(entry.source).value_or(m_item.source),
                            m_replacing ? std::nullopt : destination,
                            entry.message,
                            std::nullopt};
    if (destination)
        failure.retryTarget = TransferRetryTarget::make(*destination, identity, target, outcome.created, m_item.source,
                                                        sourceIdentities, failure.source);
    // A folder that was never made holds none of its files; one that was made had each of its
    // files tried, and reported, on its own.
    if (isPlainFolder(failure.source) && !(destination && exists(*destination))) {
        if (const auto size = scan(failure.source, m_control))
            failure.files = int(std::clamp<std::int64_t>(size->files, 1, std::numeric_limits<int>::max()));
    }
    return failure;
}

std::vector<TransferFailure> ItemAttempt::copyFailures(const CopyOutcome& outcome, const URL& target) const
{
    std::vector<TransferFailure> failures;
    if (outcome.errors.empty())
        return failures;
    // The identity map is copied once and shared by all failures of this copy; the early return
    // above spares that copy when nothing failed.
    const auto shared = std::make_shared<const Identities>(outcome.sourceIdentities);
    for (const EntryError& error : outcome.errors)
        failures.push_back(entryFailure(Stage::copy, error, error.identity, target, outcome, shared));
    return failures;
}

std::optional<TransferItemResult> ItemAttempt::verify(const CopyOutcome& outcome, const URL& target,
                                                      std::vector<TransferFailure>& failures)
{
    // Entries whose copy already failed are left out of the comparison, so the same file is not
    // reported a second time as a mismatch.
    std::set<std::string> skipping;
    for (const EntryError& error : outcome.errors)
        skipping.insert(error.source);
    const VerifyOutcome checked =
        TransferEngine::verify(m_item.source, target, outcome.created, skipping, m_control, m_progress);
    if (checked.cancelled) {
        removeIfPresent(target, target, outcome.created);
        return end(Outcome::cancelled);
    }
    // Filled at the first mismatch, so a clean verification does not copy the identity map.
    TransferRetryTarget::SharedIdentities shared;
    for (const EntryError& mismatch : checked.mismatches) {
        if (!shared)
            shared = std::make_shared<const Identities>(outcome.sourceIdentities);
        const auto destination = fileURLOf(mismatch.destination);
        std::optional<FileIdentity> kept;
        if (destination) {
            // The bad copy is removed, as far as it is recorded as created. If the path still
            // holds the item that mismatched, its identity goes into the retry target; otherwise
            // none does.
            removeIfPresent(*destination, target, outcome.created);
            if (mismatch.identity && FileIdentity::read(destination->path()) == mismatch.identity)
                kept = mismatch.identity;
        }
        failures.push_back(entryFailure(Stage::verify, mismatch, kept, target, outcome, shared));
    }
    // Mismatches do not end the attempt here. They join the copy failures, which make a plain
    // transfer partial and cause a replacement to be abandoned.
    return std::nullopt;
}

std::optional<TransferItemResult> ItemAttempt::finishCopyingOut(const CopyOutcome& outcome, const URL& target)
{
    const auto& boundary = m_options.sanitizationBoundary;
    // A replacement stands under its temporary name until it is swapped in.
    const URL folder = boundary && *boundary != m_item.destination ? *boundary : target;
    QString problem;
    try {
        ContainerCopies::finishCopyingOut(folder, outcome.created);
        // A replacement must still be the very item that landed before it may be swapped in; any
        // other identity at the target ends as a failure.
        if (!m_replacing || FileIdentity::read(target.path()) == m_result.landed)
            return std::nullopt;
        problem = corruptFileMessage();
    } catch (const Error& error) {
        problem = error.message();
    }
    // Reached both when finishing threw and when the identity no longer matched; either way the
    // copy goes and the existing item is untouched.
    removeIfPresent(target, target, outcome.created);
    return fail(problem, Stage::item);
}

std::optional<TransferItemResult> ItemAttempt::replaceExisting(const CopyOutcome& outcome, const URL& target,
                                                               const std::vector<TransferFailure>& failures)
{
    const URL& destination = m_item.destination;
    if (!failures.empty()) {
        // Abandoned: the existing item stays untouched.
        removeIfPresent(target, target, outcome.created);
        for (const TransferFailure& failure : failures) {
            // The failures are reported against the whole item, so each message names its own
            // entry, as in "notes.txt: " followed by the reason. They carry no retry target,
            // because the copy they belonged to is gone.
            const QString message = displayString(failure.source.lastPathComponent()) + QStringLiteral(": ") + failure.message;
            m_result.failures.push_back(
                TransferFailure{m_index, Stage::item, m_item.source, destination, message, std::nullopt});
        }
        return end(Outcome::failed);
    }

    // The new item must be on the disk before the old one goes to the Trash.
    reached("before-replace-flush", target);
    // Nothing has moved yet, so a failed flush costs only the temporary copy.
    if (const int error = flushDisk(target)) {
        removeIfPresent(target, target, outcome.created);
        return fail(describe(error), Stage::item);
    }
    m_result.replacedIdentity = FileIdentity::read(destination.path());
    if (m_inFlight.isKept() && m_record.replaced != m_result.replacedIdentity) {
        // Someone put another item there meanwhile: that is the one set aside now.
        m_record.replaced = m_result.replacedIdentity;
        m_inFlight.write(m_record);
    }
    std::optional<URL> trashed;
    // Swapped in one step, so the destination is never empty; the old item then leaves from the
    // temporary name.
    const int swapped = Platform::exchange(target.path(), destination.path());
    if (swapped == 0) {
        reached("after-exchange", target);
        // After the exchange the old item stands at the temporary path. If it is not the one
        // identified just before, something else was swapped out, and it must go back rather than
        // to the Trash.
        if (!m_result.replacedIdentity || FileIdentity::read(target.path()) != m_result.replacedIdentity) {
            Platform::exchange(target.path(), destination.path());
            removeIfPresent(target, target, outcome.created);
            return fail(changedSince(), Stage::item);
        }
        try {
            trashed = trash(target, destination);
        } catch (const Error&) {
            // Swapping back has to come before the removal: the created entries are recorded under
            // the temporary path, and the copy can be found there only once it has returned.
            Platform::exchange(target.path(), destination.path());
            removeIfPresent(target, target, outcome.created);
            return fail(trashMessage(destination), Stage::item);
        }
    } else if (swapped == ENOENT && !exists(destination)) {
        // The existing item went meanwhile: nothing is replaced.
        m_result.replacedIdentity.reset();
        if (const int error = rename(target, destination)) {
            removeIfPresent(target, target, outcome.created);
            return fail(describe(error), Stage::item);
        }
    } else if (swapped == EINVAL || swapped == EOPNOTSUPP) {
        // A file system that cannot swap: the old item leaves first.
        if (m_inFlight.isKept()) {
            // Written before the old item leaves, because from then until the rename the
            // destination is empty and a cut would leave the copy under its temporary name.
            m_record.phase = InFlightRecord::Phase::settingAside;
            m_inFlight.write(m_record);
        }
        try {
            trashed = trash(destination);
        } catch (const Error&) {
            removeIfPresent(target, target, outcome.created);
            return fail(trashMessage(destination), Stage::item);
        }
        reached("after-setting-aside", destination);
        if (const int error = rename(target, destination)) {
            // The old item returns to its place first; only then is the copy discarded.
            putBack(*trashed, destination);
            removeIfPresent(target, target, outcome.created);
            return fail(describe(error), Stage::item);
        }
    } else {
        // The exchange failed, so the existing item is still in its place and only the temporary
        // copy has to go.
        removeIfPresent(target, target, outcome.created);
        return fail(describe(swapped), Stage::item);
    }
    // Stays unset when the existing item had already disappeared, since there is nothing in the
    // Trash to restore.
    if (trashed)
        m_result.replaced = TransferMove{destination, *trashed};
    placedAtDestination(outcome, target);
    return std::nullopt;
}

// The created entries under their final paths once the temporary copy took the destination's place.
void ItemAttempt::placedAtDestination(const CopyOutcome& outcome, const URL& target)
{
    const std::string from = target.path();
    const std::string to = m_item.destination.path();
    Identities moved;
    for (const auto& [path, identity] : outcome.created) {
        // With "/d/.a.vellfiles-0123ABCD" as the copy and "/d/a" as the destination,
        // "/d/.a.vellfiles-0123ABCD/x" becomes "/d/a/x". The added slash keeps a sibling whose
        // name merely begins the same from matching.
        if (path == from || path.starts_with(from + "/"))
            moved.emplace(to + path.substr(from.size()), identity);
    }
    m_result.created = std::move(moved);
}

std::optional<TransferItemResult> ItemAttempt::removeOriginal(
    const CopyOutcome& outcome, const std::optional<TransferRetryTarget::PathIdentity>& sourceParent)
{
    const URL& destination = m_item.destination;
    // Built before any removal and used only if the original stays, when it goes into the failure
    // so that the step can be retried.
    auto target = TransferRetryTarget::make(destination, m_result.landed, destination, outcome.created, m_item.source,
                                            outcome.sourceIdentities);
    reached("before-removing-source", destination);
    // Flush, then compare, then remove: a write to the original while the flush runs is seen, and
    // nothing that waits for a disk stands between the comparison and the removal.
    std::optional<QString> message = flushCopy(destination);
    if (!message) {
        reached("during-flush", destination);
        // The change times recorded by the copy are passed along, so a source whose status changed
        // since it was opened counts as modified. The removal is not attempted then.
        if (const auto reason = changedSinceCopy(m_item.source, destination, outcome.sourceChangeTimes))
            message = keptBecauseChanged(*reason);
        else
            message = removeSource(m_item.source, destination, m_result.landed, sourceParent, outcome.sourceIdentities);
    }
    if (!message) {
        m_result.sourceRemoved = true;
        return std::nullopt;
    }
    // The copy is in place, so a message from the flush, the comparison or the removal makes the
    // move partial, not failed, and sourceRemoved is not set.
    m_result.failures.push_back(
        TransferFailure{m_index, Stage::removeSource, m_item.source, destination, *message, std::move(target)});
    return end(Outcome::partial);
}

void ItemAttempt::addWholeItemToProgress()
{
    m_progress.update([files = m_item.files, bytes = m_item.bytes](TransferProgress::Snapshot& value) {
        value.files += files;
        // The byte total stops at its limit instead of wrapping around when the sum would
        // overflow.
        value.bytes = saturatingAdd(value.bytes, bytes);
    });
}

} // namespace

namespace Testing {
void setStepHook(StepHook hook)
{
    // The release store pairs with the acquire loads above, so a copying thread that sees the hook
    // also sees what was prepared before it was installed. A null hook turns reporting off.
    stepHook.store(hook, std::memory_order_release);
}
} // namespace Testing

TransferItemResult perform(int index, const TransferItem& item, const Options& options, TransferControl& control,
                           TransferProgress& progress)
{
    // Each call gets its own attempt, so no result, record or phase carries over from one item to
    // the next.
    return ItemAttempt(index, item, options, control, progress).run();
}

} // namespace vf::TransferEngine
