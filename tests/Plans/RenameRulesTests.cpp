/*
 * Tests batch renaming by rules, from the new names alone up to files renamed on a mounted disk.
 * RenameRules::names() gives one new name per item or a single problem for the batch, and
 * RenameRules::plan() makes validated steps from the same rules. Selection creates real files and
 * reads them back as items, and namesOf() and lines() flatten the results into strings for the
 * tables. The disk tests come in pairs: one names a disk type and a DISABLED_ test, which does the
 * work on a disk of its own.
 */
#include "Plans/RenameRules.h"

#include "Files/CaseRule.h"
#include "Plans/PlanExecutor.h"
#include "Platform/LosslessText.h"

#include "TestSupport/FileContents.h"
#include "TestSupport/LoopDisks.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace vf {
namespace {

using Mode = RenameRules::Mode;
using T = PlanRecipe::NameTransform;
using test::TempTree;

// The items of a real folder in the order given; a name ending in "/" is a folder.
struct Selection {
    // Has to stay above base, whose initialiser calls tree.root().
    TempTree tree;
    URL base = test::realFolder(tree.root());
    std::vector<PlanItem> items;

    explicit Selection(const std::vector<std::string>& names)
    {
        for (const std::string& name : names) {
            // The slash is only a marker and is cut off, so "Dir/" becomes a folder named Dir.
            const bool folder = name.ends_with('/');
            const std::string relative = folder ? name.substr(0, name.size() - 1) : name;
            folder ? tree.folder(relative) : tree.file(relative, "x");
            const auto item = PlanItem::read(URL::fileURL(base.path() + "/" + relative));
            // The ASSERT_ macros return from the function and cannot be used in a constructor, so
            // a failed read is recorded here and the item is left out.
            EXPECT_TRUE(item) << relative;
            if (item)
                items.push_back(*item);
        }
    }
};

// The new names as bytes, or the problem's sentence.
std::vector<std::string> namesOf(const RenameRules& rules, const std::vector<PlanItem>& items)
{
    // A problem becomes a single entry with a prefix, so one vector comparison covers both success
    // and refusal.
    const auto names = rules.names(items);
    if (!names)
        return {"problem: " + names.error().message.toStdString()};
    std::vector<std::string> out;
    // Turns lone surrogates back into the bytes they stand for, so names that are not UTF-8 are
    // compared exactly.
    for (const QString& name : *names)
        out.push_back(bytesOfLossless(name));
    return out;
}

// "name -> new name" for runnable steps, "name: problem" for refused ones.
std::vector<std::string> lines(const Plan& plan)
{
    // Runnable steps come first and refused ones after them, whatever the order of the items. The
    // source of each step is read unchecked, as is the destination of a runnable one, so the plan
    // must hold renames only; a new folder has no source.
    std::vector<std::string> out;
    for (const PlanStep& step : plan.steps)
        out.push_back(step.source->lastPathComponent() + " -> " + step.destination->lastPathComponent());
    for (const PlanStep& step : plan.excluded)
        out.push_back(step.source->lastPathComponent() + ": " + step.problem.value_or(QString()).toStdString());
    return out;
}

RenameRules replacing(const char* find, const char* with, bool regex = false, bool matchCase = false,
                      bool includeExtension = false)
{
    // The mode is not set and stays at its default, Mode::replace.
    return {.find = QString::fromUtf8(find), .replacement = QString::fromUtf8(with), .useRegex = regex,
            .matchCase = matchCase, .includeExtension = includeExtension};
}

RenameRules adding(const char* text, bool atEnd, bool includeExtension = false)
{
    // Without includeExtension the text lands before the dot, as in Report-final.docx. With it the
    // text follows the extension, so "x" on a.txt gives a.txtx.
    return {.mode = Mode::add, .addition = QString::fromUtf8(text), .addAtEnd = atEnd,
            .includeExtension = includeExtension};
}

RenameRules formatting(const char* templateText, int start, bool includeExtension = false)
{
    // The start goes in unclamped, which lets the table try values outside the range. In this mode
    // includeExtension has no effect: "Trip" over a.JPG still gives Trip.JPG.
    return {.mode = Mode::format, .templateText = QString::fromUtf8(templateText), .startNumber = start,
            .includeExtension = includeExtension};
}

RenameRules changingCase(T transform, bool includeExtension = false)
{
    // Only the base name is changed unless includeExtension is set: ABC.TXT becomes abc.TXT, or
    // abc.txt with it. Turning spaces into dashes also trims the ends and makes one dash of a run,
    // so " a  b .txt" gives a-b.txt.
    return {.mode = Mode::changeCase, .transform = transform, .includeExtension = includeExtension};
}

// Counts from zero: numbered(2, ".txt") gives f0.txt and f1.txt.
std::vector<std::string> numbered(int count, const char* ext)
{
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i)
        out.push_back("f" + std::to_string(i) + ext);
    return out;
}

