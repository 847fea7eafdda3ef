/*
 * Drives one ContainerInspectorView over a fixture's container store and copy tree, and checks
 * what it shows for a URL and which background reads that starts. A test fills the store and the
 * copies, calls configure with a URL, and reads back the display value, the cards and the counters
 * of reads and rebuilds. After a change of the store or the copies it calls configure again before
 * it looks. Answers about this machine come from a thread, so tests that need one wait for it.
 */
#include "ContainerCardFixture.h"

#include "Dev/ProjectEditors.h"
#include "Support/OwnThread.h"

#include "TestSupport/RunTask.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

using State = ContainerInfo::State;
using View = ContainerInspectorView;
using test::listed;
using test::inStack;

// Keeps the order of the list, so comparing the result also checks how the containers were sorted.
std::vector<QString> namesOf(const std::vector<ContainerInfo>& containers)
{
    std::vector<QString> names;
    for (const ContainerInfo& container : containers)
        names.push_back(container.name);
    return names;
}

// An editor search the test counts; it answers one editor.
struct CountedEditors {
    int searches = 0;
    CountedEditors()
    {
        ProjectEditors::reset();
        // The search holds the address of this object, so the destructor has to take it away
        // before the object is gone.
        ProjectEditors::setSearch([this]() -> QCoro::Task<std::vector<OpenWithApp>> {
            ++searches;
            co_return std::vector<OpenWithApp> {OpenWithApp {URL::fileURL("/apps/geany.desktop"), FinderLook(QStringLiteral("Geany"), std::nullopt)}};
        });
    }
    ~CountedEditors()
    {
        ProjectEditors::setSearch({});
        ProjectEditors::reset();
    }
};

class ContainerInspectorViewTest : public ::testing::Test {
protected:
    // Runs while the view and the counted search still exist, so threads a test has started get up
    // to ten seconds to end before what they may use is destroyed.
    void TearDown() override { EXPECT_TRUE(OwnThread::settle(std::chrono::seconds(10))); }
    // Declared before the fixture: the counted search is in place before the fixture is built, and
    // it is removed only after the fixture is destroyed.
    CountedEditors editors;
    test::ContainerCardFixture f;
};

// Which items show what: the copy tree decides, the store fills in.
TEST_F(ContainerInspectorViewTest, OnlyItemsOfAContainersCopyAndStackFoldersShowSomething)
{
    const ContainerInfo web = listed(QStringLiteral("web"), State::running);
    f.store.set({web});
    const URL top = f.top(web);
    f.copies.engines["/c/engine"] = QStringLiteral("Podman");
    struct Case {
        const char* what;
        std::optional<URL> url;
        bool shows;
    };
    const Case cases[] = {
        {"nothing", std::nullopt, false},
        {"a folder outside the copies", URL::fileURL("/home/me/src", true), false},
        {"an engine folder", URL::fileURL("/c/engine", true), false},
        {"the top folder", top, true},
        {"a file deep inside", URL::fileURL("/c/engine/web/etc/nginx/nginx.conf"), true},
    };
    for (const Case& item : cases) {
        f.view->configure(item.url);
        // isVisibleTo asks whether the view would show along with the window, so the result does
        // not depend on the window being on screen.
        EXPECT_EQ(f.view->isVisibleTo(f.window.get()), item.shows) << item.what;
        EXPECT_EQ(f.view->display().has_value(), item.shows) << item.what;
        if (item.shows) {
            const auto& shown = std::get<View::Shown>(*f.view->display());
            // The file deep inside must lead to the container's top folder as well: the view
            // reports where the copy begins, not the URL it was given.
            EXPECT_EQ(shown.top, top) << item.what;
            EXPECT_EQ(shown.container, std::optional(web)) << item.what;
            EXPECT_EQ(f.view->cards().size(), 1u) << item.what << ": no mounts, no mounts card";
        } else {
            EXPECT_TRUE(f.view->cards().empty()) << item.what;
        }
    }
}

