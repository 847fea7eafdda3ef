/*
 * Checks the Open With list, its submenu and the lookup of names against a desktop built in a
 * temporary tree. The fixture points the XDG variables at that tree, and the first four tests look
 * things up there. The last two replace the real read with HeldReads and answer it by hand, to see
 * how FinderLooks shares, keeps and drops lookups. Results may arrive later, so tests wait with
 * runTask or waitUntil before checking them.
 */
#include "App/OpenWithMenu.h"
#include "Desktop/FinderLook.h"
#include "Desktop/OpenWithApp.h"
#include "Platform/OneShot.h"
#include "Platform/Spawn.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScopedVariable.h"
#include "TestSupport/SystemMimeTypes.h"
#include "TestSupport/TempTree.h"
#include "TestSupport/BackgroundSettled.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

namespace vf {
namespace {

// The values go in verbatim: a caller can pass an Exec with an unclosed quote, and types must
// bring its own closing semicolon.
std::string app(const char* name, const char* exec, const char* types)
{
    return std::string("[Desktop Entry]\nType=Application\nName=") + name + "\nExec=" + exec + "\nMimeType=" + types
           + "\nIcon=/nonexistent/icon.png\n";
}

// The desktop of the test: XDG folders in a temporary tree with three applications for plain
// text, one with broken quoting, and the user's choice of default.
class OpenWithTest : public ::testing::Test {
protected:
    OpenWithTest()
        : data("XDG_DATA_HOME", tree.path("data"))
        , dirs("XDG_DATA_DIRS", tree.path("system") + ":" + test::lastingSystemMimeData())
        , config("XDG_CONFIG_HOME", tree.path("config"))
        , configDirs("XDG_CONFIG_DIRS", tree.path("etc"))
        , desktop("XDG_CURRENT_DESKTOP", std::nullopt)
    {
        tree.file("data/applications/editor.desktop", app("Editor", "editor %F", "text/plain;"));
        tree.file("system/applications/viewer.desktop", app("Viewer", "viewer %f", "text/plain;"));
        tree.file("system/applications/writer.desktop", app("Writer", "writer %U", "text/plain;"));
        tree.file("system/applications/broken.desktop", app("Broken", "broken \"%f", "text/plain;"));
        tree.file("config/mimeapps.list", "[Default Applications]\ntext/plain=writer.desktop\n");
        text = URL::fileURL(tree.file("docs/notes.txt", "some words\n"));
    }

    static QStringList titles(const QMenu& menu)
    {
        QStringList out;
        for (const QAction* item : menu.actions())
            out << item->text();
        return out;
    }

    // Declared first because the variables below take paths from it while they are constructed; as
    // members are destroyed in reverse, the folders also outlast the variables.
    test::TempTree tree;
    test::ScopedVariable data, dirs, config, configDirs, desktop;
    URL text;
};

TEST_F(OpenWithTest, ApplicationsComeInTheDesktopsOrderUpToTheLimit)
{
    // Writer leads as the default from mimeapps.list, then Editor from XDG_DATA_HOME, which ranks
    // before the system folder of Viewer. Broken claims the same type but its Exec has an unclosed
    // quote, so four entries give three applications.
    const std::vector<OpenWithApp> apps = test::runTask(OpenWithApp::all(text, 24));
    ASSERT_EQ(apps.size(), 3u);
    EXPECT_EQ(apps[0].look.name, "Writer");
    EXPECT_TRUE(apps[0].isDefault);
    EXPECT_EQ(apps[0].url, URL::fileURL(tree.path("system/applications/writer.desktop")));
    EXPECT_EQ(apps[1].look.name, "Editor");
    EXPECT_EQ(apps[2].look.name, "Viewer");
    EXPECT_FALSE(apps[1].isDefault || apps[2].isDefault);

    // The limit cuts the tail of the same order: 2 leaves Writer and Editor, 0 leaves an empty
    // list.
    const std::vector<OpenWithApp> two = test::runTask(OpenWithApp::all(text, 2));
    EXPECT_EQ(two, std::vector<OpenWithApp>(apps.begin(), apps.begin() + 2));
    EXPECT_TRUE(test::runTask(OpenWithApp::all(text, 0)).empty());
}

TEST_F(OpenWithTest, TheSubmenuLoadsOnceAndMarksTheDefault)
{
    int loads = 0;
    OpenWithMenu menu(nullptr, "openWithApplication:", [&loads, file = text] {
        ++loads;
        return OpenWithApp::all(file, 24);
    });
    // Until a load lands, the menu holds one disabled row, so three rows later mean the
    // applications have arrived.
    EXPECT_EQ(titles(*menu.menu()), QStringList {"Loading…"});
    EXPECT_FALSE(menu.menu()->actions().front()->isEnabled());
    Q_EMIT menu.menu()->aboutToShow();
    // The second signal comes while the first load may still be running, the third once the rows
    // are there; neither may start another.
    Q_EMIT menu.menu()->aboutToShow();
    ASSERT_TRUE(test::waitUntil([&] { return titles(*menu.menu()).size() == 3; }));
    Q_EMIT menu.menu()->aboutToShow();
    // A second load would run on its own thread.
    ASSERT_TRUE(test::backgroundSettled());
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(titles(*menu.menu()), (QStringList {"Writer (default)", "Editor", "Viewer"}));
    const QAction* editor = menu.menu()->actions()[1];
    EXPECT_EQ(editor->data().value<URL>(), URL::fileURL(tree.path("data/applications/editor.desktop")));
    EXPECT_EQ(editor->property("vfAction").toByteArray(), "openWithApplication:");
}

TEST_F(OpenWithTest, AFileNoApplicationOpensGivesNoApp)
{
    // The name and leading bytes are those of a PNG, a type none of the fixture's entries lists.
    const URL odd = URL::fileURL(tree.file("docs/photo.png", "\x89PNG\r\n\x1a\n"));
    OpenWithMenu menu(nullptr, "openWithApplication:", [odd] { return OpenWithApp::all(odd, 24); });
    menu.menuNeedsUpdate();
    ASSERT_TRUE(test::waitUntil([&] { return titles(*menu.menu()) == QStringList {"No App"}; }));
    EXPECT_FALSE(menu.menu()->actions().front()->isEnabled());
}

TEST_F(OpenWithTest, AnApplicationsLookIsItsEntrysNameAndAFilesIsItsName)
{
    const FinderLook look = test::runTask(FinderLook::read(URL::fileURL(tree.path("data/applications/editor.desktop"))));
    EXPECT_EQ(look.name, "Editor");
    EXPECT_EQ(test::runTask(FinderLook::read(text)).name, "notes.txt");
}

// A read that the test finishes by hand.
struct HeldReads {
    int started = 0;
    // In the order the reads began; shared with the waiting coroutine, so the test can answer one
    // even after FinderLooks has dropped it.
    std::vector<std::shared_ptr<OneShot<FinderLook>>> pending;

