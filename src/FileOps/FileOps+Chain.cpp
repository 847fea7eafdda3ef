/*
 * Carries out batches of moves in which one item's destination is another's source, such as
 * swapping two names. isChain tells whether a batch needs this, chainSteps puts the moves in a
 * workable order and parks one item of each cycle under a temporary name, and moveChain runs the
 * steps and rolls them back at the first failure. parkingName builds the temporary names; unpark
 * brings an item back from one through place, which tries numbered names when the wanted one is
 * taken.
 */
#include "FileOps/FileOps.h"

#include "Platform/MoveItem.h"

#include <QCoreApplication>
#include <QUuid>

#include <deque>
#include <map>
#include <set>

#include <sys/stat.h>

namespace vf::FileOps {

namespace {

constexpr int kMaxPlaceNumber = 10000;

// The key under which two spellings name one place: the folded path, lower-cased. Bytes that are
// not UTF-8 keep their case; ASCII letters among them are still folded.
std::string placeKey(const URL& url)
{
    const std::string path = url.lexicallyStandardized().path();
    if (isValidUTF8(path))
        return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())).toLower().toStdString();
    // Converting invalid bytes through QString would replace them, and two different names could
    // end up with one key.
    std::string folded = path;
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

QString shownName(const URL& url)
{
    return displayString(url.lastPathComponent());
}

// A link to a folder is not a folder here, because lstat looks at the link itself.
bool isFolder(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace

// a → b with b → c is a chain. A change of case alone, a → A, is not: both spellings have the same
// key, and that move is left out of the test.
bool isChain(const std::vector<Move>& moves)
{
    std::set<std::string> sources;
    for (const auto& move : moves)
        sources.insert(placeKey(move.first));
    for (const auto& [from, to] : moves) {
        const std::string destination = placeKey(to);
        if (destination != placeKey(from) && sources.contains(destination))
            return true;
    }
    return false;
}

std::vector<ChainStep> chainSteps(const std::vector<Move>& moves)
{
    const int count = static_cast<int>(moves.size());
    std::vector<std::string> sources;
    std::vector<std::string> destinations;
    std::map<std::string, int> bySource;
    for (int i = 0; i < count; ++i) {
        sources.push_back(placeKey(moves[i].first));
        destinations.push_back(placeKey(moves[i].second));
        // When two moves share a source, the first one stands for it.
        bySource.try_emplace(sources.back(), i);
    }
    std::vector<bool> blocked(count, false);
    std::vector<std::optional<int>> successor(count);
    for (int i = 0; i < count; ++i) {
        if (destinations[i] == sources[i])
            continue;
        const auto found = bySource.find(destinations[i]);
        if (found != bySource.end() && found->second != i) {
            blocked[i] = true;
            // Move i can go once the move that holds its destination has left.
            successor[found->second] = i;
        }
    }
    std::vector<ChainStep> steps;
    std::vector<bool> emitted(count, false);
    auto emit = [&](int k) {
        steps.push_back({moves[k].first, moves[k].second, k, k});
        emitted[k] = true;
    };
    // Starts at moves whose destination no other move occupies and then follows those waiting for
    // the freed place. For a → b, b → c, move 1 is free and goes first, then move 0.
    for (int i = 0; i < count; ++i) {
        if (blocked[i])
            continue;
        for (std::optional<int> k = i; k && !emitted[*k]; k = successor[*k])
            emit(*k);
    }
    // What remains waits in a circle. For a → b, b → a the steps are a → parked, b → a, parked →
    // b.
    for (int p = 0; p < count; ++p) {
        if (emitted[p])
            continue;
        const URL parked = parkingName(moves[p].first);
        // Parking completes no move of the user's, hence no value; the final step out of the
        // parking name completes p.
        steps.push_back({moves[p].first, parked, p, std::nullopt});
        // Marked before the walk, so that following the circle stops on coming back to p.
        emitted[p] = true;
        for (std::optional<int> k = successor[p]; k && !emitted[*k]; k = successor[*k])
            emit(*k);
        steps.push_back({parked, moves[p].second, p, p});
    }
    return steps;
}

URL parkingName(const URL& item)
{
    // The prefix takes 11 + 8 + 1 = 20 bytes, which leaves 235 of the 255 a file name may have.
    // The item stays in its own folder.
    const std::string prefix =
        ".vellfiles-" + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toLower().toStdString() + "-";
    const std::string name = fitting(item.lastPathComponent(), 255 - prefix.size());
    return item.deletingLastPathComponent().appendingPathComponent(prefix + name, item.hasDirectoryPath());
}

URL place(const URL& item, const URL& folder, const std::string& wanted)
{
    const bool keepingExtension = !isFolder(item.path());
    // Number 1 is the wanted name itself, the next try carries " 2". The exclusive rename is also
    // the test for a free name, so nothing can take the name between a check and the move.
    for (int number = 1; number <= kMaxPlaceNumber; ++number) {
        const std::string candidate =
            number == 1 ? wanted : name(wanted, " " + std::to_string(number), keepingExtension);
        const URL target = folder.appendingPathComponent(candidate, item.hasDirectoryPath());
        const int error = Platform::renameExclusive(item.path(), target.path());
        if (error == 0)
            return target;
        if (error != EEXIST)
            throw PosixError(error);
    }
    throw FileOpsError(FileOpsError::Code::fileWriteFileExists,
                       QCoreApplication::translate("FileOps", "No free name for “%1”.").arg(displayString(wanted)));
}

// If the old name has been taken meanwhile, the item lands under a numbered one, so the result can
// differ from `final`.
URL unpark(const URL& parked, const URL& final)
{
    return place(parked, final.deletingLastPathComponent(), final.lastPathComponent());
}

MoveResult moveChain(const std::vector<Move>& moves)
{
    MoveResult result;
    const std::vector<ChainStep> steps = chainSteps(moves);
    // Points into `steps`, which must not change while these are in use.
    std::vector<const ChainStep*> succeeded;
    for (const ChainStep& step : steps) {
        const int error = Platform::renameExclusive(step.from.path(), step.to.path());
        if (error == 0) {
            succeeded.push_back(&step);
            continue;
        }
        // The sentence names the user's move, never a parking name.
        const Move& failed = moves[step.pair];
        result.error = std::make_exception_ptr(FileOpsError(
            FileOpsError::Code::posix,
            QCoreApplication::translate("FileOps", "“%1” couldn’t be renamed to “%2”: %3")
                .arg(shownName(failed.first), shownName(failed.second), PosixError(error).message()),
            failed.first.path(), error));
        // Roll back, last step first; what cannot go back stays recorded as done.
        std::deque<Move> kept;
        // Backwards, so that each name is free again before its item returns to it: after a →
        // parked, b → a, first a → b, then parked → a.
        for (auto it = succeeded.rbegin(); it != succeeded.rend(); ++it) {
            const ChainStep& done = **it;
            if (done.isParking()) {
                try {
                    const URL landed = unpark(done.to, done.from);
                    if (landed != done.from)
                        kept.emplace_front(done.from, landed);
                } catch (...) {
                    // Left under its parking name: recorded, so that an undo can still bring it back.
                    kept.emplace_front(done.from, done.to);
                }
            } else if (Platform::renameExclusive(done.to.path(), done.from.path()) != 0) {
                kept.push_front(moves[*done.completes]);
            }
        }
        result.done.assign(kept.begin(), kept.end());
        return result;
    }
    // In the order carried out, which may differ from the order given; parking steps are left out,
    // so each move counts once.
    for (const ChainStep* step : succeeded) {
        if (step->completes)
            result.done.push_back(moves[*step->completes]);
    }
    return result;
}

} // namespace vf::FileOps
