/*
 * Drives the container commands of a pane's context menu through real windows laid over folders of
 * container copies. A store whose list the test sets stands in for the engine, and a shell script
 * placed first on PATH stands in for the terminal, so a triggered command can be judged by the
 * arguments that script receives and by the command file they name. The fixture prepares the copy
 * folders, opens a window on the engine's folder and waits for its rows; a test then selects rows,
 * raises the menu and triggers items. The last test builds its own store, queue and services,
 * because it needs the copies behind a symbolic link.
 */
#include "App/AppDelegate.h"
#include "App/BrowserContextMenu.h"
#include "Browser/BrowserLoading.h"
#include "Browser/BrowserServices.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListingModel.h"
#include "BrowserView/PaneReads.h"
#include "Containers/ContainerControl.h"
#include "App/ServiceAssembly.h"
#include "Containers/ContainerFolderSync.h"
#include "Containers/ContainerStore.h"
#include "Copies/ContainerCopyStore.h"
#include "Copies/CopyProviders.h"
#include "Dev/ProjectActions.h"
#include "Platform/NotificationCenter.h"
#include "Prefs/Prefs.h"
#include "Queue/TransferQueue.h"
#include "WindowSheets/SheetPresenter.h"
#include "TestSupport/Assembly.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScopedVariable.h"
#include "TestSupport/TempTree.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/Pane.h"

#include "NativeParts.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>

#include <gtest/gtest.h>

#include <sstream>

#include <sys/stat.h>

