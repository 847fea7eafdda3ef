#include "App/AppDelegate.h"
#include "Browser/BrowserServices.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "Queue/TransferQueue.h"
#include "TestSupport/FakeListedJob.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace vf {
namespace {

using namespace std::chrono_literals;

TEST(QuitCheck, ReturnAnswersCancelEvenWhenStopAndQuitHasFocus)
{
    QWidget window;
    window.resize(400, 300);
    window.show();
    const auto question = TransferQueue::quitQuestion(1);
    EXPECT_EQ(question.message, QStringLiteral("A copy or archive is still in progress"));
    QMessageBox* box = AppDelegate::quitBox(question, &window);
    // Kept past its closing, to read the answer.
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    const std::unique_ptr<QMessageBox> owned(box);
    QPointer<QMessageBox> alive(box);
    QPushButton* stop = nullptr;
    QPushButton* cancel = nullptr;
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == QStringLiteral("Stop and Quit"))
            stop = qobject_cast<QPushButton*>(button);
        if (button->text() == QStringLiteral("Cancel"))
            cancel = qobject_cast<QPushButton*>(button);
    }
    ASSERT_TRUE(stop && cancel);
    EXPECT_EQ(box->buttonRole(stop), QMessageBox::DestructiveRole);
    EXPECT_EQ(box->defaultButton(), cancel);
    EXPECT_EQ(box->escapeButton(), cancel);
    box->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    stop->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return stop->hasFocus(); }));
    QTest::keyClick(stop, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return alive && alive->clickedButton(); }));
    EXPECT_EQ(alive->clickedButton(), cancel);
    EXPECT_FALSE(alive->isVisible());
}

TEST(QuitCheck, QuitAsksTheQueueAndCancelKeepsTheJobsRunning)
{
    test::TempTree tree;
    const QString suite = QString::fromStdString(tree.path("prefs"));
    Prefs prefs{std::make_shared<UserDefaults>(suite), suite};
    TransferQueue queue{prefs, CopyProviders()};
    auto job = std::make_shared<test::FakeJob>();
    job->endsLater = true;
    queue.add(job);
    AppDelegate delegate(BrowserServices::shared());
    delegate.setTransferQueue(&queue);
    std::vector<QString> asked;
    delegate.askToStopJobs = [&](const TransferQueue::QuitQuestion& question) {
        asked.push_back(question.message);
        return false;
    };
    delegate.performCommand(CommandItem("terminate:"));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], QStringLiteral("A copy or archive is still in progress"));
    EXPECT_EQ(job->cancels, 0);
    EXPECT_EQ(job->current, TransferState::running);
    job->current = TransferState::finished;
    test::spin(20ms);
}

} // namespace
} // namespace vf
