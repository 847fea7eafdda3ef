#pragma once

#include "Compare/FolderCompare.h"
#include "Platform/URL.h"
#include "Transfers/TransferMove.h"

#include <QString>

#include <array>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// What the user chooses to do about the differences of a comparison, and the copies and Trash
// moves those choices come to.
namespace vf::FolderCompare {

enum class Direction : int { bothWays = 0, leftToRight = 1, rightToLeft = 2 };

inline constexpr std::array<Direction, 3> allDirections{Direction::bothWays, Direction::leftToRight,
                                                        Direction::rightToLeft};

constexpr int rawValue(Direction direction) noexcept { return static_cast<int>(direction); }
// None for any number but 0, 1 and 2.
std::optional<Direction> direction(int rawValue) noexcept;
// The menu text ("Both Ways", …), translated.
QString title(Direction direction);

// Raw values are the tags of the sheet's menu items.
enum class Action : int { copyRight = 0, copyLeft = 1, trashLeft = 2, trashRight = 3, skip = 4 };

inline constexpr std::array<Action, 5> allActions{Action::copyRight, Action::copyLeft, Action::trashLeft,
                                                  Action::trashRight, Action::skip};

constexpr int rawValue(Action action) noexcept { return static_cast<int>(action); }
// None for any number outside 0 to 4.
std::optional<Action> action(int rawValue) noexcept;
// The menu text ("Copy →", …), translated.
QString title(Action action);

// The copies and Trash moves that make the two sides match as chosen.
struct SyncPlan {
    std::vector<TransferMove> toRight{};   // left item → right location
    std::vector<TransferMove> toLeft{};    // right item → left location
    std::vector<URL> trashLeft{};
    std::vector<URL> trashRight{};
    // Planned copies that replace an item of the other kind (a file by a folder or the reverse).
    int replacesOtherKind = 0;

    bool isEmpty() const noexcept
    {
        return toRight.empty() && toLeft.empty() && trashLeft.empty() && trashRight.empty();
    }

    friend bool operator==(const SyncPlan&, const SyncPlan&) = default;
};

// The actions a row of this kind offers, in menu order.
std::vector<Action> actions(Kind kind);

// The preselected action of a row for the chosen direction. `mirror`: a one-way sync also
// removes what exists only on the target side.
Action defaultAction(Kind kind, Direction direction, bool mirror);

// The plan for the chosen actions (by difference id); a difference without a choice, or with an
// action its kind does not offer, contributes nothing. Lists keep the order of the differences.
SyncPlan syncPlan(const std::vector<Difference>& differences, const std::unordered_map<std::string, Action>& actions,
                  const URL& left, const URL& right);

} // namespace vf::FolderCompare
