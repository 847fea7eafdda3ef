/*
 * Runs compress and extract jobs on real files in a temporary folder and checks what the user
 * would read: title, status line, result and log entry. A job is made by one of two factory
 * functions, handed to the fixture's queue, and waited for until it is no longer active. Only then
 * are its final state and texts compared. Some checks use a job that never enters the queue, for
 * its title or for a stop before the start.
 */
#include "QueueFixture.h"

#include "Places/ArchiveCache.h"
#include "Queue/ArchiveOperationJob.h"
#include "Storage/SecureStorageContext.h"
#include "Support/Format.h"

#include <QFileInfo>
#include <QProcess>

#include <iostream>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace vf {
namespace {

using namespace std::chrono_literals;

// Adds two helpers to the queue fixture: one archive cache shared by the tests, and a way to run a
// job to its end.
class ArchiveJobTest : public test::QueueFixture {
protected:
    // Outlives the jobs: the program's cache lives as long as the process.
    static const ArchiveCache& archives()
    {
        static const ArchiveCache* const made = new ArchiveCache(SecureStorage::Context::shared());
        return *made;
    }

    std::shared_ptr<ArchiveOperationJob> ran(std::shared_ptr<ArchiveOperationJob> job)
    {
        // The job works while the event loop runs, so this waits up to 20 seconds. The job is
        // returned even after a timeout, with a failure recorded, because a fatal assertion cannot
        // be used in a function that returns a value.
        queue.add(job);
        EXPECT_TRUE(test::waitUntil([&] { return !isActive(job->state()); }, 20s)) << job->statusText().toStdString();
        return job;
    }
};

// Covers the title before and after the run, since its wording changes from "Compressing" to
// "Compressed" once the job has finished.
TEST_F(ArchiveJobTest, ACompressIsTitledByItsItemsAndRecordedWithoutAnUndoManager)
{
    tree.file("a.txt", "a");
    tree.file("b.txt", "b");
    auto job = ArchiveOperationJob::compressing({url("a.txt"), url("b.txt")}, archives(), nullptr);
    EXPECT_EQ(job->title(), QStringLiteral("Compressing 2 items"));
    EXPECT_EQ(job->symbolName(), QStringLiteral("doc.zipper"));
    EXPECT_EQ(job->destination(), url("a.txt").deletingLastPathComponent());
    ran(job);
    ASSERT_EQ(job->state(), TransferState::finished);
    EXPECT_EQ(job->title(), QStringLiteral("Compressed 2 items"));
    ASSERT_TRUE(job->result());
    EXPECT_EQ(job->result()->path(), tree.path("Archive.zip"));
    // The size is read from the finished file, because the number of bytes depends on how it was
    // compressed.
    EXPECT_EQ(job->statusText(),
              QStringLiteral("Done · Archive.zip, ") + Format::bytes(QFileInfo(QString::fromStdString(tree.path("Archive.zip"))).size()));
    // Must be fatal: back() on an empty list is undefined.
    ASSERT_FALSE(log->entries().empty());
    EXPECT_EQ(log->entries().back()->name, QStringLiteral("Compress"));

    // With a single item the title names it instead of counting. This job is never queued.
    EXPECT_EQ(ArchiveOperationJob::compressing({url("a.txt")}, archives(), nullptr)->title(), QStringLiteral("Compressing “a.txt”"));
}

// Three ways to end without a result: a file that is no archive, a source that does not exist, and
// a stop before the start.
TEST_F(ArchiveJobTest, FailuresAndStopsEndTheJobWithTheirTexts)
{
    tree.file("notes.txt", "n");
    // Counted before any job runs, so that the comparison at the end covers all three.
    const std::size_t entries = log->entries().size();
    auto notArchive = ran(ArchiveOperationJob::extracting(url("notes.txt"), url("notes.txt").deletingLastPathComponent(), nullptr));
    EXPECT_EQ(notArchive->state(), TransferState::failed);
    EXPECT_EQ(notArchive->statusText(), QStringLiteral("“notes.txt” isn’t an archive VellFiles can open."));
    // A failed job keeps the wording of one in progress; it never claims to have extracted
    // anything.
    EXPECT_EQ(notArchive->title(), QStringLiteral("Extracting “notes.txt”"));

    auto missing = ran(ArchiveOperationJob::compressing({url("nothere")}, archives(), nullptr));
    EXPECT_EQ(missing->state(), TransferState::failed);
    EXPECT_EQ(missing->statusText(), QStringLiteral("nothere: Cannot stat: No such file or directory"));

    // A queued job stops at once and never starts.
    auto queued = ArchiveOperationJob::compressing({url("notes.txt")}, archives(), nullptr);
    bool finished = false;
    // Set before the stop, since cancel() calls it before returning: the flag is checked with no
    // wait in between.
    queued->onFinish = [&finished](ListedJob&) { finished = true; };
    queued->cancel();
    EXPECT_EQ(queued->state(), TransferState::cancelled);
    EXPECT_TRUE(finished);
    EXPECT_EQ(queued->statusText(), QStringLiteral("Stopped"));
    EXPECT_EQ(log->entries().size(), entries) << "nothing failed or stopped is recorded";
    EXPECT_FALSE(exists(tree.path("notes.txt.zip")));
}

// Devices and FIFOs are never made from an archive: the finished row says how many were left
// out, and the other items are extracted. A device node takes root to make; without it the FIFO
// is counted alone.
TEST_F(ArchiveJobTest, SpecialFilesLeftOutOfAnExtractionAreCountedInItsSummary)
{
    tree.file("made/notes.txt", "n");
    tree.file("made/more.txt", "m");
    ASSERT_EQ(::mkfifo(tree.path("made/pipe").c_str(), 0644), 0);
    // Decides both whether the device node is made and which count the status line must show.
    const bool root = ::geteuid() == 0;
    if (root)
        ASSERT_EQ(::mknod(tree.path("made/null").c_str(), S_IFCHR | 0644, makedev(1, 3)), 0);
    else
        std::cout << "the device node is left out of the archive: only root can make one\n";
    // Packs the folder's contents as "." from inside it, while the archive is written beside the
    // folder and so does not become part of itself.
    QProcess bsdtar;
    bsdtar.start(QStringLiteral("bsdtar"), {QStringLiteral("-cf"), QString::fromStdString(tree.path("special.tar")),
                                            QStringLiteral("-C"), QString::fromStdString(tree.path("made")),
                                            QStringLiteral(".")});
    ASSERT_TRUE(bsdtar.waitForFinished(20'000) && bsdtar.exitCode() == 0) << bsdtar.readAllStandardError().toStdString();
    // The pipe alone gives 1, and the device node makes it 2. The two counts also need different
    // wording, singular and plural.
    const int specials = root ? 2 : 1;

    auto job = ran(ArchiveOperationJob::extracting(url("special.tar"), url("special.tar").deletingLastPathComponent(),
                                                   nullptr));
    // Leaving items out does not make the job fail; it finishes and has a result.
    ASSERT_EQ(job->state(), TransferState::finished) << job->statusText().toStdString();
    ASSERT_TRUE(job->result());
    const std::string extracted = job->result()->path();
    EXPECT_EQ(job->statusText(), QStringLiteral("Done · %1 · %2")
                                     .arg(QString::fromStdString(job->result()->lastPathComponent()),
                                          specials == 2 ? QStringLiteral("2 special files were not extracted")
                                                        : QStringLiteral("1 special file was not extracted")));
    // The items land in a new folder named after the archive without its extension.
    EXPECT_EQ(extracted, tree.path("special"));
    EXPECT_TRUE(exists(extracted + "/notes.txt"));
    EXPECT_TRUE(exists(extracted + "/more.txt"));
    EXPECT_FALSE(exists(extracted + "/pipe"));
    // Holds without root as well, where the node was never in the archive.
    EXPECT_FALSE(exists(extracted + "/null"));

    // An archive without them says nothing of them.
    ::unlink(tree.path("made/pipe").c_str());
    ::unlink(tree.path("made/null").c_str());
    // The same folder is packed again, now with only the two ordinary files in it.
    QProcess plain;
    plain.start(QStringLiteral("bsdtar"), {QStringLiteral("-cf"), QString::fromStdString(tree.path("plain.tar")),
                                           QStringLiteral("-C"), QString::fromStdString(tree.path("made")),
                                           QStringLiteral(".")});
    ASSERT_TRUE(plain.waitForFinished(20'000) && plain.exitCode() == 0);
    auto ordinary = ran(ArchiveOperationJob::extracting(url("plain.tar"), url("plain.tar").deletingLastPathComponent(),
                                                        nullptr));
    ASSERT_EQ(ordinary->state(), TransferState::finished) << ordinary->statusText().toStdString();
    // The status line also contains the name of the extracted folder, so this archive's own name
    // must not contain the word being looked for.
    EXPECT_FALSE(ordinary->statusText().contains(QStringLiteral("special"))) << ordinary->statusText().toStdString();
}

} // namespace
} // namespace vf