TEST(RenameRulesNames, TableOfRulesOverRealItems)
{
    struct Case {
        const char* description;
        // A pattern replaces each match, so (\d+) with #$1 turns a1b22 into a#1b#22. A template
        // that names a group the pattern lacks leaves the name alone, and so does an empty
        // pattern, whereas x* matches the empty places in "ab" and gives -a-b-.
        RenameRules rules;
        // The order counts when numbering: b.png before a.png gives "b 1.png" and "a 2.png", with
        // no sorting by name.
        std::vector<std::string> items;
        // Numbers are padded to the width of the largest one: five items from 998 end at 1002, so
        // the first is 0998. Only the start is held to 0 to 999,999 and counting may go past it,
        // so a start of 2'000'000 gives 0999999 and then 1000000.
        std::vector<std::string> names;
    };
    // By default a rule sees the base name and the extension is put back afterwards, so removing
    // "jpg" from photo.jpg changes nothing; with the extension included it leaves "photo." and its
    // dot. A folder has no extension, so v1.5 becomes v1.6 where the file w1.5 keeps its 5.
    const Case cases[] = {
        {"defaults change nothing", RenameRules {}, {"a.txt", "b", "Dir/"}, {"a.txt", "b", "Dir"}},
        {"plain, case ignored", replacing("IMG", "Photo"), {"img_01.JPG", "IMG.jpg", "x.img"},
         {"Photo_01.JPG", "Photo.jpg", "x.img"}},
        {"plain, case matched", replacing("IMG", "Photo", false, true), {"img_01.JPG", "IMG.jpg"},
         {"img_01.JPG", "Photo.jpg"}},
        {"plain takes a pattern as text", replacing("(a+)", "x"), {"(a+)(b+).txt", "aaa.txt"},
         {"x(b+).txt", "aaa.txt"}},
        {"the extension left alone", replacing("jpg", ""), {"photo.jpg"}, {"photo.jpg"}},
        {"the extension included", replacing("jpg", "", false, false, true), {"photo.jpg"}, {"photo."}},
        {"a folder's dot is part of its name", replacing("5", "6"), {"v1.5/", "w1.5"}, {"v1.6", "w1.5"}},
        {"groups in the template", replacing("(\\d+)", "#$1", true), {"a1b22", "7.txt"}, {"a#1b#22", "#7.txt"}},
        {"a template naming a missing group", replacing("(\\d)", "$2", true), {"a1"}, {"a1"}},
        {"a pattern ignores case", replacing("^img", "X", true), {"IMG_1.jpg", "aimg"}, {"X_1.jpg", "aimg"}},
        {"a pattern matches case", replacing("^img", "X", true, true), {"IMG_1.jpg", "img"}, {"IMG_1.jpg", "X"}},
        {"a pattern on the extension", replacing("\\.jpe?g$", ".jpg", true, false, true), {"a.JPEG", "b.png"},
         {"a.jpg", "b.png"}},
        {"empty matches between letters", replacing("", "-", true), {"ab"}, {"ab"}},
        {"a pattern that matches empty", replacing("x*", "-", true), {"ab"}, {"-a-b-"}},
        {"added at the end", adding("-final", true), {"Report.docx", "Drafts/"}, {"Report-final.docx", "Drafts-final"}},
        {"added at the start", adding("-final", false), {"Drafts/", "a.b.c"}, {"-finalDrafts", "-finala.b.c"}},
        {"added after the extension", adding("x", true, true), {"a.txt"}, {"a.txtx"}},
        {"format in the order given", formatting("{name} {n}", 1), {"b.png", "a.png"}, {"b 1.png", "a 2.png"}},
        {"below the range counts from 0", formatting("{n}", -5), {"f.txt", "g.txt"}, {"0.txt", "1.txt"}},
        {"above the range counts from 999,999", formatting("{n}", 2'000'000), {"f.txt", "g.txt"},
         {"0999999.txt", "1000000.txt"}},
        {"width from the largest number", formatting("{n}", 998), numbered(5, ".txt"),
         {"0998.txt", "0999.txt", "1000.txt", "1001.txt", "1002.txt"}},
        {"no padding for one digit", formatting("{n}", 1), numbered(9, ""),
         {"1", "2", "3", "4", "5", "6", "7", "8", "9"}},
        {"format keeps extensions anyway", formatting("Trip", 1, true), {"a.JPG"}, {"Trip.JPG"}},
        {"title case keeps the extension", changingCase(T::titlecase), {"my holiday photos.JPG"},
         {"My Holiday Photos.JPG"}},
        {"spaces to dashes", changingCase(T::spacesToDashes), {" a  b .txt"}, {"a-b.txt"}},
        {"spaces to underscores", changingCase(T::spacesToUnderscores), {"a b c"}, {"a_b_c"}},
        {"remove spaces keeps tabs", changingCase(T::removeSpaces), {"a b\tc.txt"}, {"ab\tc.txt"}},
        {"lowercase without the extension", changingCase(T::lowercase), {"ABC.TXT"}, {"abc.TXT"}},
        {"lowercase with the extension", changingCase(T::lowercase, true), {"ABC.TXT"}, {"abc.txt"}},
        {"uppercase a folder", changingCase(T::uppercase), {"ab.cd/"}, {"AB.CD"}},
    };
    for (const Case& c : cases) {
        const Selection selection(c.items);
        EXPECT_EQ(namesOf(c.rules, selection.items), c.names) << c.description;
    }
}

