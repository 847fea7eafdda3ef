/*
 * Checks how editors are found from desktop entries, how the list of them is cached, how a folder
 * is handed to one, and how a stack's folders are filtered before an action gets them. The finding
 * tests write entries into a private tree and point the search at it. The clock, the search, the
 * cached list and the beep function are shared by the whole process, so the tests that replace
 * them put them back at the end. Tests that leave work on threads wait until no OwnThread is
 * alive, so nothing runs on into the next test.
 */
#include "Dev/ProjectEditors.h"

#include "Support/OwnThread.h"
#include "Support/Sounds.h"

#include "TestSupport/FileContents.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vf::test {
namespace {

using namespace std::chrono_literals;

// Application entries of the test's own, in a data folder nothing else uses.
struct Editors {
    TempTree tree;
    MimeApplications::Environment environment;

    Editors()
    {
        // Entries are written only below dataHome. The system and config folders exist but stay
        // empty, so nothing installed on the machine can get into the results.
        environment.dataHome = QString::fromStdString(tree.folder("data"));
        environment.dataDirs = {QString::fromStdString(tree.folder("system"))};
        environment.configHome = QString::fromStdString(tree.folder("config"));
    }
    // `keys` is pasted in as raw lines, so each one needs its own newline. The default Exec takes
    // files through %F; a test passes another one to leave that out.
    void entry(const std::string& id, const std::string& keys, const std::string& exec = "editor %F")
    {
        tree.file("data/applications/" + id, "[Desktop Entry]\nType=Application\nExec=" + exec + "\n" + keys);
    }
    std::vector<QString> names() const
    {
        std::vector<QString> found;
        for (const ProjectEditors::Found& each : ProjectEditors::find(environment))
            found.push_back(each.source.name);
        // The order in which find returns editors is not what these tests are about, so the names
        // are sorted before they are compared.
        std::sort(found.begin(), found.end());
        return found;
    }
};

TEST(ProjectEditors, KnownIdsAndDevelopmentEditorsOfSourceTypesAreOffered)
{
    Editors editors;
    // No category and no type: this entry can only be offered because of its id.
    editors.entry("geany.desktop", "Name=Geany\n");
    editors.entry("ide.desktop", "Name=Some IDE\nCategories=Development;IDE;\nMimeType=text/x-csrc;\n");
    // From here each dropped entry differs from Some IDE in what shuts it out: no Development
    // category, Terminal=true, an Exec that takes no files, and NoDisplay=true.
    editors.entry("notes.desktop", "Name=Notes\nCategories=Utility;TextEditor;\nMimeType=text/x-csrc;\n");
    editors.entry("vim.desktop", "Name=Vim\nCategories=Development;TextEditor;\nTerminal=true\nMimeType=text/x-csrc;\n");
    editors.entry("nofiles.desktop", "Name=No Files\nCategories=Development;IDE;\nMimeType=text/x-csrc;\n", "nofiles");
    editors.entry("hidden.desktop", "Name=Hidden\nCategories=Development;IDE;\nNoDisplay=true\nMimeType=text/x-csrc;\n");
    editors.entry("code-fork.desktop", "Name=Code Fork\nMimeType=text/x-python3;\n");
    // A developer tool that handles none of the source types is never looked at.
    editors.entry("tool.desktop", "Name=Tool\nCategories=Development;IDE;\nMimeType=image/png;\n");
    // Known, and a handler too: listed once.
    editors.entry("org.kde.kate.desktop", "Name=Kate\nCategories=Utility;TextEditor;Development;\nMimeType=text/x-csrc;\n");
    // Has the same categories and type as Some IDE and must still be left out.
    editors.entry("dev.vellfiles.VellFiles.desktop", "Name=VellFiles\nCategories=Development;IDE;\nMimeType=text/x-csrc;\n");
    EXPECT_EQ(editors.names(), (std::vector<QString> {QStringLiteral("Code Fork"), QStringLiteral("Geany"),
                                                      QStringLiteral("Kate"), QStringLiteral("Some IDE")}));
}

// `names` is taken by value, so the coroutine keeps its own copy and a later change to the
// caller's list does not reach a search already started.
QCoro::Task<std::vector<OpenWithApp>> listOf(std::vector<QString> names)
{
    std::vector<OpenWithApp> apps;
    for (QString& name : names)
        apps.push_back(OpenWithApp {URL::fileURL("/apps/" + name.toStdString()), FinderLook(name, std::nullopt), false});
    co_return apps;
}

TEST(ProjectEditors, AStaleListAnswersAtOnceWhileOneRefreshRuns)
{
    // The clock function holds its own share of the time point, so the value lives as long as the
    // function is installed.
    auto clock = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::time_point {});
    int searches = 0;
    std::vector<QString> next {QStringLiteral("Old")};
    // Drops any list an earlier test left behind, which would otherwise answer the first call
    // without a search.
    ProjectEditors::reset();
    ProjectEditors::setClock([clock] { return *clock; });
    // The search refers to locals of this test, so it has to be taken out again before they go.
    ProjectEditors::setSearch([&] {
        ++searches;
        return listOf(next);
    });
    const std::vector<OpenWithApp> first = runTask(ProjectEditors::installed());
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(searches, 1) << "the first call waits for the search it started";
    next = {QStringLiteral("New")};
    *clock += 29s;
    // At 29 s the list is still fresh: it answers and no search starts, although a search would
    // now find New.
    EXPECT_EQ(runTask(ProjectEditors::installed()).front().look.name, QStringLiteral("Old"));
    EXPECT_EQ(searches, 1);
    *clock += 2s;
    // At 31 s the old list still answers; the refresh behind it stores the new one.
    EXPECT_EQ(runTask(ProjectEditors::installed()).front().look.name, QStringLiteral("Old"));
    EXPECT_EQ(searches, 2);
    EXPECT_EQ(runTask(ProjectEditors::installed()).front().look.name, QStringLiteral("New"));
    // The refresh also renewed the list's age, so this call is served without a third search.
    EXPECT_EQ(searches, 2);
    ProjectEditors::setSearch({});
    ProjectEditors::setClock({});
    ProjectEditors::reset();
}

