/*
 * Checks the session that listens to a copy and keeps its record: what was made, what was read,
 * what failed and how far it got. One test runs a real copy through the callback; the others call
 * handle() directly with made-up steps, which allows orders and errors a real copy would seldom
 * give. Each answer tells the copier to proceed, skip or quit. Errors are kept by source path, and
 * once the session has quit it answers quit and records no more.
 */
#include "Transfers/CopySession.h"

#include "Transfers/TransferControl.h"
#include "Transfers/TransferProgress.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace vf {
namespace {

using namespace std::chrono_literals;
using What = CopySession::What;
using Stage = CopySession::Stage;
using Answer = CopySession::Answer;
using State = CopySession::State;

struct CopySessionTest : ::testing::Test {
    test::TempTree tree;
    TransferControl control;
    TransferProgress progress;
    // Declared last because it is built from `control` and `progress`, which must exist first.
    CopySession session {control, progress};
};

TEST_F(CopySessionTest, ARealCopyRecordsEveryEntryMadeAndReadAndCountsItsFiles)
{
    tree.file("src/a", "12345");
    tree.file("src/d/b", "678");
    tree.symlink("src/d/link", "b");
    const std::string dst = tree.path("dst");
    ASSERT_EQ(Platform::Copier::copy(tree.path("src"), dst, {}, CopySession::callback(&session)), 0);

    EXPECT_TRUE(session.errors.empty());
    EXPECT_FALSE(session.quit);
    TransferEngine::Identities expected;
    // The empty name stands for the root of the copy, which is recorded like the entries below it.
    for (const char* name : {"", "/a", "/d", "/d/b", "/d/link"})
        expected.emplace(dst + name, *FileIdentity::read(dst + name));
    EXPECT_EQ(session.created, expected);
    TransferEngine::Identities read;
    for (const char* name : {"", "/a", "/d", "/d/b", "/d/link"})
        read.emplace(tree.path("src") + name, *FileIdentity::read(tree.path("src") + name));
    EXPECT_EQ(session.sourceIdentities, read);
    const auto counted = progress.snapshot();
    // Folders are not counted as files, though their identities are recorded above.
    EXPECT_EQ(counted.files, 3);   // two files and a link
    EXPECT_EQ(counted.bytes, 5 + 3 + 1);   // a link counts its target's length
    EXPECT_EQ(counted.currentName, "link");
}

TEST_F(CopySessionTest, ASourcePathIsReportedOnceByItsFirstError)
{
    const State none;
    EXPECT_EQ(session.handle(What::recurseFile, Stage::error, &none, "/s/x", "/d/x", EACCES), Answer::skip);
    // A second failure of the same source is answered in the same way but adds no entry, so the
    // message stays that of EACCES and not of EIO.
    EXPECT_EQ(session.handle(What::copyData, Stage::error, &none, "/s/x", "/d/x", EIO), Answer::skip);
    ASSERT_EQ(session.errors.size(), 1u);
    EXPECT_EQ(session.errors[0].source, "/s/x");
    EXPECT_EQ(session.errors[0].destination, "/d/x");
    EXPECT_EQ(session.errors[0].message, "You don’t have permission");
    EXPECT_FALSE(session.errors[0].identity.has_value());
}

TEST_F(CopySessionTest, FailedAttributesAreNeitherRecordedNorSkipped)
{
    const State none;
    // A failed attribute does not cost the file: the copy goes on, and neither errors nor progress
    // change.
    EXPECT_EQ(session.handle(What::copyXattr, Stage::error, &none, "/s/x", "/d/x", ENOTSUP), Answer::proceed);
    EXPECT_TRUE(session.errors.empty());
    EXPECT_EQ(progress.snapshot(), TransferProgress::Snapshot {});
}

TEST_F(CopySessionTest, AnErrorWithoutPathsIsStillOneEntryErrorAndReportsWithoutPathsRecordNothing)
{
    for (const Stage stage : {Stage::start, Stage::finish, Stage::progress})
        EXPECT_EQ(session.handle(What::recurseFile, stage, nullptr, nullptr, nullptr, 0), Answer::proceed);
    EXPECT_TRUE(session.created.empty());
    EXPECT_TRUE(session.sourceIdentities.empty());
    EXPECT_EQ(session.handle(What::recurseError, Stage::error, nullptr, nullptr, nullptr, EIO), Answer::skip);
    // Missing paths are treated as empty strings, so both reports share one key and make one
    // entry.
    EXPECT_EQ(session.handle(What::recurseError, Stage::error, nullptr, nullptr, nullptr, EIO), Answer::skip);
    ASSERT_EQ(session.errors.size(), 1u);
    EXPECT_EQ(session.errors[0].source, "");
    EXPECT_EQ(session.errors[0].destination, "");
    EXPECT_EQ(session.errors[0].message, "Input/output error");
}

TEST_F(CopySessionTest, AFileThatFailsDuringItsDataStillCountsWholeAndOnce)
{
    // A real file, because its full size of 1000 has to be known when the copy stops early.
    const std::string source = tree.file("s/x", std::string(1000, 'x'));
    const State started {-1, -1, 0};
    session.handle(What::recurseFile, Stage::start, &started, source.c_str(), "/d/x", 0);
    const State partly {-1, -1, 300};
    session.handle(What::copyData, Stage::progress, &partly, source.c_str(), "/d/x", 0);
    EXPECT_EQ(progress.snapshot().bytes, 300);
    // The error adds the 700 bytes not yet reported, so the total still reaches what was expected
    // for this file.
    session.handle(What::copyData, Stage::error, &partly, source.c_str(), "/d/x", EIO);
    const auto counted = progress.snapshot();
    EXPECT_EQ(counted.bytes, 1000);
    EXPECT_EQ(counted.files, 1);
    EXPECT_EQ(counted.currentName, "x");
}

TEST_F(CopySessionTest, ProgressNeverCountsAByteTwiceNorAShrunkFileBackwards)
{
    const std::string source = tree.file("s/y", std::string(100, 'y'));
    const State started;
    session.handle(What::recurseFile, Stage::start, &started, source.c_str(), "/d/y", 0);
    // Each report is a running total, and just the rise above the highest so far is added: 40 adds
    // 40, the repeated 40 and the lower 30 add nothing, and 150 adds 110. The total is 150
    // although the file began with 100 bytes.
    for (const std::int64_t copied : {40, 40, 30, 150}) {
        const State at {-1, -1, copied};
        session.handle(What::copyData, Stage::progress, &at, source.c_str(), "/d/y", 0);
    }
    EXPECT_EQ(progress.snapshot().bytes, 150);
    session.handle(What::recurseFile, Stage::finish, &started, source.c_str(), nullptr, 0);
    // More was reported than the start size: the finish adds nothing more.
    EXPECT_EQ(progress.snapshot().bytes, 150);
    EXPECT_EQ(progress.snapshot().files, 1);
}

TEST_F(CopySessionTest, ACancelWhilePausedInsideTheCallbackQuitsAtOnceAndForEver)
{
    control.pause();
    // Runs on another thread because handle() blocks while the control is paused.
    auto answer = std::async(std::launch::async, [&] {
        return session.handle(What::recurseFile, Stage::start, nullptr, nullptr, nullptr, 0);
    });
    EXPECT_EQ(answer.wait_for(100ms), std::future_status::timeout) << "a paused session sleeps";
    control.cancel();
    // The cancel has to wake the sleeping call. The generous limit makes a hang show up as a
    // failure.
    ASSERT_EQ(answer.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(answer.get(), Answer::quit);
    EXPECT_TRUE(session.quit);
    const std::string source = tree.file("later", "l");
    // Real paths are given this time, so the empty records below show that nothing is noted after
    // quitting.
    EXPECT_EQ(session.handle(What::recurseFile, Stage::start, nullptr, source.c_str(), "/d/later", 0), Answer::quit);
    EXPECT_EQ(session.handle(What::recurseFile, Stage::error, nullptr, source.c_str(), "/d/later", EIO), Answer::quit);
    EXPECT_TRUE(session.sourceIdentities.empty());
    EXPECT_TRUE(session.errors.empty());
}

TEST_F(CopySessionTest, AnErrorNamingCancellationQuits)
{
    // The control was never cancelled: the error code alone ends the session, and it is not listed
    // as a failure.
    EXPECT_EQ(session.handle(What::recurseFile, Stage::error, nullptr, "/s/x", "/d/x", ECANCELED), Answer::quit);
    EXPECT_TRUE(session.quit);
    EXPECT_TRUE(session.errors.empty());
}

TEST_F(CopySessionTest, AFolderKeepsItsDescriptorFromCreationUntilCleanupOrError)
{
    const std::string folder = tree.folder("d/made");
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const State made {-1, fd, 0};
    // The test closes its descriptor right after this call, so the session must hold a duplicate
    // of its own.
    session.handle(What::recurseDir, Stage::finish, &made, "/s/made", folder.c_str(), 0);
    ::close(fd);
    const auto identity = FileIdentity::read(folder);
    EXPECT_EQ(session.created.at(folder), identity);
    // Replaced by path meanwhile: the kept descriptor still names the folder the copy made.
    ASSERT_EQ(::rename(folder.c_str(), tree.path("d/moved").c_str()), 0);
    // A new folder now stands at the old path with another identity. Reading by path would name
    // this one, so the checks below tell the two apart.
    tree.folder("d/made");
    const State none;
    EXPECT_EQ(session.handle(What::recurseDirCleanup, Stage::error, &none, "/s/made", folder.c_str(), EACCES),
              Answer::skip);
    ASSERT_EQ(session.errors.size(), 1u);
    EXPECT_EQ(session.errors[0].identity, identity);
    EXPECT_EQ(session.created.at(folder), identity);
}

TEST(CopySessionDescriptor, DuplicatesTheStateDescriptorAndOpensOnlyRealFolders)
{
    test::TempTree tree;
    const std::string folder = tree.folder("real");
    tree.symlink("link", "real");
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const CopySession::State state {-1, fd, 0};
    // Built from the state's descriptor, then used after the original is closed, which works
    // because it was duplicated.
    const auto kept = CopySession::DirectoryDescriptor::from(&state);
    ::close(fd);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->identity(), FileIdentity::read(folder));
    EXPECT_EQ(CopySession::DirectoryDescriptor::from(nullptr), nullptr);
    const CopySession::State none;
    EXPECT_EQ(CopySession::DirectoryDescriptor::from(&none), nullptr);
    // The link leads to a real folder and is still refused, so opening does not follow a link in
    // the last part of the path.
    EXPECT_EQ(CopySession::DirectoryDescriptor::openDirectory(tree.path("link")), nullptr);
    EXPECT_EQ(CopySession::DirectoryDescriptor::openDirectory(tree.path("missing")), nullptr);
    EXPECT_NE(CopySession::DirectoryDescriptor::openDirectory(folder), nullptr);
}

} // namespace
} // namespace vf
