/*
 * Carries out the enabled steps of a plan and remembers what it did. performIn makes the folders,
 * trashes, then moves, each phase on a thread of its own, and collects results and failures in an
 * Outcome. m_done, m_trashed, m_createdFolders and m_applied hold what really happened, for the
 * undo and for record(), which writes the history entry. On a redo m_restored limits the work to
 * items that the undo put back and that are still there. Single failures are reported and the rest
 * goes on, but a whole disk among the items to trash refuses the plan before anything changes.
 */
#include "Plans/PlanTransaction.h"

#include "FileOps/FileOps+Trash.h"
#include "History/OperationLog.h"
#include "Plans/PlanBeneath.h"
#include "Plans/PlanInFlight.h"
#include "Plans/PlanValidator.h"
#include "Platform/LosslessText.h"
#include "Platform/NotificationCenter.h"
#include "Support/OwnThread.h"
#include "Support/RealPath.h"
#include "Transfers/InFlightRecord.h"
#include "Trash/Trash.h"

#include <set>
#include <utility>

#include <sys/stat.h>

namespace vf {

using PlanExecutor::Outcome;

namespace {

// Needs a non-null pointer, as rethrowing a null one is undefined. An exception of an unknown type
// is shown as a general input/output error.
QString describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Error& known) {
        return known.message();
    } catch (const std::exception& other) {
        return QString::fromLocal8Bit(other.what());
    } catch (...) {
    }
    return PosixError(EIO).message();
}

QString shown(const URL& url)
{
    return displayString(url.lastPathComponent());
}

std::vector<PlanStep> enabled(const Plan& plan)
{
    return plan.enabledSteps();
}

// Renames and moves are the same work from here on. The plan's order is kept, and a step without a
// source or a destination is left out.
std::vector<FileOps::Move> movesOf(const Plan& plan)
{
    std::vector<FileOps::Move> moves;
    for (const PlanStep& step : enabled(plan)) {
        const bool moving = step.kind == PlanStep::Kind::rename || step.kind == PlanStep::Kind::move;
        if (moving && step.source && step.destination)
            moves.emplace_back(*step.source, *step.destination);
    }
    return moves;
}

std::vector<URL> urlsOf(const Plan& plan, PlanStep::Kind kind)
{
    std::vector<URL> urls;
    for (const PlanStep& step : enabled(plan)) {
        // An item to trash is named by its source, a folder to create by its destination.
        const std::optional<URL>& url = kind == PlanStep::Kind::trash ? step.source : step.destination;
        if (step.kind == kind && url)
            urls.push_back(*url);
    }
    return urls;
}

// Differs from the other path only in letter case; bytes that are not UTF-8 compare as they are.
bool caseOnly(const FileOps::Move& pair)
{
    const std::string from = pair.first.path();
    const std::string to = pair.second.path();
    return from != to && losslessText(from).toLower() == losslessText(to).toLower();
}

// The identity of the item where it landed, as the move read it.
std::optional<FileIdentity> moveNow(const URL& from, const URL& to)
{
    const FileOps::MoveResult result = FileOps::moveAllNow({{from, to}});
    if (result.error)
        std::rethrow_exception(result.error);
    const auto landed = result.landed.find(to.path());
    return landed == result.landed.end() ? std::nullopt : std::optional<FileIdentity>(landed->second);
}

bool isThere(const URL& url)
{
    struct stat status {};
    // lstat doesn't follow links, so a link that points nowhere still counts as there.
    return ::lstat(url.path().c_str(), &status) == 0;
}

struct MadeBelow {
    std::vector<CreatedFolders::Made> made;
    std::vector<std::pair<URL, QString>> failures;   // the folder and why
};

// Each folder in its parent opened below the base; one that is there already is skipped, a
// missing parent is not made.
MadeBelow makeBelow(const std::vector<URL>& folders, const URL& base)
{
    // The list must name a parent before its children. One folder's failure is noted and the next
    // is tried.
    MadeBelow result;
    PlanBeneath beneath(base);
    for (const URL& folder : folders) {
        try {
            // The work is done on the path that `beneath` gives, while the record below gets the
            // plan's own URL back.
            const URL spelled = beneath.through(folder);
            // A folder that was there before is not recorded as made, so an undo doesn't consider
            // it for removal.
            if (isThere(spelled))
                continue;
            // The mode is the widest one; the process's umask narrows it.
            if (::mkdir(spelled.path().c_str(), 0777) != 0)
                throw PosixError(errno);
            CreatedFolders::Made made = CreatedFolders::Made::read(spelled);
            made.url = folder;
            result.made.push_back(std::move(made));
        } catch (...) {
            result.failures.emplace_back(folder, describe(std::current_exception()));
        }
    }
    return result;
}

} // namespace

