#include "PaneViewFixtures.h"

#include "Browser/BrowserLoading.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListingModel.h"
#include "BrowserView/PaneNameEditor.h"
#include "BrowserView/PaneOpening.h"
#include "BrowserView/PaneReads.h"
#include "Desktop/GuardedOpener.h"
#include "Support/OwnThread.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScopedVariable.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QTest>

#include <algorithm>

#include <sys/stat.h>

namespace vf {
namespace {

using test::waitUntil;

class PaneOpeningTest : public test::PaneViewTest {
protected:
    // An item as a search would give it: not from a folder listing, links not followed.
    static FileEntry unlisted(const std::string& path)
    {
        return FileEntry(URL::fileURL(path), URL::fileURL(path).lastPathComponent(), false, false, false, true, false,
                         std::nullopt, std::nullopt, std::nullopt, std::nullopt, QStringLiteral("Alias"), std::nullopt,
                         std::nullopt, false, std::nullopt, false);
    }

    std::unique_ptr<BrowserViewController> loaded(const test::TempTree& folder)
    {
        auto p = pane(DirectoryReader(CopyProviders()));
        p->reads().load(URL::fileURL(folder.root(), true));
        EXPECT_TRUE(waitUntil([&] { return p->loading().isLoaded && !p->loading().hasPartialListing; }));
        return p;
    }

    static QModelIndex rowNamed(BrowserViewController& pane, const QString& name)
    {
        for (int r = 0; r < pane.model().rowCount(); ++r) {
            const QModelIndex index = pane.model().index(r, 0);
            if (index.data(Qt::EditRole).toString() == name || index.data().toString() == name)
                return index;
        }
        return {};
    }
};

// Documents go to the opener, one folder to the window; links found only by search are looked at
// away from the main thread and opened as the folders they lead to.
TEST_F(PaneOpeningTest, OpeningSendsDocumentsToTheOpenerAndOneFolderToTheWindow)
{
    test::TempTree folder;
    const std::string a = folder.folder("A");
    const std::string b = folder.folder("B");
    const std::string doc = folder.file("x.txt");
    folder.symlink("toA", "A");
    folder.symlink("toB", "B");
    folder.symlink("toDoc", "x.txt");
    const auto listedFolder = [](const std::string& path) {
        return *FileEntry::fromURL(URL::fileURL(path, true));
    };
    const FileEntry docEntry = *FileEntry::fromURL(URL::fileURL(doc));

    struct Case {
        const char* what;
        std::vector<FileEntry> entries;
        std::vector<URL> opened;
        std::vector<URL> navigated;
    };
    const std::vector<Case> cases {
        {"nothing", {}, {}, {}},
        {"one document", {docEntry}, {docEntry.url()}, {}},
        {"two folders and a document",
         {listedFolder(a), docEntry, listedFolder(b)},
         {docEntry.url()},
         {listedFolder(a).url()}},
        {"a searched link to a folder", {unlisted(folder.path("toA"))}, {}, {URL::fileURL(folder.path("toA"))}},
        {"a searched link to a document", {unlisted(folder.path("toDoc"))}, {URL::fileURL(folder.path("toDoc"))}, {}},
        {"only linked folders: the first",
         {unlisted(folder.path("toB")), unlisted(folder.path("toA"))},
         {},
         {URL::fileURL(folder.path("toB"))}},
        {"a folder wins over a linked folder",
         {unlisted(folder.path("toA")), listedFolder(b)},
         {},
         {listedFolder(b).url()}},
    };
    auto p = pane(DirectoryReader(CopyProviders()));
    for (const Case& c : cases) {
        window.navigated.clear();
        std::vector<URL> opened;
        p->opening().open(c.entries, [&opened](const URL& url) { opened.push_back(url); });
        const std::size_t expected = c.opened.size() + c.navigated.size();
        ASSERT_TRUE(waitUntil([&] { return opened.size() + window.navigated.size() >= expected; })) << c.what;
        ASSERT_TRUE(waitUntil([] { return OwnThread::liveThreads() == 0; })) << c.what;
        ASSERT_TRUE(test::drainQueued()) << c.what;
        EXPECT_EQ(opened, c.opened) << c.what;
        EXPECT_EQ(window.navigated, c.navigated) << c.what;
    }
}

// A double click on a folder row and Return (when Return opens) open from the list; a document
// reaches the system's opener, a program never does; Return otherwise renames.
TEST_F(PaneOpeningTest, DoubleClickAndReturnOpenFromTheList)
{
    test::TempTree folder;
    folder.folder("Sub");
    const std::string doc = folder.file("notes.txt", "text");
    const std::string program = folder.file("run.sh", "#!/bin/sh\n");
    ::chmod(program.c_str(), 0755);
    test::OpenedURLs system;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &system, "open");
    struct Unset {
        ~Unset() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    } unset;
    // Every type has an application here, whatever this machine has installed.
    std::size_t answers = 0;
    GuardedOpener::ScopedHandOff desktop({}, [&answers](const URL&, GuardedOpener::Outcome) { ++answers; });
    auto p = loaded(folder);
    FileOutlineView* outline = p->outline();

