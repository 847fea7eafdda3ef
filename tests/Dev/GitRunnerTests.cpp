/*
 * Drives GitRunner with small shell scripts that stand in for git, and at the end with an
 * installed git, and checks the argv, environment, descriptors, time-outs, output limits and
 * failure results. A fake script serves two kinds of run: the configuration query, and the command
 * that follows when the query's answer is acceptable. Scripts report back through files in a
 * temporary tree or through their own output, so the assertions see what the child process
 * received. The executable is set by static calls on GitRunner, so it outlives a test unless it is
 * reset.
 */
#include "Dev/GitRunner.h"
#include "Platform/FileDescriptor.h"

#include "TestSupport/ProcessGroupMembers.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/ProgramRun.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScopedVariable.h"
#include "TestSupport/TempTree.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <set>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf::test {
namespace {

using namespace std::chrono_literals;

// Expected in this order straight after the folder, in the query as well as in the command. The
// tests compare whole argument lists, so an added, missing or reordered option fails them.
const std::vector<std::string> hardened {"-c", "core.fsmonitor=false", "-c", "core.hooksPath=/dev/null", "-c",
                                         "protocol.allow=never"};
// After C++ unescaping git gets ^filter\..*\.(clean|smudge|process)$ as one argument. The answer
// holds pairs of scope and key, such as "local", "filter.a.clean", each ended by a NUL and without
// the key's value.
const std::vector<std::string> query {"config", "--includes", "--show-scope", "--name-only", "-z", "--get-regexp",
                                      "^filter\\..*\\.(clean|smudge|process)$"};

// One text stands for each way the query can go wrong here: a bad exit code, a malformed answer, a
// time-out or no executable at all.
const QString configurationFailure = QStringLiteral("couldn't read the repository's git config");
const QString limitFailure = QStringLiteral("git output exceeded limit");

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> result;
    for (const auto& part : parts)
        result.insert(result.end(), part.begin(), part.end());
    return result;
}

// The pieces of a NUL-ended list.
std::vector<std::string> nulSeparated(const std::string& bytes)
{
    // "a\0\0b" gives "a", "" and "b". A NUL at the very end adds no empty piece, and a last piece
    // without its NUL is kept.
    std::vector<std::string> pieces;
    for (std::size_t from = 0; from < bytes.size();) {
        const std::size_t end = bytes.find('\0', from);
        // With no NUL left, end is npos and end - from is still far larger than the rest, so
        // substr stops at the end of the bytes.
        pieces.push_back(bytes.substr(from, end - from));
        from = end == std::string::npos ? bytes.size() : end + 1;
    }
    return pieces;
}

using test::livingMembers;

// A fake git for the runner's mechanics: the configuration query (told by its "--get-regexp")
// runs `answer`, any other run `command`.
class FakeGit : public ::testing::Test {
protected:
    // Without this the next test would start with a path into the tree of a finished one.
    void TearDown() override { GitRunner::resetExecutableForTesting(); }

    // The script tests its arguments one by one and runs `answer` inside that loop. An answer
    // therefore has to end in exit or exec; otherwise the loop would go on and the query's run
    // would execute `command` too.
    void install(const std::string& answer, const std::string& command)
    {
        const std::string script = "#!/bin/sh\nfor a; do [ \"$a\" = --get-regexp ] && {\n" + answer + "\n}; done\n"
            + command + "\n";
        const std::string path = tree.file("bin/git", script);
        // The script is started directly through its #! line, which needs the execute bit.
        ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
        GitRunner::setExecutableForTesting(path);
    }

    // A shell line that writes the run's folder and then its argv, each ended by a NUL, to `file`.
    std::string recording(const std::string& file) const
    {
        // The shell's printf repeats its format for each operand, so a run with N arguments leaves
        // N + 2 pieces. "$@" in quotes keeps an argument with spaces in one piece. The file's path
        // stands in single quotes and so must not contain one.
        return "printf '%s\\000' \"$(pwd -P)\" \"$0\" \"$@\" > '" + tree.path(file) + "'";
    }

