/*
 * Drives the Compose card with a container list and folder reads that the tests control, then
 * checks the visible widgets and the alerts. Configuring a folder starts a read through the
 * injected reader; the read stays open until the test answers it by its index, and the view then
 * builds or keeps its card. Holding reads open lets the tests change the folder, clear the view or
 * destroy it halfway. Containers have to be put in the store before the read that should show
 * them. The view's two caches are static, so the fixture clears them around each test.
 */
#include "DevInspector/ComposeInspectorView.h"

#include "Containers/ContainerStore.h"
#include "DevInspector/ActionButton.h"
#include "DevInspector/FlowView.h"
#include "DevInspector/LinkButton.h"
#include "DevInspector/ServiceRow.h"
#include "Inspector/InspectorCard.h"
#include "Platform/OneShot.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "Views/BusyIndicator.h"
#include "WindowSheets/ElidedLabel.h"
#include "WindowSheets/SheetPresenter.h"

#include "TestSupport/QStringPrinting.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QAbstractButton>
#include <QLayout>
#include <QLocale>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace vf {
namespace {

using View = ComposeInspectorView;
using State = ContainerInfo::State;

// A store whose list the test sets.
class SetStore final : public ContainerStore {
public:
    // Replaces the whole list. Leaving out busy also clears the actions under way, which are keyed
    // by container id.
    void set(std::vector<ContainerInfo> containers, std::map<QString, ContainerAction> busy = {})
    {
        replaceContents(std::nullopt, std::move(containers), std::move(busy));
    }
};

// Takes the pointer by value, so the coroutine has its own share of the answer slot. A reference
// into the pending list could dangle as soon as another read makes that vector grow.
QCoro::Task<View::Read> answered(std::shared_ptr<OneShot<View::Read>> shot)
{
    co_return co_await OneShot<View::Read>::wait(std::move(shot));
}

// Reads that end when the test answers them, in the order they were started.
struct Reads {
    std::vector<URL> folders;
    std::vector<std::shared_ptr<OneShot<View::Read>>> pending;

    // The reader keeps a pointer to this object, so the object must stay in place and outlive any
    // view that can still start a read.
    View::Reader reader()
    {
        return [this](URL folder, View::Inputs) {
            folders.push_back(std::move(folder));
            pending.push_back(std::make_shared<OneShot<View::Read>>());
            return answered(pending.back());
        };
    }
    // The index counts reads from 0 in the order they were started. Queued work is run before
    // returning, so the caller can check the view straight away.
    void answer(std::size_t index, View::Read read)
    {
        ASSERT_LT(index, pending.size());
        pending[index]->answer(std::move(read));
        ASSERT_TRUE(test::drainQueued(3));
    }
};

ContainerInfo container(const QString& name, const QString& service, State state, const QString& status = {})
{
    ContainerInfo info;
    static int next = 0;
    // The counter runs on through all tests in the process, so two containers with the same name
    // still differ. The first id is 63 zeros and a 1.
    info.id = QString::number(++next).rightJustified(64, u'0');
    info.name = name;
    info.state = state;
    info.status = status;
    info.compose = ComposeLabels {QStringLiteral("shop"), service, QStringLiteral("/w/shop")};
    return info;
}

// A read of /w/shop with a compose file naming the services; its containers are matched.
View::Read readOf(std::vector<QString> names, const std::string& folder = "/w/shop")
{
    View::Read read;
    read.real = folder;
    // Maps the folder in the container labels to its real path. The entry stays /w/shop even when
    // the read is made for another folder.
    read.resolved = {{QStringLiteral("/w/shop"), "/w/shop"}};
    read.file = URL::fileURL(folder + "/compose.yaml");
    read.names = std::move(names);
    return read;
}

QStringList titles(const std::vector<ActionButton*>& buttons)
{
    QStringList made;
    for (ActionButton* button : buttons)
        made << button->text();
    return made;
}

// Owns what the view depends on and keeps the window last to be built and first to go. The view
// itself belongs to the window as its Qt parent, so the raw pointer is valid only while the window
// exists.
class ComposeCard : public ::testing::Test {
protected:
    void SetUp() override
    {
        View::servicesCache.clear();
        View::resolvedCache.clear();
        view = new View(prefs, store, reads.reader(), window.get());
        window->resize(320, 600);
        view->resize(320, 600);
        window->show();
    }
    void TearDown() override
    {
        // The window goes first and takes the view with it; the caches are emptied after that, so
        // the next test starts without entries from this one.
        window.reset();
        View::servicesCache.clear();
        View::resolvedCache.clear();
    }