    const QModelIndex sub = rowNamed(*p, "Sub");
    ASSERT_TRUE(sub.isValid());
    // The first press of a double click arrives as a click.
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, outline->visualRect(sub).center());
    QTest::mouseDClick(outline->viewport(), Qt::LeftButton, {}, outline->visualRect(sub).center());
    ASSERT_EQ(window.navigated.size(), 1u);
    EXPECT_EQ(window.navigated.front().path(), URL::fileURL(folder.path("Sub"), true).path());

    // A double click on empty space opens nothing.
    const QPoint empty(5, outline->viewport()->height() - 5);
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, empty);
    QTest::mouseDClick(outline->viewport(), Qt::LeftButton, {}, empty);
    EXPECT_EQ(window.navigated.size(), 1u);

    prefs.setReturnOpens(true);
    p->select({URL::fileURL(program), URL::fileURL(doc)}, false);
    QTest::keyClick(outline, Qt::Key_Return);
    // Both answers come in before the test ends: a late one would be told to the next test.
    ASSERT_TRUE(waitUntil([&] { return answers == 2; }));
    EXPECT_EQ(system.urls, QList<QUrl> {URL::fileURL(doc).toQUrl()});
    // The program is not opened, and the window says why.
    QMessageBox* box = test::activeMessageBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().startsWith(QStringLiteral("“run.sh” is a program."))) << box->text().toStdString();
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([] { return QApplication::activeModalWidget() == nullptr; }));

    prefs.setReturnOpens(false);
    p->select({URL::fileURL(doc)}, false);
    QTest::keyClick(outline, Qt::Key_Return);
    EXPECT_TRUE(p->nameEditor().renaming().isEditing());
    EXPECT_EQ(editorOf(*p)->text(), "notes.txt");
}

// A document whose type has no application is not handed over: the pane's window says so, with
// the name in its shown form (an invalid byte and a direction override escaped).
TEST_F(PaneOpeningTest, ADocumentWithoutAnApplicationIsReportedOnThePanesWindow)
{
    test::TempTree folder;
    const std::string name = "caf\xE9 rtl-\xE2\x80\xAEgpj.txt";
    const URL doc = URL::fileURL(folder.file(name, "text"));
    test::OpenedURLs system;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &system, "open");
    struct Unset {
        ~Unset() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    } unset;
    std::vector<GuardedOpener::Outcome> outcomes;
    GuardedOpener::ScopedHandOff desktop(
        {}, [&outcomes](const URL&, GuardedOpener::Outcome outcome) { outcomes.push_back(outcome); },
        [](const QString&) { return false; });
    auto p = loaded(folder);
    prefs.setReturnOpens(true);
    p->select({doc}, false);
    QTest::keyClick(p->outline(), Qt::Key_Return);

    QMessageBox* box = test::activeMessageBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(outcomes, std::vector {GuardedOpener::Outcome::NoApplication});
    EXPECT_EQ(box->text(), QStringLiteral("There is no application set to open “%1”.").arg(displayString(name)));
    EXPECT_FALSE(box->text().contains(QChar(0x202E)));
    EXPECT_FALSE(box->text().contains(QChar::ReplacementCharacter));
    EXPECT_EQ(box->parentWidget(), p->view()->window());
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([] { return QApplication::activeModalWidget() == nullptr; }));
    EXPECT_TRUE(system.urls.isEmpty());
}

