#include "Containers/ContainerStore.h"
#include "Browser/BrowserLoading.h"
#include "Containers/EventWatcher.h"
#include "DevInspector/ActionButton.h"
#include "DevInspector/ComposeInspectorView.h"
#include "DevInspector/DeveloperInspectorCards.h"
#include "DevInspector/ServiceRow.h"
#include "Inspector/InspectorCard.h"
#include "Inspector/InspectorDeveloperWiring.h"
#include "Inspector/SummaryView.h"
#include "Inspector/InspectorViewController.h"
#include "Platform/NotificationCenter.h"
#include "Support/OwnThread.h"
#include "WindowSheets/SheetPresenter.h"
#include "WindowView/MainSplitViewController.h"
#include "WindowView/Pane.h"

#include "NativeParts.h"
#include "TestSupport/PodmanEngine.h"
#include "TestSupport/QStringPrinting.h"
#include "TestSupport/ScopedVariable.h"

#include <QScrollArea>
#include <QTest>

namespace vf {
namespace {

using namespace std::chrono_literals;
using State = ContainerInfo::State;

// A store of the test's containers without an engine: every action fails with its message.
class ListedStore final : public ContainerStore {
public:
    using ContainerStore::ContainerStore;
};

// A stopped container labelled as part of project shop in the given folder. The digit repeated 64
// times makes a full-length id that a test can rebuild, and service "web" gives the name
// shop-web-1.
ContainerInfo member(char digit, const QString& service, const std::string& folder)
{
    ContainerInfo info;
    info.id = QString(64, QLatin1Char(digit));
    info.name = QStringLiteral("shop-") + service + QStringLiteral("-1");
    info.state = State::exited;
    info.status = QStringLiteral("Exited (0) 2 minutes ago");
    info.compose = ComposeLabels {QStringLiteral("shop"), service, QString::fromStdString(folder)};
    return info;
}

// Clicks where the widget shows in its window, as a user's click lands, once it is laid out there.
void clickInWindow(QWidget* widget)
{
    QWidget* top = widget->window();
    QPoint at;
    QWidget* hit = nullptr;
    // The layout may still be changing, so every try scrolls again and works out the point anew.
    const bool shown = test::waitUntil([&] {
        // Goes through all ancestors, so that with nested scroll areas each one brings the widget
        // into view.
        for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget())
            if (auto* scroll = qobject_cast<QScrollArea*>(up))
                scroll->ensureWidgetVisible(widget);
        at = widget->mapTo(top, widget->rect().center());
        // childAt gives the deepest child at the point, which may be a part inside the widget, or
        // null if the point lies outside the window. Anything else found there covers the widget,
        // and a user's click would miss it.
        hit = top->childAt(at);
        return hit == widget || (hit && widget->isAncestorOf(hit));
    });
    ASSERT_TRUE(shown) << (hit ? hit->metaObject()->className() : "nothing");
    // The event goes to the child that was hit, so the point is converted from the window's
    // coordinates to that child's.
    QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(top, at));
}

// Keeps the card's order, so comparing the whole list also shows that there is no further button.
QStringList buttonTitles(const ComposeInspectorView& card)
{
    QStringList titles;
    for (ActionButton* button : card.projectButtons())
        titles << button->text();
    return titles;
}

// Null when no button has the title. The tests check buttonTitles first, because clickInWindow
// needs a widget.
ActionButton* buttonTitled(const ComposeInspectorView& card, const QString& title)
{
    for (ActionButton* button : card.projectButtons())
        if (button->text() == title)
            return button;
    return nullptr;
}

// Stands in for fetching a container's files. The URL is taken by value so that the coroutine's
// frame holds its own copy.
QCoro::Task<URL> fetched(URL copy)
{
    co_return copy;
}

// The program's window over the given container store, on a folder holding a Compose project.
class ComposeWindow {
public:
    // The lambda fills the parts and is called on the spot, because services is initialised before
    // the constructor's body runs. The store is passed as a pointer and stays the caller's.
    explicit ComposeWindow(ContainerStore& store, BrowserServices::OpenContainer openContainer = {})
        : services(test::assembled([&] {
            BrowserServices::Parts parts;
            parts.windows = nativeBrowserWindows();
            parts.containerStore = &store;
            parts.openContainer = std::move(openContainer);
            return parts;
        }()))
    {
        // Both caches are static, so what an earlier test left in them could show up on this card.
        // They are cleared before a window exists.
        ComposeInspectorView::servicesCache.clear();
        ComposeInspectorView::resolvedCache.clear();
        delegate = std::make_unique<AppDelegate>(services);
        ApplicationDelegate::set(delegate.get());
    }
    // The window closes while its delegate still exists, and the delegate goes before the services
    // it was built from.
    ~ComposeWindow()
    {
        if (window)
            window->close();
        delegate.reset();
        ApplicationDelegate::set(nullptr);
        // Not a condition: the closed windows' deferred deletions leave nothing to watch;
        // a few turns run them before the next test.
        test::spin(20ms);
    }

