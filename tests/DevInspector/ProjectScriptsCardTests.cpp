/*
 * Checks the scripts card from its rows to the process that is started: how many rows and headings
 * appear, what a row says, which gestures run a script, and which arguments a terminal receives.
 * The gesture test collects runs through the onRunScript callback. The last two tests let the play
 * button start a real process instead: a small shell script plays the terminal and writes its
 * arguments to a file, which the test waits for and reads. Those two prepare their folders and
 * environment variables before they build the fixture and click.
 */
#include "DevInspector/ProjectInspectorView.h"
#include "DevInspector/ScriptRow.h"
#include "Inspector/InspectorCard.h"
#include "WindowSheets/ElidedLabel.h"

#include "ProjectCardFixture.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScopedVariable.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QClipboard>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <sstream>
#include <sys/stat.h>

namespace vf::test {
namespace {

// nineScripts() begins with seven package.json scripts followed by make targets, so cutting at 7
// leaves one file's scripts. A smaller count shortens the list further; a larger one pads it with
// copies of the first script under new names, so 9 would add extra7 and extra8.
std::vector<ProjectScript> packageScripts(int count)
{
    std::vector<ProjectScript> scripts = nineScripts();
    scripts.resize(7);
    scripts.resize(std::size_t(count), scripts.front());
    for (int index = 7; index < count; ++index)
        scripts[std::size_t(index)].name = QStringLiteral("extra%1").arg(index);
    return scripts;
}

// The limit of six counts rows over both files together, not per file, and whether headings are
// shown depends on the whole list, not on the rows in view.
TEST(ProjectScriptsCard, SixRowsThenAButtonForTheRestAndHeadingsOnlyWithTwoFiles)
{
    struct Case {
        const char* what;
        std::vector<ProjectScript> scripts;
        std::size_t rows;
        QString button;   // empty: none
        std::vector<QString> headings;
        std::size_t rowsAfterPress;
        std::vector<QString> headingsAfterPress;
    };
    std::vector<ProjectScript> withMake = packageScripts(7);
    withMake.push_back(nineScripts()[7]);
    std::vector<ProjectScript> sixWithMake = packageScripts(6);
    sixWithMake.push_back(nineScripts()[7]);
    std::vector<ProjectScript> fewWithMake = packageScripts(4);
    fewWithMake.push_back(nineScripts()[7]);
    const QString npm = QStringLiteral("package.json · npm");
    const QString make = QStringLiteral("Makefile");
    // Six package scripts and one make target make 7 scripts: six rows, "Show 1 More", and the npm
    // heading alone, since the Makefile's only row is still hidden. After the press the seventh
    // row brings its heading with it. Four and one make 5, which fits, so both headings show at
    // once and there is no button.
    const Case cases[] = {
        {"six package scripts", packageScripts(6), 6, QString(), {}, 6, {}},
        {"seven package scripts", packageScripts(7), 6, QStringLiteral("Show 1 More"), {}, 7, {}},
        {"six and a make target", sixWithMake, 6, QStringLiteral("Show 1 More"), {npm}, 7, {npm, make}},
        {"seven and a make target", withMake, 6, QStringLiteral("Show 2 More"), {npm}, 8, {npm, make}},
        {"four and a make target", fewWithMake, 5, QString(), {npm, make}, 5, {npm, make}},
    };
    for (const Case& c : cases) {
        ProjectCardFixture fixture;
        ProjectInfo info = fixture.project();
        info.scripts = c.scripts;
        fixture.view->configure(info);
        EXPECT_EQ(fixture.view->scriptRows().size(), c.rows) << c.what;
        EXPECT_EQ(fixture.view->scriptHeadings(), c.headings) << c.what;
        QPushButton* more = fixture.view->showMoreButton();
        // A missing button is read as an empty text, so one comparison covers both the label and
        // the absence of a button.
        EXPECT_EQ(more ? more->text() : QString(), c.button) << c.what;
        if (!more)
            continue;
        // The press takes the button away, so `more` must not be used after this; the view is
        // asked again instead.
        QTest::mouseClick(more, Qt::LeftButton);
        EXPECT_TRUE(fixture.view->showsAllScripts());
        EXPECT_EQ(fixture.view->scriptRows().size(), c.rowsAfterPress) << c.what;
        EXPECT_EQ(fixture.view->showMoreButton(), nullptr) << c.what;
        EXPECT_EQ(fixture.view->scriptHeadings(), c.headingsAfterPress) << c.what;
    }
}

TEST(ProjectScriptsCard, ARowShowsItsDescriptionOrElseItsCommandInTheMonospacedFont)
{
    ProjectCardFixture fixture;
    ProjectInfo info = fixture.project();
    // The name holds markup on purpose: it must reach the label and the accessible name as typed,
    // neither stripped nor escaped.
    ProjectScript described = script(QStringLiteral("<b>x</b>"), QStringLiteral("tsc"), ProjectScript::Runner::npm,
                                     QStringLiteral("package.json"));
    described.summary = QStringLiteral("Type-check");
    // No summary and no raw command, so the only thing left to show is the invocation put together
    // from runner and name: "make all".
    ProjectScript bare = script(QStringLiteral("all"), QString(), ProjectScript::Runner::make, QStringLiteral("Makefile"));
    info.scripts = {described, bare};
    fixture.view->configure(info);
    const std::vector<ScriptRow*> rows = fixture.view->scriptRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->nameLabel()->text(), QStringLiteral("<b>x</b>"));
    EXPECT_EQ(rows[0]->detailLabel()->text(), QStringLiteral("Type-check"));
    // The fixed-pitch font is meant for commands; a summary is prose and keeps the ordinary font.
    EXPECT_FALSE(rows[0]->detailLabel()->font().fixedPitch());
    EXPECT_EQ(rows[0]->accessibleName(), QStringLiteral("<b>x</b>: Type-check"));
    EXPECT_EQ(rows[1]->detailLabel()->text(), QStringLiteral("make all"));
    EXPECT_EQ(rows[1]->accessibleName(), QStringLiteral("all: "));
    EXPECT_EQ(rows[0]->height(), 34);
    EXPECT_EQ(rows[0]->runButton()->size(), QSize(22, 22));
    EXPECT_EQ(rows[1]->runButton()->toolTip(), QStringLiteral("Run “make all” in Terminal"));
}

TEST(ProjectScriptsCard, ADoubleClickThePlayButtonOrThePressActionRunsASingleOrThirdClickDoesNot)
{
    ProjectCardFixture fixture;
    std::vector<QString> ran;
    // Collects the names of the scripts run, so the size of `ran` after each gesture tells exactly
    // how many runs it caused.
    fixture.view->onRunScript = [&ran](const ProjectScript& script) { ran.push_back(script.name); };
    fixture.view->configure(fixture.project());
    ScriptRow* row = fixture.view->scriptRows().front();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fixture.window.get()));
    // A point on the row itself and not on its play button, where a single click would already run
    // the script.
    const QPoint inside(20, row->height() / 2);

    QTest::mouseClick(row, Qt::LeftButton, {}, inside);
    EXPECT_TRUE(ran.empty());
    QTest::mouseDClick(row, Qt::LeftButton, {}, inside);
    EXPECT_EQ(ran, std::vector<QString> {QStringLiteral("build")});
    // The third press of a run arrives as a plain press.
    QTest::mousePress(row, Qt::LeftButton, {}, inside);
    QTest::mouseRelease(row, Qt::LeftButton, {}, inside);
    EXPECT_EQ(ran.size(), 1u);

    QTest::mouseClick(row->runButton(), Qt::LeftButton);
    EXPECT_EQ(ran.size(), 2u);
    // Takes the way assistive technology takes: the row's accessible interface must offer a press
    // action, and that action must end in the same callback as the mouse.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(row);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Grouping);
    ASSERT_NE(accessible->actionInterface(), nullptr);
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(ran.size(), 3u);
}

