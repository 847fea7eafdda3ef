/*
 * Exercises the container actions from the offered buttons through to the engine, and the script
 * that opens a shell in a container. Rig puts a real ContainerStore over a scripted engine,
 * records the alerts, and answers them with a preset button, while a global counter stands in for
 * the beep. Since actions finish asynchronously, tests wait on the store's busy set or on the
 * engine's record before checking. The script is compared as text and then run by a real shell
 * with fake clients. The last test uses a live Podman engine and is skipped when none can be
 * started.
 */
#include "Containers/ContainerControl.h"

#include "ContainerEngine/ContainerAPIError.h"
#include "Platform/NotificationCenter.h"
#include "Support/OwnThread.h"
#include "Support/Sounds.h"

#include "Containers/ScriptedBackend.h"
#include "TestSupport/PodmanEngine.h"
#include "TestSupport/ScopedVariable.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QFile>
#include <QLocale>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace vf {
namespace {

using namespace std::chrono_literals;
using State = ContainerInfo::State;
using A = ContainerAction;
using test::container;
using test::waitUntil;

const ContainerEngine podman {"/run/user/1000/podman/podman.sock", QStringLiteral("Podman"), QStringLiteral("1.41")};

// Global because the sound hook is a plain function, which cannot capture a Rig. Each Rig sets it
// back to zero, so counts hold for one Rig at a time.
int g_beeps = 0;
void countBeep()
{
    ++g_beeps;
}

// A store over a scripted engine that knows the engine from the start.
struct Rig {
    test::ScriptedBackend engine;
    NotificationCenter center;
    std::unique_ptr<ContainerStore> store;
    std::vector<Alert> alerts;
    // The button the presenter answers with.
    int answer = 0;