namespace vf {
namespace {

using State = ContainerInfo::State;

// The context menu of the list's empty area below the rows.
QMenu* rightClickBackgroundOf(BrowserViewController& pane)
{
    // The point is 10 pixels in and 5 above the bottom edge, so it misses the rows only while they
    // leave room below them; the windows here are 420 high and list a handful of entries.
    // sendEvent delivers before it returns, so the popup can be read straight after. The result is
    // null if no popup is up or the popup is not a QMenu.
    QWidget* viewport = pane.outline()->viewport();
    const QPoint below(10, viewport->height() - 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, below, viewport->mapToGlobal(below));
    QApplication::sendEvent(viewport, &event);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// A closing newline adds no empty last line: "-e\n/bin/sh\n" gives two entries, and empty text
// gives none. An argument that holds a newline itself counts as two lines, so a check on the
// number of lines also shows that no argument contained one.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The engine's list as the test sets it; it posts its changes as the real store does.
class ListedStore final : public ContainerStore {
public:
    ListedStore(ContainerEngine engine, std::vector<ContainerInfo> listed)
        : ContainerStore(std::move(engine), std::move(listed))
    {
    }
    void list(std::vector<ContainerInfo> listed)
    {
        // The contents change before the post, so an observer that reads the store on hearing the
        // notification finds the new list. The present busy set is handed back in, so listing does
        // not touch which containers have a command under way.
        replaceContents(engine(), std::move(listed), busy());
        NotificationCenter::shared().post(QString::fromLatin1(containersChanged), this);
    }
};

ContainerInfo listed(const QString& name, char digit, State state)
{
    ContainerInfo info;
    // The id is one digit repeated 64 times, so a different digit makes a different container even
    // under the same name: cache is listed as 'c' and later as 'e'. Expected scripts rebuild the
    // id of web as QString(64, u'a').
    info.id = QString(64, QLatin1Char(digit));
    info.name = name;
    info.image = QStringLiteral("busybox");
    info.state = state;
    return info;
}

// A terminal on PATH that writes its arguments, one per line, and a private runtime folder for
// the command files.
struct Terminal {
    // The tree must stay the first member: argv, runtime and the PATH value are initialised from
    // it in declaration order.
    test::TempTree tree;
    std::string argv = tree.path("argv");
    std::string runtime = tree.folder("run");
    test::ScopedVariable runtimeVariable {"XDG_RUNTIME_DIR", runtime};
    // The tree's bin comes first, so the recording script is found before an installed terminal of
    // the same name. The system folders stay on the path because the script itself runs mv.
    test::ScopedVariable pathVariable {"PATH", tree.path("bin") + ":/usr/bin:/bin"};
    // TERMINAL gets no value, so that a terminal named in the caller's own environment does not
    // take the place of the script.
    test::ScopedVariable terminalVariable {"TERMINAL", std::nullopt};

    Terminal()
    {
        // The XDG base directory rules ask for a runtime folder that its owner alone can enter,
        // hence 0700.
        EXPECT_EQ(::chmod(runtime.c_str(), 0700), 0);
        // The script writes to a ".part" file and then renames it. A rename within one folder is
        // atomic, so once argv exists it is complete, and arguments() can wait for mere existence.
        const std::string terminal = tree.file("bin/x-terminal-emulator", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + argv
                                                                              + ".part'\nmv '" + argv + ".part' '" + argv + "'\n");
        EXPECT_EQ(::chmod(terminal.c_str(), 0755), 0);
    }
    std::vector<std::string> arguments()
    {
        // If no terminal starts in time the result is empty, which then fails the caller's check
        // for three arguments. After a successful read the file is unlinked, so another call would
        // wait for a new launch and not read the old one again.
        if (!test::waitUntil([&] { return test::exists(argv); }))
            return {};
        std::vector<std::string> lines = linesOf(test::contentsOf(argv));
        ::unlink(argv.c_str());
        return lines;
    }
};

// A window on an engine folder of the program's container copies, over a store that lists
// web and db running and cache exited.
class AppContainerCommands : public ::testing::Test {
protected:
    // Skips the test where copies cannot be kept or their folders cannot be made. GoogleTest still
    // runs TearDown after a skip, which is why TearDown tests window, services and engineFolder
    // before it uses them.
    void SetUp() override
    {
        parts.contextMenus = BrowserContextMenu::forPanes();
        parts.containerStore = &store;
        services = std::make_unique<BrowserServices>(test::assembled(std::move(parts)));
        const ContainerCopyStore& copies = services->copies().containerCopies();
        if (!copies.root())
            GTEST_SKIP() << "the program keeps no container copies here";
        try {
            // Each listed container gets its top folder, filed in tops by name; these folders
            // become the rows of the engine folder. If a prepare throws, engineFolder is still
            // unset and TearDown removes nothing.
            for (const ContainerInfo& container : store.containers())
                tops[container.name] = copies.prepare(container, engine);
            engineFolder = copies.prepare(engine);
        } catch (const std::exception& error) {
            GTEST_SKIP() << "no copy folders: " << error.what();
        }
        delegate = std::make_unique<AppDelegate>(*services);
        window = &delegate->openWindow(engineFolder);
        window->window()->resize(760, 420);
        window->window()->show();
        pane = &window->pane().browser();
        // Both conditions are needed: the folder must have loaded and the model must show a row
        // for each prepared container, three here, before a test can select rows by URL.
        ASSERT_TRUE(test::waitUntil([&] { return pane->loading().isLoaded && pane->model().rowCount() == int(tops.size()); }));
    }
    // The order matters. The window closes first, then the delegate goes while the services it was
    // built on still live, and the copy folder is removed last, when no window shows it.
    void TearDown() override
    {
        if (window)
            window->close();
        delegate.reset();
        if (services && !engineFolder.path().empty())
            services->copies().containerCopies().remove(engineFolder);
    }
    // Raises the menu for the named containers. The names must not be empty, since the click lands
    // on the first URL, and each must be in tops, since at() throws for an unknown one. The rows
    // are selected first and the click falls on one of them, so a selection of several stays what
    // the menu is about.
    QMenu* menuOn(const std::vector<QString>& names)
    {
        std::vector<URL> urls;
        for (const QString& name : names)
            urls.push_back(tops.at(name));
        pane->select(urls, false);
        QMenu* menu = test::rightClick(*pane, urls.front());
        // Emitted by hand so that whatever the menu settles on aboutToShow is done before the
        // caller looks at its items. The menu may be null, and callers assert on that.
        if (menu)
            Q_EMIT menu->aboutToShow();
        return menu;
    }

    // The engine must be declared before the store, whose initialiser copies it in. Its socket is
    // also what the expected terminal scripts are built with.
    ContainerEngine engine {"/run/vf-test/podman.sock", QStringLiteral("Podman"), QStringLiteral("1.41")};
    ListedStore store {engine,
                       {listed(QStringLiteral("web"), 'a', State::running), listed(QStringLiteral("db"), 'b', State::running),
                        listed(QStringLiteral("cache"), 'c', State::exited)}};
    BrowserServices::Parts parts;
    // Declared after the store it points to and before the delegate that refers to it, so
    // destruction in reverse order keeps both references valid.
    std::unique_ptr<BrowserServices> services;
    std::map<QString, URL> tops;
    URL engineFolder;
    std::unique_ptr<AppDelegate> delegate;
    BrowserWindowController* window = nullptr;
    BrowserViewController* pane = nullptr;
};

TEST_F(AppContainerCommands, TheMenuOffersWhatTheSelectedContainersAllowAndStopOfTwoAsks)
{
    std::vector<Alert> asked;
    SheetPresenter::ScopedAnswerer answerer([&](const Alert& alert, SheetPresenter::Presentation) -> std::optional<int> {
        asked.push_back(alert);
        // The answer is an index into the alert's buttons. They are Stop and Cancel, so 1 cancels
        // and 0 would have stopped both containers.
        return 1;   // Cancel
    });
    QMenu* running = menuOn({QStringLiteral("web")});
    ASSERT_NE(running, nullptr);
    for (const char* title : {"Stop", "Restart", "Pause", "Open in Terminal"}) {
        QAction* item = test::menuItem(*running, QString::fromUtf8(title));
        ASSERT_NE(item, nullptr) << title << ": " << test::menuTitles(*running).join(", ").toStdString();
        EXPECT_TRUE(item->isEnabled()) << title;
    }
    // A command that does not fit the state is left out of the menu, not greyed: web is running,
    // so Start and Resume are not found at all.
    EXPECT_EQ(test::menuItem(*running, QStringLiteral("Start")), nullptr);
    EXPECT_EQ(test::menuItem(*running, QStringLiteral("Resume")), nullptr);
    running->close();

    // A running and an exited container: Start for the one, Stop for the other.
    QMenu* mixed = menuOn({QStringLiteral("cache"), QStringLiteral("web")});
    ASSERT_NE(mixed, nullptr);
    ASSERT_NE(test::menuItem(*mixed, QStringLiteral("Start")), nullptr);
    // Start is enabled although web, also selected, is already running: one container that can
    // take the command is enough.
    EXPECT_TRUE(test::menuItem(*mixed, QStringLiteral("Start"))->isEnabled());
    mixed->close();

    QMenu* both = menuOn({QStringLiteral("web"), QStringLiteral("db")});
    ASSERT_NE(both, nullptr);
    QAction* stop = test::menuItem(*both, QStringLiteral("Stop"));
    ASSERT_TRUE(stop && stop->isEnabled());
    stop->trigger();
    both->close();
    // The question may come in a later turn than the trigger, so it is waited for. Its wording
    // carries the count, two for web and db.
    ASSERT_TRUE(test::waitUntil([&] { return !asked.empty(); }));
    EXPECT_EQ(asked[0].message, QStringLiteral("Stop 2 containers?"));
    EXPECT_EQ(asked[0].buttons, QStringList({QStringLiteral("Stop"), QStringLiteral("Cancel")}));
    EXPECT_TRUE(store.busy().empty()) << "cancelled: nothing runs";
}

TEST_F(AppContainerCommands, OpenInTerminalOpensAShellInTheSelectedRunningContainer)
{
    // Set up before the command is triggered, so that its PATH and runtime folder are in force
    // when the terminal is looked up and the command file is written.
    Terminal terminal;
    QMenu* menu = menuOn({QStringLiteral("web")});
    ASSERT_NE(menu, nullptr);
    QAction* open = test::menuItem(*menu, QStringLiteral("Open in Terminal"));
    ASSERT_TRUE(open && open->isEnabled());
    open->trigger();
    menu->close();
    const std::vector<std::string> argv = terminal.arguments();
    ASSERT_EQ(argv.size(), 3u);
    EXPECT_EQ(argv[0], "-e");
    EXPECT_EQ(argv[1], "/bin/sh");
    EXPECT_TRUE(argv[2].ends_with("/web - Terminal.command")) << argv[2];
    // The selected row is the container's top folder, which is "/" inside the container. The
    // file's contents are compared with the script built directly from the id, that path and the
    // socket.
    EXPECT_EQ(test::contentsOf(argv[2]), ContainerControl::terminalScript(QString(64, u'a'), "/", engine.socket));

    // A stopped container has nothing to open: the item is off.
    QMenu* stopped = menuOn({QStringLiteral("cache")});
    ASSERT_NE(stopped, nullptr);
    QAction* off = test::menuItem(*stopped, QStringLiteral("Open in Terminal"));
    ASSERT_NE(off, nullptr);
    EXPECT_FALSE(off->isEnabled());
    stopped->close();
}

TEST_F(AppContainerCommands, InsideACopyTheShellStartsAtTheFolderShownThere)
{
    // The path inside the container is what follows the copy's top: here "/srv/it's". The
    // apostrophe makes the check cover a path that needs quoting in a shell script.
    const std::string shown = tops.at(QStringLiteral("web")).path() + "/srv/it's";
    ASSERT_EQ(::mkdir((tops.at(QStringLiteral("web")).path() + "/srv").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(shown.c_str(), 0755), 0);
    pane->reads().load(URL::fileURL(shown, true));
    // The pane had already loaded the engine folder, so isLoaded alone could still speak of that
    // one; the directory must match as well.
    ASSERT_TRUE(test::waitUntil([&] { return pane->loading().isLoaded && pane->loading().directory == URL::fileURL(shown, true); }));
    Terminal terminal;
    // The folder's background menu, nothing selected.
    QMenu* menu = rightClickBackgroundOf(*pane);
    ASSERT_NE(menu, nullptr);
    // rightClickBackgroundOf does not emit this, unlike menuOn, so it is done here before the
    // items are read.
    Q_EMIT menu->aboutToShow();
    QAction* open = test::menuItem(*menu, QStringLiteral("Open in Terminal"));
    ASSERT_TRUE(open && open->isEnabled()) << test::menuTitles(*menu).join(", ").toStdString();
    open->trigger();
    menu->close();
    const std::vector<std::string> argv = terminal.arguments();
    ASSERT_EQ(argv.size(), 3u);
    // With nothing selected the shown folder decides: the container is still web, though the pane
    // is two levels below its top, and the shell starts at "/srv/it's".
    EXPECT_EQ(test::contentsOf(argv[2]), ContainerControl::terminalScript(QString(64, u'a'), "/srv/it's", engine.socket));
}

TEST_F(AppContainerCommands, AHostileNameGivesAPlainFileNameAndOneArgumentForTheFile)
{
    // Holds a command separator, spaces, a tilde, a command substitution and a newline, each of
    // which a shell would treat specially if the name reached it unquoted.
    const QString hostile = QStringLiteral("web; rm -rf ~ $(id)\nx");
    ContainerInfo evil = listed(hostile, 'd', State::running);
    const ContainerCopyStore& copies = services->copies().containerCopies();
    try {
        // Filed in tops like the others, so menuOn can find it and the expected row count rises
        // from three to four.
        tops[hostile] = copies.prepare(evil, engine);
    } catch (const std::exception& error) {
        GTEST_SKIP() << "no folder for that name: " << error.what();
    }
    std::vector<ContainerInfo> all = store.containers();
    all.push_back(evil);
    // The store lists the container before the folder is read again, so the new row belongs to a
    // container the store knows and can be offered the command.
    store.list(all);
    pane->reads().reloadFolder();
    ASSERT_TRUE(test::waitUntil([&] { return pane->model().rowCount() == int(tops.size()); }));
    Terminal terminal;
    QMenu* menu = menuOn({hostile});
    ASSERT_NE(menu, nullptr);
    test::menuItem(*menu, QStringLiteral("Open in Terminal"))->trigger();
    menu->close();
    const std::vector<std::string> argv = terminal.arguments();
    // Three lines also mean the newline in the name did not reach the argument, as linesOf would
    // have split it into a fourth.
    ASSERT_EQ(argv.size(), 3u);
    const std::string file = argv[2];
    EXPECT_EQ(file.substr(file.rfind('/') + 1),
              (ProjectActions::sanitize(hostile + QStringLiteral(" — Terminal")) + QStringLiteral(".command")).toStdString());
    EXPECT_EQ(file.find_first_of(";$\n~"), std::string::npos) << file;
}

TEST_F(AppContainerCommands, AContainerRecreatedUnderANewIdMovesThePaneOutOfItsOldCopy)
{
    window->pane().browser().reads().load(tops.at(QStringLiteral("cache")));
    ASSERT_TRUE(test::waitUntil([&] { return pane->loading().isLoaded && pane->loading().directory == tops.at(QStringLiteral("cache")); }));
    // Removed for good: the pane stays.
    store.list({listed(QStringLiteral("web"), 'a', State::running), listed(QStringLiteral("db"), 'b', State::running)});
    // A move of the pane could come in queued turns, so they are run first. Without this the check
    // below would pass before anything had reacted to the new list.
    ASSERT_TRUE(test::drainQueued());
    EXPECT_EQ(pane->loading().directory, tops.at(QStringLiteral("cache")));
    // Back under a new id: the pane goes to the folder that held the old copy.
    store.list({listed(QStringLiteral("web"), 'a', State::running), listed(QStringLiteral("cache"), 'e', State::running)});
    EXPECT_TRUE(test::waitUntil([&] {
        // The directory is optional and is tested before use. Both paths are standardized, so a
        // difference in spelling alone does not count as another folder.
        return pane->loading().directory
            && pane->loading().directory->lexicallyStandardized().path() == engineFolder.lexicallyStandardized().path();
    }));
}

// The copies reached through a linked caches folder: the shown folder resolves to the real path,
// and so does the copy's top, so the shell still starts at the folder's path inside.
TEST(AppContainerCopyBehindALink, TheShellStartsAtTheFoldersPathInside)
{
    test::TempTree tree;
    tree.folder("real/Containers.noindex");
    tree.symlink("caches", tree.path("real"));
    // The root is spelled through the link "caches", while the folder itself lies under "real".
    const URL root = URL::fileURL(tree.path("caches/Containers.noindex"), true);
    auto copyStore = std::make_shared<const ContainerCopyStore>(root, CopyWriter::folderMarks());
    // The queue carries the copy providers, so handing it to the services as their transfers makes
    // them work with the copies under this root.
    TransferQueue queue {Prefs::shared(), ServiceAssembly::history(), CopyProviders({}, copyStore)};
    const ContainerEngine engine {"/run/vf-test/podman.sock", QStringLiteral("Podman"), QStringLiteral("1.41")};
    ListedStore store {engine, {listed(QStringLiteral("web"), 'a', State::running)}};
    URL top;
    try {
        top = copyStore->prepare(store.containers().front(), engine);
    } catch (const std::exception& error) {
        GTEST_SKIP() << "no copy folders: " << error.what();
    }
    ASSERT_EQ(::mkdir((top.path() + "/app").c_str(), 0755), 0);
    BrowserServices::Parts parts;
    parts.contextMenus = BrowserContextMenu::forPanes();
    parts.containerStore = &store;
    parts.transfers = &queue;
    BrowserServices services(test::assembled(std::move(parts)));
    auto delegate = std::make_unique<AppDelegate>(services);
    const URL shown = URL::fileURL(top.path() + "/app", true);
    BrowserWindowController& window = delegate->openWindow(shown);
    window.window()->resize(760, 420);
    window.window()->show();
    BrowserViewController& pane = window.pane().browser();
    ASSERT_TRUE(test::waitUntil([&] { return pane.loading().isLoaded; }));
    Terminal terminal;
    QMenu* menu = rightClickBackgroundOf(pane);
    ASSERT_NE(menu, nullptr);
    Q_EMIT menu->aboutToShow();
    QAction* open = test::menuItem(*menu, QStringLiteral("Open in Terminal"));
    ASSERT_TRUE(open && open->isEnabled()) << test::menuTitles(*menu).join(", ").toStdString();
    open->trigger();
    menu->close();
    const std::vector<std::string> argv = terminal.arguments();
    ASSERT_EQ(argv.size(), 3u);
    // The shell gets "/app", the part below the copy's top. Comparing a resolved path with an
    // unresolved top would find no common start to cut off.
    EXPECT_EQ(test::contentsOf(argv[2]), ContainerControl::terminalScript(QString(64, u'a'), "/app", engine.socket));
    window.close();
    delegate.reset();
}

} // namespace
} // namespace vf