QString PlanTransaction::Displaced::message() const
{
    return describe(reason) + u' '
        + tr("Something else took its name meanwhile, so it’s now “%1”.").arg(shown(now));
}

// Sorts the enabled steps into three lists once. They stay as they are, so each redo starts from
// the full plan and narrows it anew. m_restored is not set here, which marks the first run.
PlanTransaction::PlanTransaction(const Plan& plan, CopyProviders copies, NotificationCenter* notifications)
    : m_base(plan.baseFolder),
      m_folders(urlsOf(plan, PlanStep::Kind::createFolder)),
      m_moves(movesOf(plan)),
      m_copies(std::move(copies)),
      m_trashItems(urlsOf(plan, PlanStep::Kind::trash)),
      m_notifications(notifications),
      m_applied(LandedFiles::make()),
      m_createdFolders(CreatedFolders::create())
{
}

PlanTransaction::~PlanTransaction() = default;

std::shared_ptr<PlanTransaction> PlanTransaction::create(const Plan& plan, CopyProviders copies,
                                                         NotificationCenter* notifications)
{
    // The constructor can't be reached by make_shared, and shared_from_this, used throughout,
    // works only on an object that a shared_ptr owns.
    return std::shared_ptr<PlanTransaction>(new PlanTransaction(plan, std::move(copies), notifications));
}

QCoro::Task<Outcome> PlanTransaction::perform()
{
    return performIn(shared_from_this());
}

QCoro::Task<Outcome> PlanTransaction::performIn(std::shared_ptr<PlanTransaction> self)
{
    Outcome outcome;
    // A redo runs through here too, so what the last run recorded is dropped first. Otherwise the
    // next undo would also turn back moves of the earlier run.
    self->m_created.clear();
    self->m_done.clear();
    self->m_trashed.clear();
    self->m_applied = LandedFiles::make();
    self->m_createdFolders = CreatedFolders::create();
    // Null on the first run, when everything is pending. After an undo, it decides which items may
    // be touched.
    const std::shared_ptr<const LandedFiles> restored = self->m_restored;
    std::vector<Move> pending = co_await stillPutBack(self->m_moves, restored);
    std::vector<URL> toTrash;
    for (const URL& item : self->m_trashItems) {
        if (!restored || restored->identity(item))
            toTrash.push_back(item);
    }
    auto neededWork = [folders = self->m_folders, pending] { return needed(folders, pending); };
    const std::vector<URL> folders = co_await OwnThread::run(std::move(neededWork));
    auto diskWork = [toTrash] { return firstDisk(toTrash); };
    // Asked before the first change on disk, so a refusal leaves nothing half done.
    if (const std::optional<URL> disk = co_await OwnThread::run(std::move(diskWork))) {
        Outcome refused;
        refused.failures.push_back(
            tr("“%1” couldn’t be moved to the Trash: %2").arg(shown(*disk), FileOps::HoldsADisk(*disk).message()));
        co_return refused;
    }
    co_await makeFolders(self, folders, outcome);
    co_await trashAll(self, toTrash, outcome);
    // Making folders and trashing took time, so the sources are checked once more before the
    // moves.
    pending = co_await stillPutBack(std::move(pending), restored);
    // The note of the moves under way is on disk before the first of them starts. The exchange
    // empties m_recordName, so a redo writes no second note under the same name.
    if (self->m_recordName && !pending.empty()) {
        auto keep = [name = *std::exchange(self->m_recordName, std::nullopt), pending] {
            auto file = std::make_shared<InFlightFile>();
            file->write(PlanInFlightRecord::folderPath(), PlanInFlightRecord::of(name, pending).encoded());
            return file;
        };
        self->m_record = co_await OwnThread::run(std::move(keep));
    }
    const int trashedCount = static_cast<int>(self->m_trashed.size());
    if (FileOps::isChain(pending)) {
        co_await moveTogether(self, pending, outcome);
        outcome.applied = static_cast<int>(self->m_done.size()) + trashedCount;
    } else {
        const int displaced = co_await moveEach(self, pending, outcome);
        // Displaced items are in m_done so that an undo can fetch them, but they didn't get their
        // planned names. With 3 in m_done, 1 of them displaced, and 2 trashed, 4 count as applied.
        outcome.applied = static_cast<int>(self->m_done.size()) - displaced + trashedCount;
    }
    co_return outcome;
}