// A container of a Compose project (three levels down) still shows as a container; its stack
// folder shows the stack, whatever the letter case of the folder's name.
TEST_F(ContainerInspectorViewTest, AStackFolderCollectsItsProjectsContainersByNameAsFilesSort)
{
    const QString dir = QString::fromStdString(f.tree.folder("shop"));
    // The last letter given to listed picks the container's ID, which the busy list spells as that
    // letter 64 times, so 'b' marks db-2. Three of the five belong to the folder Shop, once as
    // SHOP and twice as shop; lone has no project and other has a different one. Sorted with
    // numbers read as numbers, db-2 comes before db-10, where plain text order would turn them
    // round.
    f.store.set({inStack(listed(QStringLiteral("db-10"), State::running, 'a'), QStringLiteral("shop"), QStringLiteral("rel")),
                 inStack(listed(QStringLiteral("db-2"), State::exited, 'b'), QStringLiteral("shop"), dir),
                 listed(QStringLiteral("lone"), State::running, 'c'),
                 inStack(listed(QStringLiteral("api"), State::running, 'd'), QStringLiteral("SHOP"), QStringLiteral("/elsewhere")),
                 inStack(listed(QStringLiteral("other"), State::running, 'e'), QStringLiteral("mall"))},
                {{QString(64, u'b'), ContainerAction::stop}});
    f.copies.stacks.insert("/c/engine/Shop");
    f.copies.engines["/c/engine"] = QStringLiteral("Docker");
    // Index 3 counts in the order the list was set above, which makes this api. Its copy lies
    // inside the stack folder, one level deeper than a container without a project.
    f.copies.tops["/c/engine/Shop/api"] = test::sourceOf(f.store.containers()[3]);

    f.view->configure(URL::fileURL("/c/engine/Shop", true));
    ASSERT_TRUE(f.view->display());
    const auto& stack = std::get<View::StackShown>(*f.view->display());
    EXPECT_EQ(namesOf(stack.containers), (std::vector<QString> {"api", "db-2", "db-10"}));
    EXPECT_EQ(stack.project, QStringLiteral("SHOP")) << "as the first by name spells it";
    EXPECT_EQ(stack.engine, QStringLiteral("Docker")) << "the engine folder's, not the store's";
    EXPECT_EQ(stack.busy, std::optional(ContainerAction::stop)) << "only the second by name is busy";
    // The store's order decides: db-10's label is relative and never used, db-2's comes next.
    EXPECT_EQ(stack.directory, std::optional(URL::fileURL(dir.toStdString(), true)));
    ASSERT_NE(f.view->card(QStringLiteral("stack")), nullptr);

    // This folder lies inside both the stack folder and api's copy; the container wins.
    f.view->configure(URL::fileURL("/c/engine/Shop/api/srv/app", true));
    ASSERT_TRUE(f.view->display());
    EXPECT_EQ(std::get<View::Shown>(*f.view->display()).container->name, QStringLiteral("api"));

    // Two busy: the first by name wins.
    f.store.set(f.store.containers(), {{QString(64, u'a'), ContainerAction::restart}, {QString(64, u'd'), ContainerAction::pause}});
    f.view->configure(URL::fileURL("/c/engine/Shop", true));
    EXPECT_EQ(std::get<View::StackShown>(*f.view->display()).busy, std::optional(ContainerAction::pause));

    // No engine folder: the store's engine.
    f.copies.engines.clear();
    f.view->configure(URL::fileURL("/c/engine/Shop", true));
    EXPECT_EQ(std::get<View::StackShown>(*f.view->display()).engine, QStringLiteral("Podman"));

    // A stack folder nobody belongs to hides the view.
    f.copies.stacks.insert("/c/engine/empty");
    f.view->configure(URL::fileURL("/c/engine/empty", true));
    EXPECT_FALSE(f.view->display());
    EXPECT_FALSE(f.view->isVisibleTo(f.window.get()));
}

