#include "App/AppDelegate.h"
#include "App/ServiceAssembly.h"
#include "App/TerminationSignals.h"
#include "Browser/BrowserServices.h"
#include "History/OperationLog.h"
#include "Platform/ApplicationDelegate.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "Queue/FileCommands.h"
#include "Queue/TransferJob.h"
#include "Queue/TransferQueue.h"
#include "TestSupport/Assembly.h"
#include "TestSupport/FakeListedJob.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"
#include "Transfers/TransferEngine+Perform.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"

#include "TestSupport/ChildRun.h"
#include "NativeParts.h"
#include "WindowSheets/SheetPresenter.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <mutex>

#include <unistd.h>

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
        // Ended here, not by a quit: the queue goes with the test. A quit that waits for the job
        // holds its end; that wait must be over before the job goes.
        job->end(TransferState::finished);
        EXPECT_TRUE(test::waitUntil([&] { return job->ended.use_count() == 1; })) << "the quit still waits";
    }

    test::TempTree tree;
    QString suite = QString::fromStdString(tree.path("prefs"));
    Prefs prefs{std::make_shared<UserDefaults>(suite), suite};
    TransferQueue queue{prefs, ServiceAssembly::history(), CopyProviders()};
    std::shared_ptr<test::FakeJob> job = std::make_shared<test::FakeJob>();
    AppDelegate delegate{test::processServices()};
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
    ASSERT_TRUE(test::drainQueued(3));
    EXPECT_EQ(QApplication::activeModalWidget(), box);
    QPointer<QMessageBox> alive(box);
    stop->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return stop->hasFocus(); }));
    QTest::keyClick(stop, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return alive.isNull(); }));
    ASSERT_TRUE(test::drainQueued(3));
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
        ASSERT_TRUE(test::drainQueued(3));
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

// The copy of "first" stops once it has landed, until the test lets it go.
std::mutex landingMutex;
std::condition_variable landingChanged;
bool landingReached = false;
bool landingHeld = true;

void holdFirstAtLanding(const char* point, const URL& target)
{
    if (std::string_view(point) != "after-landing" || target.lastPathComponent() != "first")
        return;
    std::unique_lock lock(landingMutex);
    landingReached = true;
    landingChanged.notify_all();
    landingChanged.wait(lock, [] { return !landingHeld; });
}

void letFirstGo()
{
    std::lock_guard lock(landingMutex);
    landingHeld = false;
    landingChanged.notify_all();
}

// A copy of from/first and from/second into `to` from the window's file commands, held once its
// first item has landed; none when it did not start or never got there.
std::shared_ptr<TransferJob> startHeldCopy(BrowserServices& services, test::TempTree& tree, const URL& to)
{
    TransferEngine::Testing::setStepHook(&holdFirstAtLanding);
    std::shared_ptr<TransferJob> job = services.files().transfer(
        {URL::fileURL(tree.path("from/first")), URL::fileURL(tree.path("from/second"))}, to, false, nullptr,
        ConflictResolver::keepBoth);
    const bool landed = job && test::waitUntil([] {
        std::lock_guard lock(landingMutex);
        return landingReached;
    });
    return landed ? job : nullptr;
}

