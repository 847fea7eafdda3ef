/*
 * Checks what a pane offers for the folders of Compose stacks, and that opening one hands its
 * project folder to the user's editor or terminal. The fixture sets up a desktop of its own in a
 * temporary tree, where a recording script is the editor, and a store with three invented
 * containers whose copy folders are prepared on disk. A window on the engine folder then shows one
 * row per stack. Tests open the context menu, trigger an item and read what the started script
 * wrote; the last test calls the lookup of project folders directly, without a window.
 */
#include "App/AppDelegate.h"
#include "App/BrowserContextMenu.h"
#include "Browser/BrowserLoading.h"
#include "Browser/BrowserServices.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListingModel.h"
#include "BrowserView/PaneContainers.h"
#include "BrowserView/PaneReads.h"
#include "Containers/ContainerFolderSync.h"
#include "Containers/ContainerStore.h"
#include "Copies/ContainerCopyStore.h"
#include "Copies/CopyProviders.h"
#include "Dev/ProjectEditors.h"
#include "Support/Sounds.h"
#include "TestSupport/Assembly.h"
#include "TestSupport/BackgroundSettled.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScopedVariable.h"
#include "TestSupport/SystemMimeTypes.h"
#include "TestSupport/TempTree.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/Pane.h"

#include "NativeParts.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <sys/stat.h>

namespace vf {
namespace {

using State = ContainerInfo::State;

// The finished lines: the recorder writes a start's arguments one at a time, so the last line
// may still be growing.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Text after the last newline is left out: "a\nb" gives only "a". An empty line in between is
    // kept as an empty string.
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The id is the digit repeated 64 times, so containers in one store need different digits. No
// working directory means that the Compose label for it is absent.
ContainerInfo member(const QString& project, char digit, std::optional<QString> workingDirectory)
{
    ContainerInfo info;
    info.id = QString(64, QLatin1Char(digit));
    info.name = project + QStringLiteral("-web-1");
    info.image = QStringLiteral("busybox");
    info.state = State::running;
    info.compose = ComposeLabels {project, QStringLiteral("web"), std::move(workingDirectory)};
    return info;
}

// The count is global because countBeep is handed over as a plain function and cannot carry state.
// Tests set it to 0 before they count.
int g_beeps = 0;
void countBeep()
{
    ++g_beeps;
}

// A window on an engine folder of the program's container copies that holds three Compose
// stacks: "shop" and "blog" with project folders on this computer, "bare" without one. The
// only code editor installed is a recorder that writes each start's arguments as one line.
class AppStackMenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::backgroundSettled());
        // The script puts each argument in brackets and ends the start with a newline, so
        // `--project /x` is logged as "[--project][/x]". Quoting "$@" keeps an argument with
        // spaces in one pair of brackets. The log's path stands in single quotes within the script
        // and so must not contain one.
        const std::string recorder = tree.file("bin/recorder", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\" >> '" + log
                                                                   + "'; done\nprintf '\\n' >> '" + log + "'\n");
        ASSERT_EQ(::chmod(recorder.c_str(), 0755), 0);
        // In a desktop entry %F stands for a list of files, each its own argument. The path of the
        // script is quoted because it comes from the temporary tree.
        tree.file("data/applications/recorder-ide.desktop",
                  "[Desktop Entry]\nType=Application\nName=Recorder IDE\nExec=\"" + recorder
                      + "\" --project %F\nCategories=Development;IDE;\nMimeType=text/x-csrc;\n");
        // Utilities that edit text are no code editors.
        tree.file("data/applications/notes.desktop", "[Desktop Entry]\nType=Application\nName=Notes\nExec=notes %F\n"
                                                     "Categories=Utility;TextEditor;\nMimeType=text/x-csrc;\n");
        // Called once both desktop entries are on disk and the XDG variables point at them, so
        // that editors are looked up in this tree.
        ProjectEditors::reset();

