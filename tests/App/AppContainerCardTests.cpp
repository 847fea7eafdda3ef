/*
 * Shows a container's inspector card in a real window and stops the container with the card's
 * button, while a ScriptedBackend plays the engine. SetUp starts a store over that backend,
 * prepares a folder for each container and one for the engine, and opens a window on the engine's
 * folder, where each row stands for a container. The test holds the stop action open to see the
 * card midway, then changes the listing and lets the action finish. TearDown takes down window,
 * services and store in that order and waits for their threads.
 */
#include "App/AppDelegate.h"
#include "App/BrowserContextMenu.h"
#include "Browser/BrowserLoading.h"
#include "Browser/BrowserServices.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListingModel.h"
#include "Containers/ContainerStore.h"
#include "Copies/ContainerCopyStore.h"
#include "Copies/CopyProviders.h"
#include "DevInspector/ActionButton.h"
#include "DevInspector/ContainerInspectorView.h"
#include "DevInspector/DeveloperInspectorCards.h"
#include "Inspector/InspectorCard.h"
#include "Inspector/InspectorDeveloperWiring.h"
#include "Inspector/InspectorViewController.h"
#include "Inspector/SummaryView.h"
#include "Platform/NotificationCenter.h"
#include "Support/OwnThread.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/MainSplitViewController.h"
#include "WindowView/Pane.h"

#include "Containers/ScriptedBackend.h"
#include "NativeParts.h"
#include "TestSupport/Assembly.h"
#include "TestSupport/RunTask.h"

#include <QApplication>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

namespace vf {
namespace {

using State = ContainerInfo::State;

// The id is the digit repeated 64 times, so a test can rebuild it to check which container was
// acted on. The status text is the same for running and stopped containers; only state tells them
// apart.
ContainerInfo listed(const QString& name, char digit, State state)
{
    ContainerInfo info;
    info.id = QString(64, QLatin1Char(digit));
    info.name = name;
    info.image = QStringLiteral("busybox");
    info.state = state;
    info.status = QStringLiteral("Up 2 minutes");
    return info;
}

// A window on an engine folder of the program's container copies, over a store whose engine
// the test scripts: web runs, cache has stopped.
class AppContainerCard : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The engine and its listing are scripted before the store starts, so that it can find
        // both containers from the beginning.
        backend.setFound(engine);
        backend.setListed({listed(QStringLiteral("web"), 'a', State::running), listed(QStringLiteral("cache"), 'c', State::exited)});
        // The callback drops the work it is handed and doesn't run it.
        store = std::make_unique<ContainerStore>(backend.backend(), [](QObject*, std::function<void()>) {},
                                                 NotificationCenter::shared());
        store->start();
        // The copies below are prepared from the store's list, so both containers must have
        // arrived.
        ASSERT_TRUE(test::waitUntil([&] { return store->containers().size() == 2; }));
        parts.contextMenus = BrowserContextMenu::forPanes();
        parts.containerStore = store.get();
        services = std::make_unique<BrowserServices>(test::assembled(std::move(parts)));
        const ContainerCopyStore& copies = services->copies().containerCopies();
        // A skip returns from SetUp and leaves out the test's body, but TearDown still runs, with
        // window, delegate and the folders unset.
        if (!copies.root())
            GTEST_SKIP() << "the program keeps no container copies here";
        try {
            // Keeps each container's folder under its name, so that a test can select the row for
            // "web" or "cache".
            for (const ContainerInfo& container : store->containers())
                tops[container.name] = copies.prepare(container, engine);
            engineFolder = copies.prepare(engine);
        } catch (const std::exception& error) {
            GTEST_SKIP() << "no copy folders: " << error.what();
        }
        delegate = std::make_unique<AppDelegate>(*services);
        window = &delegate->openWindow(engineFolder);
        QWidget* top = window->page().group();
        top->resize(1000, 700);
        ASSERT_TRUE(test::waitUntil([&] { return test::isActive(top); }));
        pane = &window->pane().browser();
        // One row for each prepared folder, so two here.
        ASSERT_TRUE(test::waitUntil([&] { return pane->loading().isLoaded && pane->model().rowCount() == int(tops.size()); }));
        pane->outline()->setFocus();
        ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == pane->outline(); }));
    }
    void TearDown() override
    {
        // Null if SetUp ended early.
        if (window)
            window->close();
        delegate.reset();
        // The path is empty when SetUp ended before the folder was prepared. The removal needs the
        // copy store, so it comes before services is reset.
        if (services && !engineFolder.path().empty())
            services->copies().containerCopies().remove(engineFolder);
        services.reset();
        backend.releaseListings();
        store.reset();
        // The store's threads may end a little after the store itself, and any left over would
        // reach into the next test.
        EXPECT_TRUE(test::waitUntil([] { return OwnThread::liveThreads() == 0 && EventWatcher::runningThreads() == 0; }));
        // The ended reading threads are joined, as at quit.
        EventWatcher::stopAll();
    }
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        ASSERT_TRUE(test::waitUntil([] { return QApplication::focusWidget() != nullptr; }));
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }

    ContainerEngine engine {"/run/vf-test/podman.sock", QStringLiteral("Podman"), QStringLiteral("1.41")};
    // Declared before the store, which works through it, so that it is destroyed after the store.
    test::ScriptedBackend backend;
    std::unique_ptr<ContainerStore> store;
    BrowserServices::Parts parts;
    std::unique_ptr<BrowserServices> services;
    std::map<QString, URL> tops;
    URL engineFolder;
    std::unique_ptr<AppDelegate> delegate;
    BrowserWindowController* window = nullptr;
    BrowserViewController* pane = nullptr;
};

