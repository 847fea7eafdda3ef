#include "WindowView/BrowserWindowController.h"

#include "Platform/ApplicationDelegate.h"
#include "BrowserView/BrowserViewController.h"
#include "TestSupport/Assembly.h"
#include "TestSupport/RunTask.h"
#include "WindowFixture.h"
#include "WindowView/Pane.h"
#include "WindowView/WindowDualPane.h"
#include "WindowView/WindowNavigator.h"
#include "WindowView/WindowCommands.h"

#include <QApplication>

#include <functional>

namespace vf {
namespace {

// An application delegate that performs New Window and counts it.
class CountingApplication : public QObject, public CommandResponder {
public:
    bool respondsTo(const QByteArray& action) const override { return action == "newWindow:"; }
    void performCommand(const CommandItem&) override { ++performed; }
    int performed = 0;
};

// What a window asked the window functions to open.
struct Opening {
    URL location;
    std::optional<URL> secondPane;
    QWidget* tabbedWith;
    BrowserServices* services;
};

class WindowCommandsTest : public test::WindowFixture {
protected:
    void TearDown() override { ApplicationDelegate::set(nullptr); }

    std::unique_ptr<BrowserWindowController> open(URL location, BrowserServices& in)
    {
        auto controller = std::make_unique<BrowserWindowController>(std::move(location), std::nullopt, std::nullopt, in);
        controller->page().showWindow();
        QApplication::processEvents();
        return controller;
    }
    std::unique_ptr<BrowserWindowController> open(URL location) { return open(std::move(location), services); }

    // A container whose window functions record every opening and open nothing.
    BrowserServices::Parts recordingParts()
    {
        BrowserServices::Parts parts;
        parts.transfers = &queue;
        parts.visits = &visits;
        BrowserWindows windows;
        windows.controllers = [] { return std::vector<BrowserWindowHandle*> {}; };
        windows.open = [this](URL location, std::optional<URL> secondPane, QWidget* tabbedWith,
                              BrowserServices& in) -> BrowserWindowHandle* {
            openings.push_back({std::move(location), std::move(secondPane), tabbedWith, &in});
            return nullptr;
        };
        windows.preview = [](QWidget*, QWidget*) { return false; };
        windows.openFile = [](URL) {};
        windows.show = [](QWidget*) {};
        parts.windows = std::move(windows);
        return parts;
    }