    // Configures the folder and answers its read.
    void showRead(View::Read read, const std::string& folder = "/w/shop")
    {
        view->configure(URL::fileURL(folder, true));
        // The index is taken after configure(), so it names the read just started. It would pick
        // an older read if configure() had not started one.
        reads.answer(reads.pending.size() - 1, std::move(read));
    }

    test::TempTree tree;
    // The preferences are named by a path in the temporary tree, which keeps the test's collapsed
    // state apart from real settings. Members are built in the order they are declared, so tree,
    // suite and prefs must stay in this order.
    QString suite = QString::fromStdString(tree.path("prefs"));
    Prefs prefs {std::make_shared<UserDefaults>(suite), suite};
    SetStore store;
    Reads reads;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    View* view = nullptr;
};

TEST_F(ComposeCard, ThreeCallsForTheFolderUnderReadGiveExactlyOneMoreRead)
{
    const URL folder = URL::fileURL("/w/shop", true);
    view->configure(folder);
    view->configure(folder);
    view->configure(folder);
    // Another spelling of the same folder counts as the same folder, so this call also joins the
    // waiting repeat instead of starting a read of its own.
    view->configure(URL::fileURL("/w/./shop/", true));
    EXPECT_EQ(view->readsStarted(), 1);
    EXPECT_TRUE(view->readAgain());
    // Ending the first read shows the card and starts the one repeat that stands for the three
    // extra calls.
    reads.answer(0, readOf({"web"}));
    ASSERT_TRUE(view->card());
    EXPECT_TRUE(view->isVisible());
    // The repeat runs with the card up.
    EXPECT_EQ(view->readsStarted(), 2);
    EXPECT_TRUE(view->isReading());
    EXPECT_FALSE(view->readAgain());
    reads.answer(1, readOf({"web"}));
    // The repeat was not asked for again while it ran, so the count stays at 2.
    EXPECT_EQ(view->readsStarted(), 2);
    EXPECT_FALSE(view->isReading());
    EXPECT_TRUE(view->isVisible());
}

TEST_F(ComposeCard, AnotherFolderDuringAReadHidesAtOnceAndTheFirstResultIsNeitherCachedNorShown)
{
    showRead(readOf({"web"}));
    ASSERT_TRUE(view->isVisible());
    view->configure(URL::fileURL("/w/other", true));
    EXPECT_FALSE(view->isVisible());
    view->configure(URL::fileURL("/w/third", true));
    ASSERT_EQ(reads.pending.size(), 3u);
    // Read 0 was answered by showRead, so 1 belongs to /w/other and 2 to /w/third. The view has
    // moved on by now, and the answer to 1 must be dropped.
    reads.answer(1, readOf({"late"}, "/w/other"));
    EXPECT_FALSE(View::servicesCache.contains("/w/other/compose.yaml"));
    EXPECT_FALSE(view->isVisible());
    // The last accepted result is kept while the view is hidden, so shown() still has the services
    // of /w/shop.
    EXPECT_EQ(view->shown()->services.front().name, "web");
    reads.answer(2, readOf({"api"}, "/w/third"));
    EXPECT_TRUE(View::servicesCache.contains("/w/third/compose.yaml"));
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->shown()->services.front().name, "api");
}

TEST_F(ComposeCard, ARefreshKeepsAnUnchangedCardAndItsCollapsedState)
{
    showRead(readOf({"web", "db"}));
    InspectorCard* card = view->card();
    ASSERT_TRUE(card);
    card->toggle();
    ASSERT_TRUE(card->isCollapsed());
    view->configure(URL::fileURL("/w/shop", true));
    EXPECT_TRUE(view->isVisible());
    reads.answer(1, readOf({"web", "db"}));
    // An equal result leaves the same card object in place. Rebuilding it on each refresh would
    // replace widgets the user may be working with.
    EXPECT_EQ(view->card(), card);
    EXPECT_TRUE(card->isCollapsed());
    // A changed status text is a change: a new card, still collapsed as the preferences say.
    store.set({container("shop-web-1", "web", State::running, QStringLiteral("Up 1 minute"))});
    showRead(readOf({"web", "db"}));
    ASSERT_TRUE(view->card());
    EXPECT_NE(view->card(), card);
    EXPECT_TRUE(view->card()->isCollapsed());
    EXPECT_EQ(view->card()->accessibleName(), "Compose");
}

