/*
 * Decides whether a recorded change can be undone and which moves would undo it, by comparing the
 * items now on disk with the identities kept in the entry. The log's own state is checked first,
 * then the files, which canUndo() leaves to OwnThread. movesBack() picks pairs item by item,
 * wentBack() tells which pairs took effect, and movedFrom() reads the same records the other way
 * to find where a present item came from.
 */
#include "History/OperationLog.h"

#include "Files/FileIdentity.h"
#include "Platform/Cancel.h"
#include "Support/OwnThread.h"

#include <QPointer>

#include <set>

#include <sys/stat.h>

namespace vf {

namespace {

// lstat does not follow links, so a symbolic link with a missing target still counts as there.
bool exists(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

bool holdsRecorded(const OperationLog::Entry& entry, const std::string& path)
{
    return !path.empty() && entry.expectation(path).matches(path);
}

// The moves count all together: one destination without its recorded item rules them out. In a
// swap of a to b and b to a, the origin a is occupied but is also a destination, so the swap
// passes. An entry of kind create also passes when a single created item is still the recorded
// one.
bool itemsAllow(const OperationLog::Entry& entry)
{
    std::set<std::string> destinations;
    for (const HistoryMove& move : entry.moves)
        destinations.insert(move.to);
    bool moves = !entry.moves.empty();
    for (const HistoryMove& move : entry.moves) {
        if (!moves)
            break;
        if (!holdsRecorded(entry, move.to)) {
            moves = false;
            break;
        }
        // Something else at the origin must be vacated by another move of the entry.
        const auto there = FileIdentity::currentHistoryKey(move.from);
        if (there && there != FileIdentity::currentHistoryKey(move.to) && !destinations.contains(move.from))
            moves = false;
    }
    if (entry.kind == OperationLog::Entry::Kind::move)
        return moves;
    if (moves)
        return true;
    for (const std::string& created : entry.created) {
        if (holdsRecorded(entry, created))
            return true;
    }
    return false;
}

} // namespace

bool OperationLog::mayUndo(const Entry& entry) const
{
    return !entry.undone && !m_undoing.contains(entry.id);
}

// Entries not reached before a cancel are absent from the map, which differs from false.
std::map<QUuid, bool> OperationLog::itemsAllowUndo(const std::vector<Entry>& entries, const CancelToken& token)
{
    std::map<QUuid, bool> allowed;
    for (const Entry& entry : entries) {
        if (token.isCancelled())
            break;
        allowed[entry.id] = itemsAllow(entry);
    }
    return allowed;
}

// Takes the entry by value, as a reference could dangle while the coroutine is suspended. The log
// may be destroyed or begin undoing the entry meanwhile, so both are checked after the wait.
QCoro::Task<bool> OperationLog::canUndo(Entry entry)
{
    if (!mayUndo(entry))
        co_return false;
    const QPointer<OperationLog> self(this);
    auto check = [entry] { return itemsAllow(entry); };
    const bool allowed = co_await OwnThread::run(std::move(check));
    co_return allowed && self && !self->m_undoing.contains(entry.id);
}

std::vector<OperationLog::Move> OperationLog::movesBack(const Entry& entry)
{
    std::vector<HistoryMove> candidates = entry.moves;
    // Replacements are listed after the moves, so a place held by a moved item is given up before
    // the replaced item returns to it.
    candidates.insert(candidates.end(), entry.replacements.rbegin(), entry.replacements.rend());
    std::set<std::string> destinations;
    for (const HistoryMove& move : entry.moves)
        destinations.insert(move.to);
    std::vector<Move> back;
    for (const HistoryMove& move : candidates) {
        if (!holdsRecorded(entry, move.to))
            continue;
        const bool free = !exists(move.from);
        const auto there = free ? std::nullopt : FileIdentity::currentHistoryKey(move.from);
        const bool sameItem = !free && there && there == FileIdentity::currentHistoryKey(move.to);
        // Taken by an item this entry put there, which another move back takes away.
        const bool vacated = !free && destinations.contains(move.from) && holdsRecorded(entry, move.from);
        if (free || sameItem || vacated)
            back.emplace_back(URL::fileURL(move.to), URL::fileURL(move.from));
    }
    return back;
}

std::vector<OperationLog::Move> OperationLog::wentBack(const std::vector<Move>& moves)
{
    std::vector<Move> went;
    for (const Move& move : moves) {
        if (!exists(move.first.path()) && exists(move.second.path()))
            went.push_back(move);
    }
    return went;
}

// Items of an undone entry are back at `from`, so the two ends trade roles, yet the identity is
// still looked up under `to`, the path it was recorded for. When several entries fit, the latest
// time wins, and on a tie the later one in the list.
std::map<std::string, std::pair<URL, HistoryDate>> OperationLog::movedFrom(const std::vector<URL>& urls,
                                                                            const std::vector<Entry>& entries)
{
    std::set<std::string> wanted;
    for (const URL& url : urls)
        wanted.insert(url.lexicallyStandardized().path());
    std::map<std::string, std::pair<URL, HistoryDate>> origins;
    for (const Entry& entry : entries) {
        const HistoryDate time = entry.changed ? *entry.changed : entry.date;
        for (const HistoryMove& move : entry.moves) {
            const std::string& present = entry.undone ? move.from : move.to;
            const std::string key = URL::fileURL(present).lexicallyStandardized().path();
            if (!wanted.contains(key))
                continue;
            const auto found = origins.find(key);
            if (found != origins.end() && found->second.second > time)
                continue;
            const auto recorded = entry.expectation(move.to).key();
            if (!recorded || !FileIdentity::matchesHistory(*recorded, present))
                continue;
            origins[key] = {URL::fileURL(entry.undone ? move.to : move.from), time};
        }
    }
    return origins;
}

} // namespace vf