    explicit Rig(std::vector<ContainerInfo> listed)
    {
        // The engine and its list are set before the store starts, so the first thing the store
        // can learn is already the test's state.
        engine.setFound(podman);
        engine.setListed(listed);
        store = std::make_unique<ContainerStore>(engine.backend(), [](QObject*, std::function<void()>) {}, center,
                                                 ContainerStore::Timing {});
        store->start();
        // Tests read containers() straight after construction, so both facts are awaited here. For
        // an empty list the sizes can match at once, which is why the engine is checked too.
        EXPECT_TRUE(waitUntil([&] { return store->containers().size() == listed.size() && store->engine(); }));
        g_beeps = 0;
        Sounds::useApplicationSounds(&countBeep);
    }
    ~Rig()
    {
        // The beep hook is taken out first, then held listings are let go. The store is destroyed
        // by hand so that the wait for zero threads runs after it is gone, while engine and center
        // still exist.
        Sounds::useApplicationSounds(nullptr);
        engine.releaseListings();
        store.reset();
        EXPECT_TRUE(waitUntil([] { return OwnThread::liveThreads() == 0 && EventWatcher::runningThreads() == 0; }));
        // The ended reading threads are joined, as at quit.
        EventWatcher::stopAll();
    }
    // The callable keeps a pointer to this Rig, which must outlive it. It answers before it
    // returns, and reads `answer` at that moment, so a test may set the button after construction
    // but before run().
    ContainerControl::Present present()
    {
        return [this](Alert alert, std::function<void(int)> response) {
            alerts.push_back(std::move(alert));
            response(answer);
        };
    }
};

// Names run through the alphabet from a, so a count of 3 gives a, b and c; the expected alert
// texts rely on this.
std::vector<ContainerInfo> named(int count, State state)
{
    std::vector<ContainerInfo> all;
    for (int index = 0; index < count; ++index)
        all.push_back(container(QString(QChar(u'a' + index)), state));
    return all;
}

TEST(ContainerControl, ActionsApplyingToAnyOfTheContainersInTheFixedOrder)
{
    const struct {
        std::vector<State> states;
        // The expected list is a union without repeats. Paused with exited offers both start and
        // unpause, yet restart appears once, and the order does not follow the order of the
        // states.
        std::vector<A> expected;
    } cases[] = {
        {{}, {}},
        {{State::running}, {A::stop, A::restart, A::pause}},
        {{State::paused, State::exited}, {A::start, A::stop, A::restart, A::unpause}},
        {{State::removing, State::unknown}, {}},
        {{State::created}, {A::start, A::restart}},
    };
    for (const auto& each : cases) {
        std::vector<ContainerInfo> containers;
        for (State state : each.states)
            containers.push_back(container(QStringLiteral("c%1").arg(containers.size()), state));
        EXPECT_EQ(ContainerControl::actions(containers), each.expected) << containers.size();
    }
    // The label differs from the enumerator: unpause is shown to the user as Resume.
    EXPECT_EQ(ContainerControl::title(A::unpause), QStringLiteral("Resume"));
    EXPECT_EQ(ContainerControl::progress(A::unpause), QStringLiteral("Resuming…"));
}

TEST(ContainerControl, ConfirmationsAskOnlyForTwoOrMoreStopsRestartsAndPauses)
{
    const struct {
        A action;
        int count;
        State state;
        QString message;   // empty: nothing asked
        // At most eight names are shown: nine containers give a to h with an ellipsis after the h,
        // and no "and".
        QString names;
    } cases[] = {
        {A::stop, 1, State::running, {}, {}},
        {A::stop, 2, State::running, QStringLiteral("Stop 2 containers?"), QStringLiteral("a and b")},
        {A::restart, 3, State::running, QStringLiteral("Restart 3 containers?"), QStringLiteral("a, b, and c")},
        {A::pause, 9, State::running, QStringLiteral("Pause 9 containers?"),
         QStringLiteral("a, b, c, d, e, f, g, and h…")},
        {A::start, 5, State::exited, {}, {}},
        {A::unpause, 2, State::paused, {}, {}},
    };
    // The list joins as the locale writes lists.
    const QLocale before;
    // `before` holds the default locale as it was, so it can be put back after the loop. US
    // English fixes the joining words and the comma before "and" that the expected names contain.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    for (const auto& each : cases) {
        // A new Rig for each case starts with no alerts and no recorded actions, so the checks
        // below see this case alone.
        Rig rig(named(each.count, each.state));
        rig.answer = 1;   // Cancel: nothing runs
        ContainerControl::run(each.action, rig.store->containers(), rig.present(), *rig.store);
        if (each.message.isEmpty()) {
            EXPECT_TRUE(rig.alerts.empty()) << each.count;
            // Unasked, the action went to the engine for every container.
            EXPECT_TRUE(waitUntil([&] { return rig.engine.acted().size() == std::size_t(each.count); }));
            continue;
        }
        // No wait is needed: the question is put before run() returns, and the presenter answers
        // it on the spot.
        ASSERT_EQ(rig.alerts.size(), 1u);
        EXPECT_EQ(rig.alerts[0].message, each.message);
        EXPECT_EQ(rig.alerts[0].informativeText, each.names);
        // The position in this list is the number given to the response: 0 confirms the action and
        // 1 cancels it.
        EXPECT_EQ(rig.alerts[0].buttons, QStringList({ContainerControl::title(each.action), QStringLiteral("Cancel")}));
        EXPECT_TRUE(rig.engine.acted().empty());
    }
    QLocale::setDefault(before);
}

TEST(ContainerControl, AConfirmedStopReachesTheEngineAndEveryTargetBusyOnlyBeeps)
{
    Rig rig(named(2, State::running));
    // Held actions keep their containers busy until released. Without this the first stop could
    // finish before the second is tried, and the second would ask again instead of beeping.
    rig.engine.holdActions();
    rig.answer = 0;
    ContainerControl::run(A::stop, rig.store->containers(), rig.present(), *rig.store);
    ASSERT_TRUE(waitUntil([&] { return rig.store->busy().size() == 2; }));
    // Both are busy now: a second stop finds nothing to do.
    ContainerControl::run(A::stop, rig.store->containers(), rig.present(), *rig.store);
    EXPECT_EQ(g_beeps, 1);
    // Still the single confirmation from the first stop; the second one beeped without asking.
    EXPECT_EQ(rig.alerts.size(), 1u);
    for (const ContainerInfo& each : rig.store->containers())
        rig.engine.releaseAction(each.id);
    EXPECT_TRUE(waitUntil([&] { return rig.store->busy().empty(); }));
    EXPECT_EQ(rig.alerts.size(), 1u) << "no failure to report";
}