TEST_F(ComposeCard, NothingCancelsTheReadAndEmptiesTheView)
{
    showRead(readOf({"web"}));
    view->configure(URL::fileURL("/w/shop", true));
    // Clearing the folder drops the open read. Its late answer below must not bring the card back.
    view->configure(std::nullopt);
    EXPECT_FALSE(view->isVisible());
    EXPECT_FALSE(view->card());
    EXPECT_FALSE(view->isReading());
    reads.answer(1, readOf({"db"}));
    EXPECT_FALSE(view->shown());
    EXPECT_FALSE(view->isVisible());
    // A folder without a project hides the view too.
    view->configure(URL::fileURL("/w/plain", true));
    // A read with no compose file, in a folder with no matching containers, is how a folder
    // without a project looks to the view.
    View::Read none;
    none.real = "/w/plain";
    reads.answer(2, none);
    EXPECT_FALSE(view->shown());
    EXPECT_FALSE(view->isVisible());
}

TEST_F(ComposeCard, AReadThatEndsAfterTheViewWentLeavesNoTrace)
{
    view->configure(URL::fileURL("/w/shop", true));
    // Destroys the view while its read is open. The answer slot lives in the fixture and can still
    // be answered, but nothing may use the view or write to the caches then.
    window.reset();
    view = nullptr;
    reads.answer(0, readOf({"web"}));
    EXPECT_TRUE(View::servicesCache.empty());
    EXPECT_TRUE(View::resolvedCache.empty());
}

TEST_F(ComposeCard, ServicesWithoutContainersAreNotCreatedAndOfferNoButtons)
{
    showRead(readOf({"web", "db"}));
    const std::vector<ServiceRow*> rows = view->rows();
    ASSERT_EQ(rows.size(), 2u);
    for (ServiceRow* row : rows) {
        EXPECT_FALSE(row->button());
        // The parts are the state symbol, the service name and, since there are no containers to
        // link to, one label.
        ASSERT_EQ(row->partViews().size(), 3u);
        EXPECT_EQ(row->partViews()[0]->objectName(), "circle");
        auto* label = qobject_cast<ElidedLabel*>(row->partViews()[2]);
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), "not created");
    }
    EXPECT_EQ(rows[0]->accessibleName(), "web, not created");
    // With no container at all the project row is left out entirely, unlike the empty row that
    // appears when containers exist but none can be started or stopped.
    EXPECT_FALSE(view->projectFlow());
    EXPECT_TRUE(view->projectButtons().empty());
    EXPECT_EQ(view->headerText(), "0 of 2 running");
}

// One row of the table: the container states put in, and the button titles, from left to right,
// and spinner expected back.
struct ButtonsCase {
    const char* what;
    std::vector<State> states;
    bool busy;
    QStringList buttons;
    bool spinner;
};

TEST_F(ComposeCard, TheProjectButtonsFollowTheStatesOfAllContainers)
{
    const ButtonsCase cases[] {
        {"created, exited and dead start", {State::created, State::exited, State::dead}, false, {"Start All"}, false},
        {"running, paused and restarting stop", {State::running, State::paused, State::restarting}, false, {"Stop All"}, false},
        {"both kinds: start first", {State::running, State::exited}, false, {"Start All", "Stop All"}, false},
        {"only removing or unknown: an empty row", {State::removing, State::unknown}, false, {}, false},
        {"an action under way: a spinner", {State::running, State::exited}, true, {}, true},
    };
    for (const ButtonsCase& c : cases) {
        std::vector<ContainerInfo> listed;
        std::map<QString, ContainerAction> busy;
        for (std::size_t i = 0; i < c.states.size(); ++i)
            listed.push_back(container(QStringLiteral("shop-web-%1").arg(i), "web", c.states[i]));
        // Marks just the last container. One busy container is enough to replace both project
        // buttons, which the same two states give when nothing is running.
        if (c.busy)
            busy[listed.back().id] = ContainerAction::start;
        store.set(listed, busy);
        showRead(readOf({"web"}));
        ASSERT_TRUE(view->projectFlow()) << c.what;
        EXPECT_EQ(titles(view->projectButtons()), c.buttons) << c.what;
        EXPECT_EQ(view->spinner() != nullptr, c.spinner) << c.what;
        if (c.spinner) {
            EXPECT_TRUE(view->spinner()->isAnimating());
            // The spinner must be the row's only item; otherwise a button could start a second
            // action during the first.
            EXPECT_EQ(view->projectFlow()->items(), std::vector<QWidget*> {view->spinner()});
        } else {
            EXPECT_EQ(view->projectFlow()->items().size(), std::size_t(c.buttons.size())) << c.what;
        }
        // The row's own button stays while an action runs.
        ASSERT_EQ(view->rows().size(), 1u);
        EXPECT_TRUE(view->rows().front()->button()) << c.what;
    }
}