    // The 60 s default is there to end a hang; tests about time-outs pass a short value of their
    // own.
    GitRunResult run(const std::vector<std::string>& arguments, double timeout = 60)
    {
        return GitRunner::runBlocking(arguments, URL::fileURL(repository, true), timeout);
    }

    // Declared before `repository`, whose initializer already creates a folder in the tree.
    TempTree tree;
    std::string repository = tree.folder("repo");
};

TEST_F(FakeGit, TheCommandLineIsExactForARepositoryWithoutFilters)
{
    // A space and a byte that is not valid UTF-8: the name must reach git byte for byte, unsplit
    // and without a detour through decoded text.
    repository = tree.folder("repo \xFF name");
    // Exit code 1 without output is how git config says that nothing matched, so the runner goes
    // on to the command and adds no overrides.
    install(recording("query") + "; exit 1", recording("command") + "; exit 0");
    const GitRunResult result = run({"status", "--porcelain=v2", "-z"});
    EXPECT_TRUE(result.succeeded()) << result.errorOutput.toStdString();
    const std::string git = tree.path("bin/git");
    // The first two pieces are the child's working folder and its $0; the runner's own arguments
    // start at --no-optional-locks. The folder appears twice because it is both the working folder
    // and the value of -C.
    EXPECT_EQ(nulSeparated(contentsOf(tree.path("query"))),
              joined({{repository, git, "--no-optional-locks", "-C", repository}, hardened, query}));
    EXPECT_EQ(nulSeparated(contentsOf(tree.path("command"))),
              joined({{repository, git, "--no-optional-locks", "-C", repository}, hardened,
                      {"status", "--porcelain=v2", "-z"}}));
}

TEST_F(FakeGit, TheChildSeesOnlyTheFiveSettingsAndThreeDescriptors)
{
    // The first four must not reach the child as they are: three have to vanish and
    // GIT_ALLOW_PROTOCOL has to arrive empty. LC_ALL has to change from C.UTF-8 to C, while the
    // last variable, unrelated to git, has to pass through.
    ScopedVariable gitDirectory("GIT_DIR", tree.path("elsewhere"));
    ScopedVariable literal("GIT_LITERAL_PATHSPECS", "1");
    ScopedVariable count("GIT_CONFIG_COUNT", "1");
    ScopedVariable protocol("GIT_ALLOW_PROTOCOL", "file");
    ScopedVariable locale("LC_ALL", "C.UTF-8");
    ScopedVariable kept("VF_GIT_RUNNER_KEPT", "kept");
    // Left open across exec on purpose: the child must not get it.
    const FileDescriptor leaked(::open("/dev/null", O_RDONLY));
    ASSERT_TRUE(leaked.isOpen());
    const std::string pidFile = tree.path("pid");
    // /proc/$$/environ shows the environment the shell was started with, not what it has since
    // changed. The pid is written under another name and then moved, so a reader finds either no
    // file or the full number. exec keeps the pid, so the number in the file becomes that of
    // sleep.
    install("exit 1", "/bin/cat /proc/$$/environ > '" + tree.path("environment") + "'; echo $$ > '" + pidFile
                + ".new'; /bin/mv '" + pidFile + ".new' '" + pidFile + "'; exec /bin/sleep 300");
    GitRunResult result;
    // The run blocks until the child ends, so it gets a thread of its own while this one looks at
    // /proc. `result` belongs to that thread until the join.
    std::thread running([&] { result = run({"status"}); });
    pid_t pid = 0;
    // Only once sleep waits in its timer: the loader and locale setup briefly hold descriptors of
    // their own right after exec.
    const auto sleeping = [&] {
        // atoi gives 0 for text without a number, which counts as not started yet.
        pid = pid_t(std::atoi(contentsOf(pidFile).c_str()));
        if (pid <= 0 || contentsOf("/proc/" + std::to_string(pid) + "/comm") != "sleep\n")
            return false;
        const std::string stat = contentsOf("/proc/" + std::to_string(pid) + "/stat");
        // The command name in stat is in parentheses and could itself contain one, so the last ')'
        // marks its end. The state letter follows after a space, and S is an interruptible sleep.
        const std::size_t end = stat.rfind(')');
        return end != std::string::npos && stat.compare(end, 3, ") S") == 0;
    };
    const bool started = waitUntil(sleeping, 20s);
    std::set<std::string> descriptors;
    if (started)
        descriptors = [&] {
            const std::vector<std::string> names = namesIn("/proc/" + std::to_string(pid) + "/fd");
            return std::set<std::string>(names.begin(), names.end());
        }();
    // Done even when the wait failed, as the join would otherwise last until the run's own
    // time-out.
    if (pid > 0)
        ::kill(pid, SIGKILL);
    running.join();
    // Checked after the join: leaving the test with a joinable std::thread would call
    // std::terminate.
    ASSERT_TRUE(started);
    EXPECT_EQ(descriptors, (std::set<std::string> {"0", "1", "2"}));
    std::set<std::string> settings;
    bool passedThrough = false;
    for (const std::string& entry : nulSeparated(contentsOf(tree.path("environment")))) {
        if (entry.starts_with("GIT_") || entry.starts_with("LC_ALL="))
            settings.insert(entry);
        passedThrough = passedThrough || entry == "VF_GIT_RUNNER_KEPT=kept";
    }
    EXPECT_EQ(settings, (std::set<std::string> {"GIT_ALLOW_PROTOCOL=", "GIT_NO_LAZY_FETCH=1", "GIT_OPTIONAL_LOCKS=0",
                                                "GIT_TERMINAL_PROMPT=0", "LC_ALL=C"}));
    EXPECT_TRUE(passedThrough);
    // A child ended by a signal reports the signal's number as its exit code. The same code
    // follows a time-out, so timedOut has to tell the two apart.
    EXPECT_EQ(result.exitCode, SIGKILL);
    EXPECT_FALSE(result.timedOut);
}

