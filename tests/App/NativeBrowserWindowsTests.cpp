/*
 * Drives the program's window functions through the service container and checks the result on the
 * delegate's real windows. The fixture supplies the delegate and two folders, and most tests open
 * windows on these first and then call one function of the interface. Activation, file opening and
 * message boxes complete through the event loop, so they are awaited, while lists and visibility
 * are read straight after the call. The file tests put their own receiver or hand-off in place of
 * the desktop, so no application starts.
 */
#include "App/AppDelegate.h"
#include "App/NativeBrowserWindows.h"
#include "Desktop/GuardedOpener.h"
#include "NativeParts.h"
#include "Browser/BrowserServices.h"
#include "Platform/ApplicationDelegate.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/Pane.h"
#include "WindowView/PaneHostViewController.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>

namespace vf {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

using test::isActive;
using test::nativeParts;

class NativeBrowserWindowsTest : public test::ProgramFixture {
protected:
    // Taken from the container rather than built anew, so the tests use the same functions as the
    // program's services.
    const BrowserWindows& windows() const { return services.windows(); }
};

TEST_F(NativeBrowserWindowsTest, OpenNeedsTheProgramsApplicationDelegate)
{
    QObject stranger;
    struct Case {
        const char* name;
        QObject* delegate;
    };
    const Case cases[] = {{"no delegate", nullptr}, {"another delegate", &stranger}};
    // The fixture's delegate still exists but is no longer the registered one. Both cases must
    // answer null and leave its list empty, so a refused open can't leave a half-made window
    // behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApplicationDelegate::set(c.delegate);
        EXPECT_EQ(windows().open(a, std::nullopt, nullptr, services), nullptr);
        EXPECT_TRUE(delegate->windowControllers().empty());
        EXPECT_TRUE(windows().controllers().empty());
    }
}

TEST_F(NativeBrowserWindowsTest, OpenListsAndShowsAWindowOrATabOfTheWindowGiven)
{
    // The interface answers a general handle; the cast reaches the controller, and gives null for
    // another kind or for no window.
    auto* window = dynamic_cast<BrowserWindowController*>(windows().open(a, b, nullptr, services));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(&window->services(), &services);
    ASSERT_EQ(window->panes().size(), 2u);
    EXPECT_EQ(window->panes().front()->location(), a);
    EXPECT_EQ(window->panes().back()->location(), b);
    EXPECT_TRUE(window->page().group()->isVisible());

    // The third argument decides between the two forms: null above made a window of its own, an
    // existing window's page makes a tab in that window's group.
    auto* tab = dynamic_cast<BrowserWindowController*>(windows().open(b, std::nullopt, window->window(), services));
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->page().group(), window->page().group());
    EXPECT_EQ(window->page().group()->currentPage(), tab->window());
    EXPECT_TRUE(waitUntil([&] { return isActive(tab->page().group()); }));
    EXPECT_EQ(delegate->windowControllers(), (std::vector<BrowserWindowController*> {window, tab}));
}

TEST_F(NativeBrowserWindowsTest, ControllersAreTheOpenBrowserWindowsEachTabOnItsOwn)
{
    // A shown top-level widget that is no browser window. A list made from every top-level widget
    // would count it.
    QWidget settings;
    settings.show();
    BrowserWindowController& one = delegate->openWindow(a);
    BrowserWindowController& two = delegate->openWindow(b);
    BrowserWindowController& tab = delegate->openWindow(a, std::nullopt, std::nullopt, two.window());
    BrowserWindowController& closing = delegate->openWindow(b);

    closing.close();

    std::vector<BrowserWindowHandle*> listed = windows().controllers();
    // Four were opened and one closed, which leaves three; the tab counts separately although it
    // shares a group with its neighbour.
    ASSERT_EQ(listed.size(), 3u);
    // The place of this window relative to the other group is left open, so it is only counted.
    // Within the group the order is checked.
    EXPECT_EQ(std::count(listed.begin(), listed.end(), &one), 1);
    // The tabs of a group in their order.
    const auto first = std::find(listed.begin(), listed.end(), &two);
    ASSERT_NE(first, listed.end());
    ASSERT_NE(first + 1, listed.end());
    EXPECT_EQ(*(first + 1), &tab);
}