TEST(ContainerControl, FailuresAreReportedOneLinePerContainer)
{
    {
        // Starting one container asks for no confirmation, so the only alert that can arrive below
        // is the failure.
        Rig rig(named(1, State::exited));
        rig.engine.holdActions();
        ContainerControl::run(A::start, rig.store->containers(), rig.present(), *rig.store);
        ASSERT_TRUE(waitUntil([&] { return !rig.store->busy().empty(); }));
        rig.engine.releaseAction(rig.store->containers()[0].id,
                                 std::make_exception_ptr(ContainerAPIError::status(500, QStringLiteral("no runtime"))));
        ASSERT_TRUE(waitUntil([&] { return rig.alerts.size() == 1; }));
        EXPECT_EQ(rig.alerts[0].message, QStringLiteral("“a” couldn’t be changed."));
        EXPECT_EQ(rig.alerts[0].informativeText, QStringLiteral("no runtime"));
    }
    // With one failure the title names the container and the text is the bare reason. With two,
    // the title gives the count and each line needs its own "name: reason".
    const Alert two = ContainerControl::failureAlert(
        {{QStringLiteral("web"), QStringLiteral("It no longer exists.")}, {QStringLiteral("db"), QStringLiteral("Podman refused it.")}});
    EXPECT_EQ(two.message, QStringLiteral("2 containers couldn’t be changed."));
    EXPECT_EQ(two.informativeText, QStringLiteral("web: It no longer exists.\ndb: Podman refused it."));
}

// Sixty-four lowercase hexadecimal digits, the form the terminal code accepts; its upper-case copy
// serves below as a malformed ID.
const QString someID = QString(64, u'a');

// Wraps a fixed result in the task type an opener must return; nothing in it suspends.
QCoro::Task<bool> answered(bool opened)
{
    co_return opened;
}

TEST(ContainerControl, TheScriptIsThirteenLinesWithTheLinuxShellAndPath)
{
    // The script removes itself first because each later exec replaces the shell, so nothing after
    // it would run. The VELLFILES_PATH= marker picks the path out of whatever the login shell's
    // startup files print, and ${login:+$login:} adds its colon only when a path was found. Docker
    // gets the socket through DOCKER_HOST, Podman through --url. A quote inside a quoted word
    // closes it, adds an escaped quote and reopens it, so /srv/it's becomes '/srv/it'\''s'.
    const std::string expected =
        "#!/bin/sh\n"
        "# Written by VellFiles to open a shell in a container. Deletes itself; safe to remove.\n"
        "rm -f -- \"$0\"\n"
        "login=$(\"${SHELL:-/bin/sh}\" -l -i -c '/usr/bin/printenv PATH | /usr/bin/sed \"s/^/VELLFILES_PATH=/\"' </dev/null "
        "2>/dev/null | /usr/bin/sed -n 's/^VELLFILES_PATH=//p' | /usr/bin/tail -n 1)\n"
        "PATH=\"${login:+$login:}$HOME/.orbstack/bin:$HOME/.rd/bin:/opt/homebrew/bin:/usr/local/bin:/opt/podman/bin:"
        "/Applications/Docker.app/Contents/Resources/bin:/usr/bin:/bin:$HOME/.local/bin:$HOME/bin:/snap/bin\"\n"
        "export PATH\n"
        "if command -v docker >/dev/null 2>&1; then\n"
        "  DOCKER_HOST='unix:///run/e.sock' exec docker exec -it -w '/srv/it'\\''s' "
        + someID.toStdString()
        + " /bin/sh -c 'command -v bash >/dev/null 2>&1 && exec bash || exec sh'\n"
          "elif command -v podman >/dev/null 2>&1; then\n"
          "  exec podman --url 'unix:///run/e.sock' exec -it -w '/srv/it'\\''s' "
        + someID.toStdString()
        + " /bin/sh -c 'command -v bash >/dev/null 2>&1 && exec bash || exec sh'\n"
          "fi\n"
          "echo 'VellFiles needs the docker command for this.'\n"
          "exec \"${SHELL:-/bin/sh}\" -l\n";
    EXPECT_EQ(ContainerControl::terminalScript(someID, "/srv/it's", "/run/e.sock"), expected);
    // An empty folder falls back to the container's root.
    const std::string root = ContainerControl::terminalScript(someID, "", "/run/e.sock");
    EXPECT_NE(root.find("-w '/' " + someID.toStdString()), std::string::npos);
}

// Runs the script with dash, a login shell that prints the fake clients' folder as its PATH and
// the given fake clients there; returns what the client recorded.
struct ScriptRun {
    QString arguments;   // one per line
    // DOCKER_HOST as the client saw it; it stays empty when the client was given none.
    QString host;
    QString output;
    bool removed = false;
};

