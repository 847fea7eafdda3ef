#include "App/FirstListingReport.h"
#include "App/InstanceChannel.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include "TestSupport/ChildRun.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace vf {
namespace {

// A temporary home with an empty configuration and a runtime folder of its own, so no start is
// handed to a program running elsewhere.
class ProgramFolders {
public:
    ProgramFolders()
    {
        m_tree.file("home/a.txt", "a");
        m_tree.folder("home/Documents");
        m_tree.folder("config");
        const std::string runtime = m_tree.folder("runtime");
        ::chmod(runtime.c_str(), 0700);
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), path("home"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path("config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), path("data"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), path("cache"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path("runtime"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QString::fromLatin1(FirstListingReport::variable), QStringLiteral("1"));
        // The desktop's session bus stays out of reach: no test program takes its names.
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    }

    QString path(std::string_view relative) const { return QFile::decodeName(QByteArray::fromStdString(m_tree.path(relative))); }
    test::TempTree& tree() { return m_tree; }

    QProcessEnvironment environment;

private:
    test::TempTree m_tree;
};

// The real program on the offscreen platform, asked to report the first listing of each window.
class RunningProgram {
public:
    explicit RunningProgram(QStringList wrapper = {}, QStringList arguments = {},
                            std::shared_ptr<ProgramFolders> folders = std::make_shared<ProgramFolders>(),
                            const QString& workingDirectory = {})
        : m_folders(std::move(folders))
    {
        m_process.setProcessEnvironment(m_folders->environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (!workingDirectory.isEmpty())
            m_process.setWorkingDirectory(workingDirectory);
        QString program = QStringLiteral(VELLFILES_PROGRAM);
        if (!wrapper.isEmpty()) {
            arguments = wrapper.mid(1) + QStringList {program} + arguments;
            program = wrapper.front();
        }
        test::withDefaultTerminationSignals(m_process);
        m_process.start(program, arguments);
    }

    ~RunningProgram()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10'000);
        }
    }

    // The program's next line: a window's first listing.
    std::string waitForFirstListing()
    {
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(60'000))
                return {};
        }
        return m_process.readLine().trimmed().toStdString();
    }

    QProcess& process() { return m_process; }
    const std::shared_ptr<ProgramFolders>& folders() const { return m_folders; }

    // The program's settings as its file holds them.
    QJsonObject storedSettings() const
    {
        QFile file(m_folders->path("config/VellFiles/dev.vellfiles.VellFiles.json"));
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    }

private:
    std::shared_ptr<ProgramFolders> m_folders;
    QProcess m_process;
};

// The line reporting a window's complete listing of a folder.
std::string listed(int items, const QString& folder)
{
    return QStringLiteral("first listing shown: %1 items in %2").arg(items).arg(folder).toStdString();
}

// A start whose last argument gets the byte 0xE9 appended: QProcess passes only text.
QStringList withByteE9()
{
    return {QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$1$(printf '\\351')\"")};
}

TEST(Program, ShowsTheHomeFolderAtFirstLaunch)
{
    RunningProgram program;
    EXPECT_EQ(program.waitForFirstListing(), listed(2, program.folders()->path("home")));
}

// The first window's read stops at its first batch until the window has painted, and the rest
// follows: a home of thousands of items is listed whole.
TEST(Program, ShowsAllOfABigHomeFolderAtFirstLaunch)
{
    auto folders = std::make_shared<ProgramFolders>();
    for (int i = 0; i < 3000; ++i)
        folders->tree().file("home/item-" + std::to_string(i) + ".txt", "");
    RunningProgram program({}, {}, folders);
    EXPECT_EQ(program.waitForFirstListing(), listed(3002, folders->path("home")));
}

struct SignalCase {
    const char* name;
    int signalNumber;
};

class ProgramSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(ProgramSignal, EndsTheProgramNormally)
{
    RunningProgram program;
    ASSERT_FALSE(program.waitForFirstListing().empty());
    // No process id once it has ended: kill(0) would end the test's own process group.
    const auto pid = static_cast<pid_t>(program.process().processId());
    ASSERT_GT(pid, 0) << "the program ended before it was asked to";
    ASSERT_EQ(::kill(pid, GetParam().signalNumber), 0);
    ASSERT_TRUE(program.process().waitForFinished(60'000));
    EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.process().exitCode(), 0);
    // The folder the window landed in is on disk, even if the writer had not got to it yet.
    const QString last = program.storedSettings().value(QLatin1String("lastLocation")).toObject()
                             .value(QLatin1String("string")).toString();
    EXPECT_TRUE(last.endsWith(QLatin1String("/home"))) << last.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramSignal,
                         ::testing::Values(SignalCase {"SIGTERM", SIGTERM}, SignalCase {"SIGINT", SIGINT},
                                           SignalCase {"SIGHUP", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

// The regular files under a folder, and the entries of its own that are set-aside copy trees.
std::vector<std::string> filesBelow(const std::string& folder)
{
    std::vector<std::string> found;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file(error))
            found.push_back(it->path().string());
    }
    return found;
}

std::vector<std::string> setAsideTrees(const std::string& caches, const std::string& prefix)
{
    std::vector<std::string> found;
    std::error_code error;
    for (std::filesystem::directory_iterator it(caches, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().starts_with(prefix))
            found.push_back(it->path().string());
    }
    return found;
}

// A copy tree of the caches folder and where one copy's top folder lies in it.
struct CopyTreeCase {
    const char* name;
    const char* root;
    const char* top;
    const char* setAsidePrefix;
};

void PrintTo(const CopyTreeCase& c, std::ostream* out)
{
    *out << c.name;
}

class ProgramCopyTree : public ::testing::TestWithParam<CopyTreeCase> {};

// What an earlier run fetched from its servers or containers is gone after a relaunch: the copy
// tree it left and a tree a killed run had set aside but not removed; quitting sets this run's
// tree aside.
TEST_P(ProgramCopyTree, StartsEmptyAndIsSetAsideAtQuit)
{
    const CopyTreeCase& c = GetParam();
    auto folders = std::make_shared<ProgramFolders>();
    test::TempTree& tree = folders->tree();
    const std::string caches = tree.folder("cache/VellFiles");
    const std::string root = std::string("cache/VellFiles/") + c.root;
    const std::string top = root + "/" + c.top;
    tree.file(top + "/docs/fetched.txt", "fetched from the copy's source");
    tree.file(top + "/placeholder.txt", "");
    tree.file("cache/VellFiles/" + std::string(c.setAsidePrefix) + "0B8C2A44-1D5E-4F6A-8B7C-9D0E1F2A3B4C.noindex/X/old.txt",
              "old");
    ::chmod(tree.path(top + "/docs/fetched.txt").c_str(), 0444);
    ::chmod(tree.path(top + "/placeholder.txt").c_str(), 0);
    ::chmod(tree.path(top + "/docs").c_str(), 0700);
    ASSERT_EQ(filesBelow(caches).size(), 3u);

    RunningProgram program({}, {}, folders);
    ASSERT_EQ(program.waitForFirstListing(), listed(2, folders->path("home")));
    EXPECT_TRUE(test::waitUntil(
        [&] { return filesBelow(caches).empty() && setAsideTrees(caches, c.setAsidePrefix).empty(); },
        std::chrono::seconds(30)))
        << filesBelow(caches).size() << " files, " << setAsideTrees(caches, c.setAsidePrefix).size()
        << " trees set aside";

    // A tree made while the program runs does not outlive it.
    tree.file(top + "/fetched-now.txt", "fetched during this run");
    const auto pid = static_cast<pid_t>(program.process().processId());
    ASSERT_GT(pid, 0) << "the program ended before it was asked to";
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_TRUE(program.process().waitForFinished(60'000));
    EXPECT_FALSE(std::filesystem::exists(tree.path(root)));
}

INSTANTIATE_TEST_SUITE_P(
    Trees, ProgramCopyTree,
    ::testing::Values(
        CopyTreeCase {"Servers", "Servers.noindex", "C040F390-8E4B-4A1B-9E53-2A9E6A1C7D11", "Servers-removed-"},
        CopyTreeCase {"Containers", "Containers.noindex", "73e4449650a6abd8/web", "Containers-removed-"}),
    [](const auto& info) { return std::string(info.param.name); });

// "Max open files" of a process's limits, as soft and hard.
std::optional<std::pair<QString, QString>> openFilesLimits(qint64 pid)
{
    QFile limits(QStringLiteral("/proc/%1/limits").arg(pid));
    if (!limits.open(QIODevice::ReadOnly))
        return std::nullopt;
    static const QRegularExpression line(QStringLiteral("Max open files\\s+(\\S+)\\s+(\\S+)\\s+files"));
    const QRegularExpressionMatch match = line.match(QString::fromLatin1(limits.readAll()));
    if (!match.hasMatch())
        return std::nullopt;
    return std::pair {match.captured(1), match.captured(2)};
}

TEST(Program, RaisesTheOpenFilesLimitAtLaunch)
{
    const QString prlimit = QStandardPaths::findExecutable(QStringLiteral("prlimit"));
    if (prlimit.isEmpty())
        GTEST_SKIP() << "prlimit is not installed";
    // prlimit sets the limits and then becomes the program: same process.
    RunningProgram program({prlimit, QStringLiteral("--nofile=256:4096"), QStringLiteral("--")});
    ASSERT_FALSE(program.waitForFirstListing().empty());
    const auto limits = openFilesLimits(program.process().processId());
    ASSERT_TRUE(limits.has_value());
    EXPECT_EQ(limits->first, QStringLiteral("4096"));
    EXPECT_EQ(limits->second, QStringLiteral("4096"));
}

// What the command line names opens in the first window, its bytes kept.
TEST(ProgramArguments, OpensWhatTheCommandLineNames)
{
    auto folders = std::make_shared<ProgramFolders>();
    test::TempTree& tree = folders->tree();
    tree.file("home/Documents/work/1", "1");
    tree.file("home/Documents/work/2", "2");
    tree.file("home/caf\xE9/1", "1");
    tree.file("home/caf\xE9/2", "2");
    const QString home = folders->path("home");
    const QString escaped = home + QStringLiteral("/caf\\xE9");
    const struct {
        const char* name;
        QStringList wrapper;
        QStringList arguments;
        QString workingDirectory;
        std::string expected;
    } cases[] = {
        {"a folder", {}, {home + QStringLiteral("/Documents/work")}, {}, listed(2, home + QStringLiteral("/Documents/work"))},
        {"a relative folder", {}, {QStringLiteral("Documents/work/")}, home, listed(2, home + QStringLiteral("/Documents/work"))},
        {"a file opens its folder", {}, {home + QStringLiteral("/a.txt")}, {}, listed(3, home)},
        {"a name that is not UTF-8", withByteE9(), {home + QStringLiteral("/caf")}, {}, listed(2, escaped)},
        {"a file URL with an escaped byte", {}, {QUrl::fromLocalFile(home).toString(QUrl::FullyEncoded) + QStringLiteral("/caf%E9")},
         {}, listed(2, escaped)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each start is a first start: the one before was killed and left its socket behind.
        RunningProgram program(c.wrapper, c.arguments, folders, c.workingDirectory);
        EXPECT_EQ(program.waitForFirstListing(), c.expected);
        program.process().kill();
        program.process().waitForFinished(10'000);
    }
}

// A start that finds the program running hands its request over and ends.
TEST(ProgramInstance, ASecondStartHandsItsRequestOverAndEnds)
{
    RunningProgram first;
    const std::shared_ptr<ProgramFolders>& folders = first.folders();
    folders->tree().file("home/caf\xE9/1", "1");
    folders->tree().file("home/caf\xE9/2", "2");
    const QString home = folders->path("home");
    ASSERT_EQ(first.waitForFirstListing(), listed(3, home));

    RunningProgram second(withByteE9(), {home + QStringLiteral("/caf")}, folders);
    ASSERT_TRUE(second.process().waitForFinished(60'000));
    EXPECT_EQ(second.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process().exitCode(), 0);
    EXPECT_TRUE(second.process().readAllStandardOutput().isEmpty());
    EXPECT_EQ(first.waitForFirstListing(), listed(2, home + QStringLiteral("/caf\\xE9")));

    // Without arguments, while windows are shown: the front one comes forward (RequestsTests
    // follow the windows); the program goes on.
    RunningProgram third({}, {}, folders);
    ASSERT_TRUE(third.process().waitForFinished(60'000));
    EXPECT_EQ(third.process().exitCode(), 0);
    EXPECT_EQ(first.process().state(), QProcess::Running);
}

// Starts at the same moment go in line: one becomes the program, the others hand over to it.
TEST(ProgramInstance, StartsAtTheSameMomentLeaveOneProgram)
{
    auto folders = std::make_shared<ProgramFolders>();
    std::vector<std::unique_ptr<RunningProgram>> starts;
    for (int i = 0; i < 4; ++i)
        starts.push_back(std::make_unique<RunningProgram>(QStringList {}, QStringList {}, folders));
    // Waits until all but one have ended (or a minute has passed).
    QElapsedTimer clock;
    clock.start();
    std::vector<RunningProgram*> running;
    do {
        running.clear();
        for (const auto& start : starts) {
            if (start->process().state() != QProcess::NotRunning && !start->process().waitForFinished(20))
                running.push_back(start.get());
        }
    } while (running.size() > 1 && clock.elapsed() < 60'000);
    ASSERT_EQ(running.size(), 1u);
    for (const auto& start : starts) {
        if (start.get() != running.front()) {
            EXPECT_EQ(start->process().exitCode(), 0);
        }
    }
    // The others asked for nothing: one window, whether it opened for the launch or for a
    // start that came before it.
    EXPECT_TRUE(running.front()->waitForFirstListing().starts_with("first listing shown: "));
}

// Sends a message on the program's channel; true when the program answered it.
bool answered(const QString& socketPath, const QByteArray& message)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(10'000)) {
        ADD_FAILURE() << "cannot connect: " << socket.errorString().toStdString();
        return false;
    }
    socket.write(message);
    socket.waitForBytesWritten(10'000);
    QByteArray answer;
    while (socket.state() == QLocalSocket::ConnectedState && answer.isEmpty()) {
        if (socket.waitForReadyRead(30'000))
            answer += socket.readAll();
        else if (socket.state() == QLocalSocket::ConnectedState)
            break;   // no answer and still open: taken as not answered
    }
    answer += socket.readAll();
    return !answer.isEmpty();
}

// A request to open one path, as a later start sends it.
InstanceChannel::Request openRequest(const std::string& path)
{
    return {InstanceChannel::Kind::open, "/", {path}, {}};
}

QString socketOf(const ProgramFolders& folders)
{
    return QString::fromStdString(InstanceChannel::socketPath(folders.path("runtime").toStdString() + "/vellfiles"));
}

// Messages that are too long or malformed are refused unanswered; the program keeps serving.
TEST(ProgramInstance, MalformedOrOverlongMessagesAreRefused)
{
    RunningProgram first;
    const std::shared_ptr<ProgramFolders>& folders = first.folders();
    folders->tree().file("home/Documents/x", "x");
    folders->tree().file("home/Documents/y", "y");
    const QString home = folders->path("home");
    ASSERT_EQ(first.waitForFirstListing(), listed(2, home));
    const QString socket = socketOf(*folders);

    // Well formed, but one path of a mebibyte makes it too long.
    const InstanceChannel::Request huge = openRequest(home.toStdString() + "/" + std::string(InstanceChannel::maximumMessageSize, 'a'));
    QByteArray trailing = InstanceChannel::encode(openRequest(home.toStdString()));
    trailing.append("more");
    QByteArray header = InstanceChannel::encode(openRequest(home.toStdString()));
    header.replace(0, 4, QByteArray("\x7F\xFF\xFF\xFF", 4));
    const struct {
        const char* name;
        QByteArray message;
    } cases[] = {
        {"too long", InstanceChannel::encode(huge)},
        {"a header claiming more than the limit", header},
        {"bytes after the message", trailing},
        {"not a request", QByteArray("\x00\x00\x00\x04" "abcd", 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(answered(socket, c.message));
    }
    // A proper request is still taken, and none of the above opened a window before it.
    EXPECT_TRUE(answered(socket, InstanceChannel::encode(openRequest(home.toStdString() + "/Documents"))));
    EXPECT_EQ(first.waitForFirstListing(), listed(2, home + QStringLiteral("/Documents")));
}

// Run by ProgramInstance.APeerOfAnotherUserIsRefused as that other user.
TEST(ProgramInstancePeer, DISABLED_IsNotAnswered)
{
    if (test::childScenario() != QLatin1String("peer"))
        GTEST_SKIP() << "runs in the child process of ProgramInstance.APeerOfAnotherUserIsRefused";
    const QString socket = qEnvironmentVariable("VF_INSTANCE_SOCKET");
    const std::string folder = qEnvironmentVariable("VF_INSTANCE_FOLDER").toStdString();
    ASSERT_NE(::geteuid(), 0u);
    EXPECT_FALSE(answered(socket, InstanceChannel::encode(openRequest(folder))));
}

TEST(ProgramInstance, APeerOfAnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a peer as another user";
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        GTEST_SKIP() << "no setpriv to run a peer as another user";
    RunningProgram first;
    const std::shared_ptr<ProgramFolders>& folders = first.folders();
    folders->tree().file("home/Documents/x", "x");
    folders->tree().file("home/Documents/y", "y");
    folders->tree().file("home/peer/x", "x");
    folders->tree().file("home/peer/y", "y");
    const QString home = folders->path("home");
    ASSERT_EQ(first.waitForFirstListing(), listed(3, home));

    // Let the other user reach the socket: only its peer check stands in the way.
    const std::string runtime = folders->path("runtime").toStdString();
    for (const std::string& path : {folders->tree().root(), runtime, runtime + "/vellfiles"})
        ::chmod(path.c_str(), 0711);
    ::chmod(InstanceChannel::socketPath(runtime + "/vellfiles").c_str(), 0777);
    QProcessEnvironment env;
    env.insert(QStringLiteral("VF_INSTANCE_SOCKET"), socketOf(*folders));
    env.insert(QStringLiteral("VF_INSTANCE_FOLDER"), home + QStringLiteral("/peer"));
    const test::ChildResult child =
        test::runChild(QStringLiteral("ProgramInstancePeer.DISABLED_IsNotAnswered"), QStringLiteral("peer"), env,
                       {setpriv, QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups")});
    if (!child.finished || child.output.contains(QLatin1String("Permission denied")))
        GTEST_SKIP() << "uid 65534 cannot run this test program: " << child.output.toStdString();
    EXPECT_TRUE(child.passed()) << child.output.toStdString();
    // A later start of this user checks the folder is private again.
    ::chmod((runtime + "/vellfiles").c_str(), 0700);

    // The next window is the one asked for by this user, not the peer's.
    RunningProgram second({}, {home + QStringLiteral("/Documents")}, folders);
    ASSERT_TRUE(second.process().waitForFinished(60'000));
    EXPECT_EQ(second.process().exitCode(), 0);
    EXPECT_EQ(first.waitForFirstListing(), listed(2, home + QStringLiteral("/Documents")));
}

} // namespace
} // namespace vf
