#include "App/AppDelegate.h"
#include "Browser/BrowserServices.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "Queue/TransferQueue.h"
#include "TestSupport/FakeListedJob.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"
#include "WindowSheets/SheetPresenter.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace vf {
namespace {

using namespace std::chrono_literals;

class QuitCheck : public ::testing::Test {
protected:
    QuitCheck()
    {
        job->endsLater = true;
        queue.add(job);
        delegate.setTransferQueue(&queue);
    }
    ~QuitCheck() override
    {
        // Ended here, not by a quit: the queue goes with the test.
        job->current = TransferState::finished;
        test::spin(20ms);
    }

    test::TempTree tree;
    QString suite = QString::fromStdString(tree.path("prefs"));
    Prefs prefs{std::make_shared<UserDefaults>(suite), suite};
    TransferQueue queue{prefs, CopyProviders()};
    std::shared_ptr<test::FakeJob> job = std::make_shared<test::FakeJob>();
    AppDelegate delegate{BrowserServices::shared()};
};

// The question is an application-modal box opened without a nested loop: the command returns
// with the box up. Return answers "Cancel" even with the focus on "Stop and Quit".
TEST_F(QuitCheck, ReturnAnswersCancelEvenWhenStopAndQuitHasFocus)
{
    QWidget window;
    window.resize(400, 300);
    window.show();
    QApplication::setActiveWindow(&window);
    delegate.performCommand(CommandItem("terminate:"));
    QMessageBox* box = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())); }));
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(box->text(), QStringLiteral("A copy or archive is still in progress"));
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
    // The destructive button comes first.
    EXPECT_LT(stop->mapTo(box, QPoint()).x(), cancel->mapTo(box, QPoint()).x());
    // A second Quit while the question is up asks nothing more.
    delegate.performCommand(CommandItem("terminate:"));
    test::spin(20ms);
    EXPECT_EQ(QApplication::activeModalWidget(), box);
    QPointer<QMessageBox> alive(box);
    stop->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return stop->hasFocus(); }));
    QTest::keyClick(stop, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return alive.isNull(); }));
    test::spin(20ms);
    EXPECT_EQ(job->cancels, 0);
    EXPECT_EQ(job->current, TransferState::running);
}

// The answer comes back later, as the user's would: Cancel keeps the jobs, Stop and Quit cancels
// them and the program waits for their end.
TEST_F(QuitCheck, TheAnswerDecidesWhetherTheJobsStop)
{
    for (const int answer : {1, 0}) {
        std::vector<QString> asked;
        SheetPresenter::ScopedAnswerer answerer([&](const Alert& alert, SheetPresenter::Presentation presentation) {
            asked.push_back(alert.message);
            EXPECT_EQ(presentation, SheetPresenter::Presentation::modal);
            return std::optional<int>(answer);
        });
        delegate.performCommand(CommandItem("terminate:"));
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0], QStringLiteral("A copy or archive is still in progress"));
        EXPECT_EQ(job->cancels, 0) << "asked before the answer came";
        test::spin(20ms);
        EXPECT_EQ(job->cancels, answer == 0 ? 1 : 0) << answer;
    }
    // Stopping: a further Quit asks nothing.
    std::size_t later = 0;
    SheetPresenter::ScopedAnswerer answerer([&](const Alert&, SheetPresenter::Presentation) {
        ++later;
        return std::optional<int>(1);
    });
    delegate.performCommand(CommandItem("terminate:"));
    EXPECT_EQ(later, 0u);
}

} // namespace
} // namespace vf