TEST_F(FakeGit, AGitIgnoringTerminationIsKilledWithItsGroupAfterTheTimeOut)
{
    // An ignored signal stays ignored in the programs a shell starts, so both sleeps outlive
    // SIGTERM as well.
    install("exit 1", "trap '' TERM; echo $$; /bin/sleep 300 & wait; /bin/sleep 300");
    const GitRunResult result = run({"status"}, 1.0);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.exitCode, SIGKILL);
    EXPECT_FALSE(result.succeeded());
    // SIGTERM changes nothing here, so the end cannot come before the kill delay has passed; the
    // upper bound only catches a hang (the sleeps last 300 s).
    EXPECT_GE(result.duration, 1.0 + GitRunner::killDelay);
    EXPECT_LT(result.duration, 60.0);
    // The script prints its own pid. That is also the number of its process group, provided the
    // runner starts git as the leader of a new group.
    const pid_t group = pid_t(std::atoi(result.output.c_str()));
    ASSERT_GT(group, 1) << result.output;
    EXPECT_TRUE(waitUntil([&] { return livingMembers(group) == 0; }, 10s));
}

TEST_F(FakeGit, AGrandchildHoldingAPipeCannotHoldTheRun)
{
    // The first holder gives up stderr and keeps stdout; the second does the reverse. Each pipe is
    // thus held open once after git itself has exited with 0.
    for (const char* holder : {"/bin/sleep 300 2>/dev/null &", "/bin/sleep 300 >/dev/null &"}) {
        install("exit 1", std::string("echo $$; ") + holder + " echo $!; exit 0");
        const GitRunResult result = run({"status"});
        EXPECT_TRUE(result.succeeded()) << holder;
        // Only a bound on a hang: the grandchild would hold the pipe for 300 s.
        EXPECT_LT(result.duration, 60.0) << holder;
        const pid_t group = pid_t(std::atoi(result.output.c_str()));
        ASSERT_GT(group, 1) << result.output;
        // The sleep would last 300 s, so an empty group within 10 s shows that it was ended along
        // with the run.
        EXPECT_TRUE(waitUntil([&] { return livingMembers(group) == 0; }, 10s)) << holder;
    }
}