    FinderLooks::Read read()
    {
        // Not a coroutine itself: it counts and stores the shot during the call, so both are up to
        // date before the returned task is awaited. It holds this, so the HeldReads must outlive
        // any FinderLooks that calls it.
        return [this](URL url) -> QCoro::Task<FinderLook> {
            ++started;
            auto shot = std::make_shared<OneShot<FinderLook>>();
            pending.push_back(shot);
            return wait(shot, QString::fromStdString(url.lastPathComponent()));
        };
    }
    static QCoro::Task<FinderLook> wait(std::shared_ptr<OneShot<FinderLook>> shot, QString)
    {
        co_return co_await OneShot<FinderLook>::wait(shot);
    }
};

// Keeps references to looks and out across the wait, so both must live until the task ends; out
// stays empty until then, which is what the tests wait on.
QCoro::Task<void> lookInto(FinderLooks& looks, URL url, std::optional<FinderLook>& out)
{
    out = co_await looks.look(url);
}

TEST(FinderLooks, OneReadServesEveryCallerAndIsKept)
{
    HeldReads reads;
    FinderLooks looks(reads.read());
    const URL url = URL::fileURL("/apps/a.desktop");
    std::optional<FinderLook> first, second;
    spawn(lookInto(looks, url, first), "look");
    spawn(lookInto(looks, url, second), "look");
    EXPECT_EQ(reads.started, 1);
    reads.pending.front()->answer(FinderLook(QStringLiteral("A"), std::nullopt));
    ASSERT_TRUE(test::waitUntil([&] { return first && second; }));
    EXPECT_EQ(first->name, "A");
    EXPECT_EQ(second->name, "A");
    EXPECT_EQ(looks.known().size(), 1u);
    // Kept: no second read.
    EXPECT_EQ(test::runTask(looks.look(url)).name, "A");
    EXPECT_EQ(reads.started, 1);

    // A look cancelled before it starts reads nothing: it falls back to the last part of the path
    // and leaves the kept looks at one.
    CancelSource cancelled;
    cancelled.cancel();
    EXPECT_EQ(test::runTask(looks.look(URL::fileURL("/apps/b.desktop"), cancelled.token())).name, "b.desktop");
    EXPECT_EQ(reads.started, 1);
    EXPECT_EQ(looks.known().size(), 1u);
}

TEST(FinderLooks, KeepingOnlyOtherPathsDropsReadsAndStoresNothingMore)
{
    HeldReads reads;
    FinderLooks looks(reads.read());
    const URL url = URL::fileURL("/apps/a.desktop");
    std::optional<FinderLook> waiting;
    spawn(lookInto(looks, url, waiting), "look");
    EXPECT_EQ(looks.readsInProgress(), 1u);
    // Keeping no path drops the read from the count, yet its caller is still waiting and must get
    // the answer; only the storing is given up.
    looks.keep({});
    EXPECT_EQ(looks.readsInProgress(), 0u);
    reads.pending.front()->answer(FinderLook(QStringLiteral("A"), std::nullopt));
    ASSERT_TRUE(test::waitUntil([&] { return waiting.has_value(); }));
    EXPECT_EQ(waiting->name, "A");
    EXPECT_TRUE(looks.known().empty());

    // A later look reads again and keeps nothing while the path is not wanted.
    std::optional<FinderLook> again;
    spawn(lookInto(looks, url, again), "look");
    EXPECT_EQ(reads.started, 2);
    reads.pending.back()->answer(FinderLook(QStringLiteral("A2"), std::nullopt));
    ASSERT_TRUE(test::waitUntil([&] { return again.has_value(); }));
    EXPECT_TRUE(looks.known().empty());
}

} // namespace
} // namespace vf