TEST(ProjectScriptsCard, CopyCommandCopiesTheInvocationNotTheRawCommand)
{
    ProjectCardFixture fixture;
    fixture.view->configure(fixture.project());
    ScriptRow* row = fixture.view->scriptRows().front();
    // The raw command has to differ from the invocation, or the clipboard check at the end could
    // not tell which of them was copied.
    ASSERT_EQ(row->script().command, QStringLiteral("vite build"));
    // The test owns the menu, and the actions are used only while it is alive.
    std::unique_ptr<QMenu> menu(row->makeMenu());
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Run in Terminal"));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("Copy Command"));
    actions[1]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("npm run build"));
}

// The play button hands the script to the user's terminal as "/bin/sh" and the command file,
// two arguments, the file's path with its spaces whole.
TEST(ProjectScriptsCard, APlayButtonRunsTheScriptAsShellAndFileInTheTerminal)
{
    TempTree tree;
    const std::string runtime = tree.folder("run");
    // The XDG base directory rules ask for a runtime directory that only its owner can enter,
    // hence mode 0700.
    ASSERT_EQ(::chmod(runtime.c_str(), 0700), 0);
    const std::string argvFile = tree.path("argv");
    ScopedVariable runtimeVariable {"XDG_RUNTIME_DIR", runtime};
    ScopedVariable pathVariable {"PATH", tree.path("bin") + ":/usr/bin:/bin"};
    // TERMINAL and the data folders are taken over too, so that neither the tester's own setting
    // nor the machine's installed entries decide which terminal starts.
    ScopedVariable terminalVariable {"TERMINAL", std::nullopt};
    ScopedVariable dataHome {"XDG_DATA_HOME", tree.path("data")};
    ScopedVariable dataDirs {"XDG_DATA_DIRS", tree.path("data")};
    // The arguments go to a ".part" file, one per line, which is then renamed. Renaming within a
    // folder is atomic, so once argvFile exists it is complete and the wait below cannot end on a
    // half-written list.
    const std::string terminal = tree.file("bin/x-terminal-emulator",
                                           "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + argvFile + ".part'\nmv '" + argvFile
                                               + ".part' '" + argvFile + "'\n");
    ASSERT_EQ(::chmod(terminal.c_str(), 0755), 0);

    ProjectCardFixture fixture;
    // The space in the folder name passes into the command file's name, so a path split at spaces
    // would show up in the arguments.
    const std::string folder = tree.folder("my app");
    ProjectInfo info = fixture.project(folder);
    fixture.view->configure(info);
    QTest::mouseClick(fixture.view->scriptRows().front()->runButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return exists(argvFile); }));
    std::vector<std::string> argv;
    std::istringstream lines(contentsOf(argvFile));
    for (std::string line; std::getline(lines, line);)
        argv.push_back(line);
    // Only the last two arguments are fixed here; a terminal's own options may come before them.
    ASSERT_GE(argv.size(), 2u);
    EXPECT_EQ(argv[argv.size() - 2], "/bin/sh");
    EXPECT_TRUE(argv.back().ends_with("/my app - build.command")) << argv.back();
    // rfind() with start 0 can match only at the beginning, so this says that the command file
    // lies under the runtime folder.
    EXPECT_EQ(argv.back().rfind(runtime, 0), 0u) << argv.back();
}