TEST(ProjectEditors, NamesSortAsTheFileBrowserSortsThem)
{
    Editors editors;
    // Plain text order would give Editor 10, Editor 2, another. The expected order ignores case
    // and compares digits as numbers, so another comes first and 2 goes before 10.
    editors.entry("geany.desktop", "Name=Editor 10\n");
    editors.entry("code.desktop", "Name=Editor 2\n");
    editors.entry("codium.desktop", "Name=another\n");
    // findOffMain reads the process's folders: point them at the test's.
    const QByteArray data = qgetenv("XDG_DATA_HOME");
    const QByteArray dirs = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_HOME", editors.environment.dataHome.toUtf8());
    // The test's empty system folder replaces the machine's data folders, so exactly the three
    // entries above can be found.
    qputenv("XDG_DATA_DIRS", editors.environment.dataDirs.front().toUtf8());
    const std::vector<OpenWithApp> apps = runTask(ProjectEditors::findOffMain());
    // The finished list is already in hand here; restoring the variables earlier could let the
    // search read the real folders.
    qputenv("XDG_DATA_HOME", data);
    qputenv("XDG_DATA_DIRS", dirs);
    ASSERT_EQ(apps.size(), 3u);
    EXPECT_EQ(apps[0].look.name, QStringLiteral("another"));
    EXPECT_EQ(apps[1].look.name, QStringLiteral("Editor 2"));
    EXPECT_EQ(apps[2].look.name, QStringLiteral("Editor 10"));
    EXPECT_TRUE(waitUntil([] { return OwnThread::liveThreads() == 0; }));
}

TEST(ProjectEditors, AFolderGoesToTheEditorAsOneArgumentWithItsBytesIntact)
{
    TempTree tree;
    const std::string log = tree.path("argv");
    // The recorder puts each argument in its own brackets, so a path split at its spaces would
    // show up as several. It writes to a .part file and renames it at the end, so once the log
    // exists it is complete.
    const std::string recorder = tree.file("bin/recorder", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\" >> '" + log
                                                               + ".part'; done\nmv '" + log + ".part' '" + log + "'\n");
    // The entry starts the script directly, which needs the execute bit.
    ASSERT_EQ(::chmod(recorder.c_str(), 0755), 0);
    const std::string entry = tree.file("apps/recorder.desktop",
                                        "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + recorder + " --open %F\n");
    // Quotes and spaces would break careless quoting, and the bytes FF FE are not UTF-8, so a trip
    // through text would change them.
    const std::string folder = tree.folder("it's \"a\" \xff\xfe folder");
    ASSERT_TRUE(ProjectEditors::open(URL::fileURL(folder, true), URL::fileURL(entry)));
    ASSERT_TRUE(waitUntil([&] { return exists(log); }));
    const std::string recorded = contentsOf(log);
    // A trailing slash on the folder is accepted too.
    EXPECT_TRUE(recorded == "[--open][" + folder + "]" || recorded == "[--open][" + folder + "/]") << recorded;
}

// A plain function has no captures, so its count has to live outside it.
int g_beeps = 0;
void countBeep()
{
    ++g_beeps;
}

TEST(StackProjects, OnlyExistingFoldersReachTheActionAndNoneBeeps)
{
    TempTree tree;
    const URL kept = URL::fileURL(tree.folder("kept"), true);
    const URL gone = URL::fileURL(tree.path("gone"), true);
    const URL file = URL::fileURL(tree.file("file", "x"));
    g_beeps = 0;
    Sounds::useApplicationSounds(&countBeep);
    std::optional<std::vector<URL>> given;
    // The missing path and the regular file are dropped, and the action gets the one real folder.
    StackProjects::open({gone, kept, file}, [&given](std::vector<URL> folders) { given = std::move(folders); });
    ASSERT_TRUE(waitUntil([&] { return given.has_value(); }));
    EXPECT_EQ(*given, std::vector<URL> {kept});
    // Emptied so that a second call of the action would be noticed.
    given.reset();
    StackProjects::open({gone, file}, [&given](std::vector<URL> folders) { given = std::move(folders); });
    // The beep shows that the second request has been decided, so the check that no action ran
    // does not come too early. A count of exactly 1 also shows that the first request was silent.
    EXPECT_TRUE(waitUntil([] { return g_beeps == 1; }));
    EXPECT_FALSE(given.has_value());
    Sounds::useApplicationSounds(nullptr);
    EXPECT_TRUE(waitUntil([] { return OwnThread::liveThreads() == 0; }));
}

} // namespace
} // namespace vf::test