// `hidden` are folders covered by an empty file system for the run, in a mount namespace of its
// own (root only), so that clients installed there stay out of sight.
ScriptRun runScript(const std::string& script, const std::vector<std::string>& clients,
                    const std::vector<std::string>& hidden = {})
{
    test::TempTree tree;
    const std::string bin = tree.folder("bin");
    for (const std::string& client : clients) {
        // The fake client writes one argument per line, since printf repeats its format for each
        // one. An argument with spaces therefore stays on one line, which shows that quoting
        // survived.
        const std::string path = tree.file("bin/" + client,
                                           "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$RECORD\"\nprintf '%s' \"$DOCKER_HOST\" > \"$RECORD.host\"\n");
        ::chmod(path.c_str(), 0755);
    }
    // The fake login shell answers the PATH probe with the clients' folder only.
    const std::string shell = tree.file("login", "#!/bin/sh\nfor last; do :; done\n[ \"$1\" = -l ] && [ \"$2\" = -i ] && "
                                                 "PATH=" + bin + " /bin/sh -c \"$last\"\nexit 0\n");
    ::chmod(shell.c_str(), 0755);
    // The spaces in the file name test that the script quotes its own path when it deletes itself.
    const std::string file = tree.file("run/web - Terminal.command", script);
    QProcess sh;
    // Starts empty, so the script sees just the variables inserted here and a DOCKER_HOST set on
    // the test machine cannot leak in.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("SHELL"), QString::fromStdString(shell));
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(tree.root()));
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("RECORD"), QString::fromStdString(tree.path("record")));
    sh.setProcessEnvironment(environment);
    if (hidden.empty()) {
        sh.start(QStringLiteral("/bin/sh"), {QString::fromStdString(file)});
    } else {
        std::string cover;
        // Joined with &&, so a failed mount stops the run before the script starts, rather than
        // letting it find the installed client.
        for (const std::string& folder : hidden)
            cover += "mount -t tmpfs none '" + folder + "' && ";
        // Private propagation keeps the mounts out of the machine's own view. The argument after
        // the -c command becomes $0, so for /usr/local/bin the shell mounts over that folder and
        // then runs the script file by `exec /bin/sh "$0"`.
        sh.start(QStringLiteral("/usr/bin/unshare"),
                 {QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"), QStringLiteral("/bin/sh"),
                  QStringLiteral("-c"), QString::fromStdString(cover + "exec /bin/sh \"$0\""), QString::fromStdString(file)});
    }
    sh.closeWriteChannel();
    // EXPECT rather than ASSERT, because the fatal form returns nothing and cannot be used in a
    // function that returns a value.
    EXPECT_TRUE(sh.waitForFinished(20000));
    ScriptRun run;
    run.output = QString::fromUtf8(sh.readAllStandardOutput());
    // If no client ran there is no record, and the arguments stay empty.
    QFile record(QString::fromStdString(tree.path("record")));
    if (record.open(QIODevice::ReadOnly))
        run.arguments = QString::fromUtf8(record.readAll());
    QFile host(QString::fromStdString(tree.path("record.host")));
    if (host.open(QIODevice::ReadOnly))
        run.host = QString::fromUtf8(host.readAll());
    struct stat status {};
    run.removed = ::stat(file.c_str(), &status) != 0;
    return run;
}

TEST(ContainerControl, DashRunsTheScriptThroughDockerElsePodman)
{
    // One text serves both runs, as runScript writes it to a fresh file each time and the script
    // deletes only that file.
    const std::string script = ContainerControl::terminalScript(someID, "/srv/it's", "/run/e.sock");
    const QString tail = QStringLiteral("exec\n-it\n-w\n/srv/it's\n") + someID
        + QStringLiteral("\n/bin/sh\n-c\ncommand -v bash >/dev/null 2>&1 && exec bash || exec sh\n");

    // Both clients are present here, so this also shows that docker is preferred.
    const ScriptRun docker = runScript(script, {"docker", "podman"});
    EXPECT_EQ(docker.arguments, tail);
    EXPECT_EQ(docker.host, QStringLiteral("unix:///run/e.sock"));
    EXPECT_TRUE(docker.removed);

    // The script's own PATH ends in the usual install places; a docker client there would win,
    // so those folders are covered for the run.
    std::vector<std::string> hidden;
    for (const char* folder : {"/usr/local/bin", "/opt/podman/bin", "/opt/homebrew/bin"}) {
        if (QFile::exists(QString::fromLatin1(folder) + QStringLiteral("/docker")))
            hidden.push_back(folder);
    }
    // These folders cannot be covered like the others, because the script itself needs /usr/bin
    // for printenv, sed and tail.
    if (QFile::exists(QStringLiteral("/usr/bin/docker")) || QFile::exists(QStringLiteral("/bin/docker")))
        GTEST_SKIP() << "the podman half needs a machine without docker in /usr/bin";
    if (!hidden.empty() && ::geteuid() != 0)
        GTEST_SKIP() << "hiding the installed docker client needs root (a mount namespace)";
    const ScriptRun podmanOnly = runScript(script, {"podman"}, hidden);
    // The --url option belongs to podman itself and so comes before exec; the rest matches the
    // docker call.
    EXPECT_EQ(podmanOnly.arguments, QStringLiteral("--url\nunix:///run/e.sock\n") + tail);
    EXPECT_TRUE(podmanOnly.removed);
}