// Keeps the folders that a pending move goes into, directly or further down, so a redo makes none
// for items it leaves alone. A folder that no move needs is not made.
std::vector<URL> PlanTransaction::needed(const std::vector<URL>& folders, const std::vector<Move>& moves)
{
    if (folders.empty())
        return {};
    std::set<QString> parents;
    for (const auto& move : moves)
        parents.insert(PlanValidator::key(move.second.deletingLastPathComponent()));
    std::vector<URL> kept;
    for (const URL& folder : folders) {
        const QString key = PlanValidator::key(folder);
        const QString below = key + u'/';
        // The set is sorted, so if any parent lies below the folder, the first one not less than
        // `below` does. For "/t/2023" a move into "/t/2023/05" is found this way, and the slash
        // keeps "/t/2023 old" from counting.
        const auto next = parents.lower_bound(below);
        if (parents.contains(key) || (next != parents.end() && next->startsWith(below)))
            kept.push_back(folder);
    }
    return kept;
}

QCoro::Task<std::vector<PlanTransaction::Move>> PlanTransaction::stillPutBack(std::vector<Move> moves,
                                                                              std::shared_ptr<const LandedFiles> restored)
{
    // Without an undo before it there is nothing to compare with, and all moves stay.
    if (!restored)
        co_return moves;
    std::vector<URL> sources;
    for (const auto& move : moves)
        sources.push_back(move.first);
    std::set<std::string> holding;
    for (const URL& url : co_await restored->holding(sources))
        holding.insert(url.path());
    std::vector<Move> kept;
    for (const auto& move : moves) {
        if (holding.contains(move.first.path()))
            kept.push_back(move);
    }
    co_return kept;
}

std::optional<URL> PlanTransaction::firstDisk(const std::vector<URL>& items)
{
    for (const URL& item : items) {
        // The path is tidied as text first, so that one with "." or ".." in it is recognized too.
        // The item itself is returned as given, for the message.
        if (FileOps::isWholeDisk(URL::fileURL(item.lexicallyStandardized().path())))
            return item;
    }
    return std::nullopt;
}

// `outcome` is a reference into the caller's frame, which holds because performIn awaits each
// phase before going on.
QCoro::Task<void> PlanTransaction::makeFolders(std::shared_ptr<PlanTransaction> self, std::vector<URL> folders,
                                               Outcome& outcome)
{
    if (folders.empty())
        co_return;
    auto work = [folders = std::move(folders), base = self->m_base] { return makeBelow(folders, base); };
    const MadeBelow made = co_await OwnThread::run(std::move(work));
    // m_created lists the folders for the history entry, while m_createdFolders is what an undo
    // uses to remove the empty ones.
    for (const CreatedFolders::Made& folder : made.made)
        self->m_created.push_back(folder.url);
    self->m_createdFolders->record(made.made);
    for (const auto& [folder, why] : made.failures)
        outcome.failures.push_back(tr("Couldn’t create “%1”: %2").arg(shown(folder), why));
}

PlanTransaction::Trashed PlanTransaction::trash(const URL& item, const std::optional<FileIdentity>& expecting)
{
    // Set on a redo. If something else has taken the item's name since the undo, it is left where
    // it is.
    if (expecting) {
        const std::optional<FileIdentity> now = FileIdentity::read(item.path());
        if (!now || *now != *expecting)
            return {};
    }
    // The real path is asked as well, so an item reached through a link into the Trash is noticed.
    if (Trash::isInTrash(item) || Trash::isInTrash(URL::fileURL(RealPath::of(item.path()))))
        return {Trashed::Kind::alreadyInTrash, {}, {}};
    // Asked again although firstDisk has looked, because a disk can be mounted between that check
    // and this item's turn.
    if (FileOps::isWholeDisk(URL::fileURL(item.lexicallyStandardized().path())))
        throw FileOps::HoldsADisk(item);
    const Trash::Trashed moved = Trash::moveIn(item);
    // The identity is read at the new place, since that is where an undo will look for the item.
    return {Trashed::Kind::trashed, moved.item, FileIdentity::read(moved.item.path())};
}

