#include "PrintQString.h"
#include "TransfersFixture.h"

#include "Queue/TransferJob.h"
#include "TestSupport/LoopDisks.h"
#include "TransfersView/TransferFailuresWindow.h"
#include "TransfersView/TransferRowView.h"
#include "TransfersView/TransferTextLine.h"
#include "TransfersView/TransfersToolbarItem.h"
#include "TransfersView/TransfersViewController.h"
#include "TestSupport/ScreenshotFolder.h"

#include <QApplication>
#include <QClipboard>
#include <QProcess>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace vf::test {
namespace {

namespace fs = std::filesystem;

// A job that ended with failures: its count is the number of files that did not arrive, and
// its row, tooltip and list of failures name each failed item with its reason.
class TransferFailuresTest : public TransfersFixture {
protected:
    std::shared_ptr<TransferJob> copy(const std::vector<std::string>& sources, const std::string& folder)
    {
        std::vector<URL> items;
        for (const std::string& source : sources)
            items.push_back(URL::fileURL(source));
        auto job = queue.enqueue(items, URL::fileURL(folder), TransferMode::copy, TransferEngine::Options {}, nullptr,
                                 ConflictResolver::keepBoth);
        EXPECT_TRUE(waitUntil([&] { return !isActive(job->state()); }, std::chrono::seconds(120)));
        return job;
    }

    // Files under `source` (readable by whoever runs the test) with no copy of the same size
    // under `copy`.
    static int missingFiles(const std::string& source, const std::string& copy)
    {
        int missing = 0;
        std::error_code error;
        for (fs::recursive_directory_iterator entry(source, fs::directory_options::skip_permission_denied, error), end;
             !error && entry != end; entry.increment(error)) {
            if (!entry->is_regular_file())
                continue;
            const fs::path there = fs::path(copy) / fs::relative(entry->path(), source);
            std::error_code missingError;
            if (!fs::is_regular_file(there, missingError) || fs::file_size(there, missingError) != entry->file_size())
                ++missing;
        }
        return missing;
    }

    // What the user reads about the failures: the toolbar item calls for attention, and its
    // popover shows the count in the status, the first items with their reasons in the row, all
    // of them in the tooltip and in "Show Failures". `shots` names the pictures kept of them.
    void expectNamed(const std::shared_ptr<TransferJob>& job, int missing, const QString& shots = {})
    {
        ASSERT_GT(missing, 0);
        EXPECT_EQ(job->failureCount(), missing);
        EXPECT_TRUE(job->statusText().contains(TransferFormat::failed(missing))) << job->statusText().toStdString();
        const std::vector<FailedItem> items = job->failedItems();
        ASSERT_FALSE(items.empty());
        int counted = 0;
        for (const FailedItem& item : items) {
            counted += item.files;
            EXPECT_FALSE(item.name.isEmpty());
            EXPECT_FALSE(item.reason.isEmpty()) << item.name.toStdString();
        }
        EXPECT_EQ(counted, missing);

        TransfersToolbarItem toolbarItem(queue);
        settle();
        EXPECT_EQ(toolbarItem.shownIcon(), TransferRing::Key(std::nullopt, true)) << "orange";
        toolbarItem.activate();
        ASSERT_TRUE(toolbarItem.isPopoverShown());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(toolbarItem.popover()));
        const auto found = toolbarItem.controller().rows().find(job.get());
        ASSERT_NE(found, toolbarItem.controller().rows().end());
        TransferRowView& row = *found->second;
        ASSERT_TRUE(row.failureLabel()->isVisible());
        const QStringList shown = row.failureLabel()->text().split(QLatin1Char('\n'));
        EXPECT_EQ(shown.front(), TransferFormat::failureLine(items.front()));
        if (items.size() > 2) {
            EXPECT_EQ(shown.back(), QStringLiteral("…and %1 more").arg(QLocale().toString(missing - items.front().files)));
        }
        EXPECT_EQ(row.statusLabel()->toolTip(), job->failureSummary().value_or(QString()));
        if (!shots.isEmpty())
            toolbarItem.popover()->grab().save(test::screenshotFolder() + QStringLiteral("/vf-%1-popover.png").arg(shots));