TEST(RenameRulesNames, TenItemsGetTwoDigits)
{
    // Counting from 1, ten items are the fewest that need a second digit; the table covers nine
    // items with one.
    const Selection selection(numbered(10, ".png"));
    const auto names = namesOf(formatting("{n}", 1), selection.items);
    ASSERT_EQ(names.size(), 10u);
    EXPECT_EQ(names.front(), "01.png");
    EXPECT_EQ(names.back(), "10.png");
}

// Bytes that are not UTF-8 travel as lone surrogates; the parts a rule leaves alone, and the
// groups it copies, must come back as the same bytes.
TEST(RenameRulesNames, BytesThatAreNotUtf8Survive)
{
    struct Case {
        RenameRules rules;
        const char* name;
        const char* result;
    };
    // In the row with caf(.) the odd byte is one lone surrogate, so the dot matches it as a single
    // character and $1 puts it back unchanged.
    const Case cases[] = {
        {replacing("txt$", "text", true, false, true), "CAF\xC9.txt", "CAF\xC9.text"},
        {replacing("^C", "K", true), "CAF\xC9.txt", "KAF\xC9.txt"},
        {replacing("caf(.)", "[$1]", true), "CAF\xC9.txt", "[\xC9].txt"},
        {replacing("A", "e"), "CAF\xC9.txt", "CeF\xC9.txt"},
        {adding(" 2", true), "CAF\xC9.txt", "CAF\xC9 2.txt"},
        {changingCase(T::lowercase), "CAF\xC9.txt", "caf\xC9.txt"},
        {formatting("{name} {n}", 1), "CAF\xC9.txt", "CAF\xC9 1.txt"},
    };
    for (const Case& c : cases) {
        const Selection selection({c.name});
        EXPECT_EQ(namesOf(c.rules, selection.items), std::vector<std::string> {c.result}) << c.result;
    }
}

