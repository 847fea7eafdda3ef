// An item's transfer stopped at named points of the engine, in a process of its own
// (tests/Transfers/scenario), and the clean-up the next start makes.

#include "Files/FileIdentity.h"
#include "TestSupport/PrivateTrash.h"
#include "TestSupport/TempTree.h"
#include "Transfers/InFlightRecord.h"
#include "Transfers/TransferRecovery.h"
#include "Transfers/TransferTestFiles.h"
#include "Trash/Trash.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace vf {
namespace {

namespace fs = std::filesystem;
using Kind = TransferRecovery::Recovered::Kind;
using test::contentsOf;

std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    if (fs::is_directory(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct Ran {
    bool stopped = false;
    int exitCode = -1;
    QByteArray output;
};

// Carries out one item in the scenario process, which ends itself at the stop point.
Ran performIn(const QStringList& arguments, const char* stopAt)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (stopAt)
        environment.insert("VF_SCENARIO_STOP", stopAt);
    process.setProcessEnvironment(environment);
    process.start(VF_TRANSFER_SCENARIO, QStringList{"perform"} + arguments);
    Ran ran;
    if (!process.waitForFinished(60000))
        return ran;
    ran.output = process.readAllStandardOutput() + process.readAllStandardError();
    ran.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    ran.stopped = ran.exitCode == 75 && ran.output.startsWith("stopped\n");
    return ran;
}

struct Killed {
    const char* name;
    const char* operation;   // copy, move or rename
    bool folder;
    bool replace;
    const char* stopAt;      // none: the item runs to its end
    std::vector<Kind> reported;
    // What "out/Item" (a folder's "a"), the Trash and "in/Item" hold afterwards: none for nothing,
    // "*" for something whose contents depend on the order the folder was copied in.
    const char* atDestination;
    const char* inTrash;
    const char* atSource;
};

// The item at `path` (for a folder its file "a") holds what the case says.
void expectHolds(const std::string& path, const std::string& inner, const char* expected)
{
    if (!expected) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path;
    } else if (std::string(expected) == "*") {
        EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << path;
    } else {
        EXPECT_EQ(contentsOf(path + inner), expected) << path + inner;
    }
}

// The lines of trash-list about the tree (other trash folders of the machine may hold more).
std::optional<QStringList> trashListed(const test::PrivateTrash& trash)
{
    const auto listed = trash.listedHere();
    if (!listed)
        return std::nullopt;
    return listed->split('\n', Qt::SkipEmptyParts);
}

// Killed at each named point, the next start's clean-up leaves every item where it belongs, moves
// leftovers to the Trash with a record naming the destination, says so once, and keeps no
// record behind.
TEST(InterruptedTransfer, TheNextStartTidiesUpAndSaysSoOnce)
{
    const Killed cases[] = {
        {"replace a file, stopped before its flush", "copy", false, true, "before-replace-flush",
         {Kind::unfinishedToTrash}, "old", "new", "new"},
        {"replace a file, stopped after landing", "copy", false, true, "after-landing",
         {Kind::unfinishedToTrash}, "old", "new", "new"},
        {"replace a file, stopped after the exchange", "copy", false, true, "after-exchange",
         {Kind::replacedToTrash}, "new", "old", "new"},
        {"replace a file by a move, stopped after the exchange", "move", false, true, "after-exchange",
         {Kind::replacedToTrash}, "new", "old", "new"},
        {"replace a file by a rename, stopped with the old one in the Trash", "rename", false, true,
         "after-setting-aside", {Kind::putBack}, "old", nullptr, "new"},
        {"replace a folder, stopped mid-tree", "copy", true, true, "mid-tree",
         {Kind::unfinishedToTrash}, "old", "*", "new"},
        {"replace a folder, stopped after the exchange", "copy", true, true, "after-exchange",
         {Kind::replacedToTrash}, "new", "old", "new"},
        {"copy a folder, stopped mid-tree", "copy", true, false, "mid-tree", {Kind::partialCopy}, "*", nullptr,
         "new"},
        {"copy a folder, stopped after landing", "copy", true, false, "after-landing", {}, "new", nullptr, "new"},
        {"move a folder, stopped mid-tree", "move", true, false, "mid-tree", {Kind::partialMove}, "*", nullptr,
         "new"},
        {"move a folder, stopped before removing the original", "move", true, false, "before-removing-source",
         {Kind::splitMove}, "new", nullptr, "new"},
        {"replace a file, not stopped", "copy", false, true, nullptr, {}, "new", "old", "new"},
        {"move a folder, not stopped", "move", true, false, nullptr, {}, "new", nullptr, nullptr},
    };
    for (const Killed& each : cases) {
        SCOPED_TRACE(each.name);
        test::TempTree tree;
        test::PrivateTrash privateTrash(tree);
        const std::string inner = each.folder ? "/a" : "";
        tree.file("in/Item" + inner, "new");
        if (each.folder) {
            tree.file("in/Item/b", std::string(3000, 'b'));
            tree.file("in/Item/sub/c", "c");
        }
        if (each.replace)
            tree.file("out/Item" + inner, "old");
        else
            tree.folder("out");
        const std::string source = tree.path("in/Item");
        const std::string destination = tree.path("out/Item");
        if (each.folder)
            fs::permissions(source, fs::perms(0750));
        QStringList arguments{QString::fromStdString(source), QString::fromStdString(destination), each.operation};
        if (each.replace)
            arguments << "--replace";

        const Ran ran = performIn(arguments, each.stopAt);
        if (each.stopAt) {
            ASSERT_TRUE(ran.stopped) << ran.exitCode << " " << ran.output.toStdString();
        } else {
            ASSERT_EQ(ran.exitCode, 0) << ran.output.toStdString();
        }

        const auto recovered = TransferRecovery::recover();
        std::vector<Kind> kinds;
        for (const auto& one : recovered) {
            kinds.push_back(one.kind);
            EXPECT_EQ(one.destination.path(), destination);
        }
        EXPECT_EQ(kinds, each.reported);
        EXPECT_TRUE(TransferRecovery::recover().empty()) << "said once";
        // An incomplete copy has its source's mode, not the 0700 the copy gives a folder it fills.
        if (!kinds.empty() && (kinds.front() == Kind::partialCopy || kinds.front() == Kind::partialMove)) {
            EXPECT_EQ(fs::status(destination).permissions(), fs::perms(0750));
            if (fs::exists(destination + "/sub")) {
                EXPECT_EQ(fs::status(destination + "/sub").permissions(), fs::status(source + "/sub").permissions());
            }
        }
        EXPECT_EQ(namesIn(InFlightRecord::folderPath()), std::vector<std::string>{}) << "no record is left";

        // No hidden temporary is left beside the destination.
        EXPECT_EQ(namesIn(tree.path("out")), std::vector<std::string>{"Item"});
        expectHolds(destination, inner, each.atDestination);
        expectHolds(source, inner, each.atSource);

        // The Trash holds the leftover under the destination's name, with a record naming it.
        const std::vector<std::string> trashed = namesIn(privateTrash.trashRoot() + "/files");
        if (each.inTrash) {
            ASSERT_EQ(trashed, std::vector<std::string>{"Item"});
            const URL item = URL::fileURL(privateTrash.trashRoot() + "/files/Item");
            expectHolds(item.path(), inner, each.inTrash);
            const auto record = Trash::record(item);
            ASSERT_TRUE(record);
            EXPECT_EQ(record->path, fs::canonical(tree.path("out")).string() + "/Item");
            if (const auto lines = trashListed(privateTrash)) {
                ASSERT_EQ(lines->size(), 1) << lines->join('\n').toStdString();
                EXPECT_TRUE(lines->front().endsWith(QString::fromStdString(" " + record->path)))
                    << lines->front().toStdString();
            }
        } else {
            EXPECT_EQ(trashed, std::vector<std::string>{});
            EXPECT_EQ(namesIn(privateTrash.trashRoot() + "/info"), std::vector<std::string>{});
            if (const auto lines = trashListed(privateTrash)) {
                EXPECT_TRUE(lines->isEmpty()) << "trash-list agrees: " << lines->join('\n').toStdString();
            }
        }

        // What the window says names the item and its folder, once per line.
        const auto report = TransferRecovery::report(recovered);
        ASSERT_EQ(report.has_value(), !each.reported.empty());
        if (report) {
            EXPECT_EQ(report->message, "A transfer didn’t finish because VellFiles quit unexpectedly");
            EXPECT_EQ(report->informativeText.count('\n'), qsizetype(each.reported.size()) - 1);
            EXPECT_TRUE(report->informativeText.contains("“Item”")) << report->informativeText.toStdString();
            EXPECT_TRUE(report->informativeText.contains(QString::fromStdString("“" + tree.path("out") + "”")))
                << report->informativeText.toStdString();
        }
    }
}

// A record held by a transfer still landing is not taken; once its keeper is gone, it is.
TEST(InterruptedTransfer, ARecordStillHeldIsLeftAlone)
{
    test::TempTree tree;
    test::PrivateTrash privateTrash(tree);
    const std::string temporary = tree.file("out/.Item.vellfiles-0123ABCD", "new");
    tree.file("out/Item", "old");
    InFlightRecord record;
    record.destination = URL::fileURL(tree.path("out/Item"));
    record.temporary = URL::fileURL(temporary);
    {
        InFlightFile held;
        ASSERT_TRUE(held.write(record));
        EXPECT_TRUE(TransferRecovery::recover().empty());
        EXPECT_TRUE(fs::exists(held.path()));
        EXPECT_EQ(contentsOf(temporary), "new");
        // Written again, it is still held.
        ASSERT_TRUE(held.write(record));
        EXPECT_TRUE(TransferRecovery::recover().empty());
        // Its keeper ends as a kill would end it: the file stays, its lock goes with the process.
        const std::string path = held.path();
        const std::string kept = tree.path("record");
        fs::copy_file(path, kept);
        held.clear();
        EXPECT_FALSE(fs::exists(path)) << "the record goes with its keeper";
        fs::copy_file(kept, path);
    }
    const auto recovered = TransferRecovery::recover();
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_EQ(recovered[0].kind, Kind::unfinishedToTrash);
    EXPECT_FALSE(fs::exists(temporary));
}

// The item a replacement was to take the place of goes back from the Trash only when the
// transfer itself had set it aside there; one the user trashed during the copy stays in the Trash.
TEST(InterruptedTransfer, OnlyAnItemTheTransferSetAsideComesBackFromTheTrash)
{
    for (const auto phase : {InFlightRecord::Phase::copying, InFlightRecord::Phase::settingAside}) {
        const bool setAside = phase == InFlightRecord::Phase::settingAside;
        SCOPED_TRACE(setAside ? "set aside by the transfer" : "trashed by the user during the copy");
        test::TempTree tree;
        test::PrivateTrash privateTrash(tree);
        const std::string destination = tree.file("out/Item", "old");
        const std::string temporary = tree.file("out/.Item.vellfiles-0123ABCD", "ne");
        InFlightRecord record;
        record.destination = URL::fileURL(destination);
        record.temporary = URL::fileURL(temporary);
        record.replaced = FileIdentity::read(destination);
        record.phase = phase;
        const URL trashed = Trash::moveIn(URL::fileURL(destination)).item;
        {
            InFlightFile file;
            ASSERT_TRUE(file.write(record));
            const std::string kept = tree.path("record");
            fs::copy_file(file.path(), kept);
            const std::string path = file.path();
            file.clear();
            fs::copy_file(kept, path);
        }
        const auto recovered = TransferRecovery::recover();
        std::vector<Kind> kinds;
        for (const auto& one : recovered)
            kinds.push_back(one.kind);
        if (setAside) {
            EXPECT_EQ(kinds, (std::vector<Kind>{Kind::putBack, Kind::unfinishedToTrash}));
            EXPECT_EQ(contentsOf(destination), "old");
        } else {
            EXPECT_EQ(kinds, std::vector<Kind>{Kind::unfinishedToTrash});
            EXPECT_FALSE(fs::exists(destination));
            EXPECT_EQ(contentsOf(trashed.path()), "old");
        }
        EXPECT_FALSE(fs::exists(temporary));
    }
}

TEST(InFlightRecordText, KeepsEveryByteOfItsPathsAndSkipsWhatItCannotRead)
{
    InFlightRecord record;
    record.destination = URL::fileURL("/tmp/caf\xE9 100%/new\nline");
    record.source = URL::fileURL("/src/=x");
    record.temporary = URL::fileURL("/tmp/caf\xE9 100%/.new\nline.vellfiles-0123ABCD");
    record.replaced = FileIdentity{(1ull << 40) + 3, 77, -5, 999999999};
    record.tree = true;
    record.move = true;
    record.phase = InFlightRecord::Phase::removingSource;
    EXPECT_EQ(InFlightRecord::decoded(record.encoded()), record);
    record.phase = InFlightRecord::Phase::settingAside;
    EXPECT_EQ(InFlightRecord::decoded(record.encoded()), record);
    EXPECT_EQ(InFlightRecord::decoded(InFlightRecord{URL::fileURL("/a")}.encoded()), InFlightRecord{URL::fileURL("/a")});
    for (const char* bad : {"", "VellFiles transfer record 1\n", "VellFiles transfer record 1\ndestination=relative\n",
                            "VellFiles transfer record 1\ndestination=/a\nreplaced=1 2\n",
                            "VellFiles transfer record 1\ndestination=/a", "other\ndestination=/a\n"})
        EXPECT_FALSE(InFlightRecord::decoded(bad)) << bad;
}

} // namespace
} // namespace vf
