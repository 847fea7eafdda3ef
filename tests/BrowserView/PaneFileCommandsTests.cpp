/*
 * Runs pane commands by name, through validateCommand and performCommand, against real temporary
 * folders, and checks what they leave behind in the preferences, the selection, the disk or a
 * message box. A pane loads its folder asynchronously, so the tests go through a fixture helper
 * that returns it once the listing is complete, and later effects are polled for with waitUntil.
 * The second half checks FileManagerPeer on a private D-Bus daemon: this same test program is
 * started again as a child that owns the file manager's name and prints the calls it gets, and the
 * parent reads them from the child's output.
 */
#include "BrowserView/FileOutlineView.h"
#include "Browser/BrowserLoading.h"
#include "BrowserView/PaneReads.h"
#include "BrowserView/PaneSorting.h"
#include "PaneViewFixtures.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/ScopedVariable.h"
#include "TestSupport/SystemMimeTypes.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QMessageBox>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vf {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

class PaneFileCommandsTest : public test::PaneViewTest {
protected:
    // The load is asynchronous, so this waits for it and for the end of any partial listing; rows
    // and their order are then complete for the caller. A timeout is recorded as a failure, but
    // the pane is still returned.
    std::unique_ptr<BrowserViewController> loaded(const std::string& folder)
    {
        auto p = pane(DirectoryReader(CopyProviders()));
        p->reads().load(URL::fileURL(folder, true));
        EXPECT_TRUE(waitUntil([&] { return p->loading().isLoaded && !p->loading().hasPartialListing; }));
        return p;
    }
    // The item is a throwaway, so whatever validation writes into it, such as the checked state,
    // is lost here. A test that needs that state calls validateCommand with its own item.
    static bool validate(BrowserViewController& p, const char* action)
    {
        CommandItem item {QByteArray(action)};
        return p.validateCommand(item);
    }
};

// The sizes are 10, 200 and 3000 bytes, so size descending and name ascending give the same order:
// big, mid, small. The saved column and direction are what tell the steps apart; only size
// ascending looks different.
TEST_F(PaneFileCommandsTest, SortByChoosesTheKeyAndItsDirectionOnlyWhenTheKeyChanges)
{
    test::TempTree folder;
    folder.file("small.txt", std::string(10, 'x'));
    folder.file("big.txt", std::string(3000, 'x'));
    folder.file("mid.txt", std::string(200, 'x'));
    auto p = loaded(folder.root());
    ASSERT_EQ(names(*p), (QStringList {"big.txt", "mid.txt", "small.txt"}));
    struct Step {
        int tag;
        QStringList order;
        QString column;
        bool ascending;
    };
    // The steps run in sequence, each starting from the state the last one left. Coming from name,
    // tag 4 changes the key and sets descending; tag 4 again keeps that; tag 0 changes back to
    // name and ascending; tag 9 leaves everything as it was.
    const std::vector<Step> steps {
        {4, {"big.txt", "mid.txt", "small.txt"}, "size", false},
        {4, {"big.txt", "mid.txt", "small.txt"}, "size", false},   // the current key again: unchanged
        {0, {"big.txt", "mid.txt", "small.txt"}, "name", true},
        {9, {"big.txt", "mid.txt", "small.txt"}, "name", true},    // no such item
    };
    // Ascending is not the direction the command picks for size, so if the next command chose a
    // direction afresh, the order would turn round and show it.
    p->sorting().applySort(SortKey::size, true, true);
    ASSERT_EQ(names(*p), (QStringList {"small.txt", "mid.txt", "big.txt"}));
    p->performCommand(CommandItem("sortBy:", 4));   // already by size: the direction stays
    EXPECT_EQ(names(*p), (QStringList {"small.txt", "mid.txt", "big.txt"}));
    // Back to name, so that the first step below really is a change of key.
    p->performCommand(CommandItem("sortBy:", 0));
    for (const Step& step : steps) {
        p->performCommand(CommandItem("sortBy:", step.tag));
        EXPECT_EQ(names(*p), step.order) << step.tag;
        EXPECT_EQ(prefs.sortColumn(), step.column) << step.tag;
        EXPECT_EQ(prefs.sortAscending(), step.ascending) << step.tag;
    }
}