TEST_F(ComposeCard, AServiceWithARunningContainerStopsOnlyThatOne)
{
    std::vector<Alert> alerts;
    // Answers alerts with button 0 as long as it is in scope, so no sheet waits for a user. The
    // list is declared before it because the callback writes to the list by reference.
    SheetPresenter::ScopedAnswerer answerer([&](const Alert& alert, SheetPresenter::Presentation) -> std::optional<int> {
        alerts.push_back(alert);
        return 0;
    });
    store.set({container("shop-web-2", "web", State::exited), container("shop-web-10", "web", State::running, "Up 2 minutes"),
               container("shop-db-1", "db", State::exited)});
    showRead(readOf({"web", "db"}));
    ASSERT_EQ(view->rows().size(), 2u);
    ServiceRow& web = *view->rows()[0];
    // One running container makes the service running, even beside an exited one. The header
    // counts services, not containers: web runs and db does not, hence 1 of 2.
    EXPECT_TRUE(web.isRunning());
    EXPECT_EQ(web.partViews()[0]->objectName(), "circle.fill");
    EXPECT_EQ(web.accessibleName(), "web, Running");
    EXPECT_EQ(view->rows()[1]->accessibleName(), "db, Not Running");
    EXPECT_EQ(view->headerText(), "1 of 2 running");
    ASSERT_TRUE(web.button());
    EXPECT_EQ(web.button()->toolTip(), "Stop");
    EXPECT_EQ(web.button()->accessibleName(), "Stop web");
    EXPECT_EQ(view->rows()[1]->button()->toolTip(), "Start");

    QTest::mouseClick(web.button(), Qt::LeftButton);
    // This store knows no engine: the failure names the one container the stop was for.
    ASSERT_TRUE(test::waitUntil([&] { return !alerts.empty(); }));
    // A single alert also shows that stopping one container asks for no confirmation.
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts.front().message, "“shop-web-10” couldn’t be changed.");
}

TEST_F(ComposeCard, ContainerLinksAreInPlainOrderAndOpenTheContainer)
{
    const ContainerInfo ten = container("web-10", "web", State::running, "Up 2 minutes");
    const ContainerInfo two = container("web-2", "web", State::exited);
    // Stored with web-2 first, so the row has to sort. Plain order compares character by
    // character, and web-10 comes first because 1 is below 2.
    store.set({two, ten});
    showRead(readOf({"web"}));
    ASSERT_EQ(view->rows().size(), 1u);
    const std::vector<QWidget*> parts = view->rows().front()->partViews();
    // The state symbol and the service name come first, so the links start at index 2.
    ASSERT_EQ(parts.size(), 4u);
    auto* first = qobject_cast<QAbstractButton*>(parts[2]);
    auto* second = qobject_cast<QAbstractButton*>(parts[3]);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->text(), "web-10");
    EXPECT_EQ(second->text(), "web-2");
    EXPECT_EQ(first->toolTip(), "Up 2 minutes · Show its files");
    // A container without a status text gets the bare hint, with no separator in front.
    EXPECT_EQ(second->toolTip(), "Show its files");

    // Without a callback a click does nothing; with one it gets the id.
    QTest::mouseClick(first, Qt::LeftButton);
    std::vector<QString> opened;
    view->onOpenContainer = [&](const QString& id) { opened.push_back(id); };
    QTest::mouseClick(second, Qt::LeftButton);
    // One id proves that the earlier click, made before the callback was set, was not kept and
    // delivered later.
    EXPECT_EQ(opened, std::vector<QString> {two.id});
}