TEST_F(NativeBrowserWindowsTest, PreviewComesForwardOnlyForAViewOnScreen)
{
    BrowserWindowController& window = delegate->openWindow(a);
    // The tab just opened is the current one; the first tab is behind it.
    BrowserWindowController& front = delegate->openWindow(b, std::nullopt, std::nullopt, window.window());
    BrowserWindowController& hidden = delegate->openWindow(a);
    hidden.page().group()->hide();
    BrowserWindowController& minimised = delegate->openWindow(b);
    minimised.page().group()->showMinimized();
    QWidget loose;   // in no window that is shown

    struct Case {
        const char* name;
        QWidget* view;
        bool shown;
    };
    // The answer and the panel's visibility must agree in each case. Only the first view can be
    // seen; the others fail through a covered tab, a hidden group, a minimised group and a widget
    // that was never shown.
    const Case cases[] = {
        {"view in the current tab", &front.pane().host(), true},
        {"view in a tab behind", &window.pane().host(), false},
        {"view in a hidden window", &hidden.pane().host(), false},
        {"view in a minimised window", &minimised.pane().host(), false},
        {"view in no window", &loose, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new panel for each case, so one shown earlier can't pass for the result of this call.
        QWidget panel;
        EXPECT_EQ(windows().preview(&panel, c.view), c.shown);
        EXPECT_EQ(panel.isVisible(), c.shown);
    }
}

// Receives what the desktop would be asked to open.
class OpenedURLs : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    // Qt calls this by its name, so it has to stay a slot with this signature and the class needs
    // its moc output.
    void open(const QUrl& url) { opened.append(url); }
};

TEST_F(NativeBrowserWindowsTest, OpenFileAsksTheDesktopForThatVeryFileUnlessItWouldRun)
{
    OpenedURLs receiver;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &receiver, "open");
    const URL plain = URL::fileURL(tree.file("A/notes.txt", "x"));
    // The byte E9 followed by a space is not valid UTF-8, and # and ? would begin a fragment and a
    // query in a URL if they weren't escaped.
    const URL odd = URL::fileURL(tree.file("A/caf\xe9 #1?.txt", "x"));
    const URL launcher = URL::fileURL(tree.file("A/launcher.DESKTOP", "[Desktop Entry]\n"));
    const URL installer = URL::fileURL(tree.file("A/setup.exe", "MZ"));
    std::size_t answers = 0;
    // Only this test's opens count: an answer to an earlier test's open may still come in.
    GuardedOpener::ScopedHandOff desktop({}, [&](const URL& url, GuardedOpener::Outcome) {
        if (url == plain || url == odd || url == launcher || url == installer)
            ++answers;
    });

    windows().openFile(launcher);
    windows().openFile(plain);
    windows().openFile(installer);
    // Refused files are answered too, so three answers show that the launcher and the installer
    // have been dealt with, not merely delayed. Waiting before the last open also fixes the order
    // of the received URLs: plain first, then odd.
    ASSERT_TRUE(waitUntil([&] { return answers == 3; }));
    windows().openFile(odd);
    ASSERT_TRUE(waitUntil([&] { return answers == 4; }));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

    ASSERT_EQ(receiver.opened.size(), 2);
    EXPECT_EQ(URL::fromQUrl(receiver.opened[0]), plain);
    EXPECT_EQ(URL::fromQUrl(receiver.opened[1]), odd) << "a name that is not UTF-8 keeps its bytes";
}

// A document whose type has no application is reported on the window in front.
TEST_F(NativeBrowserWindowsTest, OpenFileSaysSoOnTheFrontWindowWhenNoApplicationIsSet)
{
    BrowserWindowController& window = delegate->openWindow(a);
    // The message goes to the window in front, so this one must be active before the file is
    // opened.
    ASSERT_TRUE(waitUntil([&] { return isActive(window.page().group()); }));
    std::size_t answers = 0;
    // The last function stands in for the desktop and answers false, as if no application took the
    // file.
    GuardedOpener::ScopedHandOff desktop({}, [&answers](const URL&, GuardedOpener::Outcome) { ++answers; },
                                         [](const QString&) { return false; });
    const URL doc = URL::fileURL(tree.file("A/notes.txt", "x"));
    windows().openFile(doc);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; }));
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    EXPECT_EQ(answers, 1u);
    EXPECT_EQ(box->text(), QStringLiteral("There is no application set to open “notes.txt”."));
    EXPECT_EQ(box->parentWidget(), window.page().group());
    // The box is modal and would block input to other windows if it stayed open.
    box->close();
}

TEST_F(NativeBrowserWindowsTest, ShowRestoresAMinimisedWindowAndBringsItsTabForward)
{
    BrowserWindowController& window = delegate->openWindow(a);
    // The tab opened last is the current one, so showing the first page has to do two things:
    // restore the group and change its current tab.
    BrowserWindowController& tab = delegate->openWindow(b, std::nullopt, std::nullopt, window.window());
    BrowserTabGroup* group = window.page().group();
    group->showMinimized();
    ASSERT_TRUE(group->isMinimized());

    windows().show(window.window());

    EXPECT_FALSE(group->isMinimized());
    EXPECT_TRUE(group->isVisible());
    EXPECT_EQ(group->currentPage(), window.window());
    EXPECT_NE(group->currentPage(), tab.window());
    EXPECT_TRUE(waitUntil([&] { return isActive(group); }));
}

} // namespace
} // namespace vf

#include "NativeBrowserWindowsTests.moc"