        parts.contextMenus = BrowserContextMenu::forPanes();
        // The store is passed by address. It is a member declared before the services and so
        // outlives them.
        parts.containerStore = &store;
        services = std::make_unique<BrowserServices>(test::assembled(std::move(parts)));
        const ContainerCopyStore& copies = services->copies().containerCopies();
        // A skip leaves SetUp at once and the test body does not run, but TearDown still does. It
        // then finds no window and an empty engine folder, which is why it checks for both.
        if (!copies.root())
            GTEST_SKIP() << "the program keeps no container copies here";
        try {
            // The containers' folders are prepared first, which also gives the engine folder its
            // stacks; the window lists what is on disk there.
            for (const ContainerInfo& container : store.containers())
                copies.prepare(container, engine);
            engineFolder = copies.prepare(engine);
        } catch (const std::exception& error) {
            GTEST_SKIP() << "no copy folders: " << error.what();
        }
        // A stack's folder lies directly in the engine folder and bears the project's name, so
        // "shop" is found at the engine folder's path plus "/shop".
        for (const char* name : {"shop", "blog", "bare"})
            stacks[name] = URL::fileURL(engineFolder.path() + "/" + name, true);
        delegate = std::make_unique<AppDelegate>(*services);
        window = &delegate->openWindow(engineFolder);
        window->window()->resize(760, 420);
        window->window()->show();
        pane = &window->pane().browser();
        // Three rows for three stacks. Selecting before they are listed would leave the menu
        // nothing to act on.
        ASSERT_TRUE(test::waitUntil([&] { return pane->loading().isLoaded && pane->model().rowCount() == 3; }));
    }
    void TearDown() override
    {
        // Taken down from the outside in: the window, the delegate, then the copies on disk. The
        // wait for background work comes after that, while the temporary tree and the variables
        // are still in place, as they go only with the members.
        if (window)
            window->close();
        delegate.reset();
        if (services && !engineFolder.path().empty())
            services->copies().containerCopies().remove(engineFolder);
        EXPECT_TRUE(test::backgroundSettled());
        // Reset once more, so that the recorder is not offered to a later test whose environment
        // lacks it.
        ProjectEditors::reset();
    }
    // Selects all the named stacks and right-clicks the first, so the menu speaks for the whole
    // selection. At least one name is needed, and at() throws for a name that is no stack.
    QMenu* menuOn(const std::vector<std::string>& names)
    {
        std::vector<URL> urls;
        for (const std::string& name : names)
            urls.push_back(stacks.at(name));
        pane->select(urls, false);
        QMenu* menu = test::rightClick(*pane, urls.front());
        if (menu)
            Q_EMIT menu->aboutToShow();
        return menu;
    }
    // The lines the recorder wrote, once it has written `count`.
    std::vector<std::string> recorded(std::size_t count)
    {
        // An empty result means the time ran out, and the callers' size check then fails. Waiting
        // for at least `count` lets a surplus line show up in that check.
        if (!test::waitUntil([&] { return linesOf(test::contentsOf(log)).size() >= count; }))
            return {};
        return linesOf(test::contentsOf(log));
    }

    // The order of the members matters: the paths, variables and store below are made from this
    // tree, and since destruction runs backwards it goes last.
    test::TempTree tree;
    std::string log = tree.path("argv.log");
    // Spaces, quotes, a command substitution and a non-ASCII letter: one argument all the same.
    std::string shopFolder = tree.folder("projects/it's \"a\" $(id) caf\xc3\xa9 shop");
    std::string blogFolder = tree.folder("projects/blog");
    test::ScopedVariable data {"XDG_DATA_HOME", tree.path("data")};
    // The system folder here is empty, so no installed editor shows up. The second entry adds the
    // MIME data by which a type such as text/x-csrc is known.
    test::ScopedVariable dirs {"XDG_DATA_DIRS", tree.folder("system") + ":" + test::lastingSystemMimeData()};
    test::ScopedVariable config {"XDG_CONFIG_HOME", tree.folder("config")};
    test::ScopedVariable configDirs {"XDG_CONFIG_DIRS", tree.folder("etc")};
    ContainerEngine engine {"/run/vf-test/podman.sock", QStringLiteral("Podman"), QStringLiteral("1.41")};
    ContainerStore store {engine,
                          {member(QStringLiteral("shop"), 'a', QString::fromStdString(shopFolder)),
                           member(QStringLiteral("blog"), 'b', QString::fromStdString(blogFolder)),
                           member(QStringLiteral("bare"), 'c', std::nullopt)}};
    BrowserServices::Parts parts;
    std::unique_ptr<BrowserServices> services;
    std::map<std::string, URL> stacks;
    URL engineFolder;
    std::unique_ptr<AppDelegate> delegate;
    BrowserWindowController* window = nullptr;
    BrowserViewController* pane = nullptr;
};