    std::vector<Opening> openings;
};

TEST_F(WindowCommandsTest, ValidationFollowsTheActivePane)
{
    const URL a = folder("A"), sub = folder("A/sub"), b = folder("B");
    const URL root = URL::fileURL("/", true);
    using SetUp = std::function<void(BrowserWindowController&)>;
    struct Case {
        const char* name;
        SetUp setUp;
        const char* action;
        bool enabled;
    };
    const Case cases[] = {
        {"back with nothing behind", [](auto&) {}, "goBack:", false},
        {"back after a move", [&](auto& w) { w.go(Destination::folder(b)); }, "goBack:", true},
        {"back when only the other pane moved",
         [&](auto& w) {
             w.dualPane().toggle(b);
             w.go(Destination::folder(a), w.panes().back().get());
         },
         "goBack:", false},
        {"forward with nothing ahead", [&](auto& w) { w.go(Destination::folder(b)); }, "goForward:", false},
        {"forward after back",
         [&](auto& w) {
             w.go(Destination::folder(b));
             w.navigator().goBack();
         },
         "goForward:", true},
        {"enclosing folder of a folder", [](auto&) {}, "goToEnclosingFolder:", true},
        {"enclosing folder of the root", [&](auto& w) { w.go(Destination::folder(root)); }, "goToEnclosingFolder:",
         false},
        {"enclosing folder of a search from the root",
         [&](auto& w) {
             w.go(Destination::folder(root));
             w.go(Destination::search(QStringLiteral("x")));
         },
         "goToEnclosingFolder:", true},
        {"enclosing folder of a column below the root",
         [&](auto& w) {
             w.go(Destination::folder(root));
             w.pane().columnLocation = a;
         },
         "goToEnclosingFolder:", true},
        {"enclosing folder of the root column inside a folder",
         [&](auto& w) { w.pane().columnLocation = root; }, "goToEnclosingFolder:", false},
        {"new tab", [](auto&) {}, "newWindowForTab:", true},
        {"close", [](auto&) {}, "performClose:", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = open(sub);
        c.setUp(*window);
        CommandItem item(c.action);
        EXPECT_EQ(window->commands().validateCommand(item), c.enabled);
        EXPECT_EQ(item.enabled, c.enabled);
        CommandItem asked(c.action);
        EXPECT_EQ(window->commands().validateCommand(CommandOwner::window, asked), c.enabled) << "the window performs it";
    }
}

TEST_F(WindowCommandsTest, EachOwnerNamesItsPerformerInThisWindow)
{
    auto window = open(folder("A"));
    window->go(Destination::folder(folder("B")));
    CountingApplication application;
    CommandResponder* pane = &window->pane().browser();
    CommandResponder* split = &window->split();

    struct Case {
        const char* name;
        QObject* delegate;
        CommandOwner owner;
        const char* action;
        CommandResponder* target;
        bool enabled;
    };
    const Case cases[] = {
        {"window command", nullptr, CommandOwner::window, "goBack:", &window->commands(), true},
        {"action the window does not perform", nullptr, CommandOwner::window, "newWindow:", &window->commands(), false},
        {"application without a delegate", nullptr, CommandOwner::application, "newWindow:", nullptr, false},
        {"application delegate", &application, CommandOwner::application, "newWindow:", &application, true},
        {"window command asked of the application", &application, CommandOwner::application, "goBack:",
         &application, false},
        {"pane view, which does not go back", nullptr, CommandOwner::browser, "goBack:", pane, false},
        {"pane view command", nullptr, CommandOwner::browser, "reloadFolder:", pane, true},
        {"split view, which does not go back", nullptr, CommandOwner::split, "goBack:", split, false},
        {"split view command", nullptr, CommandOwner::split, "toggleSidebar:", split, true},
        {"split view command of the inspector", nullptr, CommandOwner::split, "toggleInspector:", split, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApplicationDelegate::set(c.delegate);
        EXPECT_EQ(window->commands().commandTarget(c.owner), c.target);
        CommandItem item(c.action);
        EXPECT_EQ(window->commands().validateCommand(c.owner, item), c.enabled);
        EXPECT_EQ(item.enabled, c.enabled);
    }
    EXPECT_EQ(application.performed, 0) << "validation performs nothing";
}

TEST_F(WindowCommandsTest, NewTabOpensTheActivePanesFolderThroughTheWindowFunctions)
{
    BrowserServices recording(test::assembled(recordingParts()));
    const URL a = folder("A"), b = folder("B"), c = folder("C");
    auto window = open(a, recording);
    window->dualPane().toggle(b);
    window->panes().activate(*window->panes().back());

    window->commands().performCommand(CommandItem("newWindowForTab:"));
    window->openTab(c);

    ASSERT_EQ(openings.size(), 2u);
    EXPECT_EQ(openings[0].location, b);
    EXPECT_EQ(openings[1].location, c);
    for (const Opening& opening : openings) {
        EXPECT_FALSE(opening.secondPane) << "a new tab has one pane";
        EXPECT_EQ(opening.tabbedWith, window->window());
        EXPECT_EQ(opening.services, &recording);
    }

    window->commands().performCommand(CommandItem("performClose:"));
    EXPECT_TRUE(window->isClosed());
    window->newWindowForTab();
    window->openTab(c);
    EXPECT_EQ(openings.size(), 2u) << "a closed window opens no tabs";
}

} // namespace
} // namespace vf