QCoro::Task<void> PlanTransaction::trashAll(std::shared_ptr<PlanTransaction> self, std::vector<URL> items, Outcome& outcome)
{
    if (items.empty())
        co_return;
    struct Answer {
        Trashed trashed;
        std::exception_ptr error;
    };
    // Gathered before the work starts, so the other thread needs nothing from the transaction. On
    // the first run all are none and nothing is compared.
    std::vector<std::optional<FileIdentity>> expected;
    for (const URL& item : items)
        expected.push_back(self->m_restored ? self->m_restored->identity(item) : std::nullopt);
    // One thread for the phase; the items still go one after another.
    auto work = [items, expected] {
        std::vector<Answer> answers(items.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            try {
                answers[i].trashed = trash(items[i], expected[i]);
            } catch (...) {
                answers[i].error = std::current_exception();
            }
        }
        return answers;
    };
    const std::vector<Answer> answers = co_await OwnThread::run(std::move(work));
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Answer& answer = answers[i];
        if (answer.error) {
            outcome.failures.push_back(
                tr("“%1” couldn’t be moved to the Trash: %2").arg(shown(items[i]), describe(answer.error)));
        } else if (answer.trashed.kind == Trashed::Kind::trashed) {
            // Successes alone are recorded here. An item that was in the Trash already must not
            // be, or an undo would take it out.
            self->m_trashed.emplace_back(items[i], answer.trashed.place);
            self->m_applied->set(answer.trashed.identity, answer.trashed.place);
        } else if (answer.trashed.kind == Trashed::Kind::alreadyInTrash) {
            outcome.failures.push_back(tr("“%1” is already in the Trash.").arg(shown(items[i])));
        }
    }
}

QCoro::Task<void> PlanTransaction::moveTogether(std::shared_ptr<PlanTransaction> self, std::vector<Move> moves,
                                                Outcome& outcome)
{
    try {
        // One read-only item refuses the whole group, as these moves are made in a single call and
        // not one by one.
        FileOps::refuseReadOnly(moves, self->m_copies);
    } catch (const Error& refusal) {
        outcome.failures.push_back(refusal.message());
        co_return;
    }
    auto work = [moves, base = self->m_base] {
        PlanBeneath beneath(base);
        std::optional<URL> refused;
        FileOps::MoveResult result = beneath.moveAll(moves, refused);
        return std::pair(std::move(result), refused);
    };
    const auto [result, refused] = co_await OwnThread::run(std::move(work));
    // A refused item ends the phase: it is the one named in the failure, and no move of the group
    // is recorded as done.
    if (refused) {
        outcome.failures.push_back(tr("“%1”: %2", "An item’s name, then why it couldn’t be renamed or moved")
                                       .arg(shown(*refused), describe(result.error)));
        co_return;
    }
    auto landedAt = [&result](const URL& url) -> std::optional<FileIdentity> {
        const auto found = result.landed.find(url.path());
        return found == result.landed.end() ? std::nullopt : std::optional(found->second);
    };
    // Every planned destination gets an entry, with none for an identity where nothing landed.
    for (const auto& move : moves)
        self->m_applied->set(landedAt(move.second), move.second);
    for (const auto& move : result.done) {
        // A parked item left under a variant of its old name stands at a place no move named.
        self->m_applied->set(landedAt(move.second), move.second);
        self->m_done.push_back(move);
        outcome.results.push_back(move.second);
    }
    // An error doesn't cancel what was done before it: those moves are recorded above and can be
    // undone, and the error is reported next to them.
    if (result.error)
        outcome.failures.push_back(describe(result.error));
}

std::optional<FileIdentity> PlanTransaction::move(const Move& pair, const CopyProviders& copies, PlanBeneath& beneath)
{
    FileOps::refuseReadOnly({pair}, copies);
    // The direct rename is tried first. When it doesn't handle the pair, the move goes on below
    // with the paths that `beneath` gives.
    if (!caseOnly(pair)) {
        if (const PlanBeneath::Direct direct = beneath.renameDirect(pair); direct.handled)
            return direct.identity;
    }
    const auto [from, to] = beneath.through(pair);
    if (!caseOnly(pair))
        return moveNow(from, to);
    // A change of case takes two steps: "IMG.jpg" goes to a parking name, which frees the old one,
    // and from there to "img.jpg".
    const std::optional<FileIdentity> before = FileOps::identity(from);
    const URL parked = FileOps::parkingName(from);
    moveNow(from, parked);
    try {
        moveNow(parked, to);
    } catch (...) {
        // Kept before anything else is tried, because this first error is the one to report, even
        // if putting the item back fails as well.
        const std::exception_ptr first = std::current_exception();
        URL landed;
        try {
            landed = FileOps::unpark(parked, from);
        } catch (...) {
            std::rethrow_exception(first);
        }
        // Back under its old name, so this counts as a plain failure. If that name was taken
        // meanwhile, the item stands elsewhere, and Displaced tells the caller where.
        if (landed.path() == from.path())
            std::rethrow_exception(first);
        throw Displaced(beneath.back(landed), first, before);
    }
    return FileOps::identity(before, to);
}