TEST_F(AppStackMenu, AStacksOpenWithReachesTheEditorWithItsProjectFolderAsOneArgument)
{
    QMenu* menu = menuOn({"shop"});
    ASSERT_NE(menu, nullptr);
    QAction* terminal = test::menuItem(*menu, QStringLiteral("Open in Terminal"));
    ASSERT_NE(terminal, nullptr) << test::menuTitles(*menu).join(", ").toStdString();
    EXPECT_TRUE(terminal->isEnabled());
    QAction* openWith = test::menuItem(*menu, QStringLiteral("Open With"));
    ASSERT_TRUE(openWith && openWith->menu()) << test::menuTitles(*menu).join(", ").toStdString();
    QMenu* editors = openWith->menu();
    Q_EMIT editors->aboutToShow();
    // The submenu is filled some time after aboutToShow, so its entry has to be waited for.
    ASSERT_TRUE(test::waitUntil([&] { return test::menuItem(*editors, QStringLiteral("Recorder IDE")); }))
        << test::menuTitles(*editors).join(", ").toStdString();
    // The only entry: Notes opens the same MIME type, but its categories are those of a utility.
    EXPECT_EQ(test::menuTitles(*editors), QStringList {QStringLiteral("Recorder IDE")});
    test::menuItem(*editors, QStringLiteral("Recorder IDE"))->trigger();
    menu->close();
    const std::vector<std::string> lines = recorded(1);
    ASSERT_EQ(lines.size(), 1u);
    // The folder may come with or without a final slash. Had its spaces or quotes been split or
    // expanded, there would be more brackets or a different text.
    EXPECT_TRUE(lines[0] == "[--project][" + shopFolder + "]" || lines[0] == "[--project][" + shopFolder + "/]") << lines[0];
}

TEST_F(AppStackMenu, SeveralStacksReachTheEditorOneFolderAtATimeAndAMissingFolderIsSkipped)
{
    // rmdir succeeds only on an empty folder, which this one is, as the fixture puts nothing in
    // it.
    ASSERT_EQ(::rmdir(blogFolder.c_str()), 0);
    QMenu* gone = menuOn({"blog"});
    ASSERT_NE(gone, nullptr);
    // The label still names a folder: the items show, and choosing finds nothing left.
    QAction* openWith = test::menuItem(*gone, QStringLiteral("Open With"));
    ASSERT_TRUE(openWith && openWith->menu());
    Q_EMIT openWith->menu()->aboutToShow();
    ASSERT_TRUE(test::waitUntil([&] { return test::menuItem(*openWith->menu(), QStringLiteral("Recorder IDE")); }));
    g_beeps = 0;
    Sounds::useApplicationSounds(&countBeep);
    test::menuItem(*openWith->menu(), QStringLiteral("Recorder IDE"))->trigger();
    gone->close();
    // The beep may come after the trigger has returned, so it is waited for.
    EXPECT_TRUE(test::waitUntil([] { return g_beeps == 1; }));
    // Put back at once, as the function would otherwise go on counting beeps of later tests.
    Sounds::useApplicationSounds(nullptr);
    // The recorder creates the log with its first write, so a missing file means no editor was
    // started.
    EXPECT_FALSE(test::exists(log));

    // The same path is made again, so the label of the running container is right once more.
    ASSERT_EQ(::mkdir(blogFolder.c_str(), 0755), 0);
    QMenu* both = menuOn({"blog", "shop"});
    ASSERT_NE(both, nullptr);
    QMenu* editors = test::menuItem(*both, QStringLiteral("Open With"))->menu();
    Q_EMIT editors->aboutToShow();
    ASSERT_TRUE(test::waitUntil([&] { return test::menuItem(*editors, QStringLiteral("Recorder IDE")); }));
    test::menuItem(*editors, QStringLiteral("Recorder IDE"))->trigger();
    both->close();
    std::vector<std::string> lines = recorded(2);
    ASSERT_EQ(lines.size(), 2u);
    // Two starts, each with one folder; they may finish in either order.
    for (std::string& line : lines)
        if (line.ends_with("/]"))
            line.erase(line.size() - 2, 1);
    // A final slash is gone by now, "[--project][/p/blog/]" having become "[--project][/p/blog]".
    // Sorting both lists then takes the order of the two starts out of the comparison.
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> expected {"[--project][" + blogFolder + "]", "[--project][" + shopFolder + "]"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
}

TEST_F(AppStackMenu, AStackWithoutAProjectFolderHereOffersNoOpenItems)
{
    QMenu* bare = menuOn({"bare"});
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(test::menuItem(*bare, QStringLiteral("Open in Terminal")), nullptr) << test::menuTitles(*bare).join(", ").toStdString();
    EXPECT_EQ(test::menuItem(*bare, QStringLiteral("Open With")), nullptr);
    bare->close();
    // Its key still answers: a beep, nothing opened.
    g_beeps = 0;
    Sounds::useApplicationSounds(&countBeep);
    // The key is sent to the focus widget, so the pane's list must have the focus for the pane to
    // answer it.
    pane->outline()->setFocus();
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_T, Qt::MetaModifier | Qt::ControlModifier);
    EXPECT_TRUE(test::waitUntil([] { return g_beeps == 1; }));
    Sounds::useApplicationSounds(nullptr);
    // Beside a stack that has its folder here, the items show for that folder.
    QMenu* mixed = menuOn({"bare", "shop"});
    ASSERT_NE(mixed, nullptr);
    EXPECT_NE(test::menuItem(*mixed, QStringLiteral("Open With")), nullptr) << test::menuTitles(*mixed).join(", ").toStdString();
    mixed->close();
}