// Only absolute bind sources are asked for; without any the answer comes at once, without a read.
TEST_F(ContainerInspectorViewTest, OnlyAbsoluteBindSourcesAreLookedUpAndNoneNeedsNoThread)
{
    const std::string here = f.tree.folder("data");
    ContainerInfo web = listed(QStringLiteral("web"), State::running);
    // One mount for each outcome: a folder that exists, a relative source that is not asked about,
    // a volume that is not asked about although its source is absolute, and an absolute source
    // that is asked about but not found.
    web.mounts = {{ContainerMount::Kind::bind, std::nullopt, QString::fromStdString(here), QStringLiteral("/data"), true},
                  {ContainerMount::Kind::bind, std::nullopt, QStringLiteral("relative/src"), QStringLiteral("/src"), true},
                  {ContainerMount::Kind::volume, QStringLiteral("v"), QStringLiteral("/var/lib/v"), QStringLiteral("/v"), true},
                  {ContainerMount::Kind::bind, std::nullopt, QStringLiteral("/nowhere/at/all"), QStringLiteral("/n"), true}};
    ContainerInfo plain = listed(QStringLiteral("plain"), State::exited, 'b');
    f.store.set({web, plain});

    // The container without mounts goes first, as the counts of reads and threads can be compared
    // with zero only before web has started a read.
    f.view->configure(f.top(plain));
    EXPECT_EQ(f.view->readsStarted(), 0);
    EXPECT_EQ(OwnThread::liveThreads(), 0u);
    ASSERT_TRUE(std::get<View::Shown>(*f.view->display()).onThisMac);
    // The answer is present but its question is empty, which differs from the missing answer
    // checked below for web.
    EXPECT_EQ(std::get<View::Shown>(*f.view->display()).onThisMac->asked, (View::Asked {}));

    f.view->configure(f.top(web));
    ASSERT_TRUE(f.view->asking());
    EXPECT_EQ(f.view->asking()->sources, (std::vector<QString> {QString::fromStdString(here), QStringLiteral("/nowhere/at/all")}));
    EXPECT_FALSE(std::get<View::Shown>(*f.view->display()).onThisMac) << "not known yet";
    ASSERT_TRUE(test::waitUntil([&] { return !f.view->asking(); }));
    const auto& shown = std::get<View::Shown>(*f.view->display());
    ASSERT_TRUE(shown.onThisMac);
    // Two sources were asked about and one came back: the set holds those that exist here, so a
    // source missing from it was not found.
    EXPECT_EQ(shown.onThisMac->sources, (std::set<QString> {QString::fromStdString(here)}));
    // No stack folder was part of the question, so the answer carries neither a folder nor
    // editors.
    EXPECT_FALSE(shown.onThisMac->folder);
    EXPECT_TRUE(shown.onThisMac->editors.empty());
    EXPECT_EQ(editors.searches, 0) << "editors are read only for a stack's folder";
}

// One read per question: repeated calls and another item with the same question start none.
TEST_F(ContainerInspectorViewTest, OneQuestionIsReadOnceAndItsAnswerServesTheItemShownWhenItArrives)
{
    const std::string here = f.tree.folder("data");
    // Both containers get the same mount, so their questions are equal although the containers are
    // not.
    const ContainerMount bind {ContainerMount::Kind::bind, std::nullopt, QString::fromStdString(here), QStringLiteral("/data"), true};
    ContainerInfo web = listed(QStringLiteral("web"), State::running, 'a');
    ContainerInfo worker = listed(QStringLiteral("worker"), State::running, 'b');
    web.mounts = {bind};
    worker.mounts = {bind};
    f.store.set({web, worker});
    const URL webTop = f.top(web);
    const URL workerTop = f.top(worker);

    f.view->configure(webTop);
    // A folder inside the same container, then another container with an equal question: neither
    // may start a second read.
    f.view->configure(URL::fileURL(webTop.path() + "/etc", true));
    f.view->configure(workerTop);
    EXPECT_EQ(f.view->readsStarted(), 1);
    // Taken after the three calls above, which may have rebuilt the cards themselves, so that the
    // difference counts only what the answer causes.
    const int before = f.view->rebuilds();
    ASSERT_TRUE(test::waitUntil([&] { return f.view->found().has_value(); }));
    EXPECT_EQ(f.view->rebuilds(), before + 1) << "rebuilt once with the answer";
    const auto& shown = std::get<View::Shown>(*f.view->display());
    // The read was started for web, but worker is shown when the answer comes in, so the answer
    // has to go into worker's display.
    EXPECT_EQ(shown.container->name, QStringLiteral("worker"));
    EXPECT_EQ(shown.onThisMac->sources, (std::set<QString> {QString::fromStdString(here)}));

    f.view->configure(webTop);
    f.view->configure(webTop);
    EXPECT_EQ(f.view->readsStarted(), 1) << "the kept answer serves";
    EXPECT_EQ(f.view->rebuilds(), before + 2) << "another container: once; the same again: not";
}

