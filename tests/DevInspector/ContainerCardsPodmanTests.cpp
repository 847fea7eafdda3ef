/*
 * Runs the inspector's cards against a live Podman service, so the texts checked are those of an
 * engine and not of a script. One engine serves the whole suite, while each test gets its own
 * store and view once the three containers have been listed. The containers found are mapped to
 * folders under /c/engine, and a test chooses what is shown by configuring the view with such a
 * folder's URL. Teardown goes from the view to the store and then to the threads.
 */
#include "ContainerCardFixture.h"

#include "Containers/ContainerStore.h"
#include "Containers/EventWatcher.h"
#include "DevInspector/LinkButton.h"
#include "DevInspector/MountRow.h"
#include "Platform/NotificationCenter.h"
#include "Support/OwnThread.h"
#include "WindowSheets/SheetPresenter.h"

#include "TestSupport/PodmanEngine.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScopedVariable.h"

#include <QTest>

#include <gtest/gtest.h>

namespace vf {
namespace {

using namespace std::chrono_literals;

// The cards over Podman's API service: web (running, Compose project "shop", a bind mount and a
// volume), a second member of "shop" that was never started, and one whose program is missing.
class ContainerCardsPodman : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Without an engine the suite goes on: SetUp then skips each test and prints the reason
        // filled in here.
        engine = test::PodmanEngine::start(reason);
        if (!engine)
            return;
        const QString bind = QString::fromStdString(engine->folder() + "/bind");
        QString error;
        // Both are created and not started. That leaves shop-db-1 as the stopped half of "1 of 2
        // running", and puts off the failure over the missing program /nothing until a test clicks
        // Start.
        if (!engine->podman({"create", "--name", "shop-db-1", "--label", "com.docker.compose.project=shop", "--label",
                             "com.docker.compose.service=db", "-v", bind + ":/var/lib/db", "localhost/vftest:1",
                             "/bin/sleep", "600"},
                            &error)
            || !engine->podman({"create", "--name", "broken", "localhost/vfnoshell:1", "/nothing"}, &error)) {
            reason = error;
            engine.reset();
        }
    }
    static void TearDownTestSuite() { engine.reset(); }
    void SetUp() override
    {
        if (!engine)
            GTEST_SKIP() << "no Podman engine: " << reason.toStdString();
        host.emplace("DOCKER_HOST", "unix://" + engine->socket());
        store = std::make_unique<ContainerStore>(ContainerStore::Backend::real(), ContainerStore::Activation(), center);
        store->start();
        // Listing goes on after start() returns. The loop below maps what is listed at that
        // moment, so a container arriving later would have no folder.
        ASSERT_TRUE(engine->awaitFound([&] { return named("web") && named("shop-db-1") && named("broken"); }));
        for (const ContainerInfo& info : store->containers()) {
            // Compose members lie one level deeper: web becomes /c/engine/shop/web, while broken,
            // without a project, becomes /c/engine/broken.
            const std::string folder = info.compose ? "/c/engine/" + info.compose->project.toStdString() + "/" : "/c/engine/";
            copies.tops[folder + info.name.toStdString()] = test::sourceOf(info);
        }
        copies.stacks.insert("/c/engine/shop");
        view = new ContainerInspectorView(prefs, copies, *store, {}, window.get());
        window->resize(320, 900);
        window->show();
    }
    void TearDown() override
    {
        // The window owns the view, which refers to the store, so it goes first. This also runs
        // after a skipped SetUp, when store and host are still empty and resetting them does
        // nothing.
        window.reset();
        store.reset();
        EventWatcher::stopAll();
        EXPECT_TRUE(OwnThread::settle(20s));
        host.reset();
    }
    // Gives a copy, or nothing while the engine hasn't listed the name yet, which lets SetUp poll
    // it.
    std::optional<ContainerInfo> named(const char* name) const
    {
        for (const ContainerInfo& info : store->containers())
            if (info.name == QLatin1String(name))
                return info;
        return std::nullopt;
    }

