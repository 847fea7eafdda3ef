/*
 * Checks that retrying a copy with one unreadable file completes the destination already made
 * instead of starting another. The scenario is a method of the fixture so that two tests can share
 * it. Root ignores permission bits, so the effective user decides the route: an unprivileged run
 * calls the method directly, while root starts this executable again as another user, limited to
 * the disabled test.
 */
#include "QueueFixture.h"

#include <QCoreApplication>
#include <QProcess>

#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace vf::test {
namespace {

class TransferJobRetryTest : public QueueFixture {
protected:
    // Needs a user other than root, or the mode 0 file would be copied and no failure would be
    // left to retry. Inode numbers noted between the two attempts show whether the folders were
    // kept or replaced.
    void retryRepairsInPlace()
    {
        tree.file("src/a", "readable");
        tree.file("src/sub/b", "also");
        // The text is written before the mode drops to 0, since afterwards even the owner can't
        // open the file.
        const std::string secret = tree.file("src/secret", "kept from us");
        ::chmod(secret.c_str(), 0);
        tree.folder("to");

        auto job = run({"src"}, "to", TransferMode::copy);
        EXPECT_EQ(job->state(), TransferState::finished);
        EXPECT_EQ(job->statusText(), "Done · 1 failed");
        ASSERT_EQ(job->failures().size(), 1u);
        EXPECT_NE(job->failures().front().stage, TransferFailure::Stage::item);
        const ino_t folder = inode(tree.path("to/src"));
        const ino_t inner = inode(tree.path("to/src/sub"));
        ASSERT_TRUE(job->canRetry());

        ::chmod(secret.c_str(), 0644);
        job->retryFailed();
        // The state has changed by the time retryFailed returns, so the wait below can't take the
        // first attempt's "finished" for the second's.
        EXPECT_EQ(job->state(), TransferState::scanning);
        ASSERT_TRUE(waitUntil([&] { return !isActive(job->state()); }));
        EXPECT_EQ(job->state(), TransferState::finished) << job->statusText().toStdString();
        EXPECT_TRUE(job->failures().empty());
        EXPECT_EQ(job->statusText(), "Done");
        std::ifstream copied(tree.path("to/src/secret"));
        std::string text;
        std::getline(copied, text);
        EXPECT_EQ(text, "kept from us");
        // Repaired in place: the folders are the ones the first attempt made, nothing counted twice.
        EXPECT_EQ(inode(tree.path("to/src")), folder);
        EXPECT_EQ(inode(tree.path("to/src/sub")), inner);
        // "src" is the one source, so both counts stay at 1 after two passes.
        EXPECT_EQ(job->completedItems(), 1);
        EXPECT_EQ(job->createdItems().size(), 1u);
        EXPECT_EQ(job->journal().recorded().size(), 2u);
    }
};



// Root reads every file: as root the case runs again as nobody (uid 65534) in a process of its own.
TEST_F(TransferJobRetryTest, ARetryRepairsAnUnreadableFileInPlace)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the case as nobody, which needs root; unprivileged, ARetryRepairsAnUnreadableFileInPlaceUnprivileged runs it";
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The filter alone would not run a DISABLED_ test; the flag before it is needed too.
    child.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", QCoreApplication::applicationFilePath(),
                            "--gtest_also_run_disabled_tests",
                            "--gtest_filter=TransferJobRetryTest.DISABLED_ARetryRepairsHere"});
    ASSERT_TRUE(child.waitForFinished(60'000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // A run in which no test matched also exits with 0, so the count proves that the case ran.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

// Unprivileged, the case runs as it is.
TEST_F(TransferJobRetryTest, ARetryRepairsAnUnreadableFileInPlaceUnprivileged)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file; the case runs as nobody in ARetryRepairsAnUnreadableFileInPlace";
    retryRepairsInPlace();
}

TEST_F(TransferJobRetryTest, DISABLED_ARetryRepairsHere)
{
    ASSERT_NE(::geteuid(), 0u) << "root reads the unreadable file";
    retryRepairsInPlace();
}

} // namespace
} // namespace vf::test