TEST_F(PaneFileCommandsTest, ViewTogglesFlipTheirPreferenceAndShowTheirState)
{
    test::TempTree folder;
    auto p = loaded(folder.root());
    // Each reader looks the preference up when it is called, so the same function serves before
    // and after the toggle.
    for (const auto& [action, read] : std::vector<std::pair<const char*, std::function<bool()>>> {
             {"toggleHiddenFiles:", [&] { return prefs.showHidden(); }},
             {"toggleFoldersFirst:", [&] { return prefs.foldersFirst(); }}}) {
        const bool before = read();
        CommandItem item {QByteArray(action)};
        EXPECT_TRUE(p->validateCommand(item)) << action;
        EXPECT_EQ(item.checked, before) << action;
        p->performCommand(item);
        EXPECT_EQ(read(), !before) << action;
        // The check mark is written by validation, so the item has to be validated again before
        // its new state can be read.
        p->validateCommand(item);
        EXPECT_EQ(item.checked, !before) << action;
    }
}

// Sharing is still to come, and the shelf is the program's: without one (as here) the pane answers
// both and validation leaves them off. Tags of a taggable file are edited.
TEST_F(PaneFileCommandsTest, ShelfAndShareStayDisabledAndTagsAreEdited)
{
    test::TempTree folder;
    folder.file("a.txt", "a");
    auto p = loaded(folder.root());
    p->select({URL::fileURL(folder.path("a.txt"))}, false);
    EXPECT_TRUE(validate(*p, "editTags:"));
    for (const char* action : {"addToShelf:", "share:"}) {
        // Answering a command and enabling it are separate: respondsTo is true here while
        // validation says no.
        EXPECT_TRUE(p->respondsTo(action)) << action;
        EXPECT_FALSE(validate(*p, action)) << action;
    }
    EXPECT_TRUE(validate(*p, "deleteImmediately:"));
    EXPECT_FALSE(validate(*p, "putBack:"));
}

// With the program's shelf, Add to Shelf hands it the selection; with nothing selected it is off.
TEST_F(PaneFileCommandsTest, AddToShelfHandsTheSelectionToTheShelf)
{
    test::TempTree folder;
    folder.file("a.txt", "a");
    folder.file("b.txt", "b");
    auto p = loaded(folder.root());
    // One entry per call, so a size of 1 below shows that both files came in a single call and not
    // one by one.
    std::vector<std::vector<URL>> shelved;
    p->services().setAddToShelf([&](const std::vector<URL>& items) { shelved.push_back(items); });
    const std::vector<URL> both {URL::fileURL(folder.path("a.txt")), URL::fileURL(folder.path("b.txt"))};
    p->select(both, false);
    ASSERT_TRUE(validate(*p, "addToShelf:"));
    p->performCommand(CommandItem("addToShelf:"));
    ASSERT_EQ(shelved.size(), 1u);
    EXPECT_EQ(shelved.front(), p->selectedURLs());
    EXPECT_EQ(shelved.front().size(), 2u);
    p->select({}, false);
    EXPECT_FALSE(validate(*p, "addToShelf:"));
}

