/*
 * Kills a child process in the middle of a rename plan of 3000 files and checks that recovery in
 * the parent leaves every item under its old or its new name. The child is this same test binary,
 * started with a filter that selects the disabled test PlanKill; the folder and the rule reach it
 * through environment variables, and both processes use the same XDG_DATA_HOME. Each file holds
 * its own old name as its contents, so any name found later can be matched to its item. A separate
 * test takes the text form of a plan record there and back.
 */
#include "Plans/PlanInFlight.h"

#include "FileOps/FileOps.h"
#include "Plans/PlanExecutor.h"
#include "Plans/RenameRules.h"
#include "Platform/UndoManager.h"

#include "TestSupport/FileContents.h"
#include "TestSupport/PrivateHistory.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScopedVariable.h"
#include "TestSupport/TempTree.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <csignal>

namespace vf {
namespace {

using namespace std::chrono_literals;
using T = PlanRecipe::NameTransform;

// Names are padded to four digits, so counts up to 9999 keep them at one width. The count also has
// to keep the child busy long enough for the delays of the kill table to fall among its moves; a
// child that ends sooner is checked on the path for finished plans.
constexpr int kItems = 3000;

// The rules the kill table runs: a change of case (every item parked on the way), a renumbering
// of the items in reverse (pairs swap names through parking) and a plain replacement.
RenameRules rule(const std::string& name)
{
    if (name == "lowercase")
        return {.mode = RenameRules::Mode::changeCase, .transform = T::lowercase};
    // Numbers follow the order of the items passed in. With itemsOf reversed, "Item 3000.txt"
    // comes first and takes number 1, while "Item 0001.txt" takes 3000.
    if (name == "renumber")
        return {.mode = RenameRules::Mode::format, .templateText = QStringLiteral("Item {n}"), .startNumber = 1};
    // Every other name ends up here, "replace" among them: "Item 0001.txt" becomes "Piece
    // 0001.txt".
    return {.find = QStringLiteral("Item"), .replacement = QStringLiteral("Piece")};
}

// Pads to four digits: 7 gives "Item 0007.txt", 13 characters, well within the buffer.
std::string nameOf(int i)
{
    char name[32];
    std::snprintf(name, sizeof name, "Item %04d.txt", i);
    return name;
}

// Reversed, i = 1 reads item 3000 and i = 3000 reads item 1. An item that can't be read fails the
// test and is left out, so the result can be shorter than kItems; the parent's check of the step
// count then stops it.
std::vector<PlanItem> itemsOf(const std::string& folder, bool reversed)
{
    std::vector<PlanItem> items;
    for (int i = 1; i <= kItems; ++i) {
        const auto item = PlanItem::read(URL::fileURL(folder + "/" + nameOf(reversed ? kItems + 1 - i : i)));
        EXPECT_TRUE(item);
        if (item)
            items.push_back(*item);
    }
    return items;
}

// Hidden names are listed too, so a parking name left behind shows up here. Subfolders are not
// entered.
std::map<std::string, std::string> listing(const std::string& folder)
{
    std::map<std::string, std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        out[entry.path().filename().string()] = test::contentsOf(entry.path().string());
    return out;
}

// The child: applies the rule to the folder the parent made, until the parent kills it.
TEST(PlanKill, DISABLED_ApplyHere)
{
    // The DISABLED_ prefix keeps this test out of ordinary runs, where neither variable is set.
    // Both are checked before use because a std::string can't be made from a null pointer.
    const char* folder = std::getenv("VF_PLAN_FOLDER");
    const char* name = std::getenv("VF_PLAN_RULE");
    ASSERT_TRUE(folder && name);
    const auto plan = rule(name).plan(itemsOf(folder, std::string(name) == "renumber"), URL::fileURL(folder, true));
    ASSERT_TRUE(plan.has_value());
    // The child gets no undo manager and no history log, so the history entry the parent checks
    // later can only come from PlanRecovery::record.
    const PlanExecutor::Outcome outcome = test::runTask(
        PlanExecutor::apply(*plan, QStringLiteral("Rename"), std::nullopt, nullptr, CopyProviders(), nullptr), 120s);
    // Matters only when the child outruns the kill: a failure here makes its exit code non-zero,
    // which the parent checks.
    EXPECT_EQ(outcome.applied, kItems);
}

// Kills the child `after` its first move: once the folder holds a name it didn't hold before.
void killWhenMoving(QProcess& child, const std::string& folder, const std::map<std::string, std::string>& meant,
                    std::chrono::milliseconds after)
{
    // The keys of `meant` are the old names, so a name missing from them is either a new name or a
    // parking name. Both show that the moves have begun.
    const auto moving = [&] {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
            if (!meant.contains(entry.path().filename().string()))
                return true;
        }
        return false;
    };
    // A child that never moves anything can't hang the test: the wait ends after 60 seconds at the
    // latest.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!moving() && child.state() != QProcess::NotRunning && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(200us);
    // The delay counts from the moment the parent saw the move, which is later than the move
    // itself by up to one poll and one scan of the folder.
    std::this_thread::sleep_for(after);
    // SIGKILL can't be caught, so the child can't finish a step or tidy up. Recovery has only what
    // is on disk to work with.
    if (child.state() != QProcess::NotRunning)
        ::kill(pid_t(child.processId()), SIGKILL);
}

// One row of the kill table: a name that rule() knows, which is also handed to the child, and the
// delay before the kill.
struct KillCase {
    const char* rule;
    std::chrono::milliseconds after;   // from its first move
};

class PlanKillTable : public testing::TestWithParam<KillCase> {};

// Killed anywhere once its moves began, a plan leaves nothing hidden after the next start's clean-up:
// every item is under its old or its new name, and what was done can be undone.
TEST_P(PlanKillTable, LeavesEveryItemUnderANameAndWhatWasDoneUndoable)
{
    const KillCase c = GetParam();
    test::TempTree tree;
    const std::string folder = tree.folder("items");
    const std::string data = tree.folder("data");
    for (int i = 1; i <= kItems; ++i)
        tree.file("items/" + nameOf(i), nameOf(i));
    // The name each item was meant to get, by its contents (its old name).
    std::map<std::string, std::string> meant;
    {
        // The parent makes its own plan from the same folder and rule before the child starts,
        // while all the old names are still there. It is never applied; it only tells which name
        // each item should get.
        const auto plan = rule(c.rule).plan(itemsOf(folder, std::string(c.rule) == "renumber"), URL::fileURL(folder, true));
        ASSERT_TRUE(plan.has_value());
        // With one step for each item, `meant` has an entry for every old name, and the lookups by
        // contents further down find a real target.
        ASSERT_EQ(plan->steps.size(), std::size_t(kItems));
        for (const PlanStep& step : plan->steps)
            meant[step.source->lastPathComponent()] = step.destination->lastPathComponent();
    }
    // Sets the variable for this process, where PlanRecovery::recover() runs. The child gets the
    // same value through its own environment below.
    test::ScopedVariable dataHome("XDG_DATA_HOME", data);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VF_PLAN_FOLDER", QString::fromStdString(folder));
    environment.insert("VF_PLAN_RULE", QString::fromLatin1(c.rule));
    environment.insert("XDG_DATA_HOME", QString::fromStdString(data));
    QProcess child;
    child.setProcessEnvironment(environment);
    // Output and errors come back in one stream, so the message for a failed child shows both.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests", "--gtest_filter=PlanKill.DISABLED_ApplyHere"});
    ASSERT_TRUE(child.waitForStarted());
    killWhenMoving(child, folder, meant, c.after);
    child.waitForFinished(30000);
    // A child ended by SIGKILL reports CrashExit. NormalExit means that it was done before the
    // signal came, and the plan must then be complete.
    const bool finished = child.exitStatus() == QProcess::NormalExit;
    if (finished) {
        EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
    }

    // Recovery has to run before the folder is listed, since items may still sit under parking
    // names until then. The second call must find nothing, as the first has already dealt with the
    // record.
    const std::vector<PlanRecovery::Recovered> recovered = PlanRecovery::recover();
    EXPECT_TRUE(PlanRecovery::recover().empty()) << "told once";
    const std::map<std::string, std::string> after = listing(folder);
    ASSERT_EQ(after.size(), std::size_t(kItems));
    int renamed = 0;
    for (const auto& [name, contents] : after) {
        EXPECT_FALSE(name.starts_with(".vellfiles-")) << name;
        // Contents are the old name. Under "lowercase" the file holding "Item 0005.txt" may be
        // called that or "item 0005.txt", and nothing else.
        EXPECT_TRUE(name == contents || name == meant[contents]) << name << " holds " << contents;
        // Adds 1 for an item under a new name and 0 for one under its old name.
        renamed += name != contents;
    }
    if (finished) {
        EXPECT_TRUE(recovered.empty());
        EXPECT_EQ(renamed, kItems);
        return;
    }
    std::cout << c.rule << " killed " << c.after.count() << " ms after its first move: " << renamed << " of " << kItems
              << " renamed\n";
    if (recovered.empty()) {
        EXPECT_EQ(renamed, 0) << "cut off before its first move";
        return;
    }
    ASSERT_EQ(recovered.size(), 1u);
    // The record must agree with the folder: exactly the items found under a new name count as
    // done.
    EXPECT_EQ(recovered.front().done.size(), std::size_t(renamed));
    EXPECT_TRUE(recovered.front().aside.empty());
    EXPECT_TRUE(PlanRecovery::report(recovered).has_value());

    // The history entry of what was done undoes it.
    test::TempTree storage;
    const auto log = test::privateLog(storage);
    // The log loads in the background, so the test waits for it before recording into it.
    ASSERT_TRUE(test::waitUntil([&] { return log->isLoaded(); }));
    PlanRecovery::record(recovered, *log);
    // If every item is back under its old name there is nothing to undo, and no history entry may
    // appear.
    if (renamed == 0) {
        EXPECT_TRUE(log->entries().empty());
        return;
    }
    ASSERT_EQ(log->entries().size(), 1u);
    UndoManager undo;
    test::runTask(FileOps::undo(*log, *log->entries().back(), &undo), 60s);
    // After the undo each name equals its contents again, which means that every item has its old
    // name back.
    for (const auto& [name, contents] : listing(folder))
        EXPECT_EQ(name, contents);
}

// The delays spread the kill over early and later parts of a run. The generated names, such as
// "lowercaseAfter20ms", must be unique and free of punctuation for GoogleTest, so a new row needs
// its own pair of rule and delay.
INSTANTIATE_TEST_SUITE_P(PlanRecovery, PlanKillTable,
                         testing::Values(KillCase {"lowercase", 0ms}, KillCase {"lowercase", 20ms},
                                         KillCase {"lowercase", 150ms}, KillCase {"renumber", 0ms},
                                         KillCase {"renumber", 50ms}, KillCase {"replace", 30ms}),
                         [](const testing::TestParamInfo<KillCase>& info) {
                             return std::string(info.param.rule) + "After" + std::to_string(info.param.after.count())
                                    + "ms";
                         });

// A record that comes back with its text: paths of any bytes, items of folders, an unknown key
// passed over; a text of something else is no record.
TEST(PlanInFlightRecord, KeepsAnyBytesThroughItsText)
{
    // The first item has a space, a line break, a byte that is not valid UTF-8 and a literal
    // "%20", which must not turn into a space. The second has folder URLs and an empty last field.
    PlanInFlightRecord record;
    record.action = QStringLiteral("Rename");
    record.items.push_back({URL::fileURL("/tmp/a b\n\xff.txt"), URL::fileURL("/tmp/c%20d.txt"), "uuid/12/3.4"});
    record.items.push_back({URL::fileURL("/tmp/F", true), URL::fileURL("/tmp/g", true), ""});
    const auto back = PlanInFlightRecord::decoded(record.encoded() + "later-key 1\n");
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, record);
    // Refused for its first line. The next text has the right first line, but its item starts with
    // a path that is not absolute.
    EXPECT_FALSE(PlanInFlightRecord::decoded("VellFiles transfer record 1\n"));
    EXPECT_FALSE(PlanInFlightRecord::decoded("VellFiles plan record 1\nitem relative /x k\n"));
}

} // namespace
} // namespace vf