// The folder's background, nothing selected: the stack shown is the one in question.
TEST_F(AppStackMenu, InsideAStackFolderTheBackgroundOffersItsProjectFolder)
{
    pane->reads().load(stacks.at("shop"));
    // isLoaded may still be true from the engine folder, so the directory is compared as well.
    ASSERT_TRUE(test::waitUntil([&] { return pane->loading().isLoaded && pane->loading().directory == stacks.at("shop"); }));
    QWidget* viewport = pane->outline()->viewport();
    // Five pixels above the bottom edge, below the stack's one row, so the click meets no file.
    const QPoint below(10, viewport->height() - 5);
    // Sent straight to the viewport, since the helper for right clicks needs a file to click on
    // and the background has none.
    QContextMenuEvent event(QContextMenuEvent::Mouse, below, viewport->mapToGlobal(below));
    QApplication::sendEvent(viewport, &event);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    Q_EMIT menu->aboutToShow();
    QAction* terminal = test::menuItem(*menu, QStringLiteral("Open in Terminal"));
    ASSERT_TRUE(terminal && terminal->isEnabled()) << test::menuTitles(*menu).join(", ").toStdString();
    QAction* openWith = test::menuItem(*menu, QStringLiteral("Open With"));
    ASSERT_TRUE(openWith && openWith->menu());
    Q_EMIT openWith->menu()->aboutToShow();
    ASSERT_TRUE(test::waitUntil([&] { return test::menuItem(*openWith->menu(), QStringLiteral("Recorder IDE")); }));
    test::menuItem(*openWith->menu(), QStringLiteral("Recorder IDE"))->trigger();
    menu->close();
    const std::vector<std::string> lines = recorded(1);
    ASSERT_EQ(lines.size(), 1u);
    // Only the start is compared, which leaves room for a final slash before the closing bracket.
    EXPECT_TRUE(lines[0].starts_with("[--project][" + shopFolder)) << lines[0];
}

