/*
 * Tests how PreviewView runs a load and what it shows meanwhile, afterwards and on failure. A load
 * takes the work, an optional handler for failures and an apply function; the work runs on its own
 * thread or as a coroutine, and its outcome comes back through the event loop. Gate and OneShot
 * let a test decide when the work ends, so that results can be made to arrive late, after a newer
 * load or a cancel. The last tests check the pixel layout of message and footer.
 */
#include "Platform/Error.h"
#include "Platform/OneShot.h"
#include "Previews/PreviewError.h"
#include "PreviewsView/PreviewFooter.h"
#include "PreviewsView/PreviewMessageView.h"
#include "PreviewsView/PreviewSpinner.h"
#include "PreviewsView/PreviewView.h"
#include "Support/OwnThread.h"
#include "Support/TextFile.h"
#include "TestSupport/RunTask.h"
#include "WindowSheets/ElidedLabel.h"

#include <QCoreApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>

namespace vf {
namespace {

using test::waitUntil;

// A document the test hands over by hand; the work waits for it (and, unless told to ignore
// it, for the load's cancellation).
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<int> value;
    bool open = false;

    void release(int v)
    {
        std::lock_guard lock(mutex);
        value = v;
        open = true;
        changed.notify_all();
    }
    // With heedCancel false the work goes on after cancellation and still returns a value, which
    // is how a late result is produced. The returned function points back to this gate, so the
    // gate has to live until the work has ended.
    std::function<int(CancelToken)> work(bool heedCancel = true)
    {
        return [this, heedCancel](CancelToken token) {
            // Without this callback a cancelled load would sleep until release(). It is registered
            // before the lock below is taken, because it locks the same mutex; being declared
            // first, it is also removed only after that lock is released. Locking before
            // notify_all keeps the wake-up from falling between the check of the condition and the
            // sleep.
            auto registration = token.onCancel([this] {
                std::lock_guard lock(mutex);
                changed.notify_all();
            });
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return open || (heedCancel && token.isCancelled()); });
            // Leaving the wait with the gate still closed can only mean cancellation. If both have
            // happened, the value wins.
            if (!open)
                throw Cancelled();
            return *value;
        };
    }
};

struct Frame {
    PreviewView view;
    std::vector<int> applied;
    Frame()
    {
        view.resize(400, 300);
        view.show();
    }
    std::function<void(int)> apply()
    {
        return [this](int v) { applied.push_back(v); };
    }
};

bool threadsEnded()
{
    // Once no load thread is left, a result can at most be waiting in the event queue, and
    // processEvents delivers it. Only after that does an unchanged applied list prove that a late
    // result was dropped. False means the wait timed out.
    const bool ended = waitUntil([] { return OwnThread::liveThreads() == 0; });
    QCoreApplication::processEvents();
    return ended;
}

TEST(PreviewFrame, WorkDoneAtOnceNeverShowsASpinner)
{
    Frame frame;
    frame.view.load<int>([](CancelToken) { return 7; }, nullptr, frame.apply());
    // Even work that returns at once is not applied inside load(): the view counts as loading
    // until the event loop runs. At the end neither a spinner nor a pending one is left, so none
    // can pop up over finished content.
    EXPECT_TRUE(frame.view.isLoading());
    ASSERT_TRUE(waitUntil([&] { return !frame.applied.empty(); }));
    EXPECT_EQ(frame.applied, std::vector<int>{7});
    EXPECT_FALSE(frame.view.isLoading());
    EXPECT_EQ(frame.view.spinner(), nullptr);
    EXPECT_FALSE(frame.view.spinnerPending());
}

TEST(PreviewFrame, PendingWorkShowsACentredSpinnerUntilItEnds)
{
    Frame frame;
    Gate gate;
    frame.view.load<int>(gate.work(), nullptr, frame.apply());
    ASSERT_TRUE(waitUntil([&] { return frame.view.spinner() != nullptr; }));
    EXPECT_EQ(frame.view.spinner()->geometry().center(), frame.view.rect().center());
    EXPECT_TRUE(frame.view.spinner()->isAnimating());

    gate.release(3);
    ASSERT_TRUE(waitUntil([&] { return !frame.applied.empty(); }));
    EXPECT_EQ(frame.view.spinner(), nullptr);
    EXPECT_FALSE(frame.view.isLoading());
}

