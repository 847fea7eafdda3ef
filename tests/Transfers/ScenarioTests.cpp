// The engine's copy in a process of its own (tests/Transfers/scenario): killed at named moments,
// and run as an unprivileged user.

#include "Files/FileIdentity.h"
#include "TestSupport/TempTree.h"
#include "Transfers/TransferTestFiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf {
namespace {

using test::contentsOf;

// Fills a file with a pattern that moves by 7 a byte and wraps: seed 'a' gives 97, 104, 111.
// Neighbouring bytes differ and each seed starts elsewhere, so a short file, a zeroed stretch or
// the wrong file shows up when contents are compared.
std::string bytes(std::size_t count, char seed)
{
    std::string text(count, '\0');
    for (std::size_t i = 0; i < count; ++i)
        text[i] = static_cast<char>(seed + i * 7);
    return text;
}

// Every file under `copy` is whole (the same bytes as its original) and no temporary is left.
void expectNoPartialFile(const std::string& original, const std::string& copy, std::vector<std::string>& seen)
{
    // Walks the copy, not the original: entries missing from the copy are fine after a kill,
    // half-written ones aren't. seen receives a folder before what is in it, otherwise in the
    // order readdir gives.
    DIR* folder = ::opendir(copy.c_str());
    ASSERT_NE(folder, nullptr) << copy;
    // Names are collected and the folder closed before going deeper, so the recursion doesn't hold
    // a descriptor for each level.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(folder))
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
            names.emplace_back(entry->d_name);
    ::closedir(folder);
    for (const auto& name : names) {
        EXPECT_EQ(name.find(".vellfiles-"), std::string::npos) << "a temporary is left: " << name;
        struct stat status {};
        ASSERT_EQ(::lstat((copy + "/" + name).c_str(), &status), 0);
        seen.push_back(name);
        // lstat doesn't follow links, so the walk can't leave the copy through one. What is
        // neither a folder nor a regular file is only added to seen.
        if (S_ISDIR(status.st_mode)) {
            expectNoPartialFile(original + "/" + name, copy + "/" + name, seen);
        } else if (S_ISREG(status.st_mode)) {
            EXPECT_EQ(contentsOf(copy + "/" + name), contentsOf(original + "/" + name)) << name << " is not whole";
        }
    }
}

// The defaults describe a process that never started: not stopped, exit code -1.
struct Ran {
    bool stopped = false;
    int exitCode = -1;
    QByteArray output;
};

// Runs the scenario; at a stop point it is killed with SIGKILL as soon as it says it stopped.
Ran runScenario(const QStringList& arguments, const QString& stopAt, const QStringList& prefix = {})
{
    // With a stop point the child is always killed and its output begins with the line it was
    // stopped at; without one it runs to its end and output holds everything it printed.
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!stopAt.isEmpty())
        environment.insert("VF_SCENARIO_STOP", stopAt);
    process.setProcessEnvironment(environment);
    // A prefix is a program that starts the scenario: {setpriv, "--reuid=65534"} runs setpriv with
    // that option, then the scenario's path, then its arguments.
    if (prefix.isEmpty())
        process.start(VF_TRANSFER_SCENARIO, arguments);
    else
        process.start(prefix.first(), prefix.mid(1) + QStringList {VF_TRANSFER_SCENARIO} + arguments);
    Ran ran;
    if (!process.waitForStarted(10000))
        return ran;
    if (!stopAt.isEmpty()) {
        // Output can arrive in pieces, so this waits for a whole line. The loop also ends when the
        // child exits or stays silent for 30 seconds; the comparison below then fails and stopped
        // remains false.
        while (!process.canReadLine() && process.waitForReadyRead(30000)) {
        }
        ran.output = process.readLine();
        ran.stopped = ran.output == "stopped\n";
        process.kill();   // SIGKILL: no clean-up code runs
    }
    process.waitForFinished(30000);
    ran.output += process.readAllStandardOutput();
    // A killed child has no exit code of its own, so it counts as -1, like one that never started.
    ran.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return ran;
}