TEST(ContainerControl, AShellOpensOnlyInARunningContainerWithAProperID)
{
    // The store's list plays no part here; the Rig is needed for its beep hook and its fresh
    // count.
    Rig rig({});
    std::vector<QString> opened;
    const ContainerControl::OpenCommandFile open = [&opened](QString name, std::string) {
        opened.push_back(std::move(name));
        return answered(true);
    };
    ContainerInfo web = container(QStringLiteral("web"), State::running);
    web.id = someID;
    // Copied once the ID is set, so the state is its only difference from `web`; `malformed`
    // likewise differs only in its ID.
    ContainerInfo stopped = web;
    stopped.state = State::exited;
    ContainerInfo malformed = web;
    malformed.id = someID.toUpper();
    ContainerControl::openTerminalOrBeep(stopped, "/", podman, open);
    ContainerControl::openTerminalOrBeep(malformed, "/", podman, open);
    EXPECT_TRUE(waitUntil([] { return g_beeps == 2; }));
    EXPECT_TRUE(opened.empty());
    ContainerControl::openTerminalOrBeep(web, "/", podman, open);
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 1; }));
    EXPECT_EQ(opened[0], QStringLiteral("web — Terminal"));
    // A terminal that could not be opened is a beep too.
    ContainerControl::openTerminalOrBeep(web, "/", podman, [](QString, std::string) { return answered(false); });
    // Two beeps came from the refused containers and one from the failed opening; the successful
    // opening added none.
    EXPECT_TRUE(waitUntil([] { return g_beeps == 3; }));
}

// Podman's API service refuses to start a container whose command does not exist: the alert
// carries the engine's own words.
TEST(ContainerControlPodman, ARefusedStartShowsTheEnginesMessage)
{
    QString reason;
    std::unique_ptr<test::PodmanEngine> engine = test::PodmanEngine::start(reason);
    if (!engine)
        GTEST_SKIP() << "no Podman engine: " << reason.toStdString();
    // Creating the container succeeds although its program does not exist; the error comes only at
    // the start, which is the step under test.
    ASSERT_TRUE(engine->podman({"create", "--name", "broken", "localhost/vftest:1", "/no/such/program"}));
    std::vector<Alert> alerts;
    {
        // Declared before the store, so the variable is in place when the store starts and is
        // restored only after the store is destroyed.
        const test::ScopedVariable host("DOCKER_HOST", "unix://" + engine->socket());
        NotificationCenter center;
        ContainerStore store(ContainerStore::Backend::real(), ContainerStore::Activation(), center);
        store.start();
        // Gives a copy, so the caller holds no reference into the store's list, and nothing until
        // the container has been listed.
        const auto broken = [&store]() -> std::optional<ContainerInfo> {
            for (const ContainerInfo& each : store.containers())
                if (each.name == QLatin1String("broken"))
                    return each;
            return std::nullopt;
        };
        ASSERT_TRUE(engine->awaitFound([&] { return broken().has_value(); }));
        ContainerControl::run(A::start, {*broken()}, [&alerts](Alert alert, std::function<void(int)> response) {
            alerts.push_back(std::move(alert));
            response(0);
        }, store);
        ASSERT_TRUE(waitUntil([&] { return !alerts.empty(); }, 30s));
        EXPECT_EQ(alerts[0].message, QStringLiteral("“broken” couldn’t be changed."));
        EXPECT_FALSE(alerts[0].informativeText.isEmpty());
        EXPECT_NE(alerts[0].informativeText, QStringLiteral("Podman refused it.")) << "the engine's message, not ours";
        EXPECT_TRUE(waitUntil([&] { return store.busy().empty(); }));
    }
    // Comes after the inner block, so the store is already gone when the reading threads are
    // stopped and the remaining ones are given time to end.
    EventWatcher::stopAll();
    EXPECT_TRUE(OwnThread::settle(20s));
}

} // namespace
} // namespace vf