// The user's chosen terminal, an installed entry of its own (in a folder with a space), gets
// its own arguments, its option, then "/bin/sh" and the command file: the path arrives whole,
// as one argument, never a line for a shell to split.
TEST(ProjectScriptsCard, ARunReachesTheChosenTerminalEntryWithShellAndFileAsTheLastTwoArguments)
{
    TempTree tree;
    const std::string runtime = tree.folder("run");
    ASSERT_EQ(::chmod(runtime.c_str(), 0700), 0);
    const std::string argvFile = tree.path("argv");
    ScopedVariable runtimeVariable {"XDG_RUNTIME_DIR", runtime};
    // No other terminal to fall back on: only the entry can have been started.
    ScopedVariable pathVariable {"PATH", tree.folder("empty")};
    ScopedVariable terminalVariable {"TERMINAL", std::nullopt};
    ScopedVariable dataHome {"XDG_DATA_HOME", tree.path("data")};
    ScopedVariable dataDirs {"XDG_DATA_DIRS", tree.folder("nothing")};
    // This script calls mv by its full path because PATH names only an empty folder.
    const std::string recorder = tree.file("my terminal/xterm",
                                           "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + argvFile + ".part'\n/bin/mv '"
                                               + argvFile + ".part' '" + argvFile + "'\n");
    ASSERT_EQ(::chmod(recorder.c_str(), 0755), 0);
    // The entry lies in the applications folder below XDG_DATA_HOME, and its file name without
    // ".desktop" is the id given to setTerminal(). The path in Exec is quoted because it contains
    // a space; unquoted it would be read as a program and an argument.
    tree.file("data/applications/org.example.Recorder.desktop",
              "[Desktop Entry]\nType=Application\nName=Recorder\nExec=\"" + recorder
                  + "\" --class rec\nCategories=System;TerminalEmulator;\n");

    ProjectCardFixture fixture;
    fixture.prefs.setTerminal(QStringLiteral("org.example.Recorder"));
    const std::string folder = tree.folder("my app");
    fixture.view->configure(fixture.project(folder));
    QTest::mouseClick(fixture.view->scriptRows().front()->runButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return exists(argvFile); }));
    std::vector<std::string> argv;
    std::istringstream lines(contentsOf(argvFile));
    for (std::string line; std::getline(lines, line);)
        argv.push_back(line);
    // Exactly five: the entry's "--class" and "rec", the "-e" that does not appear in its Exec
    // line, then the shell and the file. A path split at its spaces would raise the number.
    ASSERT_EQ(argv.size(), 5u) << contentsOf(argvFile);
    EXPECT_EQ(argv[0], "--class");
    EXPECT_EQ(argv[1], "rec");
    EXPECT_EQ(argv[2], "-e");
    EXPECT_EQ(argv[3], "/bin/sh");
    const std::string& file = argv[4];
    EXPECT_EQ(file.rfind(runtime + "/VellFiles Scripts/", 0), 0u) << file;
    EXPECT_TRUE(file.ends_with("/my app - build.command")) << file;
    // The terminal never ran it, so it is still there: the invocation, in the project's folder.
    const std::string body = contentsOf(file);
    // The folder is quoted in the cd line, so its space cannot break the command.
    EXPECT_NE(body.find("cd '" + folder + "'"), std::string::npos) << body;
    // The quote opened after -lic is not closed before the line ends: the text given to the inner
    // shell continues on the next line.
    EXPECT_NE(body.find(" -lic 'npm run build\n"), std::string::npos) << body;
}

} // namespace
} // namespace vf::test