// Nothing to show stops the read under way; its late answer is dropped.
TEST_F(ContainerInspectorViewTest, NothingShownStopsTheReadUnderWay)
{
    ContainerInfo web = listed(QStringLiteral("web"), State::running);
    // The root folder is an absolute source, so configure starts a read that can then be stopped.
    web.mounts = {{ContainerMount::Kind::bind, std::nullopt, QStringLiteral("/"), QStringLiteral("/host"), false}};
    f.store.set({web});
    f.view->configure(f.top(web));
    ASSERT_TRUE(f.view->asking());
    f.view->configure(std::nullopt);
    EXPECT_FALSE(f.view->asking());
    EXPECT_FALSE(f.view->isVisibleTo(f.window.get()));
    // A second call with nothing to show finds no read to stop and must leave the view empty.
    f.view->configure(std::nullopt);
    EXPECT_TRUE(f.view->cards().empty());
    // The order matters: once the thread has ended, it can post nothing more, and draining the
    // queue then delivers what it did post. Checked earlier, found() could be empty only because
    // the answer was still on its way.
    ASSERT_TRUE(test::waitUntil([] { return OwnThread::liveThreads() == 0; }));
    ASSERT_TRUE(test::drainQueued(3));
    EXPECT_FALSE(f.view->found()) << "a stopped read answers nothing";
}

// The cards follow what they show and nothing else.
TEST_F(ContainerInspectorViewTest, AStatusChangeRebuildsTheCardsAndAnEqualListDoesNot)
{
    ContainerInfo web = listed(QStringLiteral("web"), State::running);
    const ContainerInfo db = listed(QStringLiteral("db"), State::running, 'b');
    f.store.set({web, db});
    const URL top = f.top(web);
    f.view->configure(top);
    const int built = f.view->rebuilds();
    // Kept to compare by address: the same pointer later shows that the card itself stayed, beyond
    // what the count says.
    InspectorCard* card = f.view->card(QStringLiteral("container"));

    f.store.set({web, listed(QStringLiteral("db"), State::exited, 'b')});
    f.view->configure(top);
    EXPECT_EQ(f.view->rebuilds(), built) << "another container changed";
    EXPECT_EQ(f.view->card(QStringLiteral("container")), card);

    web.status = QStringLiteral("Up 4 hours");
    // db goes back to its first state here, so against the list the cards were built from only
    // web's status differs.
    f.store.set({web, db});
    f.view->configure(top);
    EXPECT_EQ(f.view->rebuilds(), built + 1);
    // The card is looked up again because the rebuild may have replaced the one held in the
    // variable above.
    EXPECT_EQ(test::rowText(f.view->card(QStringLiteral("container")), QStringLiteral("Status")), QStringLiteral("Up 4 hours"));
}

// A stack's folder: found here with the editors, or missing with no editor list read.
TEST_F(ContainerInspectorViewTest, AStacksFolderIsLookedForAndEditorsAreReadOnlyWhenItExists)
{
    const QString dir = QString::fromStdString(f.tree.folder("proj"));
    f.copies.stacks = {"/c/engine/proj", "/c/engine/gone"};
    // Only proj was created on disk. The path for gone is merely put together, so its label is
    // absolute and gets asked about, but leads nowhere.
    f.store.set({inStack(listed(QStringLiteral("web"), State::running, 'a'), QStringLiteral("proj"), dir),
                 inStack(listed(QStringLiteral("job"), State::running, 'b'), QStringLiteral("gone"),
                         QString::fromStdString(f.tree.path("gone")))});
    // The missing folder goes first, while the count of editor searches can still be compared with
    // zero.
    f.view->configure(URL::fileURL("/c/engine/gone", true));
    // A folder that is not there is an answer too: found() gets a value with an empty folder, so
    // this wait ends.
    ASSERT_TRUE(test::waitUntil([&] { return f.view->found().has_value(); }));
    EXPECT_FALSE(f.view->found()->folder);
    EXPECT_TRUE(f.view->found()->editors.empty());
    EXPECT_EQ(editors.searches, 0);

    f.view->configure(URL::fileURL("/c/engine/proj", true));
    ASSERT_TRUE(test::waitUntil([&] { return f.view->found() && f.view->found()->asked.directory; }));
    // Waits until no question is open, so that the values below come from the finished read for
    // proj.
    ASSERT_TRUE(test::waitUntil([&] { return !f.view->asking(); }));
    const auto& stack = std::get<View::StackShown>(*f.view->display());
    ASSERT_TRUE(stack.onThisMac);
    EXPECT_EQ(stack.onThisMac->folder, std::optional(URL::fileURL(dir.toStdString(), true)));
    ASSERT_EQ(stack.onThisMac->editors.size(), 1u);
    EXPECT_EQ(stack.onThisMac->editors.front().look.name, QStringLiteral("Geany"));
    // One in total for both stacks: the missing folder added none.
    EXPECT_EQ(editors.searches, 1);
}

} // namespace
} // namespace vf