TEST(PreviewFrame, ASupersededLoadIsStoppedAndItsLateResultDropped)
{
    Frame frame;
    Gate first;
    Gate second;
    // This load ignores its cancellation and finishes with 1 only after 2 has been applied, so it
    // is the view that has to discard the value.
    frame.view.load<int>(first.work(/*heedCancel*/ false), nullptr, frame.apply());
    frame.view.load<int>(second.work(), nullptr, frame.apply());
    second.release(2);
    ASSERT_TRUE(waitUntil([&] { return !frame.applied.empty(); }));
    first.release(1);
    ASSERT_TRUE(threadsEnded());
    EXPECT_EQ(frame.applied, std::vector<int>{2});

    // The first load's work was told to stop as soon as the second began.
    Gate stopped;
    frame.view.load<int>(stopped.work(), nullptr, frame.apply());
    frame.view.load<int>([](CancelToken) { return 4; }, nullptr, frame.apply());
    // stopped is never released, so its thread can end only by the cancellation; otherwise this
    // wait would time out.
    ASSERT_TRUE(threadsEnded());
    EXPECT_EQ(frame.applied, (std::vector<int>{2, 4}));
}

// Asynchronous work that ends when the test answers it (0 fails it as empty).
QCoro::Task<int> answered(std::shared_ptr<OneShot<int>> shot)
{
    // shot is a parameter by value, so the coroutine's own frame keeps it alive over the
    // suspension, even when the lambda that called this is gone.
    const int value = co_await OneShot<int>::wait(shot);
    if (value == 0)
        throw PreviewError::empty();
    co_return value;
}

TEST(PreviewFrame, AsynchronousWorkIsAppliedOnlyWhileItsLoadIsCurrent)
{
    Frame frame;
    auto first = std::make_shared<OneShot<int>>();
    auto second = std::make_shared<OneShot<int>>();
    CancelToken superseded;
    frame.view.load<int>([first, &superseded](CancelToken token) {
        superseded = token;
        return answered(first);
    }, nullptr, frame.apply());
    frame.view.load<int>([second](CancelToken) { return answered(second); }, nullptr, frame.apply());
    EXPECT_TRUE(superseded.isCancelled());
    ASSERT_TRUE(waitUntil([&] { return frame.view.spinner() != nullptr; }));
    // The superseded work is answered first, and draining the queue gives its value a chance to
    // arrive; a wrongly applied 1 would show here.
    first->answer(1);
    ASSERT_TRUE(test::drainQueued(2));
    EXPECT_TRUE(frame.applied.empty());
    second->answer(2);
    ASSERT_TRUE(waitUntil([&] { return !frame.view.isLoading(); }));
    EXPECT_EQ(frame.applied, std::vector<int>{2});
    EXPECT_EQ(frame.view.spinner(), nullptr);

    // A failure takes the way of a blocking load's: here the message.
    auto failing = std::make_shared<OneShot<int>>();
    frame.view.load<int>([failing](CancelToken) { return answered(failing); }, nullptr, frame.apply());
    failing->answer(0);
    ASSERT_TRUE(waitUntil([&] { return !frame.view.isLoading(); }));
    ASSERT_NE(frame.view.messageView(), nullptr);
    EXPECT_EQ(frame.view.messageView()->text(), QStringLiteral("This file is empty."));
    EXPECT_EQ(frame.applied, std::vector<int>{2});
}