        ASSERT_TRUE(row.failuresButton()->isVisible());
        QTest::mouseClick(row.failuresButton(), Qt::LeftButton, {}, row.failuresButton()->rect().center());
        auto* window = qobject_cast<TransferFailuresWindow*>(row.failuresWindow());
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        ASSERT_EQ(window->list()->topLevelItemCount(), int(items.size()));
        for (int i = 0; i < int(items.size()); ++i) {
            const QTreeWidgetItem* line = window->list()->topLevelItem(i);
            EXPECT_TRUE(line->text(0).startsWith(items[i].name)) << line->text(0).toStdString();
            EXPECT_EQ(line->text(1), items[i].folder);
            EXPECT_EQ(line->text(2), items[i].reason);
        }
        if (!shots.isEmpty())
            window->grab().save(test::screenshotFolder() + QStringLiteral("/vf-%1-failures.png").arg(shots));
        window->copyAsText();
        const QString copied = QApplication::clipboard()->text();
        EXPECT_EQ(copied.count(QLatin1Char('\n')), qsizetype(items.size()));
        EXPECT_TRUE(copied.contains(items.back().reason));
        window->close();
        settle();
        EXPECT_EQ(toolbarItem.shownIcon(), TransferRing::Key(std::nullopt, false)) << "seen";
    }

    void unreadableItems()
    {
        ASSERT_NE(::geteuid(), 0u) << "root reads every file";
        tree.file("src/ok.txt", "fine");
        const std::string secret = tree.file("src/a.txt", "kept from us");
        tree.file("src/locked/one", "1");
        tree.file("src/locked/two", "2");
        const std::string locked = tree.path("src/locked");
        ::chmod(secret.c_str(), 0);
        ::chmod(locked.c_str(), 0);
        tree.folder("to");
        auto job = copy({tree.path("src")}, tree.path("to"));
        EXPECT_EQ(job->state(), TransferState::finished) << job->statusText().toStdString();
        // The folder no one here may read is one item: what is inside it can't be counted.
        const int missing = missingFiles(tree.path("src"), tree.path("to/src")) + 1;
        ::chmod(locked.c_str(), 0755);
        EXPECT_EQ(missing, 2);
        expectNamed(job, missing, QStringLiteral("unreadable"));
        const std::vector<FailedItem> items = job->failedItems();
        const bool namesSecret = std::ranges::any_of(items, [](const FailedItem& item) {
            return item.name == QStringLiteral("a.txt") && item.reason == QStringLiteral("You don’t have permission");
        });
        EXPECT_TRUE(namesSecret);
    }
};

// 20 folders of 1,000 files onto a disk with room for a few thousand: every file that did not
// arrive is counted, and so is every file of a folder that could not be made.
TEST_F(TransferFailuresTest, AFullDiskCountsAndNamesEveryFileThatDidNotArrive)
{
    VF_RUN_ON_OWN_DISK("TransferFailuresTest.DISABLED_AFullDiskHere", DiskKind::tmpfs);
}

TEST_F(TransferFailuresTest, DISABLED_AFullDiskHere)
{
    VF_TAKE_OWN_DISK(disk, tree.root(), 14 << 20);
    std::vector<std::string> folders;
    const std::string text(300, 'x');
    for (int f = 1; f <= 20; ++f) {
        const std::string folder = tree.folder("src/d" + std::to_string(f));
        for (int i = 0; i < 1000; ++i)
            std::ofstream(folder + "/f" + std::to_string(i)) << text;
        folders.push_back(folder);
    }
    auto job = copy(folders, disk->mountPoint());
    ASSERT_FALSE(job->errorMessage()) << job->errorMessage()->toStdString();
    // The title counts the folders that arrived whole, never one that partly failed.
    int whole = 0;
    for (const std::string& folder : folders)
        whole += missingFiles(folder, disk->path(fs::path(folder).filename().string())) == 0 ? 1 : 0;
    ASSERT_LT(whole, 20);
    EXPECT_TRUE(job->title().startsWith(whole > 0 ? QStringLiteral("Copied %1 of 20 items to ").arg(whole)
                                                   : QStringLiteral("Partly copied ")))
        << job->title().toStdString() << " with " << whole << " folders whole";
    expectNamed(job, missingFiles(tree.path("src"), disk->mountPoint()), QStringLiteral("full-disk"));
    const std::vector<FailedItem> items = job->failedItems();
    EXPECT_TRUE(std::ranges::all_of(items, [](const FailedItem& item) {
        return item.reason == QStringLiteral("The disk is full");
    })) << items.front().reason.toStdString();
}

// Root reads every file: as root the case runs again as nobody (uid 65534) in a process of its own.
TEST_F(TransferFailuresTest, UnreadableFilesAndFoldersAreNamedWithTheirReason)
{
    if (::geteuid() != 0) {
        unreadableItems();
        return;
    }
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", QCoreApplication::applicationFilePath(),
                            "--gtest_also_run_disabled_tests",
                            "--gtest_filter=TransferFailuresTest.DISABLED_UnreadableHere"});
    ASSERT_TRUE(child.waitForFinished(60'000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

TEST_F(TransferFailuresTest, DISABLED_UnreadableHere)
{
    unreadableItems();
}

} // namespace
} // namespace vf::test
