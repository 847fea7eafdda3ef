/*
 * Repeats the failed parts of an earlier attempt at one item. retryFailures picks the places to
 * copy again, and RetryAttempt works through them in order: it checks that source and place are
 * still the recorded ones, copies, verifies if asked, and turns what goes wrong into new failures
 * with fresh retry targets. The result and the known source identities grow from one place to the
 * next. A move's original is removed last, and only if no failure was left. Each way through run
 * ends in finish, which cleans up copies taken out of a read-only copy.
 */
#include "Transfers/TransferEngine+Retry.h"

#include "Files/FileStatus.h"
#include "Platform/Error.h"
#include "Platform/FileDescriptor.h"
#include "Support/PathText.h"
#include "Transfers/ContainerCopies.h"
#include "Transfers/TransferControl.h"
#include "Transfers/TransferEngine+Copy.h"
#include "Transfers/TransferEngine+Owned.h"
#include "Transfers/TransferEngine+Verify.h"
#include "Transfers/TransferProgress.h"

#include <QCoreApplication>

#include <map>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

namespace vf::TransferEngine {

namespace {

using Outcome = TransferItem::Outcome;
using Stage = TransferFailure::Stage;

// `path` with `folder` taken off its front and no "/" left at either end.
std::string relativeTo(const std::string& path, const std::string& folder)
{
    // Cuts by length alone, so `folder` must really be the front of `path`. "/a/b/c" without "/a"
    // leaves "/b/c" and then "b/c"; two equal paths leave an empty string.
    std::string relative = path.substr(std::min(path.size(), folder.size()));
    const std::size_t first = relative.find_first_not_of('/');
    if (first == std::string::npos)
        return {};
    const std::size_t last = relative.find_last_not_of('/');
    return relative.substr(first, last - first + 1);
}

std::optional<URL> fileURLOf(const std::string& path)
{
    // An entry error with an empty path on one side has no place there, which is passed on as no
    // URL.
    if (path.empty())
        return std::nullopt;
    return URL::fileURL(path);
}

QString keptBecauseChanged(const QString& reason)
{
    return QCoreApplication::translate(
               "TransferEngine", "The original was kept because it changed during the move (%1). Move it again to copy the changes.")
        .arg(reason);
}

// Answers whether anything was added or changed.
bool merge(Identities& into, const Identities& from)
{
    bool changed = false;
    for (const auto& [path, identity] : from) {
        // try_emplace leaves an existing entry alone, so a differing identity has to be written
        // over it by hand: the newer record wins.
        const auto [at, added] = into.try_emplace(path, identity);
        if (!added && at->second != identity) {
            at->second = identity;
            changed = true;
        }
        changed = changed || added;
    }
    return changed;
}

// The folder holding a retried entry, while the entry is copied afresh into it. An earlier attempt
// gave that folder its original's mode, which may lack the owner's write right (a read-only
// folder copied whole); as the directory repair does for the folders it walks, the recorded
// folder is given owner rights through a checked descriptor and its mode back afterwards.
class HoldingFolder {
public:
    HoldingFolder(const URL& entry, const Identities& owned)
    {
        const std::string path = entry.deletingLastPathComponent().path();
        const auto record = owned.find(path);
        if (record == owned.end())
            return;
        // The folder is opened first and its identity read from the descriptor, so the mode is
        // changed on the very folder that was checked, even if the path changes in between.
        FileDescriptor folder(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
        const auto status = folder ? FileStatus::of(folder.get()) : std::nullopt;
        // A folder whose owner already has all three rights is left alone, and nothing is restored
        // later. Mode 0555 lacks the write right: it becomes 0755 here and 0555 again in the
        // destructor.
        if (!status || FileIdentity::from(*status) != record->second || (status->stx_mode & S_IRWXU) == S_IRWXU)
            return;
        m_mode = status->stx_mode & 07777;
        // The descriptor is kept only if the mode was really changed; the destructor takes it as
        // the sign that there is a mode to give back.
        if (::fchmod(folder.get(), m_mode | S_IRWXU) == 0)
            m_folder = std::move(folder);
    }
    ~HoldingFolder()
    {
        if (m_folder)
            ::fchmod(m_folder.get(), m_mode);
    }
    HoldingFolder(const HoldingFolder&) = delete;
    HoldingFolder& operator=(const HoldingFolder&) = delete;

private:
    FileDescriptor m_folder;
    mode_t m_mode = 0;
};

// One call of retry(): the item, the earlier attempt's failures and the result being built.
class RetryAttempt {
public:
    // The arguments are kept mostly as references, so the object must not outlive the call of
    // retry() that makes it.
    RetryAttempt(int index, const TransferItem& item, const std::optional<FileIdentity>& landed,
                 const std::vector<TransferFailure>& failures, const Options& options, TransferControl& control,
                 TransferProgress& progress)
        : m_index(index)
        , m_item(item)
        , m_landed(landed)
        , m_failures(failures)
        , m_options(options)
        , m_control(control)
        , m_progress(progress)
    {
        m_result.outcome = Outcome::done;
        m_result.destination = item.destination;
        m_result.landed = landed;
        // The source's parent and its entries are looked for separately, because the first failure
        // that knows the one need not know the other.
        for (const TransferFailure& failure : failures) {
            if (failure.retryTarget && failure.retryTarget->sourceParent()) {
                m_latestSourceParent = failure.retryTarget->sourceParent();
                break;
            }
        }
        for (const TransferFailure& failure : failures) {
            if (failure.retryTarget && !failure.retryTarget->itemSourceIdentities()->empty()) {
                m_latestSourceIdentities = *failure.retryTarget->itemSourceIdentities();
                // Shares the set the old target already holds, so newTarget needs no copy of it
                // until a repair adds something.
                m_latestShared = failure.retryTarget->itemSourceIdentities();
                break;
            }
        }
    }