    static inline std::unique_ptr<test::PodmanEngine> engine;
    static inline QString reason;
    std::optional<test::ScopedVariable> host;
    NotificationCenter center;
    std::unique_ptr<ContainerStore> store;
    // Initialised in the order declared: suite is a path in tree, and prefs is built from suite.
    test::TempTree tree;
    QString suite = QString::fromStdString(tree.path("prefs"));
    Prefs prefs {std::make_shared<UserDefaults>(suite), suite};
    test::LaidOutCopies copies;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    ContainerInspectorView* view = nullptr;
};

TEST_F(ContainerCardsPodman, TheStackAndMountsCardsShowWhatTheEngineLists)
{
    view->configure(URL::fileURL("/c/engine/shop", true));
    InspectorCard* stack = view->card(QStringLiteral("stack"));
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(test::accessory(stack)->text(), QStringLiteral("1 of 2 running"));
    const QStringList lines = test::rowText(stack, QStringLiteral("Containers")).split(u'\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("shop-db-1"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("web — Up"))) << lines[1].toStdString();
    EXPECT_EQ(test::rowText(stack, QStringLiteral("Directory")), QStringLiteral("/srv/shop")) << "not here: plain text";

    // A folder inside the container's own still leads to the card of web.
    view->configure(URL::fileURL("/c/engine/shop/web/mnt", true));
    InspectorCard* card = view->card(QStringLiteral("container"));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(test::accessory(card)->text(), QStringLiteral("Running"));
    // Whether a mount's folder is on this computer is looked up after configure returns, so the
    // rows are read when no question is open.
    ASSERT_TRUE(test::waitUntil([&] { return view->found().has_value() && !view->asking(); }));
    InspectorCard* mounts = view->card(QStringLiteral("containerMounts"));
    ASSERT_NE(mounts, nullptr);
    std::vector<MountRow*> rows = test::all<MountRow>(mounts);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->path()->text(), QStringLiteral("/mnt/bind"));
    EXPECT_EQ(rows[1]->path()->text(), QStringLiteral("/mnt/vol"));
    // The bind mount's folder is on this computer: a link to it.
    auto* from = qobject_cast<LinkButton*>(rows[0]->details().front());
    ASSERT_NE(from, nullptr);
    EXPECT_TRUE(from->text().endsWith(QString::fromStdString(engine->folder() + "/bind"))) << from->text().toStdString();
    EXPECT_EQ(qobject_cast<ElidedLabel*>(rows[0]->details().back())->text(), QStringLiteral("read-only"));
    EXPECT_EQ(qobject_cast<ElidedLabel*>(rows[1]->details().front())->text(), QStringLiteral("volume vol1"));
}

TEST_F(ContainerCardsPodman, ARefusedStartShowsTheEnginesMessage)
{
    std::vector<Alert> alerts;
    // Answers each alert with 0 and keeps a copy, so no sheet waits for a person.
    SheetPresenter::ScopedAnswerer answerer([&](const Alert& alert, SheetPresenter::Presentation) -> std::optional<int> {
        alerts.push_back(alert);
        return 0;
    });
    view->configure(URL::fileURL("/c/engine/broken", true));
    InspectorCard* card = view->card(QStringLiteral("container"));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(test::accessory(card)->text(), QStringLiteral("Not Running"));
    ActionButton* start = test::button(card, QStringLiteral("Start"));
    ASSERT_NE(start, nullptr);
    QTest::mouseClick(start, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !alerts.empty(); }, 30s));
    EXPECT_EQ(alerts.front().message, QStringLiteral("“broken” couldn’t be changed."));
    // The path is looked for alone, as the words around it are the engine's.
    EXPECT_TRUE(alerts.front().informativeText.contains(QStringLiteral("/nothing")))
        << "the engine's own words: " << alerts.front().informativeText.toStdString();
}

} // namespace
} // namespace vf
