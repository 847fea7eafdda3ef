/*
 * Turns the rows of a finished comparison into work to do. The kind of a row decides which actions
 * it offers, and a sync direction with the mirror flag picks one of them as the preset. The plan
 * builder then takes the final choices, keyed by difference id, tests each against the same list
 * of offered actions and sorts the rest into copies and Trash moves per side. It only builds a
 * value: no file is copied or trashed here.
 */
#include "Compare/FolderCompare+Sync.h"

#include <QCoreApplication>

#include <algorithm>

namespace vf::FolderCompare {

std::optional<Direction> direction(int rawValue) noexcept
{
    // Checked before the cast, which would accept any int: 3 would become a Direction without an
    // enumerator, match no case in the switches and get an empty title.
    if (rawValue < 0 || rawValue > 2)
        return std::nullopt;
    return static_cast<Direction>(rawValue);
}

QString title(Direction direction)
{
    switch (direction) {
    case Direction::bothWays:
        //: Compare Folders: sync direction
        return QCoreApplication::translate("FolderCompare", "Both Ways");
    case Direction::leftToRight:
        //: Compare Folders: sync direction
        return QCoreApplication::translate("FolderCompare", "Left to Right");
    case Direction::rightToLeft:
        //: Compare Folders: sync direction
        return QCoreApplication::translate("FolderCompare", "Right to Left");
    }
    // Reached only by a value that matches no enumerator. With no default label, a compiler can
    // warn when a new enumerator lacks its text.
    return {};
}

std::optional<Action> action(int rawValue) noexcept
{
    if (rawValue < 0 || rawValue > 4)
        return std::nullopt;
    return static_cast<Action>(rawValue);
}

QString title(Action action)
{
    switch (action) {
    case Action::copyRight:
        //: Compare Folders: copy the item to the right side
        return QCoreApplication::translate("FolderCompare", "Copy →");
    case Action::copyLeft:
        //: Compare Folders: copy the item to the left side
        return QCoreApplication::translate("FolderCompare", "← Copy");
    case Action::trashLeft:
        //: Compare Folders: move the left item to the Trash
        return QCoreApplication::translate("FolderCompare", "Trash on the left");
    case Action::trashRight:
        //: Compare Folders: move the right item to the Trash
        return QCoreApplication::translate("FolderCompare", "Trash on the right");
    case Action::skip:
        //: Compare Folders: leave the item as it is
        return QCoreApplication::translate("FolderCompare", "Skip");
    }
    return {};
}

// Also the filter of syncPlan: an action missing from a kind's list here is never planned for it.
std::vector<Action> actions(Kind kind)
{
    switch (kind) {
    case Kind::onlyLeft:
        return {Action::copyRight, Action::trashLeft, Action::skip};
    case Kind::onlyRight:
        return {Action::copyLeft, Action::trashRight, Action::skip};
    case Kind::leftNewer:
    case Kind::rightNewer:
    case Kind::changed:
    case Kind::kindsDiffer:
        // Both sides hold an item in these kinds, so a row can overwrite either one but trash
        // neither.
        return {Action::copyRight, Action::copyLeft, Action::skip};
    case Kind::unknown:
        break;
    }
    return {Action::skip};
}

// Each result is among those actions() offers for the kind; any other would be dropped by
// syncPlan. The mirror flag matters only for one-sided items in a one-way sync.
Action defaultAction(Kind kind, Direction direction, bool mirror)
{
    switch (kind) {
    case Kind::onlyLeft:
        // The source side lacks the item: right to left, an item only on the left is trashed with
        // mirror on and left alone otherwise.
        if (direction == Direction::rightToLeft)
            return mirror ? Action::trashLeft : Action::skip;
        return Action::copyRight;
    case Kind::onlyRight:
        if (direction == Direction::leftToRight)
            return mirror ? Action::trashRight : Action::skip;
        return Action::copyLeft;
    case Kind::leftNewer:
        // A one-way direction outranks the dates: right to left, the older right file replaces the
        // newer left one.
        return direction == Direction::rightToLeft ? Action::copyLeft : Action::copyRight;
    case Kind::rightNewer:
        return direction == Direction::leftToRight ? Action::copyRight : Action::copyLeft;
    case Kind::changed:
    case Kind::kindsDiffer:
        // Both ways leaves conflicts to the user; one way makes the target equal to the source.
        switch (direction) {
        case Direction::bothWays:
            return Action::skip;
        case Direction::leftToRight:
            return Action::copyRight;
        case Direction::rightToLeft:
            return Action::copyLeft;
        }
        break;
    case Kind::unknown:
        break;
    }
    return Action::skip;
}

SyncPlan syncPlan(const std::vector<Difference>& differences, const std::unordered_map<std::string, Action>& chosen,
                  const URL& left, const URL& right)
{
    SyncPlan plan;
    for (const Difference& difference : differences) {
        const auto found = chosen.find(difference.id);
        const Action choice = found == chosen.end() ? Action::skip : found->second;
        const std::vector<Action> offered = actions(difference.kind);
        // A trashLeft chosen for a leftNewer row, for example, is not offered there and ends here.
        if (choice == Action::skip || std::ranges::find(offered, choice) == offered.end())
            continue;
        // Each side addresses the item by its own spelling; a one-sided item keeps its name.
        const URL leftURL = left.appendingPathComponent(difference.leftPath());
        const URL rightURL = right.appendingPathComponent(difference.rightPath());
        // The comparison also gives this kind to a link facing a non-link, so those replacements
        // count too.
        if (difference.kind == Kind::kindsDiffer && (choice == Action::copyRight || choice == Action::copyLeft))
            ++plan.replacesOtherKind;
        switch (choice) {
        case Action::copyRight:
            plan.toRight.push_back(TransferMove{leftURL, rightURL});
            break;
        case Action::copyLeft:
            plan.toLeft.push_back(TransferMove{rightURL, leftURL});
            break;
        case Action::trashLeft:
            plan.trashLeft.push_back(leftURL);
            break;
        case Action::trashRight:
            plan.trashRight.push_back(rightURL);
            break;
        // Skips have already left the loop body above; the label keeps the switch complete.
        case Action::skip:
            break;
        }
    }
    return plan;
}

} // namespace vf::FolderCompare