    // Opens the folder, selects the project in it and shows the inspector with Ctrl+I.
    ComposeInspectorView& inspect(const std::string& folder, const URL& project)
    {
        // The folder must hold the project and nothing else, as the wait below expects exactly one
        // row. The card that is returned may not be filled yet, so callers wait until it is
        // visible and card() is set.
        window = &delegate->openWindow(URL::fileURL(folder, true));
        QWidget* top = window->page().group();
        top->resize(1100, 900);
        EXPECT_TRUE(test::waitUntil([&] { return test::isActive(top); }));
        BrowserViewController& pane = window->pane().browser();
        EXPECT_TRUE(test::waitUntil([&] { return pane.loading().isLoaded && pane.model().rowCount() == 1; }));
        pane.outline()->setFocus();
        pane.select({project}, true);
        EXPECT_TRUE(test::waitUntil([] { return QApplication::focusWidget() != nullptr; }));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_I, Qt::ControlModifier);
        inspector = window->split().inspector();
        auto* cards = qobject_cast<DeveloperInspectorCards*>(inspector->developer()->cards());
        EXPECT_NE(cards, nullptr);
        return *cards->compose();
    }

    // Members are destroyed in reverse order, so services comes first: keptPrefs and delegate are
    // both made from it and must go before it.
    BrowserServices services;
    test::KeptPrefs keptPrefs {services.preferences()};
    std::unique_ptr<AppDelegate> delegate;
    // Null until inspect has run, which is why the destructor checks it. It is not owned here.
    BrowserWindowController* window = nullptr;
    InspectorViewController* inspector = nullptr;
};

// Gives the names in the card's order, or an empty list while the card shows nothing.
std::vector<QString> serviceNames(const ComposeInspectorView& card)
{
    std::vector<QString> names;
    if (card.shown())
        for (const ComposeInspectorView::Service& service : card.shown()->services)
            names.push_back(service.name);
    return names;
}

// No engine is needed to show the card: its services come from the file and the store's list,
// Start All hands the project's containers to the store, whose failure is shown, and a
// container's link shows that container's files.
TEST(AppComposeCard, ControlIOnAComposeFolderShowsItsServicesAndStartAllReachesTheStore)
{
    test::TempTree tree;
    const std::string shop = tree.folder("work/shop");
    // Three services, while the store below lists containers for web and db only. That leaves
    // cache as the one "not created", and the header still counts it: 0 of 3.
    tree.file("work/shop/compose.yaml", "services:\n  web:\n    image: nginx\n  db:\n    image: postgres\n  cache:\n");
    const URL copy = URL::fileURL(tree.folder("copies/shop-web-1"), true);
    // No engine is given and the store is never started, so its containers are just the two in
    // this list.
    ListedStore store(std::nullopt, {member('a', "web", shop), member('b', "db", shop)});
    std::vector<Alert> alerts;
    // Records each alert and answers it with 0 in place of a user, so no sheet waits for a click.
    SheetPresenter::ScopedAnswerer answerer([&](const Alert& alert, SheetPresenter::Presentation) -> std::optional<int> {
        alerts.push_back(alert);
        return 0;
    });
    // Declared outside the inner block because the window's callback refers to it, and the window
    // must be gone first.
    std::vector<QString> opened;
    {
        ComposeWindow program(store, [&opened, copy](QString id) {
            opened.push_back(id);
            return fetched(copy);
        });
        ComposeInspectorView& card = program.inspect(tree.path("work"), URL::fileURL(shop, true));
        ASSERT_TRUE(test::waitUntil([&] { return card.isVisibleTo(program.inspector) && card.card(); }));
        EXPECT_EQ(serviceNames(card), (std::vector<QString> {"web", "db", "cache"}));
        EXPECT_EQ(card.headerText(), "0 of 3 running");
        ASSERT_EQ(card.rows().size(), 3u);
        EXPECT_EQ(card.rows()[2]->accessibleName(), "cache, not created");
        ASSERT_EQ(buttonTitles(card), QStringList {"Start All"});

        clickInWindow(buttonTitled(card, QStringLiteral("Start All")));
        ASSERT_TRUE(test::waitUntil([&] { return !alerts.empty(); }));
        // Two and not three: cache has no container to start. The details name the containers in
        // the order of the store's list.
        EXPECT_EQ(alerts.front().message, "2 containers couldn’t be changed.");
        EXPECT_EQ(alerts.front().informativeText, "shop-web-1: " + ContainerStore::noEngineMessage() + "\nshop-db-1: "
                                                      + ContainerStore::noEngineMessage());

        // The web service's container, by its link.
        const std::vector<QWidget*> parts = card.rows()[0]->partViews();
        ASSERT_EQ(parts.size(), 3u);
        clickInWindow(parts[2]);
        BrowserViewController& pane = program.window->pane().browser();
        EXPECT_TRUE(test::waitUntil([&] { return pane.loading().directory && pane.loading().directory->path() == copy.path(); }));
        EXPECT_EQ(opened, std::vector<QString> {QString(64, QLatin1Char('a'))});
    }
}