// Add to Sidebar keeps the selected folders, else the shown folder; files never become favourites.
TEST_F(PaneFileCommandsTest, AddToSidebarAddsTheSelectedFoldersElseTheShownFolder)
{
    test::TempTree folder;
    folder.file("a.txt", "a");
    folder.folder("sub");
    // An empty "added" stands for the shown folder. In the first case a.txt is selected along with
    // sub and must be left out; in the second only a file is selected, so the shown folder is
    // taken instead.
    const struct {
        std::vector<std::string> selected;
        std::string added;
    } cases[] = {
        {{"a.txt", "sub"}, "sub"},
        {{"a.txt"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.added.empty() ? "the shown folder" : c.added);
        // Cleared for each case, so that exactly one saved path proves both that the right folder
        // was added and that nothing else was.
        prefs.setFavoritePaths(QStringList());
        auto p = loaded(folder.root());
        std::vector<URL> selection;
        for (const std::string& name : c.selected)
            selection.push_back(URL::fileURL(folder.path(name), name == "sub"));
        p->select(selection, false);
        ASSERT_TRUE(validate(*p, "addToSidebar:"));
        p->performCommand(CommandItem("addToSidebar:"));
        const QString wanted = QString::fromStdString(c.added.empty() ? folder.root() : folder.path(c.added));
        // The path may be saved with or without a trailing slash, so both spellings are accepted.
        EXPECT_TRUE(waitUntil([&] {
            const QStringList saved = prefs.favoritePaths().value_or(QStringList());
            return saved.size() == 1 && (saved.front() == wanted || saved.front() == wanted + QLatin1Char('/'));
        })) << prefs.favoritePaths().value_or(QStringList()).join(QStringLiteral(", ")).toStdString();
    }
}

// The copy's name gets its suffix before the extension: a.txt becomes "a copy.txt". The file on
// disk is awaited first, with a longer limit, and the selection after it, since the pane can
// select the copy only once it exists.
TEST_F(PaneFileCommandsTest, DuplicateCopiesBesideAndSelectsTheCopy)
{
    test::TempTree folder;
    folder.file("a.txt", "a");
    auto p = loaded(folder.root());
    p->select({URL::fileURL(folder.path("a.txt"))}, false);
    ASSERT_TRUE(validate(*p, "duplicate:"));
    p->performCommand(CommandItem("duplicate:"));
    ASSERT_TRUE(waitUntil([&] { return test::exists(folder.path("a copy.txt")); }, 20s));
    EXPECT_TRUE(waitUntil([&] {
        return p->selectedURLs() == std::vector<URL> {URL::fileURL(folder.path("a copy.txt"))};
    }));
}

// The terminal starts in the folder: the folder is never one of its arguments, and a name that
// is not UTF-8 reaches it unchanged.
TEST_F(PaneFileCommandsTest, OpenInTerminalStartsTheTerminalInTheFolder)
{
    test::TempTree folder;
    // The byte E9 followed by a space is not valid UTF-8. The space and the "-x" would also show
    // up as separate arguments if the folder were ever put unquoted on the command line.
    const std::string odd = "dir \xe9 -x";
    folder.folder(odd);
    folder.file("file.txt", "f");
    const std::string record = folder.path("started");
    // The script writes its working folder and then one "arg:" line for each argument. It writes
    // to a temporary name and renames it, so once the record exists it is complete and the test
    // cannot read half of it.
    const std::string script = folder.file("fake-terminal", "#!/bin/sh\n{ pwd; for a in \"$@\"; do echo \"arg:$a\"; done; } > \"$VF_TERMINAL_RECORD.tmp\"\n"
                                                            "mv \"$VF_TERMINAL_RECORD.tmp\" \"$VF_TERMINAL_RECORD\"\n");
    ::chmod(script.c_str(), 0755);
    // %F is the desktop entry's place for files. The expected record holds "--start" alone, so the
    // field has to vanish and not turn into an empty argument or the folder's path.
    folder.file("data/applications/vf-test-terminal.desktop",
                "[Desktop Entry]\nType=Application\nName=Test\nExec=" + script + " --start %F\n");
    // Set before the pane is made and the command runs: the entry is looked up under this data
    // folder, and the script inherits the record's path from this process.
    test::ScopedVariable data("XDG_DATA_HOME", folder.path("data"));
    test::ScopedVariable recordAt("VF_TERMINAL_RECORD", record);
    prefs.setTerminal(QStringLiteral("vf-test-terminal"));
    auto p = loaded(folder.root());

    p->select({URL::fileURL(folder.path(odd), true)}, false);
    ASSERT_TRUE(validate(*p, "openInTerminal:"));
    p->performCommand(CommandItem("openInTerminal:"));
    ASSERT_TRUE(waitUntil([&] { return test::exists(record); }, 10s));
    EXPECT_EQ(test::contentsOf(record), folder.path(odd) + "\narg:--start\n");

    ::unlink(record.c_str());
    // With a file selected the terminal starts in the folder that holds it. The first record was
    // removed above; otherwise the wait below would end at once on the old one.
    p->select({URL::fileURL(folder.path("file.txt"))}, false);
    p->performCommand(CommandItem("openInTerminal:"));
    ASSERT_TRUE(waitUntil([&] { return test::exists(record); }, 10s));
    EXPECT_EQ(test::contentsOf(record), folder.root() + "\narg:--start\n");
}

} // namespace
} // namespace vf