// An open that does not happen is never silent: a refused program, a file that cannot be opened
// and a file the desktop does not take each give one alert on the pane's window that says why.
TEST_F(PaneOpeningTest, AnOpenThatDoesNotHappenSaysWhyOnThePanesWindow)
{
    test::TempTree folder;
    const std::string script = folder.file("run-me.sh", "#!/bin/sh\necho hi\n");
    ::chmod(script.c_str(), 0755);
    folder.symlink("gone.txt", "nothing-here.txt");
    folder.file("notes.txt", "text");
    const struct {
        const char* name;
        bool desktopTakes;
        GuardedOpener::Outcome outcome;
        const char* alert;
    } cases[] = {
        {"run-me.sh", true, GuardedOpener::Outcome::Refused,
         "“run-me.sh” is a program. VellFiles doesn’t run programs; open it from a terminal if you trust it."},
        {"gone.txt", true, GuardedOpener::Outcome::Failed, "“gone.txt” can’t be opened: No such file or directory."},
        {"notes.txt", false, GuardedOpener::Outcome::Failed, "The desktop couldn’t open “notes.txt”."},
    };
    auto p = loaded(folder);
    prefs.setReturnOpens(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<GuardedOpener::Outcome> outcomes;
        GuardedOpener::ScopedHandOff desktop([&c](const QUrl&) { return c.desktopTakes; },
                                             [&outcomes](const URL&, GuardedOpener::Outcome outcome) { outcomes.push_back(outcome); });
        p->select({URL::fileURL(folder.path(c.name))}, false);
        QTest::keyClick(p->outline(), Qt::Key_Return);

        ASSERT_TRUE(waitUntil([&] { return !outcomes.empty() && test::activeMessageBox() != nullptr; }));
        QMessageBox* box = test::activeMessageBox();
        EXPECT_EQ(outcomes, std::vector {c.outcome});
        EXPECT_EQ(box->text(), QString::fromUtf8(c.alert));
        EXPECT_EQ(box->parentWidget(), p->view()->window());
        QTest::keyClick(box, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([] { return QApplication::activeModalWidget() == nullptr; }));
    }
}

// Open With an application that runs in a terminal starts it in the user's terminal (the one
// chosen in the settings first, else the system's), each file one argument of its own.
TEST_F(PaneOpeningTest, AnApplicationThatNeedsATerminalRunsInTheUsersTerminal)
{
    using namespace std::chrono_literals;
    test::TempTree folder;
    const std::string record = folder.path("started");
    const std::string recorder = "#!/bin/sh\nfor a in \"$@\"; do echo \"arg:$a\"; done > \"$VF_TERMINAL_RECORD.tmp\"\n"
                                 "/bin/mv \"$VF_TERMINAL_RECORD.tmp\" \"$VF_TERMINAL_RECORD\"\n";
    for (const char* name : {"bin/x-terminal-emulator", "bin/gnome-terminal"})
        ::chmod(folder.file(name, recorder).c_str(), 0755);
    folder.file("data/applications/vf-test-terminal.desktop",
                "[Desktop Entry]\nType=Application\nName=Terminal\nExec=gnome-terminal\n");
    const std::string editor = folder.file("bin/editor", "#!/bin/sh\n");
    ::chmod(editor.c_str(), 0755);
    const std::string entry = folder.file("apps/editor.desktop",
                                          "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor %f\nTerminal=true\n");
    const std::string doc = folder.file("a b;'c'.txt", "x");
    test::ScopedVariable path("PATH", folder.path("bin"));
    test::ScopedVariable noTerminal("TERMINAL", std::nullopt);
    test::ScopedVariable data("XDG_DATA_HOME", folder.path("data"));
    test::ScopedVariable recordAt("VF_TERMINAL_RECORD", record);
    const struct {
        const char* chosen;
        std::string started;
    } cases[] = {
        {"", "arg:-e\narg:" + editor + "\narg:" + doc + "\n"},
        {"vf-test-terminal", "arg:--\narg:" + editor + "\narg:" + doc + "\n"},
    };
    auto p = loaded(folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        prefs.setTerminal(QString::fromUtf8(c.chosen));
        ::unlink(record.c_str());
        p->opening().open(std::vector {URL::fileURL(doc)}, URL::fileURL(entry));
        ASSERT_TRUE(waitUntil([&] { return test::exists(record); }, 10s));
        EXPECT_EQ(test::contentsOf(record), c.started);
    }
}