// Open in Terminal on a stack starts the user's terminal in its project folder, the folder its
// working directory and never one of its arguments.
TEST_F(AppStackMenu, OpenInTerminalStartsTheTerminalInTheProjectFolder)
{
    const std::string where = tree.path("terminal.log");
    const std::string terminal = tree.file("terminal/x-terminal-emulator", "#!/bin/sh\n{ pwd -P; printf '%s\\n' \"$@\"; } > '"
                                                                               + where + ".part'\nmv '" + where + ".part' '"
                                                                               + where + "'\n");
    ASSERT_EQ(::chmod(terminal.c_str(), 0755), 0);
    // The script's folder comes first, so it is found before an installed terminal of that name.
    // The system folders stay for mv and the shell.
    test::ScopedVariable path {"PATH", tree.path("terminal") + ":/usr/bin:/bin"};
    // Cleared so that a terminal chosen in the tester's own environment is not started instead.
    test::ScopedVariable chosen {"TERMINAL", std::nullopt};
    QMenu* menu = menuOn({"shop"});
    ASSERT_NE(menu, nullptr);
    QAction* open = test::menuItem(*menu, QStringLiteral("Open in Terminal"));
    ASSERT_TRUE(open && open->isEnabled());
    open->trigger();
    menu->close();
    ASSERT_TRUE(test::waitUntil([&] { return test::exists(where); }));
    const std::vector<std::string> lines = linesOf(test::contentsOf(where));
    ASSERT_FALSE(lines.empty());
    // `pwd -P` prints the path with symbolic links resolved, so the expected path has to be
    // resolved too. realpath() allocates the result, which is freed after the comparison.
    char* real = ::realpath(shopFolder.c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(lines[0], real);
    ::free(real);
    for (std::size_t index = 1; index < lines.size(); ++index)
        EXPECT_EQ(lines[index].find("shop"), std::string::npos) << "the folder is no argument: " << lines[index];
}

// A stack folder's project is found by its name in the containers' Compose labels.
TEST(StackProjectDirectories, AStackFindsTheFirstMemberWithAnAbsoluteWorkingFolder)
{
    test::TempTree tree;
    const URL root = URL::fileURL(tree.folder("Containers.noindex"), true);
    const ContainerCopyStore copies(root, CopyWriter::folderMarks());
    const ContainerEngine engine {"/run/vf-test/podman.sock", QStringLiteral("Podman"), QStringLiteral("1.41")};
    // "Shop" stands before "shop" with another working folder, so a lookup that minds case or
    // takes the last match gives /srv/other and not /srv/shop.
    const std::vector<ContainerInfo> containers {
        member(QStringLiteral("relative"), 'a', QStringLiteral("srv/relative")),
        member(QStringLiteral("Shop"), 'b', QStringLiteral("/srv/shop")),
        member(QStringLiteral("shop"), 'c', QStringLiteral("/srv/other")),
        member(QStringLiteral("blog"), 'd', QStringLiteral("/srv/blog")),
        member(QStringLiteral("bare"), 'e', std::nullopt),
    };
    URL engineFolder;
    try {
        for (const ContainerInfo& container : containers)
            copies.prepare(container, engine);
        engineFolder = copies.prepare(engine);
    } catch (const std::exception& error) {
        GTEST_SKIP() << "no copy folders: " << error.what();
    }
    const auto stack = [&engineFolder](const char* name) { return URL::fileURL(engineFolder.path() + "/" + name, true); };
    // One level deeper than a stack: blog/blog-web-1 is the folder of a container within the stack
    // "blog".
    const URL top = URL::fileURL(engineFolder.path() + "/blog/blog-web-1", true);
    const URL elsewhere = URL::fileURL(tree.folder("elsewhere"), true);
    struct Case {
        const char* what;
        std::vector<URL> candidates;
        std::vector<URL> expected;
    };
    // Candidates without a project folder drop out and leave no gap: "bare" and "blog" together
    // give just /srv/blog.
    const std::vector<Case> cases {
        {"first member by name, any case", {stack("shop")}, {URL::fileURL("/srv/shop", true)}},
        {"order kept, one folder each", {stack("blog"), stack("shop")}, {URL::fileURL("/srv/blog", true), URL::fileURL("/srv/shop", true)}},
        {"a relative working folder is none", {stack("relative")}, {}},
        {"no working folder", {stack("bare"), stack("blog")}, {URL::fileURL("/srv/blog", true)}},
        {"a container's own folder is no stack", {top}, {}},
        {"a folder outside the copies", {elsewhere}, {}},
    };
    // The containers are passed in directly, so the /srv folders need not exist: the lookup goes
    // by labels and not by what is on disk.
    for (const Case& one : cases)
        EXPECT_EQ(PaneContainers::stackProjectDirectories(one.candidates, copies, containers), one.expected) << one.what;
}

} // namespace
} // namespace vf