TEST(PreviewFrame, CancellingLeavesTheMessageAndIgnoresTheResult)
{
    Frame frame;
    frame.view.showMessage(QStringLiteral("doc"), QStringLiteral("Earlier"));
    Gate gate;
    frame.view.load<int>(gate.work(false), nullptr, frame.apply());
    EXPECT_EQ(frame.view.messageView(), nullptr);   // a load removes the message it replaces
    // This message comes up during the load, so cancelLoad() must take away the spinner but not
    // the message. The 9 released afterwards comes too late to be applied.
    frame.view.showMessage(QStringLiteral("doc"), QStringLiteral("Kept"));
    frame.view.cancelLoad();
    EXPECT_FALSE(frame.view.isLoading());
    EXPECT_EQ(frame.view.spinner(), nullptr);
    gate.release(9);
    ASSERT_TRUE(threadsEnded());
    EXPECT_TRUE(frame.applied.empty());
    ASSERT_NE(frame.view.messageView(), nullptr);
    EXPECT_EQ(frame.view.messageView()->text(), QStringLiteral("Kept"));
}

struct FailureCase {
    const char* name;
    // raise runs inside the load's work and throws there. With withFailed set, the load gets a
    // failed handler, which goes before both the message and the fallback.
    std::function<void()> raise;
    bool withFallback;
    bool withFailed;
    // Expected: a message (symbol, text), a fallback call, or a text handed to `failed`.
    QString symbol;
    QString text;
    bool fallbackCalled;
};

void nestedPermissionError()
{
    try {
        throw PosixError(EACCES);
    } catch (...) {
        // The outer runtime_error says nothing about permission; the PosixError sits nested inside
        // it. The lock message can only appear if the nested errors are searched.
        std::throw_with_nested(std::runtime_error("opening the document"));
    }
}