// An application that cannot start says so on the window, never only in the log: one that needs
// a terminal where none is found, and one whose program is gone.
TEST_F(PaneOpeningTest, AnApplicationThatCannotStartSaysWhyOnTheWindow)
{
    test::TempTree folder;
    const std::string editor = folder.file("bin/editor", "#!/bin/sh\n");
    ::chmod(editor.c_str(), 0755);
    const std::string doc = folder.file("notes.txt", "x");
    test::ScopedVariable path("PATH", folder.path("bin"));
    test::ScopedVariable noTerminal("TERMINAL", std::nullopt);
    test::ScopedVariable data("XDG_DATA_HOME", folder.path("data"));
    const struct {
        const char* entry;
        const char* alert;
    } cases[] = {
        {"Name=Editor\nExec=editor %f\nTerminal=true\n",
         "“Editor” runs in a terminal, and no terminal that can start it was found. Choose one in Settings ▸ Terminal."},
        {"Name=Gone\nExec=/nonexistent/gone %f\n", "“Gone” couldn’t be started."},
    };
    auto p = loaded(folder);
    prefs.setTerminal(QString());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        const std::string entry =
            folder.file("apps/app.desktop", std::string("[Desktop Entry]\nType=Application\n") + c.entry);
        p->opening().open(std::vector {URL::fileURL(doc)}, URL::fileURL(entry));
        ASSERT_TRUE(waitUntil([] { return test::activeMessageBox() != nullptr; }));
        QMessageBox* box = test::activeMessageBox();
        EXPECT_EQ(box->text(), QString::fromUtf8(c.alert));
        EXPECT_EQ(box->parentWidget(), p->view()->window());
        QTest::keyClick(box, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([] { return QApplication::activeModalWidget() == nullptr; }));
    }
}

// Every document the pane opens goes through the guarded opener: launchers, installers and
// archives that run never reach the desktop, whatever the case of their suffix.
TEST_F(PaneOpeningTest, ThePaneOpensOnlyWhatTheGuardedOpenerLetsThrough)
{
    test::TempTree folder;
    const char* refused[] = {"launcher.DESKTOP", "launcher.Desktop", "setup.exe", "app.jar"};
    std::vector<FileEntry> entries;
    for (const char* name : refused)
        entries.push_back(*FileEntry::fromURL(URL::fileURL(folder.file(name, "[Desktop Entry]\n"))));
    const URL doc = URL::fileURL(folder.file("notes.txt", "text"));
    entries.push_back(*FileEntry::fromURL(doc));
    test::OpenedURLs system;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &system, "open");
    struct Unset {
        ~Unset() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    } unset;
    std::size_t answers = 0;
    GuardedOpener::ScopedHandOff desktop({}, [&answers, &entries](const URL& url, GuardedOpener::Outcome) {
        // Only this test's opens count.
        if (std::ranges::any_of(entries, [&url](const FileEntry& entry) { return entry.url() == url; }))
            ++answers;
    });

    auto p = pane(DirectoryReader(CopyProviders()));
    p->opening().open(entries);

    ASSERT_TRUE(waitUntil([&] { return answers == entries.size(); }));
    EXPECT_EQ(system.urls, QList<QUrl> {doc.toQUrl()});
}

} // namespace
} // namespace vf
