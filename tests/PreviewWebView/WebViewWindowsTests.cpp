#include "PreviewWebView/PreviewWebPage.h"
#include "WebHostFixture.h"
#include "TestSupport/RunTask.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <memory>

namespace vf {
namespace {

using namespace std::chrono_literals;
using test::ServedPage;

// Counts the warnings Qt gives when a window's surface and its backing store disagree: a window
// that took a web view after it was shown, and was made again for it, painted through OpenGL on
// a surface that was not one, which ended in a crash after enough windows.
std::atomic<int> surfaceWarnings {0};
// The engine's threads may still log while the next test installs the handler.
std::atomic<QtMessageHandler> previousHandler {nullptr};

void countSurfaceWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QLatin1String("non-opengl surface")) || message.contains(QLatin1String("Failed to create QRhi"))
        || message.contains(QLatin1String("QBackingStore")))
        ++surfaceWarnings;
    if (const QtMessageHandler previous = previousHandler.load())
        previous(type, context, message);
}

// The native window a shown window has and the kind of its surface: both stay when a web view
// joins it, or the window was made anew under its widgets.
struct Surface {
    WId id = 0;
    int kind = -1;
    static Surface of(QWidget& window)
    {
        return {window.winId(), window.windowHandle() ? int(window.windowHandle()->surfaceType()) : -1};
    }
    friend bool operator==(const Surface&, const Surface&) = default;
};

// A browser-like window: a plain widget tree shown before any web view joins it.
struct PlainWindow {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QVBoxLayout* column = new QVBoxLayout(window.get());
    PreviewWebPage* page = nullptr;

    PlainWindow()
    {
        column->addWidget(new QLabel(QStringLiteral("list")));
        window->resize(320, 240);
        window->show();
    }
};

int rounds()
{
    const int asked = qEnvironmentVariableIntValue("VF_WEB_WINDOW_ROUNDS");
    return asked > 0 ? asked : 40;
}

// Windows open, show a web preview in a view that joins them after they were shown, show
// another in its place, and close, several at a time and round after round: every page shows
// and Qt never finds a window painting through OpenGL on a surface that is not one.
TEST(WebViewWindows, WindowsThatTakeWebPreviewsAfterShowingKeepOneKindOfSurface)
{
    surfaceWarnings = 0;
    previousHandler = qInstallMessageHandler(&countSurfaceWarnings);
    std::deque<PlainWindow> open;
    int shown = 0;
    int madeAnew = 0;
    for (int round = 0; round < rounds(); ++round) {
        PlainWindow& made = open.emplace_back();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(made.window.get())) << round;
        const Surface before = Surface::of(*made.window);
        made.page = new PreviewWebPage(test::endlessLimit());
        made.column->addWidget(made.page, 1);
        for (int again = 0; again < 2; ++again) {
            ServedPage served {QByteArrayLiteral("<p>round ") + QByteArray::number(round) + "</p>"};
            made.page->show(served.at(test::documentURL()), nullptr);
            ASSERT_TRUE(test::waitUntil([&] { return made.page->isShowing(); }, 20s)) << "round " << round;
            ++shown;
        }
        madeAnew += Surface::of(*made.window) == before ? 0 : 1;
        // A window left without its preview, and the oldest closed, as the user moves on.
        if (round % 2 == 1)
            made.page->clear();
        if (open.size() > 3)
            open.pop_front();
        QApplication::processEvents();
    }
    open.clear();
    QApplication::processEvents();
    qInstallMessageHandler(previousHandler);
    EXPECT_EQ(shown, 2 * rounds());
    EXPECT_EQ(madeAnew, 0) << "of " << rounds() << " windows";
    EXPECT_EQ(surfaceWarnings.load(), 0);
}

// One preview panel, a tool window of whichever window the user pressed Space in, moves between
// shown windows with its web preview in it or after letting it go, round after round: every
// page shows and no window is caught painting through OpenGL on another kind of surface.
TEST(WebViewWindows, APanelMovingBetweenWindowsWithWebPreviewsKeepsOneKindOfSurface)
{
    surfaceWarnings = 0;
    previousHandler = qInstallMessageHandler(&countSurfaceWarnings);
    std::deque<PlainWindow> windows(3);
    for (PlainWindow& window : windows)
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.window.get()));
    auto panel = std::make_unique<QWidget>(windows.front().window.get(), Qt::Tool);
    auto* column = new QVBoxLayout(panel.get());
    panel->resize(300, 200);
    auto* page = new PreviewWebPage(test::endlessLimit());
    column->addWidget(page);
    int shown = 0;
    int madeAnew = 0;
    for (int round = 0; round < rounds(); ++round) {
        QWidget* owner = windows[std::size_t(round % 3)].window.get();
        panel->hide();
        if (round % 4 == 3)
            page->clear();
        if (panel->parentWidget() != owner)
            panel->setParent(owner, Qt::Tool);
        panel->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get())) << round;
        const Surface before = Surface::of(*panel);
        ServedPage served {QByteArrayLiteral("<p>panel ") + QByteArray::number(round) + "</p>"};
        page->show(served.at(test::documentURL()), nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return page->isShowing(); }, 20s)) << "round " << round;
        ++shown;
        madeAnew += Surface::of(*panel) == before ? 0 : 1;
        // Now and then a window gives way to a new one, as windows are closed and opened.
        if (round % 10 == 9) {
            panel->hide();
            panel->setParent(windows.back().window.get(), Qt::Tool);
            windows.pop_front();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(windows.emplace_back().window.get())) << round;
        }
        QApplication::processEvents();
    }
    panel.reset();
    windows.clear();
    QApplication::processEvents();
    qInstallMessageHandler(previousHandler);
    EXPECT_EQ(shown, rounds());
    EXPECT_EQ(madeAnew, 0) << "of " << rounds() << " showings";
    EXPECT_EQ(surfaceWarnings.load(), 0);
}

} // namespace
} // namespace vf