TEST_F(FakeGit, EachStreamKeepsAtMostItsLimit)
{
    struct Case {
        std::string command;
        std::int32_t exitCode;
        QString errorOutput;
        std::size_t outputAtLeast;
    };
    const std::size_t limit = std::size_t(GitRunner::outputLimit);
    // 67108864 bytes, exactly the limit, come back whole with exit code 0. One byte more on either
    // stream gives -1 and the limit text, although the script itself exits with 0. The third case
    // also expects the "x" on stdout to survive when it is stderr that overflows.
    const std::vector<Case> cases {
        {"/usr/bin/head -c 67108864 /dev/zero", 0, QString(), limit},
        {"/usr/bin/head -c 67108865 /dev/zero; exit 0", -1, limitFailure, 0},
        {"printf x; /usr/bin/head -c 67108865 /dev/zero >&2; exit 0", -1, limitFailure, 1},
    };
    for (const Case& c : cases) {
        install("exit 1", c.command);
        const GitRunResult result = run({"status"});
        EXPECT_EQ(result.exitCode, c.exitCode) << c.command;
        EXPECT_EQ(result.errorOutput, c.errorOutput) << c.command;
        EXPECT_FALSE(result.timedOut) << c.command;
        EXPECT_GE(result.output.size(), c.outputAtLeast) << c.command;
        EXPECT_LE(result.output.size(), limit) << c.command;
    }
}

TEST_F(FakeGit, GitsOwnFailureKeepsItsStatusAndItsErrorWithReplacementCharacters)
{
    // printf turns \377 into the byte 0xFF, which no UTF-8 text contains. The error text is
    // decoded and shows U+FFFD in its place.
    install("exit 1", "printf 'out'; printf 'bad \\377 end' >&2; exit 3");
    const GitRunResult result = run({"status"});
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.output, "out");
    EXPECT_EQ(result.errorOutput, QStringLiteral(u"bad \uFFFD end"));
    EXPECT_FALSE(result.timedOut);
    EXPECT_FALSE(result.succeeded());
}

TEST_F(FakeGit, AFailedOrMalformedQueryRunsNoCommand)
{
    struct Case {
        std::string name;
        std::string answer;   // the query's output, written to a file the fake prints
        std::string ending;
        double timeout;
    };
    using namespace std::string_literals;
    // The s suffix keeps the NULs inside the literals; a plain char pointer would end at the first
    // one.
    const std::vector<Case> cases {
        {"an equals sign in a key", "local\0filter.a=b.clean\0"s, "exit 0", 60},
        {"a line feed in a key", "local\0filter.a\nb.clean\0"s, "exit 0", 60},
        {"no final NUL", "local\0filter.a.clean"s, "exit 0", 60},
        {"an unpaired piece", "local\0filter.a.clean\0local\0"s, "exit 0", 60},
        {"invalid UTF-8", "local\0filter.\xFF.clean\0"s, "exit 0", 60},
        {"another exit code", "", "exit 128", 60},
        {"a query past the time-out", "", "exec /bin/sleep 300", 1},
    };
    for (const Case& c : cases) {
        tree.file("answer", c.answer);
        // The answer comes from a file because a shell string cannot hold a NUL. The command
        // leaves a mark on disk, so its absence shows that the command was not started.
        install("/bin/cat '" + tree.path("answer") + "'; " + c.ending, "/bin/touch '" + tree.path("ran") + "'");
        const GitRunResult result = run({"status"}, c.timeout);
        EXPECT_EQ(result.exitCode, -1) << c.name;
        EXPECT_EQ(result.errorOutput, configurationFailure) << c.name;
        // The last case does exceed its 1 s, yet it counts as a failed query and not as a
        // timed-out run.
        EXPECT_FALSE(result.timedOut) << c.name;
        EXPECT_TRUE(result.output.empty()) << c.name;
        EXPECT_FALSE(exists(tree.path("ran"))) << c.name;
    }
}

