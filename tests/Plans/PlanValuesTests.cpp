/*
 * Checks the plain values that plans are made of: items with their derived names and dates, steps,
 * the source of a plan, its summary text, a generator request and proposed operations. The helpers
 * build these values from made-up paths under /x, and no file is created on disk. Most tests walk
 * a table and stream a label into the assertion, so a failure names its row. The summary tests run
 * in a fixture based on EnglishLocaleTest, since the texts they expect are English. Several values
 * also go into an unordered_set, which checks that their hash agrees with their equality.
 */
#include "Plans/PlanGenerator.h"
#include "Plans/PlanModel.h"

#include <QLocale>
#include <QTimeZone>

#include "TestSupport/EnglishLocale.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace vf {
namespace {

using Kind = PlanStep::Kind;

// The explicit zone keeps the value the same whatever time zone the test machine is set to.
QDateTime utc(int y, int m, int d) { return QDateTime(QDate(y, m, d), QTime(12, 0), QTimeZone::utc()); }

PlanItem item(const char* name, bool isFolder = false)
{
    // The six trailing nullopt arguments leave the optional fields absent, so a test sets just the
    // ones it is about.
    return PlanItem(URL::fileURL(std::string("/x/") + name, isFolder), QString::fromUtf8(name), isFolder,
                    QStringLiteral("Document"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                    std::nullopt);
}

// Fills in the locations that suit the kind: a new folder has no source and a trashed item has no
// destination. Both paths come from the id, so step(3, Kind::move) goes from /x/item3 to /x/dest3
// each time it is called, and two such steps compare equal.
PlanStep step(int id, Kind kind, bool enabled = true)
{
    PlanStep s;
    s.id = id;
    s.kind = kind;
    if (kind != Kind::createFolder)
        s.source = URL::fileURL("/x/item" + std::to_string(id));
    if (kind != Kind::trash)
        s.destination = URL::fileURL("/x/dest" + std::to_string(id));
    s.isEnabled = enabled;
    return s;
}

PlanStep refused(int id)
{
    // A refused step is a disabled one that carries a problem text. The summary cases depend on
    // how many there are, not on what they say.
    PlanStep s = step(id, Kind::rename, false);
    s.problem = QStringLiteral("The name is too long.");
    return s;
}

class PlanSummary : public test::EnglishLocaleTest {};

TEST(PlanItemValues, ExtensionAndBaseNameFollowOneRuleAndKeepCase)
{
    struct Case {
        const char* name;
        bool isFolder;
        const char* ext;
        const char* baseName;
    };
    // The extension starts after the last dot, so archive.tar.gz splits into archive.tar and gz. A
    // dot at the very start or end does not begin one: .bashrc and notes. keep their whole name as
    // the base, while .config.old still splits at its second dot. A folder has no extension, so
    // Trip.2024 stays whole.
    const Case cases[] = {
        {"Trip.2024", true, "", "Trip.2024"},
        {"archive.tar.gz", false, "gz", "archive.tar"},
        {"IMG_1.JPG", false, "JPG", "IMG_1"},
        {".bashrc", false, "", ".bashrc"},
        {"notes.", false, "", "notes."},
        {"README", false, "", "README"},
        {".config.old", false, "old", ".config"},
    };
    for (const Case& c : cases) {
        const PlanItem i = item(c.name, c.isFolder);
        EXPECT_EQ(i.ext(), QString::fromUtf8(c.ext)) << c.name;
        EXPECT_EQ(i.baseName(), QString::fromUtf8(c.baseName)) << c.name;
    }
}

TEST(PlanItemValues, BestDatePrefersCaptureThenTheEarlierOfTheOthers)
{
    struct Case {
        const char* what;
        std::optional<QDateTime> created, modified, captured, best;
    };
    // A capture date wins outright. Without one the earlier of created and modified is taken:
    // created 2024-03-05 with modified 2023-01-01 gives 2023-01-01. A single date is used as it
    // is, and no dates give nullopt.
    const Case cases[] = {
        {"created after modified", utc(2024, 3, 5), utc(2023, 1, 1), std::nullopt, utc(2023, 1, 1)},
        {"created before modified", utc(2022, 3, 5), utc(2023, 1, 1), std::nullopt, utc(2022, 3, 5)},
        {"only modified", std::nullopt, utc(2023, 1, 1), std::nullopt, utc(2023, 1, 1)},
        {"only created", utc(2021, 7, 1), std::nullopt, std::nullopt, utc(2021, 7, 1)},
        {"capture wins even when later", utc(2020, 1, 1), utc(2020, 1, 2), utc(2024, 6, 1), utc(2024, 6, 1)},
        {"no dates", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        PlanItem i = item("a.jpg");
        i.created = c.created;
        i.modified = c.modified;
        i.captureDate = c.captured;
        EXPECT_EQ(i.bestDate(), c.best) << c.what;
        // DateSource::best must agree with bestDate(), while the other three sources return their
        // own field without a fallback: in the "only modified" row both taken and created are
        // nullopt.
        EXPECT_EQ(i.date(PlanRecipe::DateSource::best), c.best) << c.what;
        EXPECT_EQ(i.date(PlanRecipe::DateSource::taken), c.captured) << c.what;
        EXPECT_EQ(i.date(PlanRecipe::DateSource::created), c.created) << c.what;
        EXPECT_EQ(i.date(PlanRecipe::DateSource::modified), c.modified) << c.what;
    }
}

TEST(PlanItemValues, StoresTheStandardizedLocationAndComparesEveryField)
{
    // In this path ./ drops out, the doubled slash counts as one, and .. then removes Photos,
    // which leaves /x/a.jpg. The id is that standardized URL, not the text passed in.
    const PlanItem a(URL::fileURL("/x/./Photos//../a.jpg"), QStringLiteral("a.jpg"), false, QStringLiteral("JPEG"),
                     std::nullopt, 10, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(a.url.path(), "/x/a.jpg");
    EXPECT_EQ(a.id(), URL::fileURL("/x/a.jpg"));

    PlanItem sized = a;
    sized.size = 11;
    PlanItem camera = a;
    camera.cameraModel = QString();   // an empty model is not an absent one
    PlanItem dated = a;
    dated.captureDate = utc(2024, 1, 1);
    for (const PlanItem* other : {&sized, &camera, &dated})
        EXPECT_NE(a, *other);
    // Five entries go in and four stay, because a is there twice. Equal items must hash alike for
    // the second one to be dropped.
    const std::unordered_set<PlanItem> set {a, a, sized, camera, dated};
    EXPECT_EQ(set.size(), 4u);
}

TEST(PlanStepValues, NameBeforeTheChangeAndKindWords)
{
    PlanStep folder = step(1, Kind::createFolder);
    folder.destination = URL::fileURL("/x/Sorted/JPEG", true);
    // A new folder has no source, so its name is taken from the last component of the destination.
    EXPECT_EQ(folder.beforeName(), QStringLiteral("JPEG"));
    PlanStep rename = step(2, Kind::rename);
    // The byte C9 followed by a dot is not valid UTF-8. It is carried as the lone surrogate DCC9,
    // that is DC00 plus the byte, from which the original byte can be restored.
    rename.source = URL::fileURL("/x/CAF\xC9.txt");
    EXPECT_EQ(rename.beforeName(), QString::fromUtf16(u"CAF\xDCC9.txt"));   // its bytes, not a replacement mark
    EXPECT_EQ(PlanStep {}.beforeName(), QString());

    struct Case {
        Kind kind;
        const char* raw;
        const char* title;
    };
    const Case cases[] = {{Kind::rename, "rename", "Rename"},
                          {Kind::move, "move", "Move"},
                          {Kind::createFolder, "createFolder", "New folder"},
                          {Kind::trash, "trash", "Move to Trash"}};
    // The raw value must convert back to the same kind. The title is a separate text for display
    // and may differ from it, as "trash" and "Move to Trash" do.
    for (const Case& c : cases) {
        EXPECT_EQ(PlanStep::rawValue(c.kind), QLatin1String(c.raw));
        EXPECT_EQ(PlanStep::kindFromRawValue(QLatin1String(c.raw)), c.kind);
        EXPECT_EQ(PlanStep::title(c.kind), QString::fromUtf8(c.title));
    }
    // The lookup is case sensitive and has no default kind: a near miss such as "Rename" gives an
    // empty optional, and so does an unknown word.
    for (const char* raw : {"Rename", "createfolder", "", "delete"})
        EXPECT_FALSE(PlanStep::kindFromRawValue(QLatin1String(raw))) << raw;
}

TEST(PlanStepValues, EqualityCoversTheChangeableFields)
{
    const PlanStep a = step(3, Kind::move);
    PlanStep off = a;
    off.isEnabled = false;
    PlanStep noted = a;
    noted.note = QStringLiteral("Kept the .PDF extension");
    EXPECT_NE(a, off);
    EXPECT_NE(a, noted);
    EXPECT_EQ(a, step(3, Kind::move));
    // The second step(3, Kind::move) is built separately but equals a, so four entries leave
    // three.
    const std::unordered_set<PlanStep> set {a, step(3, Kind::move), off, noted};
    EXPECT_EQ(set.size(), 3u);
}

TEST(PlanSourceValues, RawValuesAreTheBadgeWords)
{
    // For the model the raw value and the title are different texts, so one cannot stand in for
    // the other; for the rules they are the same words. The enumerator names are not accepted as
    // raw values.
    EXPECT_EQ(Plan::sourceFromRawValue(QStringLiteral("Apple Intelligence")), Plan::Source::model);
    EXPECT_EQ(Plan::sourceFromRawValue(QStringLiteral("Built-in rules")), Plan::Source::rules);
    EXPECT_FALSE(Plan::sourceFromRawValue(QStringLiteral("rules")));
    EXPECT_FALSE(Plan::sourceFromRawValue(QStringLiteral("model")));
    EXPECT_EQ(Plan::title(Plan::Source::rules), QStringLiteral("Built-in rules"));
    EXPECT_EQ(Plan::title(Plan::Source::model), QStringLiteral("On-device model"));
}

// The parts follow a set order, whatever the order of the steps: the "singular forms" row starts
// with a trash step, yet its part stands last before the skipped count. Kinds with no enabled step
// are left out, and "No changes" stands in when nothing is enabled.
TEST_F(PlanSummary, CountsEnabledStepsByKindInAFixedOrder)
{
    struct Case {
        const char* what;
        std::vector<PlanStep> steps;
        int excluded;
        const char* summary;
        int changeCount;
    };
    // In the first row the disabled move is not counted, which leaves two renames and one folder.
    // The 3 skipped come from the excluded list alone, not from the disabled step. The change
    // count is 2, because a new folder is not a change to an item.
    const std::vector<Case> cases = {
        {"renames, a disabled move, a folder, skipped",
         {step(1, Kind::rename), step(2, Kind::move, false), step(3, Kind::rename), step(4, Kind::createFolder)},
         3, "2 renames · 1 new folder · 3 skipped", 2},
        {"nothing enabled, two skipped", {step(1, Kind::rename, false)}, 2, "No changes · 2 skipped", 0},
        {"nothing at all", {}, 0, "No changes", 0},
        {"singular forms", {step(1, Kind::trash), step(2, Kind::move), step(3, Kind::rename)}, 1,
         "1 rename · 1 move · 1 to Trash · 1 skipped", 3},
        {"the Trash after folders", {step(1, Kind::trash), step(2, Kind::trash), step(3, Kind::createFolder),
          step(4, Kind::createFolder)}, 0, "2 new folders · 2 to Trash", 2},
        {"only new folders change nothing", {step(1, Kind::createFolder)}, 0, "1 new folder", 0},
    };
    for (const Case& c : cases) {
        Plan plan;
        plan.instruction = QStringLiteral("Tidy");
        plan.baseFolder = URL::fileURL("/x", true);
        plan.steps = c.steps;
        for (int i = 0; i < c.excluded; ++i)
            plan.excluded.push_back(refused(100 + i));
        EXPECT_EQ(plan.summary(), QString::fromUtf8(c.summary)) << c.what;
        EXPECT_EQ(plan.changeCount(), c.changeCount) << c.what;
    }
}

TEST_F(PlanSummary, LargeCountsUseTheLocaleGrouping)
{
    Plan plan;
    for (int i = 0; i < 1234; ++i)
        plan.steps.push_back(step(i, Kind::rename));
    // The comma depends on the fixture's locale; another one may group digits with a different
    // sign.
    EXPECT_EQ(plan.summary(), QStringLiteral("1,234 renames"));
    EXPECT_EQ(plan.enabledSteps().size(), 1234u);
}

TEST(PlanRequestValues, NowDefaultsToTheMomentTheRequestIsMade)
{
    const QDateTime before = QDateTime::currentDateTime();
    // The time is left out here, so its default is evaluated as this request is built. It must
    // fall between the two clock readings, which holds however long the construction takes.
    const PlanGenerator::Request request {QStringLiteral("Rename these"), {item("a.jpg")}, URL::fileURL("/x", true)};
    const QDateTime after = QDateTime::currentDateTime();
    EXPECT_LE(before, request.now);
    EXPECT_GE(after, request.now);
    const PlanGenerator::Request fixed {QStringLiteral("x"), {}, URL::fileURL("/x", true), utc(2024, 6, 30)};
    EXPECT_EQ(fixed.now, utc(2024, 6, 30));
}

TEST(ProposedOperationValues, EqualityCoversCaseAndPayload)
{
    using Op = ProposedOperation;
    const URL a = URL::fileURL("/x/a");
    // The first Rename and the Move hold the same URL and text, so they differ by case alone. The
    // two Renames, like the two Trash entries, share a case and differ by payload alone.
    const std::vector<Op> ops = {{Op::Rename {a, QStringLiteral("b")}}, {Op::Rename {a, QStringLiteral("c")}},
                                 {Op::Move {a, QStringLiteral("b")}}, {Op::CreateFolder {QStringLiteral("b")}},
                                 {Op::Trash {a}}, {Op::Trash {URL::fileURL("/x/b")}}};
    for (std::size_t i = 0; i < ops.size(); ++i) {
        // Each pair is compared in both directions and each operation with itself, so equality may
        // hold on the diagonal and nowhere else.
        for (std::size_t j = 0; j < ops.size(); ++j)
            EXPECT_EQ(ops[i] == ops[j], i == j) << i << " " << j;
    }
    const std::unordered_set<Op> set(ops.begin(), ops.end());
    EXPECT_EQ(set.size(), ops.size());
}

} // namespace
} // namespace vf