// folder chooses between copying all of src and only src/b; clone adds --clone to the arguments.
struct Killing {
    const char* name;
    const char* stopAt;
    bool folder;
    bool clone;
};

// A kill -9 at any moment never leaves a file under its final name that is not whole: files are
// written unnamed and linked in complete.
TEST(KilledCopy, LeavesNoHalfWrittenFileUnderAFinalName)
{
    const Killing cases[] = {
        {"a single file, inside its data", "inside-file", false, false},
        {"a single file, cloning, inside its data", "inside-file", false, true},
        {"a folder, inside its first file", "inside-file", true, false},
        {"a folder, after its first file", "after-file", true, false},
        {"a folder, before its metadata", "before-cleanup", true, true},
    };
    for (const Killing& each : cases) {
        SCOPED_TRACE(each.name);
        test::TempTree tree;
        // The files differ in size, 1 MiB, 3 MiB and 5000 bytes, as well as in pattern, so none
        // can pass for another.
        tree.file("src/a", bytes(1 << 20, 'a'));
        tree.file("src/b", bytes(3 << 20, 'b'));
        tree.file("src/sub/c", bytes(5000, 'c'));
        const std::string source = tree.path(each.folder ? "src" : "src/b");
        const std::string copy = tree.path("out/copy");
        // A folder that holds nothing but the copy, so anything left beside it shows in the
        // listing below.
        tree.folder("out");
        QStringList arguments {"copy", QString::fromStdString(source), QString::fromStdString(copy)};
        if (each.clone)
            arguments << "--clone";
        const Ran ran = runScenario(arguments, each.stopAt);
        // Without the stop, the copy might have run to its end and the checks below would say
        // nothing about a kill.
        ASSERT_TRUE(ran.stopped) << ran.output.toStdString();
        // The copy's entries compared with the original's: "out/copy" stands for the source.
        std::vector<std::string> seen;
        // The copy may be missing altogether; seen then stays empty, and the checks below decide
        // whether that is right for this stop point.
        if (::access(copy.c_str(), F_OK) == 0) {
            seen.push_back("copy");
            if (each.folder)
                expectNoPartialFile(source, copy, seen);
            else
                EXPECT_EQ(contentsOf(copy), contentsOf(source)) << "a single file shows only whole";
        }
        std::vector<std::string> inOut;
        if (DIR* folder = ::opendir(tree.path("out").c_str())) {
            while (const dirent* entry = ::readdir(folder))
                if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                    inOut.emplace_back(entry->d_name);
            ::closedir(folder);
        }
        EXPECT_EQ(inOut, (seen.empty() ? std::vector<std::string> {} : std::vector<std::string> {"copy"}))
            << "nothing but the copy's own name, and no temporary";
        // A folder shows under its final name as soon as it is made, a file only once it is
        // complete. Stopped inside a, the folder is there but empty; after a, it holds just that.
        const std::string point = each.stopAt;
        if (!each.folder) {
            EXPECT_TRUE(seen.empty()) << "nothing of a single file shows before it is complete";
        } else if (point == "inside-file") {
            EXPECT_EQ(seen, (std::vector<std::string> {"copy"}));
        } else if (point == "after-file") {
            EXPECT_EQ(seen, (std::vector<std::string> {"copy", "a"}));
        } else {
            // copy, a, b, sub and c. Only the number is compared, because readdir promises no
            // order.
            EXPECT_EQ(seen.size(), 5u) << "every file is in, whole";
        }
    }
}