TEST_F(ComposeCard, StartAllAndStopAllActOnEveryContainerThroughTheControl)
{
    std::vector<Alert> alerts;
    SheetPresenter::ScopedAnswerer answerer([&](const Alert& alert, SheetPresenter::Presentation) -> std::optional<int> {
        alerts.push_back(alert);
        return 1;   // Cancel a confirmation
    });
    // The job service is not among the names in the compose file below, yet its container still
    // takes part in Start All. Two containers run and two can be started, so both buttons appear.
    store.set({container("shop-web-1", "web", State::running), container("shop-db-1", "db", State::running),
               container("shop-cache-1", "cache", State::exited), container("shop-job-1", "job", State::created)});
    showRead(readOf({"web", "db", "cache"}));
    std::vector<ActionButton*> buttons = view->projectButtons();
    ASSERT_EQ(titles(buttons), (QStringList {"Start All", "Stop All"}));
    EXPECT_EQ(buttons[0]->symbol(), "play.fill");
    EXPECT_EQ(buttons[1]->symbol(), "stop.fill");

    QTest::mouseClick(buttons[1], Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return alerts.size() == 1; }));
    EXPECT_EQ(alerts[0].message, "Stop 2 containers?");
    // Builds the expected list with the same locale rules, so the check holds in any system
    // language.
    EXPECT_EQ(alerts[0].informativeText, QLocale().createSeparatedList({"shop-web-1", "shop-db-1"}));

    // Starting asks nothing; without an engine both fail, named in service order.
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return alerts.size() == 2; }));
    EXPECT_EQ(alerts[1].message, "2 containers couldn’t be changed.");
    EXPECT_TRUE(alerts[1].informativeText.startsWith("shop-cache-1: ")) << alerts[1].informativeText.toStdString();
    EXPECT_TRUE(alerts[1].informativeText.contains("\nshop-job-1: "));
}

// A narrow card cuts the container links first and the service name only once they are as
// short as they go; the button stays whole at the trailing edge throughout.
TEST(ServiceRowWidth, TheLinksGiveWayBeforeTheName)
{
    const View::Service service {QStringLiteral("database"),
                                 {container("shop-database-primary-replica-1", "database", State::running)}};
    ServiceRow row(service, {}, {});
    row.show();
    const std::vector<QWidget*> parts = row.partViews();
    ASSERT_EQ(parts.size(), 3u);
    auto* name = qobject_cast<ElidedLabel*>(parts[1]);
    auto* link = qobject_cast<LinkButton*>(parts[2]);
    ASSERT_TRUE(name && link && row.button());
    // The sizes come from the row's own hints, not from fixed pixel values, so the cases hold for
    // any font.
    const int full = row.sizeHint().width();
    // The width the link can give up before it is as short as it goes. More than 40 is required so
    // that the half step cuts the link by over 20 pixels.
    const int linkRoom = link->sizeHint().width() - link->minimumSizeHint().width();
    ASSERT_GT(linkRoom, 40);

    struct Case {
        const char* what;
        int width;
        bool linkCut;
        bool nameCut;
    };
    // If the full width were 300 and the slack 100, the widths would be 300, 250, 200 and 180. At
    // 200 the link is at its minimum and the name still whole; the last 20 pixels must come from
    // the name.
    const Case cases[] {
        {"room for all", full, false, false},
        {"half the link's slack gone", full - linkRoom / 2, true, false},
        {"all of it gone", full - linkRoom, true, false},
        {"narrower still", full - linkRoom - 20, true, true},
    };
    for (const Case& c : cases) {
        row.resize(c.width, row.sizeHint().height());
        // Applies the layout at once; otherwise the geometry read below could still be that of the
        // previous width.
        row.layout()->activate();
        EXPECT_EQ(link->shownText() != link->text(), c.linkCut) << c.what << ": " << link->shownText().toStdString();
        EXPECT_EQ(name->shownText() != name->text(), c.nameCut) << c.what << ": " << name->shownText().toStdString();
        if (c.nameCut) {
            // The name may be cut only after the link has given up all its slack.
            EXPECT_EQ(link->width(), link->minimumSizeHint().width()) << c.what;
        }
        // QRect::right() is the last pixel inside the rectangle, so a button that ends exactly at
        // the row's edge has width - 1 here.
        EXPECT_LE(row.button()->geometry().right(), row.width() - 1) << c.what;
        // The link's right edge is converted to row coordinates before comparing, and the button
        // must keep at least 6 pixels from it.
        EXPECT_GE(row.button()->geometry().left(), link->mapTo(&row, QPoint(link->width(), 0)).x() + 6) << c.what;
    }
}

} // namespace
} // namespace vf