// git takes an empty filter command as no filter. A driver marked as required would then make git
// fail, so that flag is turned off along with the three commands.
std::vector<std::string> blanking(const std::string& prefix)
{
    return {"-c", prefix + ".clean=", "-c", prefix + ".smudge=", "-c", prefix + ".process=", "-c",
            prefix + ".required=false"};
}

TEST(GitRunnerFilterOverrides, BlankEachConfiguredDriverInByteOrder)
{
    using namespace std::string_literals;
    // An empty list means no filters, nullopt an answer that must not be used. A driver's name
    // reaches to the last dot, so filter.A.b.clean belongs to filter.A.b, and a driver with two
    // keys is blanked once. Byte order puts A (0x41) before a (0x61) before é (0xC3). A key with
    // "=" is refused because -c splits at the first one: filter.a=b.clean= would set filter.a.
    const std::vector<std::pair<std::string, std::optional<std::vector<std::string>>>> cases {
        {"", std::vector<std::string>()},
        {"global\0filter.b.clean\0local\0filter.a.clean\0local\0filter.a.smudge\0"s,
         joined({blanking("filter.a"), blanking("filter.b")})},
        {"local\0filter.a.process\0local\0filter.A.b.clean\0local\0filter.é.clean\0"s,
         joined({blanking("filter.A.b"), blanking("filter.a"), blanking("filter.é")})},
        {"local\0nodot\0"s, std::nullopt},
        {"local\0filter.a=b.clean\0"s, std::nullopt},
        {"local\0filter.a\nb.clean\0"s, std::nullopt},
        {"local\0filter.a.clean"s, std::nullopt},
        {"local\0filter.a.clean\0local\0"s, std::nullopt},
        {"local\0filter.\xC3.clean\0"s, std::nullopt},
        {"\xED\xA0\x80\0filter.a.clean\0"s, std::nullopt},   // a surrogate, in a scope
        {"local\0filter.\xC0\xAF.clean\0"s, std::nullopt},   // an overlong "/"
    };
    for (const auto& [output, expected] : cases)
        EXPECT_EQ(GitRunner::filterOverrides(output), expected) << output;
}

TEST_F(FakeGit, TheOverridesGoBetweenTheHardenedOptionsAndTheArguments)
{
    using namespace std::string_literals;
    // Here the fake exits with 0, as there are matches. Driver b comes first in the answer but
    // second in the expected command line.
    tree.file("answer", "global\0filter.b.clean\0local\0filter.a.clean\0local\0filter.a.smudge\0"s);
    install("/bin/cat '" + tree.path("answer") + "'; exit 0", recording("command"));
    const GitRunResult result = run({"status"});
    EXPECT_TRUE(result.succeeded()) << result.errorOutput.toStdString();
    EXPECT_EQ(nulSeparated(contentsOf(tree.path("command"))),
              joined({{repository, tree.path("bin/git"), "--no-optional-locks", "-C", repository}, hardened,
                      blanking("filter.a"), blanking("filter.b"), {"status"}}));
}

TEST_F(FakeGit, WithoutAnExecutableNothingRuns)
{
    // Both branches would leave the mark, so a run of either kind through the earlier path would
    // show.
    install("/bin/touch '" + tree.path("ran") + "'; exit 1", "/bin/touch '" + tree.path("ran") + "'");
    // nullopt states that there is no git, unlike a reset, which drops the test's setting.
    GitRunner::setExecutableForTesting(std::nullopt);
    EXPECT_FALSE(GitRunner::isAvailable());
    EXPECT_EQ(GitRunner::executable(), std::nullopt);
    const GitRunResult result = run({"status"});
    EXPECT_EQ(result.exitCode, -1);
    EXPECT_EQ(result.errorOutput, configurationFailure);
    EXPECT_FALSE(result.timedOut);
    EXPECT_TRUE(result.output.empty());
    EXPECT_FALSE(exists(tree.path("ran")));
}