#include "BrowserView/FileManagerPeer.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace vf {
namespace {

// Stands in for another program serving the desktop's file manager: writes each call to stdout.
class FakeFileManager final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public Q_SLOTS:
    // The second string is unused but has to stay in both slots: D-Bus calls are matched by
    // signature, and these carry a list of strings and a string.
    void ShowItems(const QStringList& uris, const QString&) { say("items", uris); }
    void ShowFolders(const QStringList& uris, const QString&) { say("folders", uris); }

private:
    // Prints one line per call, the URIs joined by spaces; that is unambiguous because a space
    // inside a URI is encoded. Standard output is a pipe here and so is buffered: without the
    // flush the parent would wait for text still held in the child.
    static void say(const char* what, const QStringList& uris)
    {
        std::printf("%s %s\n", what, uris.join(QLatin1Char(' ')).toLatin1().constData());
        std::fflush(stdout);
    }
};

// Run as a child by the test below, on the bus it is given.
TEST(FileManagerPeer, DISABLED_ServeTheName)
{
    // The DISABLED_ prefix keeps this out of ordinary runs; the parent passes the bus address in
    // the environment and asks for the test explicitly.
    QDBusConnection bus = QDBusConnection::connectToBus(qEnvironmentVariable("VF_TEST_BUS"), QStringLiteral("serve"));
    ASSERT_TRUE(bus.isConnected());
    FakeFileManager fake;
    // The object comes before the name: whoever sees the name owned can call at once and must find
    // the object there. "serving" is printed after both.
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fake, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(QString::fromLatin1(FileManagerPeer::kService)));
    std::printf("serving\n");
    std::fflush(stdout);
    // The condition is never true, so the child goes on answering calls until it is killed, or for
    // 20 seconds at most if nobody kills it.
    test::waitUntil([] { return false; }, 20s);
}