TEST(PreviewFrame, FailuresBecomeMessagesFallbacksOrTexts)
{
    const QString noPermission = QStringLiteral("You don’t have permission to read this file.");
    const QString couldNotRead = QStringLiteral("This file couldn’t be read.");
    // An errno without a text of its own, here ESTALE, gets the general message. NotText and
    // unsupported go to the fallback if there is one; the row with fallback and failed both set
    // expects only failed to be called.
    const std::vector<FailureCase> cases = {
        {"wrapped EACCES", nestedPermissionError, false, false, "lock", noPermission, false},
        {"EPERM", [] { throw PosixError(EPERM); }, false, false, "lock", noPermission, false},
        {"ENOENT", [] { throw PosixError(ENOENT); }, false, false, "questionmark.folder",
         QStringLiteral("This file no longer exists."), false},
        {"ESTALE", [] { throw PosixError(ESTALE); }, false, false, "exclamationmark.triangle", couldNotRead, false},
        {"empty", [] { throw PreviewError::empty(); }, false, false, "doc", QStringLiteral("This file is empty."),
         false},
        {"own message", [] { throw PreviewError::message(QStringLiteral("Too deep."), QStringLiteral("xmark")); },
         false, false, "xmark", QStringLiteral("Too deep."), false},
        {"not text", [] { throw TextFile::NotText(); }, false, false, "eye.slash",
         QStringLiteral("No Preview Available"), false},
        {"not text, fallback", [] { throw TextFile::NotText(); }, true, false, {}, {}, true},
        {"unsupported, fallback", [] { throw PreviewError::unsupported(); }, true, false, {}, {}, true},
        {"unsupported, failed", [] { throw PreviewError::unsupported(); }, true, true, {}, couldNotRead, false},
        {"message, failed", [] { throw PreviewError::message(QStringLiteral("Page gone.")); }, false, true, {},
         QStringLiteral("Page gone."), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Frame frame;
        int fallbacks = 0;
        std::optional<QString> failedText;
        if (c.withFallback)
            frame.view.fallback = [&] { ++fallbacks; };
        std::function<void(QString)> failed;
        if (c.withFailed)
            failed = [&](QString text) { failedText = text; };
        // raise is copied into the work. The return 0 is there for the int result type; were a row
        // not to throw, 0 would be applied and the next checks would catch it.
        frame.view.load<int>([raise = c.raise](CancelToken) -> int { raise(); return 0; }, failed, frame.apply());
        ASSERT_TRUE(waitUntil([&] { return !frame.view.isLoading(); }));
        EXPECT_TRUE(frame.applied.empty());
        EXPECT_EQ(fallbacks, c.fallbackCalled ? 1 : 0);
        if (c.withFailed) {
            EXPECT_EQ(failedText, c.text);
            EXPECT_EQ(frame.view.messageView(), nullptr);
        } else if (!c.fallbackCalled) {
            ASSERT_NE(frame.view.messageView(), nullptr);
            EXPECT_EQ(frame.view.messageView()->symbol(), c.symbol);
            EXPECT_EQ(frame.view.messageView()->text(), c.text);
        } else {
            EXPECT_EQ(frame.view.messageView(), nullptr);
        }
    }
}

TEST(PreviewFrame, TheMessageSitsAboveTheMiddleInPlaceOfTheContent)
{
    Frame frame;
    auto* content = new QLabel(QStringLiteral("content"), frame.view.contentView());
    frame.view.footer()->show({QStringLiteral("C")}, std::nullopt, std::nullopt);
    frame.view.showMessage(QStringLiteral("eye.slash"), QStringLiteral("No Preview Available"));
    const QRect message = frame.view.messageView()->geometry();
    EXPECT_EQ(message.width(), 240);
    EXPECT_NEAR(message.center().x(), 200, 1);
    // The message is placed by the whole 300 px view, 8 px above its middle: 150 - 8 = 142. The
    // tolerance of 1 covers QRect::center() rounding to whole pixels.
    EXPECT_NEAR(message.center().y(), 150 - 8, 1);
    EXPECT_TRUE(content->isHidden());
    EXPECT_TRUE(frame.view.footer()->isHidden());
    // The hidden footer still keeps its height. QRect::bottom() is the last row inside, hence the
    // + 1.
    EXPECT_EQ(frame.view.contentView()->geometry().bottom() + 1, 300 - PreviewFooter::fullHeight);
}

TEST(PreviewFrame, FooterKeepsItsRoomAndShowsAWarningOverANote)
{
    Frame frame;
    PreviewFooter& footer = *frame.view.footer();
    // Never shown, it still takes its 26 px.
    EXPECT_TRUE(footer.isHidden());
    EXPECT_EQ(frame.view.contentView()->height(), 300 - 26);

    struct Row {
        std::optional<QString> note;
        std::optional<QString> warning;
        QString trailing;
        bool trailingShown;
        bool warningSymbol;
    };
    const std::vector<Row> rows = {
        {QStringLiteral("Showing first 512 KB"), std::nullopt, QStringLiteral("Showing first 512 KB"), true, false},
        {QStringLiteral("a note"), QStringLiteral("Long lines shortened"), QStringLiteral("Long lines shortened"), true,
         true},
        {std::nullopt, std::nullopt, QString(), false, false},
    };
    // The rows run on one footer, so the last one also proves that the text and symbol of the
    // warning before it are cleared.
    for (const auto& row : rows) {
        footer.show({QStringLiteral("C"), QStringLiteral("12 lines")}, row.note, row.warning);
        EXPECT_FALSE(footer.isHidden());
        EXPECT_EQ(footer.leading()->text(), QStringLiteral("C · 12 lines"));
        EXPECT_EQ(footer.trailing()->text(), row.trailing);
        EXPECT_EQ(!footer.trailing()->isHidden(), row.trailingShown);
        EXPECT_EQ(!footer.warningIcon()->isHidden(), row.warningSymbol);
    }
    EXPECT_EQ(QString::fromLatin1(PreviewFooter::warningSymbol), QStringLiteral("exclamationmark.triangle.fill"));

    // Hiding alone keeps the 26 px; collapsing gives them to the content, which grows from 274 to
    // 300 px.
    footer.collapse(true);
    EXPECT_TRUE(footer.isHidden());
    EXPECT_EQ(frame.view.contentView()->height(), 300);
    footer.collapse(false);
    EXPECT_EQ(frame.view.contentView()->height(), 300 - 26);
}

} // namespace
} // namespace vf