// The counterpart to the kills: with no stop point the same scenario ends by itself and prints its
// result as JSON.
TEST(KilledCopy, TheSameCopyRunToTheEndReportsEveryEntry)
{
    test::TempTree tree;
    tree.file("src/a", "a");
    tree.file("src/sub/c", "c");
    const Ran ran = runScenario({"copy", QString::fromStdString(tree.path("src")), QString::fromStdString(tree.path("dst"))}, {});
    ASSERT_EQ(ran.exitCode, 0) << ran.output.toStdString();
    const QJsonObject result = QJsonDocument::fromJson(ran.output).object();
    EXPECT_TRUE(result["fatal"].isNull());
    EXPECT_EQ(result["errors"].toArray().size(), 0);
    // The top folder counts as well: dst, a, sub and sub/c.
    EXPECT_EQ(result["created"].toArray().size(), 4);
    EXPECT_EQ(contentsOf(tree.path("dst/sub/c")), "c");
}

// Root reads everything: the unreadable case runs as nobody (uid 65534) in a process of its own.
TEST(UnprivilegedCopy, AFileNobodyMayReadIsOneEntryErrorAndTheRestIsCopied)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the copy as uid 65534, which needs root";
    const QString setpriv = QStandardPaths::findExecutable("setpriv");
    if (setpriv.isEmpty())
        GTEST_SKIP() << "setpriv is missing (install util-linux)";
    test::TempTree tree;
    tree.file("src/readable", "r");
    tree.file("src/secret", "s");
    tree.file("src/sub/inner", "i");
    // The file belongs to root, so with 0600 uid 65534 can't read it.
    ASSERT_EQ(::chmod(tree.path("src/secret").c_str(), 0600), 0);
    // The other user has to pass through each folder on the way, the test tree's own root (the
    // empty string) included. The modes are set outright so that they don't depend on the umask.
    for (const char* folder : {"", "/src", "/src/sub"})
        ASSERT_EQ(::chmod((tree.root() + folder).c_str(), 0755), 0);
    for (const char* file : {"/src/readable", "/src/sub/inner"})
        ASSERT_EQ(::chmod((tree.root() + file).c_str(), 0644), 0);
    const std::string out = tree.folder("out");
    // The copy needs a place where uid 65534 may create entries; the source it only has to read.
    ASSERT_EQ(::chown(out.c_str(), 65534, 65534), 0);
    // Changing the uid and gid leaves root's supplementary groups in place, so they are dropped as
    // well.
    const Ran ran = runScenario({"copy", QString::fromStdString(tree.path("src")), QString::fromStdString(out + "/copy")},
                                {}, {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"});
    // By convention 126 means a program that can't be executed and 127 one that wasn't found. That
    // is down to the machine, not the copy, so the test is skipped.
    if (ran.exitCode == 126 || ran.exitCode == 127 || ran.exitCode == -1)
        GTEST_SKIP() << "uid 65534 can't run the scenario from this build folder: " << ran.output.toStdString();
    ASSERT_EQ(ran.exitCode, 0) << ran.output.toStdString();
    const QJsonObject result = QJsonDocument::fromJson(ran.output).object();
    EXPECT_TRUE(result["fatal"].isNull());
    const QJsonArray errors = result["errors"].toArray();
    // One unreadable file is an error of that entry: the run still exits with 0 and isn't fatal.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].toObject()["source"].toString().toStdString(), tree.path("src/secret"));
    EXPECT_EQ(errors[0].toObject()["message"].toString(), "You don’t have permission");
    EXPECT_EQ(result["created"].toArray().size(), 4);   // copy, readable, sub, sub/inner
    EXPECT_EQ(contentsOf(out + "/copy/sub/inner"), "i");
    // The failed file leaves no empty or partial entry under its name.
    EXPECT_NE(::access((out + "/copy/secret").c_str(), F_OK), 0);
    struct stat status {};
    ASSERT_EQ(::stat((out + "/copy/readable").c_str(), &status), 0);
    // Only a privileged process may give a file to another user, so the copy stays with the uid
    // that made it. The single error above shows that this isn't reported as a failure.
    EXPECT_EQ(status.st_uid, 65534u) << "nobody can't give the copy root's ownership";
}

} // namespace
} // namespace vf