TEST(RenameRulesNames, APatternThatDoesNotCompileRefusesTheBatch)
{
    const Selection selection({"a.txt"});
    const std::vector<std::string> refused {"problem: That regular expression isn’t valid."};
    EXPECT_EQ(namesOf(replacing("[", "x", true), selection.items), refused);
    // With no items the pattern is still refused, so the check does not depend on there being a
    // name to match.
    EXPECT_EQ(namesOf(replacing("(a", "x", true, true), {}), refused);
    // Only patterns compile: the same text as plain text, or as a pattern in another mode, is fine.
    EXPECT_EQ(namesOf(replacing("[", "x"), selection.items), std::vector<std::string> {"a.txt"});
    RenameRules other = replacing("[", "x", true);
    other.mode = Mode::add;
    EXPECT_EQ(namesOf(other, selection.items), std::vector<std::string> {"a.txt"});
    // plan() hands on the same sentence as names() and gives no partial plan.
    const auto plan = replacing("[", "x", true).plan(selection.items, selection.base);
    ASSERT_FALSE(plan.has_value());
    EXPECT_EQ(plan.error().message.toStdString(), "That regular expression isn’t valid.");
}

// Catastrophic backtracking inside one match attempt: only the match callback can stop it.
TEST(RenameRulesNames, APatternThatRunsTooLongRefusesTheBatch)
{
    // There are 2^39 ways to split forty letters a into the groups of (a+)+, and the last letter,
    // b or c, keeps $ from matching after any of them. Trying them all would run far past the
    // budget.
    const Selection selection({std::string(40, 'a') + "b", std::string(40, 'a') + "c"});
    // On a thread of its own with copies: a match that is never stopped runs for ages, and the
    // test must fail rather than wait for it.
    std::packaged_task task([rules = replacing("(a+)+$", "x", true), items = selection.items, base = selection.base] {
        return std::pair {namesOf(rules, items), rules.plan(items, base)};
    });
    auto run = task.get_future();
    // A joinable std::thread ends the program when it is destroyed, and join() would wait for the
    // match, so the thread is detached. The future of a packaged_task does not block in its
    // destructor, so the test can return while the thread still runs.
    std::thread(std::move(task)).detach();
    // Far beyond the budget: only a hang gets here.
    ASSERT_EQ(run.wait_for(std::chrono::minutes(2)), std::future_status::ready);
    const auto [names, plan] = run.get();
    const char* sentence = "That regular expression takes too long on these names.";
    // One problem stands for both names; there is no list of those that were done in time.
    EXPECT_EQ(names, std::vector<std::string> {std::string("problem: ") + sentence});
    ASSERT_FALSE(plan.has_value());
    EXPECT_EQ(plan.error().message.toStdString(), sentence);
}

