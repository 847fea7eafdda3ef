/*
 * Runs the command files behind project scripts from their text to a live shell, checking what is
 * written, where it lands and who may reach it. A ProjectScript becomes shell text, the text
 * becomes a file in a run folder of its own, and a terminal found on PATH is handed that file.
 * Most of this happens in a temporary tree with a stub terminal, whose argv and output files tell
 * the test what was started. The stub is a separate process, so a test waits for those files
 * before reading them. Other tests make the scripts folder hostile, type into a real shell on a
 * pseudo-terminal, or age files to see which ones the sweep takes.
 */
#include "Dev/ProjectActions.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"

#include "TestSupport/FileContents.h"
#include "TestSupport/ProgramRun.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScopedVariable.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <QUuid>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <sstream>

namespace vf::test {
namespace {

ProjectScript script(QString name, ProjectScript::Runner runner, const std::string& directory)
{
    ProjectScript made;
    made.name = std::move(name);
    made.runner = runner;
    made.directory = URL::fileURL(directory, true);
    return made;
}

// A final newline adds no empty line: "a\nb\n" gives two lines, and so does "a\nb". A test that
// cares about the last newline has to check it on the text itself.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Sets access and modification time to `seconds` ago. Writing into a folder renews its
// modification time, so call this after the folder's contents are made. It returns void because
// ASSERT_EQ needs that, and a failure leaves only this helper, not the test that called it.
void age(const std::string& path, time_t seconds)
{
    const timespec when {std::time(nullptr) - seconds, 0};
    const timespec times[2] {when, when};
    // Without AT_SYMLINK_NOFOLLOW, ageing a link would change its target and leave the link itself
    // recent.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A private runtime folder and a terminal on PATH that writes its argv, one per line, to
// "argv" in the tree; with `runs`, it then runs the command it was given, its output in "ran" (a shell started with
// -i and no terminal complains on stderr, kept apart in "ran.err").
struct TerminalFixture {
    // Has to stay the first member: the ones below are initialised in declaration order and take
    // their paths from it.
    TempTree tree;
    std::string runtime = tree.folder("run");
    std::string argvFile = tree.path("argv");
    std::string ranFile = tree.path("ran");
    ScopedVariable runtimeVariable {"XDG_RUNTIME_DIR", runtime};
    // The tree's bin comes first, so the stub wins over a real x-terminal-emulator. The system
    // folders stay because the stub calls mv and the command files call rm and make.
    ScopedVariable pathVariable {"PATH", tree.path("bin") + ":/usr/bin:/bin"};
    ScopedVariable terminalVariable {"TERMINAL", std::nullopt};
    ScopedVariable dataHome {"XDG_DATA_HOME", tree.path("data")};
    ScopedVariable dataDirs {"XDG_DATA_DIRS", tree.path("data")};
    QString suite = QString::fromStdString(tree.path("prefs"));
    Prefs prefs {std::make_shared<UserDefaults>(suite), suite};

    explicit TerminalFixture(bool runs = false)
    {
        EXPECT_EQ(::chmod(runtime.c_str(), 0700), 0);
        // Writing to a ".part" name and renaming it makes "argv" appear complete or not at all, so
        // a test that waits for the file to exist never reads half of it. "$0" goes first, which
        // puts the stub's own path at index 0.
        std::string body = "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + argvFile + ".part'\n";
        body += "mv '" + argvFile + ".part' '" + argvFile + "'\n";
        // With make's variables left set, a test run started by make would turn the inner make
        // into a sub-make, whose "Entering directory" lines would spoil an exact comparison. The
        // empty stdin gives the shell left open at the end of a command file an immediate end of
        // input; otherwise it would wait and the rename below would never come.
        if (runs) {
            // Skip the option, as the real terminal does, and run what it names.
            body += "shift\nunset MAKEFLAGS MFLAGS MAKELEVEL\n\"$@\" < /dev/null > '" + ranFile + ".part' 2> '" + ranFile + ".err'\n";
            // Reached only after the command has ended, so the existence of "ran" also means that
            // the command file has run to its end.
            body += "mv '" + ranFile + ".part' '" + ranFile + "'\n";
        }
        const std::string terminal = tree.file("bin/x-terminal-emulator", body);
        EXPECT_EQ(::chmod(terminal.c_str(), 0755), 0);
    }

    std::string scripts() const { return runtime + "/VellFiles Scripts"; }
};

TEST(ProjectActions, SanitizedNamesAreFoldedToPlainCharacters)
{
    // The pairs pin down the order of the steps. In "a\nb;$(rm)" each run of unusable characters
    // becomes one dash, and the dash left by the closing bracket is trimmed, giving "a-b-rm". A
    // name with nothing left falls back to "VellFiles". Length is cut last: 79 letters, a space
    // and a "z" make 81 characters, and the cut to 80 leaves the space at the end.
    const std::vector<std::pair<QString, QString>> cases {
        {QStringLiteral("my-app \u2014 build"), QStringLiteral("my-app - build")},
        {QStringLiteral("Lab \u2014 Terminal"), QStringLiteral("Lab - Terminal")},
        {QStringLiteral("Caf\u00e9/Test"), QStringLiteral("Cafe-Test")},
        {QStringLiteral("\uff21\uff22c"), QStringLiteral("ABc")},
        {QStringLiteral("a---b"), QStringLiteral("a-b")},
        {QStringLiteral("../x/y"), QStringLiteral("x-y")},
        {QStringLiteral("a\nb;$(rm)"), QStringLiteral("a-b-rm")},
        {QStringLiteral("_x_"), QStringLiteral("_x_")},
        {QStringLiteral("a\U0001F600b"), QStringLiteral("a-b")},
        {QStringLiteral("..."), QStringLiteral("VellFiles")},
        {QString(), QStringLiteral("VellFiles")},
        {QStringLiteral("\u65e5\u672c"), QStringLiteral("VellFiles")},
        {QString(100, QLatin1Char('q')), QString(80, QLatin1Char('q'))},
        // The cut is not trimmed again.
        {QString(79, QLatin1Char('q')) + QStringLiteral(" z"), QString(79, QLatin1Char('q')) + QLatin1Char(' ')},
    };
    for (const auto& [name, sanitized] : cases)
        EXPECT_EQ(ProjectActions::sanitize(name), sanitized) << name.toStdString();
}

TEST(ProjectActions, TheCommandFileEntersTheFolderShowsTheCommandAndRunsItInTheUsersShell)
{
    // The folder has a space and an apostrophe on purpose. Inside single quotes an apostrophe is
    // written '\'', which closes the quote, adds an escaped apostrophe and opens the quote again.
    const ProjectScript build = script(QStringLiteral("build"), ProjectScript::Runner::yarn, "/tmp/Bob's app");
    // The order matters: rm comes before cd, so the file goes even when the folder cannot be
    // entered. The -c argument spans two of these lines, since its quote opens before "yarn" and
    // closes after "exit $?". The last line replaces the script with a login shell, which keeps
    // the terminal usable.
    const std::vector<std::string> expected {
        "#!/bin/sh",
        "# Written by VellFiles to run a project script. Deletes itself; safe to remove.",
        "rm -f -- \"$0\"",
        "cd '/tmp/Bob'\\''s app' || exit 1",
        "printf '\\033[2m%s\\033[0m\\n' '$ yarn run build'",
        "\"${SHELL:-/bin/bash}\" -lic 'yarn run build",
        "exit $?'",
        "exec \"${SHELL:-/bin/bash}\" -l",
    };
    const std::string text = ProjectActions::commandFile(build, "/bin/bash");
    EXPECT_EQ(linesOf(text), expected);
    // linesOf drops the final newline, so the comparison above cannot tell whether the last line
    // was ended.
    EXPECT_TRUE(text.ends_with(" -l\n"));
    // A shell path that would break out of the double quotes is never written.
    EXPECT_EQ(linesOf(ProjectActions::commandFile(build, "/bin/x\"; rm -rf ~; \""))[7], "exec \"${SHELL:-/bin/sh}\" -l");
    // The result depends on the account running the tests, so only its being an absolute path is
    // checked.
    EXPECT_TRUE(ProjectActions::loginShell().starts_with('/'));
}

TEST(ProjectActions, AFolderThatCannotBeEnteredEndsTheScriptBeforeTheCommandOnceTheFileIsGone)
{
    TempTree tree;
    // "gone" is never created, which makes the cd in the script fail.
    const ProjectScript build = script(QStringLiteral("build"), ProjectScript::Runner::make, tree.path("gone"));
    const std::string file = tree.file("x.command", ProjectActions::commandFile(build, "/bin/sh"));
    const ProgramRun run = runProgram({"/bin/sh", file}, std::string());
    EXPECT_EQ(run.status, 1);
    // The line that shows the command is printed after the cd, so empty output proves the script
    // stopped before it.
    EXPECT_EQ(run.output, "");
    EXPECT_FALSE(exists(file));
}

TEST(ProjectActions, TheFileIsPrivateAndRunByTheShellAsArgumentsOfItsOwn)
{
    TerminalFixture fixture;
    // A run folder left over from two hours ago goes with the next write; a recent one stays.
    const std::string stale = fixture.tree.folder("run/VellFiles Scripts/OLD");
    const std::string recent = fixture.tree.folder("run/VellFiles Scripts/RECENT");
    // The mode of a newly made folder depends on the umask, and a scripts folder open to others is
    // refused, so it is set outright.
    ASSERT_EQ(::chmod(fixture.scripts().c_str(), 0700), 0);
    age(stale, 7200);

    const std::string body = "#!/bin/sh\nexec true\n";
    const std::optional<bool> opened =
        runTask(ProjectActions::openCommandFile(QStringLiteral("Lab \u2014 Terminal"), body, fixture.prefs));
    ASSERT_TRUE(opened && *opened);
    // The answer can arrive before the stub has written anything, because the terminal runs as a
    // process of its own.
    ASSERT_TRUE(waitUntil([&] { return exists(fixture.argvFile); }));
    const std::vector<std::string> argv = linesOf(contentsOf(fixture.argvFile));
    ASSERT_EQ(argv.size(), 4u);
    EXPECT_EQ(argv[0], fixture.tree.path("bin/x-terminal-emulator"));
    EXPECT_EQ(argv[1], "-e");
    EXPECT_EQ(argv[2], "/bin/sh");
    const std::string& file = argv[3];
    // The path is taken apart from the end: scripts folder, then a folder named by a UUID, then
    // the file. The UUID keeps runs apart even when two scripts share a name.
    const std::string folder = file.substr(0, file.rfind('/'));
    EXPECT_EQ(folder.substr(0, folder.rfind('/')), fixture.scripts());
    // fromString gives a null UUID for text that is not one, so a non-null result proves the form
    // of the name.
    EXPECT_EQ(QUuid::fromString(QString::fromStdString(folder.substr(folder.rfind('/') + 1))).isNull(), false) << file;
    EXPECT_TRUE(file.ends_with("/Lab - Terminal.command")) << file;
    EXPECT_EQ(contentsOf(file), body);
    // A single name also shows that no temporary file was left beside the finished one.
    EXPECT_EQ(namesIn(folder), std::vector<std::string> {"Lab - Terminal.command"});
    // Each level is checked, since write access to a folder is enough to replace what lies in it.
    // lstat describes a link itself instead of its target, so a link in the path could not pass as
    // a private folder.
    for (const std::string& made : {file, folder, fixture.scripts()}) {
        struct stat status {};
        ASSERT_EQ(::lstat(made.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0700u) << made;
        EXPECT_EQ(status.st_uid, ::geteuid()) << made;
    }
    EXPECT_FALSE(exists(stale));
    EXPECT_TRUE(exists(recent));
}

TEST(ProjectActions, WithoutATerminalTheAnswerIsFalseAndTheFileWaitsForTheSweep)
{
    TerminalFixture fixture;
    ASSERT_EQ(::unlink(fixture.tree.path("bin/x-terminal-emulator").c_str()), 0);
    // Removing the stub is not enough, as /usr/bin may hold a real terminal. PATH is cut down to
    // the now empty bin folder.
    ScopedVariable path("PATH", fixture.tree.path("bin"));
    const std::optional<bool> opened =
        runTask(ProjectActions::openCommandFile(QStringLiteral("x"), "#!/bin/sh\n", fixture.prefs));
    ASSERT_TRUE(opened);
    EXPECT_FALSE(*opened);
    const std::vector<std::string> runs = namesIn(fixture.scripts());
    // The file deletes itself only when it is run, so here it stays behind in its run folder until
    // it is old enough to be swept.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(namesIn(fixture.scripts() + "/" + runs[0]), std::vector<std::string> {"x.command"});
}

// Without a runtime folder the file goes to the user's own cache, never to the shared /tmp.
TEST(ProjectActions, WithoutARuntimeFolderTheFileGoesToThePrivateCache)
{
    TerminalFixture fixture;
    // Declared after the fixture, so it is destroyed before the fixture's own setting of the same
    // variable, and the two are undone in reverse order.
    ScopedVariable runtime("XDG_RUNTIME_DIR", std::nullopt);
    const std::string cache = fixture.tree.folder("cache");
    ScopedVariable cacheHome("XDG_CACHE_HOME", cache);
    const std::optional<bool> opened =
        runTask(ProjectActions::openCommandFile(QStringLiteral("x"), "#!/bin/sh\n", fixture.prefs));
    ASSERT_TRUE(opened && *opened);
    ASSERT_TRUE(waitUntil([&] { return exists(fixture.argvFile); }));
    const std::vector<std::string> argv = linesOf(contentsOf(fixture.argvFile));
    ASSERT_FALSE(argv.empty());
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(argv.back().rfind(cache + "/VellFiles/scripts/", 0), 0u) << argv.back();
    struct stat status {};
    ASSERT_EQ(::lstat((cache + "/VellFiles/scripts").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    // A program folder others may write to is refused.
    ASSERT_EQ(::chmod((cache + "/VellFiles").c_str(), 0777), 0);
    // "scripts" itself is still 0700 here. Its parent is what changed: whoever may write there
    // could rename the private folder and put another in its place.
    const std::optional<bool> refused =
        runTask(ProjectActions::openCommandFile(QStringLiteral("y"), "#!/bin/sh\n", fixture.prefs));
    ASSERT_TRUE(refused);
    EXPECT_FALSE(*refused);
}

enum class Hostile { othersFolder, openToAll, link };

std::string hostileName(const testing::TestParamInfo<Hostile>& info)
{
    // Indexed by the enum's value, so the order has to match the enumerators. Test names may hold
    // only letters and digits, hence no spaces or dashes.
    constexpr const char* names[] {"OthersFolder", "OpenToAll", "Link"};
    return names[int(info.param)];
}

class HostileScriptsFolder : public testing::TestWithParam<Hostile> {};

// Whoever can change the scripts folder can swap the file before the terminal runs it.
TEST_P(HostileScriptsFolder, IsRefusedAndNothingIsWritten)
{
    // Only root can give a folder away, so this one case is skipped for other users while the
    // remaining ones still run.
    if (GetParam() == Hostile::othersFolder && ::geteuid() != 0)
        GTEST_SKIP() << "making a folder of uid 65534 needs root";
    TerminalFixture fixture;
    // The folder where a written file would show up. For the link case it becomes the link's
    // target.
    std::string watched = fixture.scripts();
    switch (GetParam()) {
    case Hostile::othersFolder:
        fixture.tree.folder("run/VellFiles Scripts");
        ASSERT_EQ(::chmod(watched.c_str(), 0700), 0);
        ASSERT_EQ(::chown(watched.c_str(), 65534, 65534), 0);
        break;
    case Hostile::openToAll:
        fixture.tree.folder("run/VellFiles Scripts");
        ASSERT_EQ(::chmod(watched.c_str(), 0777), 0);
        break;
    // The target is private and owned by the user, so being a link is the only ground left for
    // refusing it.
    case Hostile::link:
        watched = fixture.tree.folder("elsewhere");
        ASSERT_EQ(::chmod(watched.c_str(), 0700), 0);
        fixture.tree.symlink("run/VellFiles Scripts", watched);
        break;
    }
    const std::optional<bool> opened =
        runTask(ProjectActions::openCommandFile(QStringLiteral("x"), "#!/bin/sh\n", fixture.prefs));
    ASSERT_TRUE(opened);
    EXPECT_FALSE(*opened);
    EXPECT_TRUE(namesIn(watched).empty());
    // The scripts folder is still the only entry, so no other folder was made next to it as a way
    // round the refusal.
    EXPECT_EQ(namesIn(fixture.runtime), std::vector<std::string> {"VellFiles Scripts"});
    EXPECT_FALSE(exists(fixture.argvFile));
}

INSTANTIATE_TEST_SUITE_P(ProjectActions, HostileScriptsFolder,
                         testing::Values(Hostile::othersFolder, Hostile::openToAll, Hostile::link),
                         hostileName);

TEST(ProjectActions, AMakeTargetRunsInTheTerminalAndItsFileDeletesItself)
{
    TerminalFixture fixture(true);
    // The command file prefers $SHELL to its built-in fallback, so the shell is fixed here; the
    // empty HOME keeps personal start-up files from adding output.
    ScopedVariable shell("SHELL", "/bin/sh");
    ScopedVariable home("HOME", fixture.tree.folder("home"));
    // The space in "my app" puts the quoting of the cd line to use, and "@" keeps make from
    // echoing the recipe, so its output is just "built it".
    fixture.tree.file("my app/Makefile", "build:\n\t@echo built it\n");
    const ProjectScript build =
        script(QStringLiteral("build"), ProjectScript::Runner::make, fixture.tree.path("my app"));

    const std::optional<bool> opened = runTask(ProjectActions::runInTerminal(build, std::nullopt, fixture.prefs));
    ASSERT_TRUE(opened && *opened);
    ASSERT_TRUE(waitUntil([&] { return exists(fixture.ranFile); }));
    // Exact text: the command line in dim type, the reset, then make's output. Anything a start-up
    // file or a nested make printed on stdout would show up here.
    EXPECT_EQ(contentsOf(fixture.ranFile),
              "\033[2m$ make build\033[0m\nbuilt it\n");
    const std::vector<std::string> argv = linesOf(contentsOf(fixture.argvFile));
    ASSERT_EQ(argv.size(), 4u);
    EXPECT_EQ(argv[2], "/bin/sh");
    EXPECT_TRUE(argv[3].ends_with("/my app - build.command")) << argv[3];
    EXPECT_FALSE(exists(argv[3]));
}

// The command file as a terminal runs it: on a pseudo-terminal of its own, in a session of its own.
// What is typed once the script is done must reach the shell left behind.
class ScriptTerminalShell : public testing::TestWithParam<const char*> {};

TEST_P(ScriptTerminalShell, TakesTypedInputAfterTheScript)
{
    const std::string shell = GetParam();
    if (::access(shell.c_str(), X_OK) != 0)
        GTEST_SKIP() << shell << " is not installed";
    TempTree tree;
    const std::string home = tree.folder("home");
    // Without one, zsh greets an account with its set-up questions instead of a prompt.
    tree.file("home/.zshrc", "");
    // make turns "$$" into "$" and the shell works out 20+1. "built-21" is therefore found only in
    // the output of a recipe that ran, not in its text.
    tree.file("app/Makefile", "build:\n\t@echo built-$$((20+1))\n");
    const ProjectScript build = script(QStringLiteral("build"), ProjectScript::Runner::make, tree.path("app"));
    const std::string file = tree.file("x.command", ProjectActions::commandFile(build, shell));

    // The user's own start-up files stay out of it: a home of the test's, a plain prompt. The
    // environment is made before the fork: the child of a threaded process only calls exec.
    std::vector<std::string> variables {"SHELL=" + shell, "HOME=" + home, "ENV=/dev/null", "PS1=$ ",
                                        "TERM=dumb", "PATH=/usr/local/bin:/usr/bin:/bin", "LANG=C.UTF-8"};
    // These point into the strings of `variables`, which must stay alive and unchanged until the
    // exec.
    std::vector<char*> environment;
    for (std::string& variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
    const char* const arguments[] {"/bin/sh", file.c_str(), nullptr};
    int terminal = -1;
    // The child gets a new session with the pseudo-terminal as its controlling terminal and its
    // stdin, stdout and stderr; the parent reads and writes the other end through `terminal`.
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0) << std::strerror(errno);
    if (child == 0) {
        ::execve("/bin/sh", const_cast<char* const*>(arguments), environment.data());
        ::_exit(127);
    }
    // Kept across calls, so output that arrives in the same read as the awaited text is not lost
    // to the next wait or to the failure message.
    std::string seen;
    // Reads what the terminal shows until `wanted` appears; false when the shell is gone first.
    const auto readUntil = [&](const std::string& wanted) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (seen.find(wanted) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // The wait is cut into steps of 100 ms so that the deadline is still checked while the
            // terminal is silent.
            pollfd ready {terminal, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(terminal, buffer, sizeof buffer);
            // Linux reports an error here, not an end of file, once the last process has closed
            // its side of the terminal; both count as the shell being gone.
            if (n <= 0)
                return false;
            seen.append(buffer, std::size_t(n));
        }
        return true;
    };
    EXPECT_TRUE(readUntil("built-21")) << seen;
    // The terminal echoes what is typed, so the echo holds "typed-$((6*7))". Only a shell that
    // took the line and ran it can print "typed-42".
    const std::string typed = "echo typed-$((6*7))\n";
    EXPECT_EQ(::write(terminal, typed.data(), typed.size()), ssize_t(typed.size()));
    EXPECT_TRUE(readUntil("typed-42")) << shell << " showed:\n" << seen;
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(terminal);
}

INSTANTIATE_TEST_SUITE_P(ProjectActions, ScriptTerminalShell, testing::Values("/bin/bash", "/usr/bin/zsh", "/bin/dash"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // Keeps what follows the last slash, so "/usr/bin/zsh" becomes "zsh".
                             // Each value needs a slash, as strrchr returns null without one.
                             return std::string(std::strrchr(info.param, '/') + 1);
                         });

TEST(ProjectActions, TheSweepRemovesWhatIsOverAnHourOldAndNeverFollowsLinks)
{
    TempTree tree;
    const std::string outside = tree.file("outside/keep", "x");
    tree.file("scripts/OLD/a.command", "x");
    tree.file("scripts/RECENT/b.command", "x");
    tree.file("scripts/old.command", "x");
    tree.symlink("scripts/link", tree.path("outside"));
    // Ages are set after the whole tree is built, because adding an entry renews its folder's
    // time. 3601 seconds is one past the hour.
    age(tree.path("scripts/OLD"), 3601);
    // Well inside the hour: a loaded machine may take seconds between here and the sweep.
    age(tree.path("scripts/RECENT"), 3000);
    age(tree.path("scripts/old.command"), 3601);
    age(tree.path("scripts/link"), 3601);
    // The target is made old too: a sweep that followed the link would find it due for removal,
    // and the check on `outside` would fail.
    age(tree.path("outside"), 3601);

    ProjectActions::removeStaleCommandFiles(URL::fileURL(tree.path("scripts"), true));
    // An old folder goes with its contents, and an old loose file and an old link go as well.
    EXPECT_EQ(namesIn(tree.path("scripts")), std::vector<std::string> {"RECENT"});
    EXPECT_TRUE(exists(tree.path("scripts/RECENT/b.command")));
    EXPECT_TRUE(exists(outside));
    // A folder that is not there is no failure.
    ProjectActions::removeStaleCommandFiles(URL::fileURL(tree.path("missing"), true));
}

} // namespace
} // namespace vf::test