// Quitting ends the program's event loop, so the whole window runs in a child of its own.
VF_CHILD_TEST(QuitCheckWindow, CtrlQDuringACopyAsksAndStopAndQuitStopsTheCopyThenQuits)
{
    test::TempTree tree;
    tree.file("from/first", "1");
    tree.file("from/second", "2");
    const URL to = URL::fileURL(tree.folder("to"), true);
    BrowserServices& services = test::processServices();
    AppDelegate delegate(services);
    ApplicationDelegate::set(&delegate);
    BrowserWindowController& window = delegate.openWindow(to);
    QWidget* group = window.page().group();
    ASSERT_TRUE(test::waitUntil([&] { return test::isActive(group); }));

    // A copy from the window's file commands, held after its first item has landed.
    const std::shared_ptr<TransferJob> job = startHeldCopy(services, tree, to);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->state(), TransferState::running);

    // The program's own question; the test answers it as the user does.
    QStringList asked;
    QTimer answerer;
    answerer.setInterval(10);
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        asked << box->text() << box->informativeText();
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == QStringLiteral("Stop and Quit"))
                button->click();
        }
    });
    answerer.start();
    QTest::keySequence(group, QKeySequence(Qt::CTRL | Qt::Key_Q));
    // The question opens without a nested loop: it is answered once the loop turns.
    ASSERT_TRUE(test::waitUntil([&] { return asked.size() >= 2 && !job->canCancel(); }));
    EXPECT_EQ(asked, (QStringList{QStringLiteral("A copy or archive is still in progress"),
                                  QStringLiteral("Quitting stops them. Items already copied stay; the item being "
                                                 "copied (or a half-made archive) is removed.")}));
    // Stopped, but still ending: a second Quit asks nothing.
    EXPECT_FALSE(job->canCancel());
    EXPECT_TRUE(isActive(job->state()));
    QTest::keySequence(group, QKeySequence(Qt::CTRL | Qt::Key_Q));
    // A question would open once the loop turns.
    ASSERT_TRUE(test::drainQueued(3));
    EXPECT_EQ(asked.size(), 2);
    answerer.stop();

    // The program quits once the copy has ended, and not before.
    std::optional<TransferState> stateAtQuit;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&] { stateAtQuit = job->state(); });
    QTimer::singleShot(0, &letFirstGo);
    QTimer::singleShot(30'000, [] { QCoreApplication::exit(3); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    TransferEngine::Testing::setStepHook(nullptr);
    EXPECT_EQ(stateAtQuit, TransferState::cancelled);
    EXPECT_EQ(test::contentsOf(tree.path("to/first")), "1");
    EXPECT_FALSE(test::exists(tree.path("to/second")));
    EXPECT_EQ(test::contentsOf(tree.path("from/second")), "2");
    ApplicationDelegate::set(nullptr);
}

// A termination signal asks nothing: the copy stops as with "Stop and Quit", then the program ends.
VF_CHILD_TEST(QuitCheckWindow, ASignalDuringACopyStopsTheCopyThenEnds)
{
    test::TempTree tree;
    tree.file("from/first", "1");
    tree.file("from/second", "2");
    const URL to = URL::fileURL(tree.folder("to"), true);
    BrowserServices& services = test::processServices();
    AppDelegate delegate(services);
    ApplicationDelegate::set(&delegate);
    // As the program's entry point has it once the delegate exists.
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::received, &delegate, &AppDelegate::terminateOnSignal);
    BrowserWindowController& window = delegate.openWindow(to);
    ASSERT_TRUE(test::waitUntil([&] { return test::isActive(window.page().group()); }));

    const std::shared_ptr<TransferJob> job = startHeldCopy(services, tree, to);
    ASSERT_TRUE(job);

    std::size_t asked = 0;
    SheetPresenter::ScopedAnswerer answerer([&](const Alert&, SheetPresenter::Presentation) {
        ++asked;
        return std::optional<int>(1);
    });
    std::optional<TransferState> stateAtQuit;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&] { stateAtQuit = job->state(); });
    QTimer::singleShot(0, [] { ::kill(::getpid(), SIGTERM); });
    // Stopped but held: the program waits for the copy's end.
    test::onceHolds([&] { return !job->canCancel(); }, [&] {
        EXPECT_FALSE(stateAtQuit.has_value());
        letFirstGo();
    });
    QTimer::singleShot(30'000, [] { QCoreApplication::exit(3); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    TransferEngine::Testing::setStepHook(nullptr);
    EXPECT_EQ(asked, 0u);
    EXPECT_EQ(stateAtQuit, TransferState::cancelled);
    EXPECT_EQ(test::contentsOf(tree.path("to/first")), "1");
    EXPECT_FALSE(test::exists(tree.path("to/second")));
    ApplicationDelegate::set(nullptr);
}

} // namespace
} // namespace vf
