/*
 * Runs recipes through PlanValidator::validate() over three real files and checks the resulting
 * plan, above all what becomes of items the recipe cannot handle. The fixture creates the files,
 * reads them as items and keeps them in one request; its validate() wraps an action in a recipe,
 * and lines() flattens the plan into text so that steps, refusals and ids are compared at once.
 */
#include "Plans/PlanValidator.h"

#include "TestSupport/TempTree.h"

#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace vf {
namespace {

using Kind = PlanStep::Kind;
using DateSource = PlanRecipe::DateSource;
using test::TempTree;

const QDateTime kTaken(QDate(2024, 7, 31), QTime(14, 5, 9), QTimeZone::utc());

// Two pictures, one with a capture date and camera and one with neither, and a text file.
class RecipeValidation : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The default locale belongs to the whole process, so the old one is kept before it is
        // replaced and TearDown() puts it back for later tests.
        m_locale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        request.baseFolder = base;
        // The order shows in the ids of the refused renames: dated.jpg is 0, plain.jpg 1 and
        // notes.txt 2.
        for (const char* name : {"dated.jpg", "plain.jpg", "notes.txt"}) {
            // The content is just "x", with no metadata to find. The one capture date and camera
            // come from the assignments below.
            auto item = PlanItem::read(URL::fileURL(tree.file(name, "x")));
            ASSERT_TRUE(item) << name;
            if (item->name == u"dated.jpg") {
                item->captureDate = kTaken;
                item->cameraModel = QStringLiteral("Canon");
            }
            request.items.push_back(*item);
        }
    }
    void TearDown() override { QLocale::setDefault(m_locale); }

    static SearchFilter images()
    {
        SearchFilter filter;
        filter.kinds = {SearchFilter::Kind::image};
        return filter;
    }

    // Takes images only unless told otherwise; a test that wants the text file as well passes an
    // empty SearchFilter.
    Plan validate(PlanRecipe::Action action, DateSource source, SearchFilter filter = images()) const
    {
        return PlanValidator::validate(PlanRecipe {std::move(action), std::move(filter), source}, request,
                                       Plan::Source::model);
    }

    // "id kind name -> destination" or "id kind name: problem".
    std::vector<std::string> lines(const Plan& plan) const
    {
        std::vector<std::string> out;
        // Cuts off the base path and the slash after it, hence the + 1, so the URL must lie below
        // the base. A missing URL becomes "-", as for the source of a new folder.
        const auto relative = [&](const std::optional<URL>& url) {
            return url ? url->path().substr(base.path().size() + 1) : std::string("-");
        };
        for (const PlanStep& step : plan.steps)
            out.push_back(std::to_string(step.id) + " " + PlanStep::rawValue(step.kind).toStdString() + " "
                          + relative(step.source) + " -> " + relative(step.destination));
        for (const PlanStep& step : plan.excluded) {
            // Checked in passing, so each test that calls lines() also makes sure that refused
            // steps are disabled and have no destination.
            EXPECT_FALSE(step.isEnabled);
            EXPECT_FALSE(step.destination);
            out.push_back(std::to_string(step.id) + " " + PlanStep::rawValue(step.kind).toStdString() + " "
                          + relative(step.source) + ": " + step.problem.value_or(QString()).toStdString());
        }
        return out;
    }

    // Must be declared before base, which is initialised from it; members are built in the order
    // of declaration.
    TempTree tree;
    URL base = test::realFolder(tree.root());
    PlanGenerator::Request request;

private:
    QLocale m_locale;
};

TEST_F(RecipeValidation, ItemsWithoutTheirDateFollowAsRefusedRenames)
{
    const Plan plan = validate(PlanRecipe::Rename {QStringLiteral("{date} {time}"), {}}, DateSource::taken);
    EXPECT_EQ(plan.interpretation, QStringLiteral("Rename by date and time taken — only images"));
    EXPECT_EQ(plan.source, Plan::Source::model);
    EXPECT_EQ(lines(plan), (std::vector<std::string> {
                               "0 rename dated.jpg -> 2024-07-31 14.05.09.jpg",
                               "1 rename plain.jpg: No date taken in its metadata",
                           }));
    // The text file is not an image; the skipped picture counts as refused, not as untouched.
    EXPECT_EQ(plan.unaffected, 1);
}

TEST_F(RecipeValidation, SkippedItemsTakeIdsAfterTheNewFolders)
{
    const Plan plan = validate(PlanRecipe::Group {PlanRecipe::GroupKey::camera, QStringLiteral("Sorted")},
                               DateSource::best);
    EXPECT_EQ(plan.interpretation, QStringLiteral("Group into folders by camera inside “Sorted” — only images"));
    // The steps stand in the order in which they must run, not by id: the move with id 0 needs
    // both folders, so 1 and 2 come first. The skipped picture then takes 3, the next free id.
    EXPECT_EQ(lines(plan), (std::vector<std::string> {
                               "1 createFolder - -> Sorted",
                               "2 createFolder - -> Sorted/Canon",
                               "0 move dated.jpg -> Sorted/Canon/dated.jpg",
                               "3 move plain.jpg: No camera in its metadata",
                           }));
    EXPECT_EQ(plan.unaffected, 1);
}

TEST_F(RecipeValidation, RefusedOperationsAndSkippedItemsShareOneRunOfIds)
{
    // With an empty filter the text file takes part too, so nothing is left unaffected. The file
    // dated.jpg has its date but gets a name with a colon and is refused for that, while the other
    // two have no date to build a name from.
    const Plan plan = validate(PlanRecipe::Rename {QStringLiteral("Day: {date}"), {}}, DateSource::taken,
                               SearchFilter {});
    EXPECT_EQ(plan.interpretation, QStringLiteral("Rename by date taken"));
    EXPECT_TRUE(plan.steps.empty());
    EXPECT_EQ(lines(plan), (std::vector<std::string> {
                               "0 rename dated.jpg: Names can’t contain “:”",
                               "1 rename plain.jpg: No date taken in its metadata",
                               "2 rename notes.txt: No date taken in its metadata",
                           }));
    EXPECT_EQ(plan.unaffected, 0);
}

} // namespace
} // namespace vf