TEST(RenameRulesPlan, ValidatedRenames)
{
    struct Case {
        const char* description;
        RenameRules rules;
        std::vector<std::string> items;
        // If several items would get one name, the first keeps it: x.jpg becomes Holiday.jpg, and
        // y.jpg and z.jpg are refused. A changed name is trimmed at its outer ends only, so "  s
        // name .txt" becomes "s  name .txt" and keeps the blank before the dot.
        std::vector<std::string> lines;
        // Files that are in the folder but not in the selection, for clashes outside the batch.
        // The default lets the other rows leave this out.
        std::vector<std::string> unselected {};
    };
    // An item whose name stays the same gets no step, even if that name has outer blanks or
    // control characters that a new name would be checked for. A name given up in the same batch
    // counts as free: a can become aa because aa moves on to aaaa, and ab and ba can trade places.
    const Case cases[] = {
        {"nothing changes", RenameRules {}, {"a.txt", "b"}, {}},
        {"the extension kept, no step", replacing("jpg", ""), {"photo.jpg"}, {}},
        {"the extension changed on request", replacing("jpg", "", false, false, true), {"photo.jpg"},
         {"photo.jpg -> photo."}},
        {"a name given up in the same batch", replacing("a", "aa"), {"a", "aa"}, {"a -> aa", "aa -> aaaa"}},
        {"a swap", replacing("^(\\w)(\\w)$", "$2$1", true), {"ab", "ba"}, {"ab -> ba", "ba -> ab"}},
        {"one name for all", formatting("Holiday", 1), {"x.jpg", "y.jpg", "z.jpg"},
         {"x.jpg -> Holiday.jpg", "y.jpg: Same name as another item in this plan",
          "z.jpg: Same name as another item in this plan"}},
        {"a trailing space trimmed away", adding(" ", true), {"Drafts/", "notes"}, {}},
        {"an empty rule over names with outer blanks and control characters", RenameRules {},
         {"  spaced  name .txt", " lead", "new\nline.txt", "bell\a"}, {}},
        {"a rule that matches nothing over the same names", replacing("zzz", "y"),
         {"  spaced  name .txt", " lead", "new\nline.txt", "bell\a"}, {}},
        {"a rule that changes such a name still trims and checks it", replacing("spaced", "s"),
         {"  spaced  name .txt", "new\nline.txt"}, {"  spaced  name .txt -> s  name .txt"}},
        {"a name taken outside the batch", adding("2", true), {"a", "b"}, {"b -> b2", "a: Would replace “a2”"},
         {"a2"}},
    };
    for (const Case& c : cases) {
        Selection selection(c.items);
        for (const std::string& name : c.unselected)
            selection.tree.file(name, "taken");
        const auto plan = c.rules.plan(selection.items, selection.base);
        ASSERT_TRUE(plan.has_value()) << c.description;
        EXPECT_EQ(lines(*plan), c.lines) << c.description;
        EXPECT_EQ(plan->source, Plan::Source::rules) << c.description;
        // Rules come with no typed instruction, so the title of the mode fills both text fields of
        // the plan.
        EXPECT_EQ(plan->instruction, RenameRules::title(c.rules.mode)) << c.description;
        EXPECT_EQ(plan->interpretation, RenameRules::title(c.rules.mode)) << c.description;
        EXPECT_EQ(plan->baseFolder, selection.base) << c.description;
    }
}

TEST(RenameRulesPlan, UnchangedItemsCountAsUnaffected)
{
    const Selection selection({"a.txt", "b.txt", "c"});
    // The new name B.txt differs by case alone and still makes a step. The files a.txt and c keep
    // their names and are the 2 unaffected.
    const auto plan = replacing("b", "B", false, true).plan(selection.items, selection.base);
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(lines(*plan), std::vector<std::string> {"b.txt -> B.txt"});
    EXPECT_EQ(plan->unaffected, 2);
}

// exFAT through FUSE folds names and says nothing of it (the type is "fuseblk"; each spelling of
// a name gets an inode number of its own): a change of case is still a rename of the item itself.
TEST(RenameRulesDisks, ChangeCaseOnAFuseDiskThatFoldsNamesRenames)
{
    // The macro gets the full name of the test below as text, so renaming that test means changing
    // it here as well.
    VF_RUN_ON_OWN_DISK("RenameRulesDisks.DISABLED_ChangeCaseOnAFuseDiskThatFoldsNamesRenamesHere",
                       test::DiskKind::exfatFuse);
}