// With Podman's API service as the engine: the containers Compose would have made for the
// folder are the card's, Start All starts them, and the card follows the engine.
TEST(AppComposeCard, StartAllStartsTheProjectsContainersInTheEngine)
{
    QString reason;
    std::unique_ptr<test::PodmanEngine> engine = test::PodmanEngine::start(reason);
    if (!engine)
        GTEST_SKIP() << "no Podman engine: " << reason.toStdString();
    // Set before the store is created, so that its real backend finds the test's engine and not
    // one of the user's.
    const test::ScopedVariable host("DOCKER_HOST", "unix://" + engine->socket());
    test::TempTree tree;
    const std::string shop = tree.folder("work/shop");
    tree.file("work/shop/compose.yaml", "services:\n  web:\n    image: busybox\n  db:\n    image: busybox\n");
    for (const char* service : {"web", "db"}) {
        const QString name = QStringLiteral("cmp-%1-1").arg(QLatin1String(service));
        QString error;
        // Creates the containers without starting them and writes Compose's labels by hand, so
        // Compose itself isn't needed. The working directory label must be the same path as the
        // folder selected later. A sleep running as a container's first process ignores the usual
        // stop signal, hence KILL.
        ASSERT_TRUE(engine->podman({"create", "--name", name, "--stop-signal", "KILL", "--label",
                                    "com.docker.compose.project=cmp", "--label",
                                    QStringLiteral("com.docker.compose.service=") + QLatin1String(service), "--label",
                                    "com.docker.compose.project.working_dir=" + QString::fromStdString(shop),
                                    "localhost/vftest:1", "/bin/sleep", "600"},
                                   &error))
            << error.toStdString();
    }
    {
        // The inner block ends the window and then the store before the containers are removed and
        // the threads are waited for. The retries are set to one second to keep the waiting short.
        ContainerStore store(ContainerStore::Backend::real(), {}, NotificationCenter::shared(),
                             ContainerStoreTiming {.retry = std::chrono::seconds(1), .lostRetry = std::chrono::seconds(1)});
        // Empty while the store doesn't list the name, so has_value tells that the engine's
        // listing has arrived.
        const auto stateOf = [&](const QString& name) -> std::optional<State> {
            for (const ContainerInfo& info : store.containers())
                if (info.name == name)
                    return info.state;
            return std::nullopt;
        };
        ComposeWindow program(store);
        store.start();
        ASSERT_TRUE(engine->awaitFound([&] { return stateOf("cmp-db-1").has_value(); }));
        ComposeInspectorView& card = program.inspect(tree.path("work"), URL::fileURL(shop, true));
        ASSERT_TRUE(test::waitUntil([&] { return card.isVisibleTo(program.inspector) && card.card(); }));
        EXPECT_EQ(serviceNames(card), (std::vector<QString> {"web", "db"}));
        // The folder is called shop and the file sets no name, so "cmp" can only come from the
        // containers' labels.
        EXPECT_EQ(card.shown()->project, "cmp");
        EXPECT_EQ(card.headerText(), "0 of 2 running");
        ASSERT_EQ(buttonTitles(card), QStringList {"Start All"});

        clickInWindow(buttonTitled(card, QStringLiteral("Start All")));
        // Real containers are starting here, so the wait gets a longer limit of its own.
        EXPECT_TRUE(test::waitUntil([&] {
            return stateOf("cmp-web-1") == State::running && stateOf("cmp-db-1") == State::running;
        }, 30s));
        // The store's change reaches the card: both run, and the project can be stopped.
        EXPECT_TRUE(test::waitUntil([&] { return card.headerText() == "2 of 2 running"; }, 20s)) << card.headerText().toStdString();
        EXPECT_EQ(buttonTitles(card), QStringList {"Stop All"});
    }
    // The containers would sleep for up to ten minutes, so they are removed by force and without a
    // grace period.
    engine->podman({"rm", "-f", "-t", "0", "cmp-web-1", "cmp-db-1"});
    EventWatcher::stopAll();
    // Threads still winding down would run on into the next test.
    EXPECT_TRUE(OwnThread::settle(20s));
}

} // namespace
} // namespace vf
