#include "QueueFixture.h"

#include "Queue/ArchiveOperationJob.h"
#include "Support/Format.h"

#include <QFileInfo>

namespace vf {
namespace {

using namespace std::chrono_literals;

class ArchiveJobTest : public test::QueueFixture {
protected:
    std::shared_ptr<ArchiveOperationJob> ran(std::shared_ptr<ArchiveOperationJob> job)
    {
        queue.add(job);
        EXPECT_TRUE(test::waitUntil([&] { return !isActive(job->state()); }, 20s)) << job->statusText().toStdString();
        return job;
    }
};

TEST_F(ArchiveJobTest, ACompressIsTitledByItsItemsAndRecordedWithoutAnUndoManager)
{
    tree.file("a.txt", "a");
    tree.file("b.txt", "b");
    auto job = ArchiveOperationJob::compressing({url("a.txt"), url("b.txt")}, nullptr);
    EXPECT_EQ(job->title(), QStringLiteral("Compressing 2 items"));
    EXPECT_EQ(job->symbolName(), QStringLiteral("doc.zipper"));
    EXPECT_EQ(job->destination(), url("a.txt").deletingLastPathComponent());
    ran(job);
    ASSERT_EQ(job->state(), TransferState::finished);
    EXPECT_EQ(job->title(), QStringLiteral("Compressed 2 items"));
    ASSERT_TRUE(job->result());
    EXPECT_EQ(job->result()->path(), tree.path("Archive.zip"));
    EXPECT_EQ(job->statusText(),
              QStringLiteral("Done · Archive.zip, ") + Format::bytes(QFileInfo(QString::fromStdString(tree.path("Archive.zip"))).size()));
    ASSERT_FALSE(log->entries().empty());
    EXPECT_EQ(log->entries().back()->name, QStringLiteral("Compress"));

    EXPECT_EQ(ArchiveOperationJob::compressing({url("a.txt")}, nullptr)->title(), QStringLiteral("Compressing “a.txt”"));
}

TEST_F(ArchiveJobTest, FailuresAndStopsEndTheJobWithTheirTexts)
{
    tree.file("notes.txt", "n");
    const std::size_t entries = log->entries().size();
    auto notArchive = ran(ArchiveOperationJob::extracting(url("notes.txt"), url("notes.txt").deletingLastPathComponent(), nullptr));
    EXPECT_EQ(notArchive->state(), TransferState::failed);
    EXPECT_EQ(notArchive->statusText(), QStringLiteral("“notes.txt” isn’t an archive VellFiles can open."));
    EXPECT_EQ(notArchive->title(), QStringLiteral("Extracting “notes.txt”"));

    auto missing = ran(ArchiveOperationJob::compressing({url("nothere")}, nullptr));
    EXPECT_EQ(missing->state(), TransferState::failed);
    EXPECT_EQ(missing->statusText(), QStringLiteral("nothere: Cannot stat: No such file or directory"));

    // A queued job stops at once and never starts.
    auto queued = ArchiveOperationJob::compressing({url("notes.txt")}, nullptr);
    bool finished = false;
    queued->onFinish = [&finished](ListedJob&) { finished = true; };
    queued->cancel();
    EXPECT_EQ(queued->state(), TransferState::cancelled);
    EXPECT_TRUE(finished);
    EXPECT_EQ(queued->statusText(), QStringLiteral("Stopped"));
    EXPECT_EQ(log->entries().size(), entries) << "nothing failed or stopped is recorded";
    EXPECT_FALSE(exists(tree.path("notes.txt.zip")));
}

} // namespace
} // namespace vf
