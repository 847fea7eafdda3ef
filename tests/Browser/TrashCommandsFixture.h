/*
 * Sets up LocalFileCommands with a fake pane, recorded alerts, and a real queue and operation log
 * kept in temporary folders. The commands see the rows, selection and target that a test writes
 * into FakeCommandPane, and their calls back to the pane are stored there for checking. Questions
 * go to RecordedAlerts, which holds the response until the test calls answer(). Set up in the
 * constructor runs from storage to log to queue to commands, and the destructor waits for work
 * still running before the members go.
 */
#pragma once

#include "Browser/LocalFileCommands.h"
#include "FileOps/FileOps.h"
#include "History/OperationLog.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UndoManager.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "Queue/FileCommands.h"
#include "Queue/TransferQueue.h"
#include "Storage/SecureStorageContext.h"

#include "PaneHostFakes.h"
#include "TestSupport/PrivateTrash.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace vf::test {

// A pane as the local file commands see it: its rows, selection and window are the test's.
class FakeCommandPane final : public LocalFileCommandContext {
public:
    std::int64_t revision = 1;
    std::vector<URL> rows;
    std::vector<URL> selection;
    std::optional<URL> target;
    // Unset until a command sets it, so a test can tell "no selection asked for" from "an empty
    // selection asked for".
    std::optional<std::vector<URL>> pendingSelection;
    UndoManager* undo = nullptr;
    std::shared_ptr<RecordingWindow> shownWindow = std::make_shared<RecordingWindow>();
    int refreshes = 0;
    // The items each command asked to have read again, in order.
    std::vector<std::vector<URL>> readAgain;
    // Listed rows whose URL a command asked for.
    mutable int urlsAsked = 0;

    std::int64_t navigationRevision() const override { return revision; }
    std::size_t listedRowCount() const override { return rows.size(); }
    URL listedURL(std::size_t row) const override
    {
        // Counting here shows whether a command walked the whole listing or asked for a few rows;
        // the counter is mutable because the query is const.
        ++urlsAsked;
        return rows.at(row);
    }
    std::vector<std::size_t> listedRowsOf(const std::vector<URL>& items) const override
    {
        // Rows come back in listing order, not in the order of the items, and are matched by path
        // alone. With rows a, b, c and items c, a, c the result is 0, 2: a repeated item gives one
        // row, and an unlisted one gives none.
        std::vector<std::size_t> found;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (std::ranges::any_of(items, [&](const URL& item) { return item.path() == rows[i].path(); }))
                found.push_back(i);
        }
        return found;
    }
    std::vector<URL> selectedURLs() const override { return selection; }
    std::optional<URL> targetDirectory() const override { return target; }
    void setPendingSelection(std::vector<URL> urls) override { pendingSelection = std::move(urls); }
    UndoManager* undoManager() const override { return undo; }
    std::shared_ptr<AlertWindow> window() override { return shownWindow; }
    void refresh() override { ++refreshes; }
    void readItemsAgain(std::vector<URL> items) override { readAgain.push_back(std::move(items)); }
    void renameWhenShown(const URL&, const URL&) override {}
};

// What the commands asked and reported, with the answer a test gives to each question.
struct RecordedAlerts {
    std::vector<Alert> asked;
    std::vector<AlertWindow::Response> responses;
    std::vector<std::vector<CommandAlerts::Failure>> reports;
    std::vector<CommandAlerts::FailedAction> actions;

    CommandAlerts alerts()
    {
        // Both callbacks capture this, so the object has to stay where it is for as long as the
        // commands hold them.
        return CommandAlerts {
            [this](std::shared_ptr<AlertWindow>, Alert alert, AlertWindow::Response response) {
                asked.push_back(std::move(alert));
                responses.push_back(std::move(response));
            },
            [this](std::vector<CommandAlerts::Failure> failures, CommandAlerts::FailedAction action,
                   std::shared_ptr<AlertWindow>) {
                reports.push_back(std::move(failures));
                actions.push_back(action);
            }};
    }
    void answer(int button)
    {
        ASSERT_FALSE(responses.empty());
        // The newest question is answered first. Its response is taken off the list before it
        // runs, because running it may ask another question, which adds to the same list.
        auto response = std::move(responses.back());
        responses.pop_back();
        response(button);
    }
};

// A private home trash, a queue with a history of the test's own, and a pane over "folder".
class TrashCommandsTest : public ::testing::Test {
protected:
    // Members are destroyed from the last up: the commands go before the queue and log they work
    // on, and the temporary folders go after them.
    TempTree tree;
    PrivateTrash trash {tree};
    TempTree storageFolder;
    QString suite = QString::fromStdString(tree.path("prefs"));
    Prefs prefs {std::make_shared<UserDefaults>(suite), suite};
    std::unique_ptr<OperationLog> log;
    std::unique_ptr<TransferQueue> queue;
    std::unique_ptr<FileCommands> files;
    UndoManager undo;
    RecordedAlerts recorded;
    std::shared_ptr<FakeCommandPane> pane = std::make_shared<FakeCommandPane>();
    std::unique_ptr<LocalFileCommands> commands;

    TrashCommandsTest()
    {
        SecureStorage::Key key {};
        for (std::size_t i = 0; i < key.size(); ++i)
            key[i] = static_cast<std::uint8_t>(23 + i);
        const URL directory = URL::fileURL(storageFolder.root(), true);
        auto storage =
            std::make_shared<SecureStorage::Context>(directory, directory.appendingPathComponent("Caches", true), key);
        log = std::make_unique<OperationLog>(storage, CopyProviders(), NotificationCenter::shared());
        // Loading ends on a later turn, so it is waited for before the queue gets the log. EXPECT
        // is used because ASSERT returns, which a constructor does not allow.
        EXPECT_TRUE(waitUntil([&] { return log->isLoaded(); }));
        queue = std::make_unique<TransferQueue>(prefs, *log, CopyProviders());
        files = std::make_unique<FileCommands>(*queue);
        pane->undo = &undo;
        pane->target = URL::fileURL(tree.folder("folder"), true);
        commands = std::make_unique<LocalFileCommands>(pane, *files, recorded.alerts(), LocalFileCommands::ConflictsFor());
    }
    ~TrashCommandsTest() override
    {
        // An empty queue passes here, unlike in jobsDone().
        EXPECT_TRUE(waitUntil([&] {
            return !FileOps::undoWorkPending() && std::none_of(queue->jobs().begin(), queue->jobs().end(), [](const auto& job) {
                return isActive(job->state());
            });
        }, 20s));
        // Comes after the jobs have ended, since a finishing job may still add to the log.
        OperationLog::waitForWrites();
    }

    URL url(std::string_view relative, bool folder = false) const { return URL::fileURL(tree.path(relative), folder); }
    std::string trashFiles() const { return trash.trashRoot() + "/files"; }
    std::string trashInfo() const { return trash.trashRoot() + "/info"; }
    QString lastEntryName() const { return log->entries().empty() ? QString() : log->entries().back()->name; }
    bool jobsDone() const
    {
        // False while the queue is empty, so a wait started right after a command does not end
        // before its job is queued.
        return !queue->jobs().empty() && std::none_of(queue->jobs().begin(), queue->jobs().end(), [](const auto& job) {
            return isActive(job->state());
        });
    }
};

} // namespace vf::test