    TransferItemResult run();

private:
    std::optional<TransferRetryTarget> target(const TransferFailure& failure, const URL& at) const;
    std::optional<TransferItemResult> repair(const TransferFailure& failure, const URL& at);
    std::optional<TransferItemResult> verify(const TransferFailure& failure, const CopyOutcome& copied, const URL& at,
                                             const Identities& owned, bool keepingDirectory);
    std::optional<TransferItemResult> removeOriginal();
    TransferItemResult finish();

    std::optional<TransferRetryTarget> newTarget(const URL& destination, const std::optional<FileIdentity>& identity,
                                                 const Identities& owned, const URL& entrySource) const;
    TransferItemResult end(Outcome outcome)
    {
        m_result.outcome = outcome;
        return m_result;
    }

    const int m_index;
    const TransferItem& m_item;
    const std::optional<FileIdentity> m_landed;
    const std::vector<TransferFailure>& m_failures;
    const Options& m_options;
    TransferControl& m_control;
    TransferProgress& m_progress;
    TransferItemResult m_result;
    std::optional<TransferRetryTarget::PathIdentity> m_latestSourceParent;
    // Starts with the earlier attempt's record and takes in what each repeated copy read.
    // removeOriginal passes it to removeSource as the state of the source that was copied.
    Identities m_latestSourceIdentities;
    mutable TransferRetryTarget::SharedIdentities m_latestShared;   // of m_latestSourceIdentities
};

TransferItemResult RetryAttempt::run()
{
    if (!m_item.means(FileIdentity::read(m_item.source.path()))) {
        // Another item stands where the planned one was: nothing is written.
        m_result.failures = m_failures;
        // The earlier failures go back unchanged, so they can be retried once the right item is
        // there again. Something that landed before makes this partial, not failed.
        m_result.outcome = m_landed ? Outcome::partial : Outcome::failed;
        return finish();
    }
    for (const TransferFailure& failure : retryFailures(m_failures)) {
        if (!m_control.checkpoint()) {
            m_result.outcome = Outcome::cancelled;
            return finish();
        }
        if (!failure.destination)
            continue;
        // repair answers a result only when the attempt must end, as on a cancel. An ordinary
        // failure is added to m_result and the loop goes on to the next place.
        if (auto ended = repair(failure, *failure.destination)) {
            m_result = std::move(*ended);
            return finish();
        }
    }
    // Any failure left at this point ends the attempt before the original is touched, since the
    // copy is then incomplete.
    if (!m_result.failures.empty()) {
        m_result.outcome = Outcome::partial;
        return finish();
    }
    if (m_item.operation != TransferItem::Operation::copy) {
        if (auto ended = removeOriginal())
            m_result = std::move(*ended);
    }
    return finish();
}

TransferItemResult RetryAttempt::finish()
{
    if (!m_options.sanitizeCopy)
        return m_result;
    // Without a set boundary the clean-up is confined to the item's own destination.
    const URL folder = m_options.sanitizationBoundary.value_or(m_result.destination);
    try {
        ContainerCopies::finishCopyingOut(folder, m_result.created);
    } catch (const Error& error) {
        // A clean-up that fails turns even a finished copy into a failed one; what was created
        // stays listed in the result.
        m_result.outcome = Outcome::failed;
        m_result.failures.push_back(
            TransferFailure{m_index, Stage::item, m_item.source, m_result.destination, error.message(), std::nullopt});
    }
    return m_result;
}

std::optional<TransferRetryTarget> RetryAttempt::target(const TransferFailure& failure, const URL& at) const
{
    // For a place inside the item, the item's own folder must first still be the one that landed,
    // or the path would lead into someone else's folder. For the item itself, the target's own
    // match decides.
    const bool placeIsTheItem = at.path() == m_item.destination.path();
    if (!placeIsTheItem && !(m_landed && FileIdentity::read(m_item.destination.path()) == *m_landed))
        return std::nullopt;
    if (!failure.retryTarget || !failure.retryTarget->matches(at) || !failure.retryTarget->matchesSource(failure.source))
        return std::nullopt;
    return failure.retryTarget;
}

std::optional<TransferRetryTarget> RetryAttempt::newTarget(const URL& destination,
                                                           const std::optional<FileIdentity>& identity,
                                                           const Identities& owned, const URL& entrySource) const
{
    // One shared copy of the source entries for all new targets until the next repair adds to it.
    if (!m_latestShared)
        m_latestShared = std::make_shared<const Identities>(m_latestSourceIdentities);
    return TransferRetryTarget::make(destination, identity, m_item.destination, owned, m_item.source, m_latestShared,
                                     entrySource);
}

// Copies one failed place again. No answer means the attempt goes on, whether the copy worked or
// added failures to m_result; a result comes back only on a cancel, here or in verify.
std::optional<TransferItemResult> RetryAttempt::repair(const TransferFailure& failure, const URL& at)
{
    m_progress.update([name = failure.source.lastPathComponent()](TransferProgress::Snapshot& value) {
        value.currentName = name;
    });
    const auto safe = target(failure, at);
    if (!safe) {
        // The old stage and retry target are kept, so a later retry can still pick this failure
        // up.
        m_result.failures.push_back(
            TransferFailure{m_index, failure.stage, failure.source, at, changedSince(), failure.retryTarget});
        return std::nullopt;
    }
    // Uses m_result.landed and not m_landed, because an earlier place in the same attempt may have
    // landed the item anew.
    Identities owned = safe->createdIdentities(at, m_item.destination, m_result.landed);

    const auto status = FileStatus::ofPath(at.path());
    const bool keepingDirectory = status && FileStatus::isFolder(*status);
    std::optional<HoldingFolder> holding;
    std::optional<Identities> replacingOwned;
    // A folder stays, and the copy is told which identities in it are owned. Anything else is
    // removed and copied afresh, with replacingOwned left empty.
    if (keepingDirectory) {
        replacingOwned = owned;
    } else {
        // Only a folder inside the item is the engine's to open up; the item's own folder is the user's.
        if (at.path() != m_item.destination.path())
            holding.emplace(at, owned);
        // Comes after the holding folder was opened up, since removing an entry needs the write
        // right on its folder. `holding` lives until this method returns, so that right lasts
        // through the copy, its clean-up and the verification.
        removeIfPresent(at, m_item.destination, owned, false);
    }
    const CopyOutcome copied = copy(failure.source, at, replacingOwned, m_options.clone, m_control, m_progress);
    // Merged before the outcome is looked at: the clean-up after a cancel can recognise only what
    // `owned` lists, and that must include what this copy just made.
    merge(m_result.created, copied.created);
    merge(owned, copied.created);

    if (copied.cancelled) {
        removeIfPresent(at, m_item.destination, owned, keepingDirectory);
        return end(Outcome::cancelled);
    }
    if (copied.fatal) {
        // The failure keeps its old target, and the remaining places are still tried.
        m_result.failures.push_back(
            TransferFailure{m_index, Stage::copy, failure.source, at, *copied.fatal, failure.retryTarget});
        return std::nullopt;
    }
    // New or changed source identities make the shared set out of date; dropping it lets newTarget
    // build a fresh one on its next call.
    if (merge(m_latestSourceIdentities, copied.sourceIdentities))
        m_latestShared.reset();
    // Read from the disk only if no earlier failure brought it along, so an older record is not
    // replaced by today's state.
    if (!m_latestSourceParent)
        m_latestSourceParent = TransferRetryTarget::directoryIdentity(m_item.source.deletingLastPathComponent());
    // When the item itself was copied, what counts as landed changes with it. The copy's own
    // record comes first; the disk is asked only if the copy listed none.
    if (at.path() == m_item.destination.path()) {
        const auto top = copied.created.find(at.path());
        m_result.landed = top != copied.created.end() ? std::optional(top->second) : FileIdentity::read(at.path());
    }
    // An entry without a destination gets no retry target, and retryFailures will not pick it
    // later.
    for (const EntryError& entry : copied.errors) {
        const auto destination = fileURLOf(entry.destination);
        m_result.failures.push_back(TransferFailure{m_index,
                                                    Stage::copy,
                                                    fileURLOf(entry.source).value_or(failure.source),
                                                    destination,
                                                    entry.message,
                                                    destination ? newTarget(*destination, entry.identity, owned,
                                                                            fileURLOf(entry.source).value_or(failure.source))
                                                                : std::nullopt});
    }
    if (m_options.verify)
        return verify(failure, copied, at, owned, keepingDirectory);
    return std::nullopt;
}

std::optional<TransferItemResult> RetryAttempt::verify(const TransferFailure& failure, const CopyOutcome& copied,
                                                       const URL& at, const Identities& owned, bool keepingDirectory)
{
    // Entries that failed to copy are already reported; comparing them as well would report them a
    // second time.
    std::set<std::string> skipping;
    for (const EntryError& entry : copied.errors)
        skipping.insert(entry.source);
    // The qualifier is needed because the member function of the same name hides the engine's
    // verify.
    const VerifyOutcome checked =
        TransferEngine::verify(failure.source, at, copied.created, skipping, m_control, m_progress);
    if (checked.cancelled) {
        removeIfPresent(at, m_item.destination, owned, keepingDirectory);
        return end(Outcome::cancelled);
    }
    for (const EntryError& mismatch : checked.mismatches) {
        const auto destination = fileURLOf(mismatch.destination);
        std::optional<FileIdentity> kept;
        if (destination) {
            // A copy that differs from its source is not meant to stay. If it is still there with
            // the identity the check reported, the new target records that identity; otherwise it
            // records none.
            removeIfPresent(*destination, m_item.destination, owned, false);
            if (mismatch.identity && FileIdentity::read(destination->path()) == mismatch.identity)
                kept = mismatch.identity;
        }
        m_result.failures.push_back(TransferFailure{m_index,
                                                    Stage::verify,
                                                    fileURLOf(mismatch.source).value_or(failure.source),
                                                    destination,
                                                    mismatch.message,
                                                    destination ? newTarget(*destination, kept, owned,
                                                                            fileURLOf(mismatch.source).value_or(failure.source))
                                                                : std::nullopt});
    }
    return std::nullopt;
}

// The last step of a move, reached only when no failure is left. The order matters: check the
// copy, flush it, compare the original, then remove it. No answer means the original is gone and
// m_result stands as it is.
std::optional<TransferItemResult> RetryAttempt::removeOriginal()
{
    std::optional<TransferRetryTarget> target;
    // Carried into any failure reported below, so a later retry still knows the recorded
    // identities of the source.
    for (const TransferFailure& failure : m_failures) {
        if (failure.retryTarget) {
            target = failure.retryTarget;
            break;
        }
    }
    const URL& source = m_item.source;
    const URL& destination = m_item.destination;
    // The copy stays and so does the original, which makes the item partial. retryFailures passes
    // over the removeSource stage, so a retry of this failure alone copies nothing and comes
    // straight back to this method.
    const auto keep = [&](const QString& message) {
        m_result.failures.push_back(TransferFailure{m_index, Stage::removeSource, source, destination, message, target});
        return end(Outcome::partial);
    };
    if ((m_result.landed && FileIdentity::read(destination.path()) != m_result.landed)
        || (target && !target->matchesSource(source)))
        return keep(changedSince());
    // The copy must have reached the disk before the original goes, or a power cut could lose
    // both.
    if (const auto message = flushCopy(destination))
        return keep(*message);
    // Compared after the flush, which can take a while, so that changes made to the original
    // meanwhile are noticed too.
    if (const auto reason = changedSinceCopy(source, destination))
        return keep(keptBecauseChanged(*reason));
    if (const auto message =
            removeSource(source, destination, m_result.landed, m_latestSourceParent, m_latestSourceIdentities))
        return keep(*message);
    m_result.sourceRemoved = true;
    return std::nullopt;
}

} // namespace

// Picks the copy and verify failures to repeat, in their given order. One that lies inside another
// failed folder is dropped, because repeating the folder covers it.
std::vector<TransferFailure> retryFailures(const std::vector<TransferFailure>& failures)
{
    std::vector<const TransferFailure*> candidates;
    std::map<std::string, std::string> destinations;   // source path → destination path
    for (const TransferFailure& failure : failures) {
        if ((failure.stage != Stage::copy && failure.stage != Stage::verify) || !failure.destination)
            continue;
        candidates.push_back(&failure);
        // The first destination given for a source is the one kept for the lookup below.
        destinations.try_emplace(failure.source.path(), failure.destination->path());
    }

    std::vector<TransferFailure> kept;
    std::set<std::string> seen;
    for (const TransferFailure* failure : candidates) {
        const std::string source = failure->source.path();
        const std::string destination = failure->destination->path();
        // A path can't contain a null character, so the joined key is unambiguous: "ab" with "c"
        // and "a" with "bc" stay different.
        if (!seen.insert(source + '\0' + destination).second)
            continue;
        bool inside = false;
        // Climbs from the source's parent upwards. If /s/a failed for /d/a, then /s/a/b for /d/a/b
        // finds /s/a, leaves "b", and joins to /d/a/b: it is inside and dropped. With the
        // destination /e/b the join differs, so the failure is kept.
        for (std::string folder = parentOf(source);; ) {
            if (const auto found = destinations.find(folder); found != destinations.end()) {
                const std::string relative = relativeTo(source, folder);
                if (!relative.empty() && joined(found->second, relative) == destination) {
                    inside = true;
                    break;
                }
            }
            // The climb ends when parentOf no longer changes the path; without this test the loop
            // would not stop at the top.
            const std::string up = parentOf(folder);
            if (up == folder)
                break;
            folder = up;
        }
        if (!inside)
            kept.push_back(*failure);
    }
    return kept;
}

TransferItemResult retry(int index, const TransferItem& item, const std::optional<FileIdentity>& landed,
                         const std::vector<TransferFailure>& failures, const Options& options, TransferControl& control,
                         TransferProgress& progress)
{
    return RetryAttempt(index, item, landed, failures, options, control, progress).run();
}

} // namespace vf::TransferEngine