// The URL is taken by value so that it lives in the coroutine's frame; a reference could dangle
// once the coroutine is suspended.
QCoro::Task<std::pair<GitRunResult, bool>> runNotingTheThread(URL directory)
{
    std::vector<std::string> arguments {"status"};
    GitRunResult result = co_await GitRunner::run(std::move(arguments), std::move(directory), 60);
    // Read after the co_await, so it names the thread on which the coroutine was resumed.
    co_return std::pair(std::move(result), QThread::currentThread() == QCoreApplication::instance()->thread());
}

TEST_F(FakeGit, RunResumesOnTheCallersThread)
{
    // /proc/self is the process that opens it, here cat, and $( ) strips the line feed after its
    // name.
    install("exit 1", "printf '%s' \"$(/bin/cat /proc/self/comm)\"");
    const auto [result, onCaller] = runTask(runNotingTheThread(URL::fileURL(repository, true)), 30s);
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.output, "cat");
    EXPECT_TRUE(onCaller);
}

// The real git: a fixture repository's status, and a clean filter it configures never runs.
TEST(GitRunnerWithGit, StatusOfARepositoryWhoseFilterNeverRuns)
{
    GitRunner::resetExecutableForTesting();
    if (!GitRunner::isAvailable())
        GTEST_SKIP() << "no git in /usr/bin or /usr/local/bin";
    TempTree tree;
    // The runner hands HOME and XDG_CONFIG_HOME on to git, so without these two the user's own
    // configuration would take part in the status.
    ScopedVariable home("HOME", tree.folder("home"));
    ScopedVariable configuration("XDG_CONFIG_HOME", tree.folder("home/.config"));
    const std::string repository = tree.folder("repo");
    // Runs the same executable directly, without the runner's options, to build the fixture and
    // later to compare.
    const auto git = [&](std::vector<std::string> arguments) {
        std::vector<std::string> line {"/usr/bin/env", "GIT_CONFIG_NOSYSTEM=1", "HOME=" + tree.path("home"), "TZ=UTC",
                                       *GitRunner::executable(), "-C", repository, "-c", "user.name=t", "-c",
                                       "user.email=t@t"};
        line.insert(line.end(), arguments.begin(), arguments.end());
        return runProgram(line).status;
    };
    tree.file("repo/tracked.txt", "one\n");
    // Names a driver that is not configured yet, so the add and the commit below pass the files
    // through unchanged.
    tree.file("repo/.gitattributes", "* filter=evil\n");
    ASSERT_EQ(git({"init", "-q"}), 0);
    ASSERT_EQ(git({"add", "."}), 0);
    ASSERT_EQ(git({"commit", "-q", "-m", "first"}), 0);
    const std::string marker = tree.path("marker");
    ASSERT_EQ(git({"config", "filter.evil.clean", "/bin/touch '" + marker + "'; /bin/cat"}), 0);
    // The new text is as long as the old one. A different size would already tell git that the
    // file changed; with equal sizes it must read the contents, which is when the clean filter
    // would run.
    tree.file("repo/tracked.txt", "two\n");
    tree.file("repo/new.txt", "new\n");

    const GitRunResult result = GitRunner::runBlocking({"status", "--porcelain=v2", "-z"},
                                                       URL::fileURL(repository, true), 30);
    EXPECT_EQ(result.exitCode, 0) << result.errorOutput.toStdString();
    const std::vector<std::string> records = nulSeparated(result.output);
    // In ".M" the index matches the last commit and the work tree differs from the index.
    EXPECT_TRUE(std::ranges::any_of(records, [](const std::string& record) {
        return record.starts_with("1 .M ") && record.ends_with(" tracked.txt");
    })) << result.output;
    EXPECT_TRUE(std::ranges::find(records, "? new.txt") != records.end()) << result.output;
    EXPECT_FALSE(exists(marker));
    // The fixture still sets the filter off when git runs without the runner's overrides.
    EXPECT_EQ(git({"status", "--porcelain=v2"}), 0);
    EXPECT_TRUE(exists(marker));
}

} // namespace
} // namespace vf::test
