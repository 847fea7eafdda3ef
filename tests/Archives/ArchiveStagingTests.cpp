/*
 * Runs a helper program that kills itself in the middle of an extraction or a compression, then
 * checks that ArchiveStaging::recover(), called in this process, removes what was left. The helper
 * and the test get the same data folder, so recover() finds the records of the killed program. The
 * other tests check that folders in use or without a record stay, and what report() says about a
 * cleaned folder. The helper functions judge by what is on disk and in /proc, not by what
 * ArchiveStaging claims.
 */
#include "Archives/ArchiveStaging.h"
#include "Platform/DirectoryEntryName.h"
#include "Platform/FileDescriptor.h"
#include "TestSupport/ArchiveRuntime.h"
#include "TestSupport/ProgramRun.h"
#include "TestSupport/ScopedVariable.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace vf {
namespace {

// Sorted, so that two listings can be compared with ==. A listing that fails yields an empty list,
// which callers can't tell from an empty folder.
std::vector<std::string> namesIn(const std::string& folder)
{
    const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    auto listed = DirectoryEntryName::names(fd.get());
    std::vector<std::string> names = listed ? *listed : std::vector<std::string>{};
    std::sort(names.begin(), names.end());
    return names;
}

// Matches by prefix alone, so a folder the program never made counts too if it is named alike; the
// clean-up test below relies on that.
std::vector<std::string> stagingIn(const std::string& folder)
{
    std::vector<std::string> found;
    for (const std::string& name : namesIn(folder))
        if (name.starts_with(".vellfiles-extract-") || name.starts_with(".vellfiles-compress-"))
            found.push_back(name);
    return found;
}

// Processes whose command line names a path below `root` (an archiving tool working there).
std::vector<std::string> programsWorkingIn(const std::string& root)
{
    std::vector<std::string> found;
    DIR* proc = ::opendir("/proc");
    // If /proc can't be opened the condition is null at once and the result is empty.
    while (const dirent* entry = proc ? ::readdir(proc) : nullptr) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9' || std::to_string(::getpid()) == entry->d_name)
            continue;
        // Read with read(2): a process that ends between the listing and the read fails it with
        // ESRCH, which a stream turns into an exception.
        std::string command;
        const int file = ::open((std::string("/proc/") + entry->d_name + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
        if (file >= 0) {
            char buffer[4096];
            ssize_t length = 0;
            // The arguments in cmdline are separated by NUL bytes. Appending by length keeps them
            // all, so the search below also sees the arguments after the first.
            while ((length = ::read(file, buffer, sizeof buffer)) > 0)
                command.append(buffer, std::size_t(length));
            ::close(file);
        }
        // The helper gets the item's path as an argument and would match `root` itself; leaving it
        // out keeps only the tools it started.
        if (command.find(root) != std::string::npos && command.find("vf-staging-victim") == std::string::npos)
            found.push_back(command);
    }
    if (proc)
        ::closedir(proc);
    return found;
}

// Polls, because a tool may need a moment to end after the program that started it. The scan comes
// before the look at the clock, so a tool that is gone in time is never reported as running.
bool noProgramWorksIn(const std::string& root)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!programsWorkingIn(root).empty()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// An extraction or a compression killed (SIGKILL) at each point leaves a hidden staging folder;
// the next start removes it, and the archiving tool did not outlive the program.
TEST(ArchiveStaging, AKilledOperationLeavesNothingAfterTheNextStart)
{
    test::TempTree tree;
    const std::string data = tree.folder("data");
    // Becomes the helper's XDG_RUNTIME_DIR, which the XDG specification wants accessible to its
    // owner alone, hence the mode 0700.
    const std::string runtime = tree.folder("runtime");
    ::chmod(runtime.c_str(), 0700);
    const test::ScopedVariable dataHome("XDG_DATA_HOME", data);
    const std::string work = tree.folder("work");
    // Incompressible, so the tool writes for a while.
    ASSERT_TRUE(test::shell("head -c 67108864 /dev/urandom > '" + work + "/noise.bin'"));
    // The folder is removed once it is zipped, so a `packed` that appears later can only come from
    // an extraction.
    ASSERT_TRUE(test::shell("cd '" + work + "' && mkdir packed && head -c 1048576 /dev/urandom > packed/data.bin && "
                            "bsdtar -c --format zip -f packed.zip packed && rm -r packed"));
    // Holds noise.bin and packed.zip. All six rounds work in this one folder, so each must bring
    // it back to this state before the next begins.
    const std::vector<std::string> before = namesIn(work);
    for (const char* mode : {"extract", "compress"}) {
        for (const char* point : {"staging", "writing", "placing"}) {
            SCOPED_TRACE(std::string(mode) + " killed at " + point);
            const std::string item = work + (std::string(mode) == "extract" ? "/packed.zip" : "/noise.bin");
            const test::ProgramRun run = test::runProgram({VF_STAGING_VICTIM, mode, point, item, data, runtime});
            // A killed process is reported as 128 plus the signal, here 137. A 0 would mean that
            // the helper finished without reaching its point, a 3 that the operation threw.
            EXPECT_EQ(run.status, 128 + SIGKILL);
            EXPECT_EQ(stagingIn(work).size(), 1u) << "the kill left its staging folder";
            // Checked before recover(), so that no tool is still writing into the folder being
            // removed.
            EXPECT_TRUE(noProgramWorksIn(work)) << "a tool of the killed program still runs";
            const std::vector<URL> cleaned = ArchiveStaging::recover();
            EXPECT_EQ(cleaned, std::vector<URL>{URL::fileURL(work, true)});
            EXPECT_EQ(stagingIn(work), std::vector<std::string>{});
            // This holds for "placing" too: the helper kills itself before the rename is made, so
            // no result has reached the folder.
            EXPECT_EQ(namesIn(work), before) << "the user's files are as they were";
            EXPECT_EQ(namesIn(ArchiveStaging::recordFolder()), std::vector<std::string>{});
        }
    }
    test::ArchiveRuntime::stopService(runtime + "/vellfiles/archive-service");
}

// A running operation's folder stays, and a folder the program did not record is never touched.
TEST(ArchiveStaging, TheCleanUpTakesOnlyFoldersOfOperationsNoLongerRunning)
{
    test::TempTree tree;
    const test::ScopedVariable dataHome("XDG_DATA_HOME", tree.folder("data"));
    const std::string work = tree.folder("work");
    const std::string alike = tree.file("work/.vellfiles-extract-AbC123/mine.txt", "kept");
    // The object lives in this process, so its operation counts as running for recover() until the
    // reset below.
    auto running = std::make_unique<ArchiveStaging>(URL::fileURL(work, true), ".vellfiles-compress-");
    EXPECT_EQ(namesIn(ArchiveStaging::recordFolder()).size(), 1u);
    EXPECT_EQ(ArchiveStaging::recover(), std::vector<URL>{});
    // The running operation's folder and the one made by hand.
    EXPECT_EQ(stagingIn(work).size(), 2u);
    EXPECT_EQ(::access(alike.c_str(), F_OK), 0);
    // Copied before the reset, as `running` is null afterwards.
    const std::string path = running->path;
    running.reset();
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
    // The destructor takes the record away along with the folder, so a finished operation leaves
    // nothing for recover() to look at.
    EXPECT_EQ(namesIn(ArchiveStaging::recordFolder()), std::vector<std::string>{});
    EXPECT_EQ(stagingIn(work), std::vector<std::string>{".vellfiles-extract-AbC123"});
}

TEST(ArchiveStaging, TheWindowSaysOnceWhatTheCleanUpRemoved)
{
    EXPECT_EQ(ArchiveStaging::report({}), std::nullopt);
    const auto one = ArchiveStaging::report({URL::fileURL("/home/u/Downloads", true)});
    ASSERT_TRUE(one);
    EXPECT_EQ(one->message, QString("An extraction or compression didn’t finish because VellFiles quit unexpectedly"));
    EXPECT_EQ(one->informativeText,
              QString("What it had begun in “/home/u/Downloads” was removed; it held none of your files."));
}

} // namespace
} // namespace vf
