/*
 * Drives the connection sheet with a fake remote backend whose connect step is suspended on a
 * one-shot, so a test chooses when a connection ends and whether it succeeds. The sheet starts the
 * coroutine, the test keeps the returned task, opens the gate, and then turns whatever leaves the
 * task into an enum value. A click on Cancel or the Escape key can come before the gate opens or
 * before connecting starts. The gate is shared between the test and the suspended coroutine.
 */
#include "WindowSheets/WorkspaceConnectController.h"

#include "Platform/Error.h"
#include "Platform/OneShot.h"
#include "Remote/RemoteBackend.h"
#include "Remote/RemoteError.h"
#include "TestSupport/RunTask.h"
#include "Views/BusyIndicator.h"
#include "WindowSheets/ElidedLabel.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace vf {
namespace {

// A server whose connection waits until the test lets it end, as a success or a failure.
struct Gate {
    std::shared_ptr<OneShot<bool>> shot = std::make_shared<OneShot<bool>>();
    // Connection attempts begun so far, which lets a test prove that none was made.
    int tries = 0;
};

// The gate is taken by value, so the coroutine frame holds its own reference while it is
// suspended.
QCoro::Task<std::shared_ptr<RemoteBackend>> connecting(std::shared_ptr<Gate> gate)
{
    // Counted before the wait, so a count of 1 tells the test that the sheet has reached the
    // backend.
    ++gate->tries;
    auto nothing = [] {};
    const bool works = co_await OneShot<bool>::wait(gate->shot, std::move(nothing));
    if (!works)
        throw RemoteError::refused(QStringLiteral("Connection refused."));
    // Success is told by returning without an exception; the null backend is enough because these
    // tests look only at how the task ends.
    co_return std::shared_ptr<RemoteBackend>();
}

RemoteBrowsing browsingThrough(const std::shared_ptr<Gate>& gate)
{
    return RemoteBrowsing::plain([](const RemoteServer&) { return URL::fileURL(std::string("/tmp"), true); },
                                 [gate](QString) { return connecting(gate); },
                                 [](URL) -> QCoro::Task<bool> { co_return true; });
}

RemoteServer server()
{
    RemoteServer made;
    made.id = RemoteServer::newUUIDText();
    made.name = QStringLiteral("build-box");
    made.host = QStringLiteral("127.0.0.1");
    return made;
}

// How one connection under the sheet ends.
enum class Ending { connected, failed, cancelled };

// Runs the task to its end and maps a normal return or one of two exceptions to an Ending. Another
// exception type passes through and fails the test.
Ending ending(QCoro::Task<void> task)
{
    try {
        test::runTask(std::move(task));
        return Ending::connected;
    } catch (const Cancelled&) {
        return Ending::cancelled;
    } catch (const RemoteError&) {
        return Ending::failed;
    }
}

TEST(WorkspaceConnectSheet, IsOneLineWithASpinnerAndCancelAt420Wide)
{
    WorkspaceConnectController sheet;
    sheet.label()->setText(QStringLiteral("Connecting to http://127.0.0.1:8080/team…"));
    sheet.show();
    EXPECT_EQ(sheet.width(), WorkspaceConnectController::sheetWidth);
    EXPECT_EQ(sheet.width(), 420);
    EXPECT_TRUE(sheet.spinner()->isAnimating());
    EXPECT_EQ(sheet.cancelButton()->text(), QStringLiteral("Cancel"));
    EXPECT_FALSE(sheet.isCancelled());
    EXPECT_FALSE(sheet.onCancel);
}

TEST(WorkspaceConnectSheet, EachWayOfEndingAConnection)
{
    struct Case {
        const char* label;
        bool works;
        bool cancelWhilePending;   // else the gate opens first
        Ending expected;
    };
    const Case cases[] {
        {"connected", true, false, Ending::connected},
        {"refused", false, false, Ending::failed},
        // The connection completed anyway, after Cancel: still a cancellation.
        {"cancelled, then connected", true, true, Ending::cancelled},
        {"cancelled, then refused", false, true, Ending::failed},
    };
    for (const Case& row : cases) {
        WorkspaceConnectController sheet;
        sheet.show();
        auto gate = std::make_shared<Gate>();
        QCoro::Task<void> task = sheet.connect(server(), browsingThrough(gate));
        // Without this wait the click or the answer could come before the connection is under way.
        ASSERT_TRUE(test::waitUntil([&] { return gate->tries == 1; })) << row.label;
        ASSERT_TRUE(sheet.onCancel) << row.label << ": Cancel can reach the running connection";
        if (row.cancelWhilePending)
            QTest::mouseClick(sheet.cancelButton(), Qt::LeftButton);
        // The click comes before the answer. In the third row the gate then yields true and the
        // result is still cancelled; in the fourth it yields false and the refusal comes out,
        // although isCancelled() is true.
        gate->shot->answer(row.works);
        EXPECT_EQ(ending(std::move(task)), row.expected) << row.label;
        EXPECT_FALSE(sheet.onCancel) << row.label;
        EXPECT_EQ(sheet.isCancelled(), row.cancelWhilePending) << row.label;
        EXPECT_TRUE(sheet.isVisible()) << row.label << ": only the reopening dismisses the sheet";
    }
}

TEST(WorkspaceConnectSheet, EscapeCancelsForGoodAndNothingMoreIsTried)
{
    WorkspaceConnectController sheet;
    sheet.show();
    sheet.activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == &sheet; }));
    bool stopped = false;
    sheet.onCancel = [&stopped] { stopped = true; };
    // With no focused widget the key goes to the sheet itself.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &sheet, Qt::Key_Escape);
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(sheet.isCancelled());
    EXPECT_FALSE(sheet.onCancel);
    EXPECT_TRUE(sheet.isVisible());

    auto gate = std::make_shared<Gate>();
    // This gate is not opened, so an attempt would stay suspended; ending as cancelled with no
    // tries shows that connect() stops before reaching the backend.
    EXPECT_EQ(ending(sheet.connect(server(), browsingThrough(gate))), Ending::cancelled);
    EXPECT_EQ(gate->tries, 0);
}

} // namespace
} // namespace vf
