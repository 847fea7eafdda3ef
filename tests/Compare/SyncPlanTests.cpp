/*
 * Checks how differences between two folders turn into planned file operations, from the numbering
 * and titles of directions and actions, through the actions offered and the defaults, to the
 * finished plan. The helpers build rows out of bare items, and syncPlan gets those rows together
 * with a map of chosen actions. That map is keyed by row id, so a test's keys must match the ids
 * that row() hands out. Expected URLs are joined onto the same two root folders that are passed to
 * syncPlan.
 */
#include "Compare/FolderCompare+Sync.h"

#include <gtest/gtest.h>

#include <map>

namespace vf {
namespace {

using FolderCompare::Action;
using FolderCompare::Direction;
using FolderCompare::Difference;
using FolderCompare::Item;
using FolderCompare::Kind;

// Values go into Item by position, here and in folder(), so moving or inserting a member there
// changes what these braces mean.
Item file(const std::string& path)
{
    return Item{false, false, 1, {}, path};
}

Item folder(const std::string& path)
{
    return Item{true, false, 0, {}, path};
}

// Builds one difference; std::nullopt stands for a side that has no such item.
Difference row(Kind kind, std::optional<Item> left, std::optional<Item> right)
{
    // The left spelling wins: Case.txt against case.TXT gets the id "Case.txt", and a row with
    // only a right item takes that item's path. The id is copied out here because both items are
    // moved from on the next line.
    const std::string id = left ? left->path : right ? right->path : std::string("key");
    return Difference{id, kind, std::move(left), std::move(right), std::nullopt};
}

const URL kLeft = URL::fileURL("/data/left");
const URL kRight = URL::fileURL("/data/right");

TEST(SyncVocabulary, RawValuesAndTitles)
{
    const std::pair<Direction, const char*> directions[] = {
        {Direction::bothWays, "Both Ways"}, {Direction::leftToRight, "Left to Right"}, {Direction::rightToLeft, "Right to Left"}};
    // raw is both the position in the table and the expected raw value, so the table must stay in
    // raw order: both ways is 0, left to right 1, right to left 2.
    for (int raw = 0; raw < 3; ++raw) {
        EXPECT_EQ(FolderCompare::allDirections[static_cast<std::size_t>(raw)], directions[raw].first);
        EXPECT_EQ(FolderCompare::direction(raw), directions[raw].first);
        EXPECT_EQ(FolderCompare::rawValue(directions[raw].first), raw);
        // Titles are compared as UTF-8 because the copy actions below carry arrows that lie
        // outside ASCII.
        EXPECT_EQ(FolderCompare::title(directions[raw].first), QString::fromUtf8(directions[raw].second));
    }
    const std::pair<Action, const char*> actions[] = {{Action::copyRight, "Copy \u2192"},
                                                      {Action::copyLeft, "\u2190 Copy"},
                                                      {Action::trashLeft, "Trash on the left"},
                                                      {Action::trashRight, "Trash on the right"},
                                                      {Action::skip, "Skip"}};
    for (int raw = 0; raw < 5; ++raw) {
        EXPECT_EQ(FolderCompare::allActions[static_cast<std::size_t>(raw)], actions[raw].first);
        EXPECT_EQ(FolderCompare::action(raw), actions[raw].first);
        EXPECT_EQ(FolderCompare::rawValue(actions[raw].first), raw);
        EXPECT_EQ(FolderCompare::title(actions[raw].first), QString::fromUtf8(actions[raw].second));
    }
    // 3 is the first number past the last direction, as 5 is for actions below; both conversions
    // must come back empty there instead of yielding an enum value out of range.
    for (const int bad : {-1, 3, 100})
        EXPECT_FALSE(FolderCompare::direction(bad)) << bad;
    for (const int bad : {-1, 5, 100})
        EXPECT_FALSE(FolderCompare::action(bad)) << bad;
}

TEST(SyncVocabulary, ActionsOfferedPerKind)
{
    // The order inside each list counts too, since whole vectors are compared.
    const std::map<Kind, std::vector<Action>> expected{
        {Kind::onlyLeft, {Action::copyRight, Action::trashLeft, Action::skip}},
        {Kind::onlyRight, {Action::copyLeft, Action::trashRight, Action::skip}},
        {Kind::leftNewer, {Action::copyRight, Action::copyLeft, Action::skip}},
        {Kind::rightNewer, {Action::copyRight, Action::copyLeft, Action::skip}},
        {Kind::changed, {Action::copyRight, Action::copyLeft, Action::skip}},
        {Kind::kindsDiffer, {Action::copyRight, Action::copyLeft, Action::skip}},
        {Kind::unknown, {Action::skip}},
    };
    // at() throws for a kind that has no row above, so a kind added to allKinds fails here until
    // its actions are written down.
    for (const Kind kind : FolderCompare::allKinds)
        EXPECT_EQ(FolderCompare::actions(kind), expected.at(kind)) << static_cast<int>(kind);
}

TEST(SyncDefaults, TheWholeTable)
{
    // Short names keep the table readable as a grid.
    constexpr Action R = Action::copyRight, L = Action::copyLeft, TL = Action::trashLeft, TR = Action::trashRight,
                     S = Action::skip;
    // Per kind: both ways, left to right, right to left; without mirror, then with it.
    const struct {
        Kind kind;
        // Both arrays are indexed by the position in allDirections. For onlyLeft going right to
        // left, plain[2] is skip and mirrored[2] is trashLeft: a one-way pass removes what the
        // source side lacks only when mirroring.
        Action plain[3];
        // Mirroring changes just two cells, onlyLeft going right to left and onlyRight going left
        // to right. Both turn from skip into trash on the receiving side.
        Action mirrored[3];
    } table[] = {
        {Kind::onlyLeft, {R, R, S}, {R, R, TL}},   {Kind::onlyRight, {L, S, L}, {L, TR, L}},
        {Kind::leftNewer, {R, R, L}, {R, R, L}},   {Kind::rightNewer, {L, R, L}, {L, R, L}},
        {Kind::changed, {S, R, L}, {S, R, L}},     {Kind::kindsDiffer, {S, R, L}, {S, R, L}},
        {Kind::unknown, {S, S, S}, {S, S, S}},
    };
    for (const auto& line : table) {
        for (std::size_t d = 0; d < 3; ++d) {
            const Direction direction = FolderCompare::allDirections[d];
            EXPECT_EQ(FolderCompare::defaultAction(line.kind, direction, false), line.plain[d])
                << static_cast<int>(line.kind) << " direction " << d;
            EXPECT_EQ(FolderCompare::defaultAction(line.kind, direction, true), line.mirrored[d])
                << static_cast<int>(line.kind) << " direction " << d << " mirror";
            // Every default is one of the row's own actions.
            const auto offered = FolderCompare::actions(line.kind);
            // Looking up the mirrored column is enough: where the plain one differs it holds skip,
            // which each kind offers. The list is kept in a local so that find and end() look at
            // the same container.
            EXPECT_NE(std::ranges::find(offered, line.mirrored[d]), offered.end());
        }
    }
}

// One row per situation, compared against a complete plan, so an operation that is extra, lost or
// out of order fails the test.
TEST(SyncPlanBuilding, ChosenActionsBecomeCopiesAndTrashInRowOrder)
{
    const std::vector<Difference> differences{
        row(Kind::onlyLeft, file("a/Only"), std::nullopt),
        row(Kind::onlyRight, std::nullopt, file("b/There")),
        row(Kind::leftNewer, file("Case.txt"), file("case.TXT")),
        row(Kind::rightNewer, file("r"), file("r")),
        row(Kind::kindsDiffer, folder("mixed"), file("mixed")),
        row(Kind::changed, file("same-date"), file("same-date")),
        row(Kind::onlyLeft, file("stale"), std::nullopt),
        row(Kind::unknown, folder("closed"), folder("closed")),
        row(Kind::onlyRight, std::nullopt, file("unchosen")),
    };
    // Keys are row ids, hence "Case.txt" and not "case.TXT". The row "unchosen" has no entry and
    // must add nothing to the plan. This map has no order of its own, so the order expected below
    // can come only from the differences.
    const std::unordered_map<std::string, Action> chosen{
        {"a/Only", Action::copyRight},     {"b/There", Action::trashRight}, {"Case.txt", Action::copyRight},
        {"r", Action::copyLeft},           {"mixed", Action::copyRight},    {"same-date", Action::trashLeft},
        {"stale", Action::trashLeft},      {"closed", Action::copyRight},
    };
    const auto plan = FolderCompare::syncPlan(differences, chosen, kLeft, kRight);
    const auto at = [](const URL& folder, const char* relative) { return folder.appendingPathComponent(relative); };
    FolderCompare::SyncPlan expected;
    // Each side is addressed by its own spelling; a one-sided item keeps its name on the other.
    expected.toRight = {{at(kLeft, "a/Only"), at(kRight, "a/Only")},
                        {at(kLeft, "Case.txt"), at(kRight, "case.TXT")},
                        {at(kLeft, "mixed"), at(kRight, "mixed")}};
    // Here the source is on the right, so the pair runs from kRight to kLeft.
    expected.toLeft = {{at(kRight, "r"), at(kLeft, "r")}};
    // "Trash on the left" is not offered for a changed row, nor a copy for one that can't be compared.
    expected.trashLeft = {at(kLeft, "stale")};
    expected.trashRight = {at(kRight, "b/There")};
    // Only "mixed" counts, a folder copied over a file; the other copies meet a file or nothing at
    // all.
    expected.replacesOtherKind = 1;
    EXPECT_EQ(plan, expected);
    // The expected plan was joined with appendingPathComponent, so this literal checks the target
    // path without leaning on that method.
    EXPECT_EQ(plan.toRight[1].to.path(), "/data/right/case.TXT");
    EXPECT_FALSE(plan.isEmpty());
}

// Trash on the left is not offered for kindsDiffer, so that choice ends like skip, with an empty
// plan and a count of 0.
TEST(SyncPlanBuilding, OnlyCopiesOfAnotherKindCountAsReplacing)
{
    const std::vector<Difference> differences{row(Kind::kindsDiffer, folder("x"), file("x"))};
    const struct {
        Action action;
        int replaces;
        bool empty;
    } cases[] = {{Action::copyRight, 1, false}, {Action::copyLeft, 1, false}, {Action::skip, 0, true},
                 {Action::trashLeft, 0, true}};
    for (const auto& c : cases) {
        const auto plan = FolderCompare::syncPlan(differences, {{"x", c.action}}, kLeft, kRight);
        EXPECT_EQ(plan.replacesOtherKind, c.replaces) << FolderCompare::rawValue(c.action);
        EXPECT_EQ(plan.isEmpty(), c.empty);
    }
}

// Going left to right, "new" and "edited" are both copied, the second even though the right side
// is newer. "extra" is left alone without mirror and trashed with it, so trashRight alone varies
// between the two rounds.
TEST(SyncPlanBuilding, DefaultsOfOneWayMirrorPlanTheWholeMatch)
{
    const std::vector<Difference> differences{
        row(Kind::onlyLeft, file("new"), std::nullopt),
        row(Kind::onlyRight, std::nullopt, file("extra")),
        row(Kind::rightNewer, file("edited"), file("edited")),
    };
    for (const bool mirror : {false, true}) {
        std::unordered_map<std::string, Action> chosen;
        for (const auto& d : differences)
            chosen[d.id] = FolderCompare::defaultAction(d.kind, Direction::leftToRight, mirror);
        const auto plan = FolderCompare::syncPlan(differences, chosen, kLeft, kRight);
        EXPECT_EQ(plan.toRight.size(), 2u);
        EXPECT_TRUE(plan.toLeft.empty());
        EXPECT_TRUE(plan.trashLeft.empty());
        EXPECT_EQ(plan.trashRight.size(), mirror ? 1u : 0u);
    }
    // With no choices at all nothing is planned: syncPlan does not fall back on the defaults by
    // itself.
    EXPECT_TRUE(FolderCompare::syncPlan(differences, {}, kLeft, kRight).isEmpty());
}

} // namespace
} // namespace vf