TEST(FileManagerPeer, OnlyAnotherProcessOwningTheNameIsAskedAndGetsEncodedURIs)
{
    // Its socket in a folder of the test: a daemon that is killed leaves it behind.
    test::TempTree socketFolder;
    QProcess daemon;
    // --nofork keeps the daemon as this very child, so that kill() reaches it, and
    // --print-address=1 makes it write its address to standard output, where it is read below.
    daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                 QStringLiteral("--print-address=1"),
                                                 QStringLiteral("--address=unix:dir=") + QString::fromStdString(socketFolder.root())});
    if (!daemon.waitForStarted(5000))
        GTEST_SKIP() << "dbus-daemon is not installed";
    ASSERT_TRUE(daemon.waitForReadyRead(5000));
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("ask"));
    ASSERT_TRUE(bus.isConnected());
    // The answer never waits for the bus; it follows the name's owner as the bus reports it.
    FileManagerPeer::isServedByAnotherProcess(bus);
    // The call above starts the following. Until it is settled, false may only mean that the owner
    // is not known yet; afterwards it means that no other process owns the name.
    ASSERT_TRUE(waitUntil([&] { return FileManagerPeer::isSettled(bus); }, 10s));
    EXPECT_FALSE(FileManagerPeer::isServedByAnotherProcess(bus)) << "nobody owns the name";
    ASSERT_TRUE(bus.registerService(QString::fromLatin1(FileManagerPeer::kService)));
    // A connection that starts following while this process owns the name.
    QDBusConnection late = QDBusConnection::connectToBus(address, QStringLiteral("late"));
    ASSERT_TRUE(late.isConnected());
    FileManagerPeer::isServedByAnotherProcess(late);
    ASSERT_TRUE(waitUntil([&] { return FileManagerPeer::isSettled(late) && FileManagerPeer::isSettled(bus); }, 10s));
    // This connection did not register the name itself, but its owner is in the same process, so
    // the answer must go by process and not by connection.
    EXPECT_FALSE(FileManagerPeer::isServedByAnotherProcess(late)) << "we own it ourselves";
    EXPECT_FALSE(FileManagerPeer::isServedByAnotherProcess(bus)) << "we own it ourselves";
    // The name has to be free before the child starts, or the child's registerService fails.
    ASSERT_TRUE(bus.unregisterService(QString::fromLatin1(FileManagerPeer::kService)));

    QProcess peer;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VF_TEST_BUS"), address);
    peer.setProcessEnvironment(environment);
    // Starts this same program again, filtered down to the one disabled test.
    peer.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=FileManagerPeer.DISABLED_ServeTheName")});
    QByteArray said;
    // Reading drains the pipe and a line may arrive in pieces, so the text is collected. The test
    // framework prints to the same output, hence contains() and not a comparison.
    ASSERT_TRUE(waitUntil([&] { return (said += peer.readAllStandardOutput()).contains("serving\n"); }, 10s));
    EXPECT_TRUE(waitUntil([&] { return FileManagerPeer::isServedByAnotherProcess(bus); }, 10s));
    EXPECT_TRUE(waitUntil([&] { return FileManagerPeer::isServedByAnotherProcess(late); }, 10s));
    // The path is encoded byte by byte: the space becomes %20 and the lone byte E9 becomes %E9,
    // with no detour through UTF-8.
    FileManagerPeer::showItem(bus, URL::fileURL(std::string("/tmp/a b\xe9")));
    FileManagerPeer::showFolder(bus, URL::fileURL(std::string("/tmp"), true));
    // Waiting for the second call is enough: D-Bus keeps the order of messages between two
    // connections, so the items line is already there when the folders line is.
    EXPECT_TRUE(waitUntil([&] {
        said += peer.readAllStandardOutput();
        return said.contains("folders file:///tmp/\n");
    }, 10s)) << said.toStdString();
    EXPECT_TRUE(said.contains("items file:///tmp/a%20b%E9\n")) << said.toStdString();
    // Killing the child closes its connection, and the bus then takes the name away from it
    // without any call to unregister.
    peer.kill();
    peer.waitForFinished();
    EXPECT_TRUE(waitUntil([&] { return !FileManagerPeer::isServedByAnotherProcess(bus); }, 10s))
        << "the peer's end is followed too";
    daemon.kill();
    daemon.waitForFinished();
}

// With no terminal anywhere, Open in Terminal says so on the pane's window.
TEST_F(PaneFileCommandsTest, OpenInTerminalWithNoTerminalSaysSo)
{
    test::TempTree folder;
    folder.folder("empty");
    // The data folders, PATH, TERMINAL and the preference are all ways to find a terminal. Leaving
    // one of them as it is could let a terminal installed on this machine be found, and no message
    // would appear.
    test::ScopedVariable dataHome("XDG_DATA_HOME", folder.path("empty"));
    test::ScopedVariable dataDirs("XDG_DATA_DIRS", folder.path("empty") + ":" + test::lastingSystemMimeData());
    test::ScopedVariable path("PATH", folder.path("empty"));
    test::ScopedVariable terminal("TERMINAL", std::nullopt);
    prefs.setTerminal(QString());
    auto p = loaded(folder.root());

    // With nothing selected the command is about the shown folder, whose display name the message
    // must quote.
    p->select({}, false);
    p->performCommand(CommandItem("openInTerminal:"));
    ASSERT_TRUE(waitUntil([] { return test::activeMessageBox() != nullptr; }));
    QMessageBox* box = test::activeMessageBox();
    EXPECT_EQ(box->text(), QStringLiteral("VellFiles found no terminal to open “%1” in. Install one, or name it in the "
                                          "TERMINAL environment variable.")
                               .arg(URL::fileURL(folder.root(), true).displayName()));
    // Return presses the default button. The wait makes sure that no modal box is left over for
    // the next test.
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([] { return QApplication::activeModalWidget() == nullptr; }));
}

} // namespace
} // namespace vf

#include "PaneFileCommandsTests.moc"