QCoro::Task<int> PlanTransaction::moveEach(std::shared_ptr<PlanTransaction> self, std::vector<Move> moves,
                                           Outcome& outcome)
{
    if (moves.empty())
        co_return 0;
    struct Answer {
        bool skipped = false;
        std::optional<FileIdentity> identity;
        std::exception_ptr error;
    };
    // Stays empty on the first run; on a redo it is asked about each source right before its move,
    // later than the check in performIn could.
    std::function<bool(const URL&)> putBack;
    if (self->m_restored)
        putBack = self->m_restored->owns();
    // One thread for the phase; the moves still go one after another.
    auto work = [moves, copies = self->m_copies, putBack, base = self->m_base] {
        PlanBeneath beneath(base);
        std::vector<Answer> answers(moves.size());
        for (std::size_t i = 0; i < moves.size(); ++i) {
            if (putBack && !putBack(moves[i].first)) {
                answers[i].skipped = true;
                continue;
            }
            try {
                answers[i].identity = move(moves[i], copies, beneath);
            } catch (...) {
                answers[i].error = std::current_exception();
            }
        }
        return answers;
    };
    const std::vector<Answer> answers = co_await OwnThread::run(std::move(work));
    int displaced = 0;
    for (std::size_t i = 0; i < moves.size(); ++i) {
        const auto& [from, to] = moves[i];
        const Answer& answer = answers[i];
        // Neither a failure nor a result: the item at this source isn't the one the undo put back,
        // so it is passed over without a message.
        if (answer.skipped)
            continue;
        if (!answer.error) {
            self->m_applied->set(answer.identity, to);
            self->m_done.emplace_back(from, to);
            outcome.results.push_back(to);
            continue;
        }
        // Nothing of this plan stands at the planned destination, and the record has to say so.
        self->m_applied->set(std::nullopt, to);
        try {
            std::rethrow_exception(answer.error);
        } catch (const Displaced& moved) {
            self->m_applied->set(moved.identity, moved.now);
            // Paired with the place where the item really is, so that an undo can bring it back to
            // its old name.
            self->m_done.emplace_back(from, moved.now);
            outcome.results.push_back(moved.now);
            ++displaced;
        } catch (...) {
        }
        // Reached by displaced items too, so they show up both in the results and among the
        // failures.
        outcome.failures.push_back(tr("“%1”: %2", "An item’s name, then why it couldn’t be renamed or moved")
                                       .arg(shown(from), describe(answer.error)));
    }
    co_return displaced;
}

void PlanTransaction::letGoOfRecord()
{
    // Moved out of the member, so a second call finds nothing to let go of.
    const std::shared_ptr<InFlightFile> record = std::move(m_record);
    if (!record)
        return;
    // The entry is written on the history's own queue. A keyring that never answers doesn't hold
    // the record for ever: after a while it goes as if the entry had been written. A thread of its
    // own, so that nothing of the plan is left suspended when the program ends meanwhile.
    OwnThread::start([record] {
        // The record is cleared after the wait, so that until the entry is written, or ten seconds
        // have passed, there is still something on disk that tells of the moves.
        OperationLog::waitForWrites(std::chrono::steady_clock::now() + std::chrono::seconds(10));
        record->clear();
    });
}

QCoro::Task<std::optional<QUuid>> PlanTransaction::record(QString name, OperationLog* log)
{
    const auto self = shared_from_this();
    // The log may be destroyed while this waits for the keys below; the pointer then turns null
    // and no entry is made.
    const QPointer<OperationLog> history(log);
    // Trashed items come first and moved ones after, the order in which perform handled them.
    std::vector<Move> moved = m_trashed;
    moved.insert(moved.end(), m_done.begin(), m_done.end());
    std::vector<URL> destinations;
    for (const auto& move : moved)
        destinations.push_back(move.second);
    // m_applied knows displaced items by where they ended up, and `destinations` names the same
    // places because m_done does.
    const LandedFiles::HistoryKeys keys = co_await m_applied->historyKeys(destinations);
    if (!history)
        co_return std::nullopt;
    co_return history->recordPlan(name, moved, m_created, m_createdFolders->historyIdentities(), keys);
}

} // namespace vf
