/*
 * Gives typed instructions to PlanRules::recipe and compares the recipe, the filter on the items
 * and the fullyUnderstood flag with what is expected. The time, the time zone and the locale are
 * fixed, so the results don't depend on the machine. Recipes are flattened into short strings,
 * which lets one table row state a whole result. The last tests turn to the limits, a maximum
 * length for the text and a time budget for matching, and expect no result once the time is spent.
 */
#include "Plans/PlanRules.h"

#include <QLocale>
#include <QTimeZone>

#include "TestSupport/EnglishLocale.h"

#include <gtest/gtest.h>

#include <string>

namespace vf {
namespace {

using Kind = SearchFilter::Kind;
using DateSource = PlanRecipe::DateSource;
using Limits = PlanRules::Limits;

// A fixed "now" for relative dates such as "older than 30 days"; a test that needs another one
// passes its own.
const QDateTime kNow(QDate(2024, 6, 30), QTime(12, 0), QTimeZone::utc());

Calendar utc()
{
    Calendar calendar;
    calendar.timeZone = QTimeZone::utc();
    return calendar;
}

// Leaving out `limits` runs an instruction under the defaults of PlanRules, including the cut of
// long texts.
std::optional<PlanRules::Result> read(const QString& instruction, const QDateTime& now = kNow,
                                      const Limits& limits = Limits {})
{
    return PlanRules::recipe(instruction, now, utc(), limits);
}

// Keeps the order of the recipe, so a comparison fails when the same transforms come in another
// order.
std::string transformsText(const std::vector<PlanRecipe::NameTransform>& transforms)
{
    std::string out;
    for (const auto transform : transforms)
        out += (out.empty() ? "" : ",") + rawValue(transform).toStdString();
    return out;
}

// "rename {date} {time} [] taken", "group month inside Trips best", "move trash best", "trash best".
std::string actionText(const PlanRecipe& recipe)
{
    // Tries three of the action types and takes what remains as trash. A move to a folder called
    // "trash" stays a move here: "Move these to the trash" reads "move trash best", while "Remove
    // the old invoices" reads "trash best".
    std::string out;
    if (const auto* rename = std::get_if<PlanRecipe::Rename>(&recipe.action))
        out = "rename " + rename->templateText.toStdString() + " [" + transformsText(rename->transforms) + "]";
    else if (const auto* move = std::get_if<PlanRecipe::Move>(&recipe.action))
        out = "move " + move->folder.toStdString();
    else if (const auto* group = std::get_if<PlanRecipe::Group>(&recipe.action))
        out = "group " + rawValue(group->by).toStdString()
            + (group->inside ? " inside " + group->inside->toStdString() : std::string());
    else
        out = "trash";
    // The date source closes the text for every action, also where no date is used.
    return out + " " + rawValue(recipe.dateSource).toStdString();
}

std::string kindsText(const SearchFilter& filter)
{
    std::string out;
    for (const Kind kind : filter.kinds)
        out += (out.empty() ? "" : ",") + kind.rawValue().toStdString();
    return out;
}

class PlanRulesReading : public test::EnglishLocaleTest {};

TEST_F(PlanRulesReading, InstructionsGiveTheirRecipes)
{
    struct Case {
        const char* instruction;
        const char* action;   // "none" for no result
        const char* kinds;
        int understood;   // 1 or 0; -1 when the case is not about it
    };
    // Many rows differ from a neighbour by a word or two, and both readings are fixed here. "At
    // the end" puts {date} behind {name}, but "to the end" puts it in front. "Archive these" is a
    // move, while "Please archive these" gives nothing. "Uppercase and lowercase" lists lowercase
    // first, so the transforms don't follow the order of the words.
    const Case cases[] = {
        {"Rename these photos by date taken", "rename {date} {time} [] taken", "image", 1},
        {"Rename by date created", "rename {date} {name} [] created", "", -1},
        {"Add the date at the end of the names", "rename {name} {date} [] best", "", -1},
        {"Add the date to the end of the names", "rename {date} {name} [] best", "", -1},
        {"Put the date in front of the names", "rename {date} {name} [] best", "", -1},
        {"Rename these to Trip", "rename Trip {n} [] best", "", -1},
        {"Rename these to “Trip {date}”", "rename Trip {date} [] best", "", -1},
        {"Rename these to Vacation followed by numbers", "rename Vacation {n} [] best", "", -1},
        {"Rename to lowercase", "rename {name} [lowercase] best", "", -1},
        {"Rename them with numbers", "rename {parent} {n} [] best", "", -1},
        {"Rename these sequentially", "none", "", -1},
        {"Rename these", "none", "", -1},
        {"Lowercase names and replace spaces with dashes", "rename {name} [lowercase,spacesToDashes] best", "", -1},
        {"Uppercase and lowercase", "rename {name} [lowercase,uppercase] best", "", -1},
        {"Sort these by date and rename them", "group month best", "", 0},
        {"Group by kind inside Sorted", "group kind inside Sorted best", "", -1},
        {"Group these photos into folders by year inside “Trips”", "group year inside Trips best", "image", -1},
        {"Organise by file type", "group kind best", "", -1},
        {"Group by month using date created", "group month created", "", -1},
        {"Move the PDFs to the Invoices folder", "move Invoices best", "pdf", -1},
        {"Move these photos into PDFs", "move PDFs best", "image", -1},
        {"Move these to the trash", "move trash best", "", -1},
        {"Archive these", "move Archive best", "archive", -1},
        {"Please archive these", "none", "", -1},
        {"Remove spaces", "rename {name} [removeSpaces] best", "", -1},
        {"Remove the old invoices", "trash best", "", -1},
        {"", "none", "", -1},
        {"   ", "none", "", -1},
    };
    for (const Case& c : cases) {
        // Some instructions have curly quotes, so the text must be read as UTF-8.
        const auto result = read(QString::fromUtf8(c.instruction));
        // Stops the whole table at the first wrong recipe. Past this line a missing result is one
        // the row expected, which is why the loop may simply go on to the next row.
        ASSERT_EQ(result ? actionText(result->recipe) : "none", c.action) << c.instruction;
        if (!result)
            continue;
        EXPECT_EQ(kindsText(result->recipe.filter), c.kinds) << c.instruction;
        if (c.understood >= 0) {
            EXPECT_EQ(result->fullyUnderstood, c.understood == 1) << c.instruction;
        }
    }
}

TEST_F(PlanRulesReading, WordsTheGrammarCannotPlaceNeverNarrowTheItems)
{
    // "about" is a content phrase and "quarterly" no word of the grammar: neither restricts.
    const auto result = read(QStringLiteral("Delete the quarterly files about taxes"));
    ASSERT_TRUE(result);
    EXPECT_EQ(actionText(result->recipe), "trash best");
    // Equal to a default filter, so no part of the sentence restricts the items. The flag checked
    // next is what shows that some words were not placed.
    EXPECT_EQ(result->recipe.filter, SearchFilter {});
    EXPECT_FALSE(result->fullyUnderstood);
}

TEST_F(PlanRulesReading, OnlyTheDateBoundsFollowNow)
{
    const QString instruction = QStringLiteral("Move screenshots older than 30 days into an Archive folder");
    const auto june = read(instruction);
    // Five months before kNow is 30 January 2024, so the same words must lead to an earlier bound.
    const auto january = read(instruction, kNow.addMonths(-5));
    ASSERT_TRUE(june && january);
    EXPECT_EQ(actionText(june->recipe), "move Archive best");
    ASSERT_TRUE(june->recipe.filter.modifiedBefore && january->recipe.filter.modifiedBefore);
    EXPECT_LT(*june->recipe.filter.modifiedBefore, kNow);
    EXPECT_NE(june->recipe.filter.modifiedBefore, january->recipe.filter.modifiedBefore);
    // Takes the January result, gives it June's two date bounds and compares the whole. Anything
    // else in the result that changed with the time would break the equality.
    auto aligned = *january;
    aligned.recipe.filter.modifiedBefore = june->recipe.filter.modifiedBefore;
    aligned.recipe.filter.modifiedAfter = june->recipe.filter.modifiedAfter;
    EXPECT_EQ(aligned, *june);
}

// The move pattern backtracks quadratically when no split fits: seconds on a pasted 20 KB text.
QString pastedInstruction()
{
    // Comes to 5 + 4000 × 5 + 5 = 20,010 characters. The quoted "b" followed by c at the end is
    // what keeps every split from fitting.
    return QStringLiteral("move ") + QStringLiteral("in a ").repeated(4000) + QStringLiteral("\"b\" c");
}

TEST_F(PlanRulesReading, ALongInstructionIsCutBeforeAnyPatternRuns)
{
    // Cut to 2,000 characters the text ends "… in a ", which splits at once: a move into "a".
    const auto result = read(pastedInstruction());
    ASSERT_TRUE(result);
    // The 2,000 characters kept are "move " and exactly 399 of the "in a ", since 5 + 399 × 5 =
    // 2,000. The awkward ending is gone with the rest.
    EXPECT_EQ(actionText(result->recipe), "move a best");
}

TEST_F(PlanRulesReading, AnUncutPastedInstructionStillGetsAnAnswer)
{
    // The length limit of a million lets all 20,010 characters through, so only the budget of 500
    // ms can end the matching. The answer is then no result rather than a long wait.
    const auto result = read(pastedInstruction(), kNow, Limits {std::chrono::milliseconds(500), 1'000'000});
    EXPECT_FALSE(result);
}

TEST_F(PlanRulesReading, AMatchStoppedByTheDeadlineCountsAsNoMatch)
{
    const Limits spent {std::chrono::milliseconds(0), 2000};
    // The same instruction works under the default limits, so its failure on the next line is due
    // to the spent budget alone.
    ASSERT_TRUE(read(QStringLiteral("Remove spaces")));
    EXPECT_FALSE(read(QStringLiteral("Remove spaces"), kNow, spent));
    EXPECT_FALSE(read(QStringLiteral("Move these to the trash"), kNow, spent));
}

} // namespace
} // namespace vf