TEST(RenameRulesDisks, DISABLED_ChangeCaseOnAFuseDiskThatFoldsNamesRenamesHere)
{
    TempTree tree;
    VF_TAKE_OWN_DISK(disk, tree.root());
    std::vector<PlanItem> items;
    for (const char* name : {"Photo.jpg", "Notes.TXT"}) {
        // Each file holds its own old name, so its content later tells which file ended up under a
        // new name. The temporary stream closes at the end of the statement, before the file is
        // read as an item.
        std::ofstream(disk->path(name)) << name;
        const auto item = PlanItem::read(URL::fileURL(disk->path(name)));
        ASSERT_TRUE(item) << name;
        items.push_back(*item);
    }
    // Makes sure the disk really folds names; on one that keeps case apart the renames below would
    // prove nothing about folding.
    EXPECT_TRUE(CaseRule::foldsNames(disk->mountPoint()));
    const auto plan = changingCase(T::lowercase).plan(items, URL::fileURL(disk->mountPoint(), true));
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(lines(*plan), (std::vector<std::string> {"Photo.jpg -> photo.jpg", "Notes.TXT -> notes.TXT"}));

    const auto outcome = test::runTask(
        PlanExecutor::apply(*plan, QStringLiteral("Rename"), std::nullopt, nullptr, CopyProviders(), nullptr),
        std::chrono::seconds(30));
    EXPECT_EQ(outcome.applied, 2);
    // front() is read only if the check fails, and then the list has an entry.
    EXPECT_TRUE(outcome.failures.empty()) << outcome.failures.front().toStdString();
    std::vector<std::string> listed;
    // The names are read from the listing, because on a disk that folds names photo.jpg could be
    // opened even if the file were still called Photo.jpg.
    for (const auto& entry : std::filesystem::directory_iterator(disk->mountPoint()))
        listed.push_back(entry.path().filename().string());
    // A directory_iterator returns entries in no set order, so they are sorted before the
    // comparison.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string> {"notes.TXT", "photo.jpg"}));
    EXPECT_EQ(test::contentsOf(disk->path("photo.jpg")), "Photo.jpg");
}

// A FUSE disk that keeps case apart (bindfs over a folder) is not taken for one that folds, with
// one spelling of a name or with both.
TEST(RenameRulesDisks, AFuseDiskThatKeepsCaseApartDoesNotFold)
{
    VF_RUN_ON_OWN_DISK("RenameRulesDisks.DISABLED_AFuseDiskThatKeepsCaseApartDoesNotFoldHere", test::DiskKind::tmpfs);
}

TEST(RenameRulesDisks, DISABLED_AFuseDiskThatKeepsCaseApartDoesNotFoldHere)
{
    TempTree tree;
    VF_TAKE_OWN_DISK(disk, tree.root());
    const std::string bound = tree.folder("bound");
    // The folder "one" holds a single spelling and "both" holds two files whose names differ by
    // case in every letter. The second needs a disk below that keeps case apart, and the outer
    // test asks for tmpfs.
    tree.file("one/Photo.jpg", "p");
    tree.file("both/Photo.jpg", "p");
    tree.file("both/pHOTO.JPG", "q");
    for (const char* folder : {"one", "both"}) {
        const std::string mounted = bound + "/" + folder;
        ASSERT_TRUE(std::filesystem::create_directory(mounted));
        // Mounts the folder a second time at bound/one or bound/both, where it is seen through
        // FUSE. A nonzero status, as when bindfs is not installed, skips the test instead of
        // failing it.
        const int status = std::system(("bindfs '" + tree.path(folder) + "' '" + mounted + "'").c_str());
        if (status != 0)
            GTEST_SKIP() << "bindfs did not mount";
        EXPECT_FALSE(CaseRule::foldsNames(mounted)) << folder;
        const auto item = PlanItem::read(URL::fileURL(mounted + "/Photo.jpg"));
        ASSERT_TRUE(item);
        // In "both" the new name photo.jpg is a third spelling, so neither of the two files there
        // stands in its way.
        const auto plan = changingCase(T::lowercase).plan({*item}, URL::fileURL(mounted, true));
        ASSERT_TRUE(plan.has_value());
        EXPECT_EQ(lines(*plan), (std::vector<std::string> {"Photo.jpg -> photo.jpg"})) << folder;
        // Unmounted within the round, so a finished round leaves no mount under the tree.
        EXPECT_EQ(std::system(("umount '" + mounted + "'").c_str()), 0);
    }
}