// Ctrl+I on a container's copy shows its card; its Stop button stops it through the engine, and
// the card follows the store while the stop runs.
TEST_F(AppContainerCard, ControlIShowsTheContainersCardAndItsStopButtonStopsIt)
{
    pane->select({tops.at(QStringLiteral("web"))}, true);
    press(Qt::Key_I, Qt::ControlModifier);
    InspectorViewController& inspector = *window->split().inspector();
    auto* cards = qobject_cast<DeveloperInspectorCards*>(inspector.developer()->cards());
    ASSERT_NE(cards, nullptr);
    ContainerInspectorView& view = *cards->containers();
    ASSERT_TRUE(test::waitUntil([&] { return view.isVisibleTo(&inspector) && view.card(QStringLiteral("container")); }));
    InspectorCard* card = view.card(QStringLiteral("container"));
    EXPECT_EQ(std::get<ContainerInspectorView::Shown>(*view.display()).source.name, QStringLiteral("web"));
    ActionButton* stop = nullptr;
    for (ActionButton* button : card->findChildren<ActionButton*>())
        if (button->text() == QStringLiteral("Stop"))
            stop = button;
    ASSERT_NE(stop, nullptr);
    ASSERT_TRUE(stop->isVisibleTo(&inspector));

    // Keeps the stop unfinished until releaseAction, so the card can be seen while it is in
    // progress. Without this the stop could be over before the first look.
    backend.holdActions();
    // The click is aimed at the button's centre, so the button is scrolled into view first.
    inspector.scrollView()->ensureWidgetVisible(stop);
    QTest::mouseClick(stop, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return backend.actionsStarted() == 1; }));
    // The id made of a's is web's, so the stop went to the selected container and not to cache.
    EXPECT_EQ(backend.acted(), (std::vector<QString> {QString(64, u'a')}));
    // The store's change reaches the card: its progress and no buttons.
    ASSERT_TRUE(test::waitUntil([&] {
        // Asks for the card again on every try, as the view may have replaced it since the click.
        InspectorCard* now = view.card(QStringLiteral("container"));
        return now && now->findChildren<ActionButton*>().empty();
    }));
    // The new listing is in place before the stop finishes. In the other order the store could
    // read web as still running once the action ends.
    backend.setListed({listed(QStringLiteral("web"), 'a', State::exited), listed(QStringLiteral("cache"), 'c', State::exited)});
    backend.releaseAction(QString(64, u'a'));
    ASSERT_TRUE(test::waitUntil([&] {
        InspectorCard* now = view.card(QStringLiteral("container"));
        if (!now)
            return false;
        // A Start button shows that the card has taken over the exited state.
        for (ActionButton* button : now->findChildren<ActionButton*>())
            if (button->text() == QStringLiteral("Start"))
                return true;
        return false;
    }));

    // Another container's copy selected: its card.
    pane->select({tops.at(QStringLiteral("cache"))}, true);
    // The display is checked first, because std::get needs a value to read and throws if it holds
    // something other than Shown.
    ASSERT_TRUE(test::waitUntil([&] {
        return view.display() && std::get<ContainerInspectorView::Shown>(*view.display()).source.name == QStringLiteral("cache");
    }));
}

} // namespace
} // namespace vf