TEST(RenameRulesValues, ModesAndDefaults)
{
    struct Case {
        Mode mode;
        int raw;
        const char* title;
    };
    const Case cases[] = {
        {Mode::replace, 0, "Replace Text"},
        {Mode::add, 1, "Add Text"},
        {Mode::format, 2, "Format"},
        {Mode::changeCase, 3, "Change Case"},
    };
    // Ties the table to allModes(): a mode added without a row fails here. It is an ASSERT because
    // the loop indexes allModes() by the size of the table.
    ASSERT_EQ(RenameRules::allModes().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(RenameRules::allModes()[i], cases[i].mode);
        EXPECT_EQ(RenameRules::modeFromRawValue(cases[i].raw), cases[i].mode);
        EXPECT_EQ(RenameRules::title(cases[i].mode).toStdString(), cases[i].title);
    }
    // -1 and 4 lie just outside the raw values 0 to 3 and give no mode, not the nearest one.
    EXPECT_EQ(RenameRules::modeFromRawValue(-1), std::nullopt);
    EXPECT_EQ(RenameRules::modeFromRawValue(4), std::nullopt);

    const RenameRules defaults;
    EXPECT_EQ(defaults.mode, Mode::replace);
    EXPECT_EQ(defaults.templateText, QStringLiteral("{name} {n}"));
    EXPECT_EQ(defaults.startNumber, 1);
    EXPECT_EQ(defaults.transform, T::titlecase);
    EXPECT_TRUE(defaults.addAtEnd);
    EXPECT_FALSE(defaults.useRegex || defaults.matchCase || defaults.includeExtension);
    // The time allowed for matching before a batch is refused; the two minutes in the test of the
    // slow pattern leave a wide margin over it.
    EXPECT_EQ(RenameRules::regexBudget, std::chrono::milliseconds(500));

    // Each field takes part in equality.
    RenameRules changed = defaults;
    changed.includeExtension = true;
    EXPECT_NE(changed, defaults);
    // Back to the defaults first, so that the next comparison again differs in a single field.
    changed = defaults;
    changed.addition = QStringLiteral("x");
    EXPECT_NE(changed, defaults);
}

TEST(RenameRulesValues, StartRangeAndWholeNames)
{
    // Values outside the range are moved to the nearer end, not refused: 999'999 stays and
    // 1'000'000 comes down to it.
    const std::pair<int, int> starts[] {{-5, 0}, {0, 0}, {999'999, 999'999}, {1'000'000, 999'999},
                                        {2'000'000, 999'999}};
    for (const auto& [start, clamped] : starts)
        EXPECT_EQ(RenameRules::clampedStart(start), clamped) << start;

    for (const Mode mode : RenameRules::allModes()) {
        RenameRules rules {.mode = mode, .includeExtension = true};
        // Format leaves extensions alone even with the flag set, so it is the one mode that
        // answers false here. With the flag off, all modes do.
        EXPECT_EQ(rules.changesExtensions(), mode != Mode::format) << int(mode);
        rules.includeExtension = false;
        EXPECT_FALSE(rules.changesExtensions()) << int(mode);
    }
}

} // namespace
} // namespace vf
