// "Restart Now" with two real processes: the program quits through its ordinary quit, and the
// start it leaves behind waits for it to end before it looks for a running program, so it is
// not handed to the one that is quitting and becomes the program itself.
#include "App/AppDelegate.h"
#include "App/FirstListingReport.h"
#include "App/InstanceChannel.h"
#include "App/Launch.h"
#include "App/OnboardingSheetController.h"
#include "App/Relaunch.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "Settings/GeneralSettings.h"
#include "Settings/SettingsWindowController.h"
#include "TestSupport/ChildRun.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"

#include "LanguagePicking.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vf {
namespace {

using namespace std::chrono_literals;

// Where the started program's output goes, beside the child's home.
QString relaunchedOutput()
{
    return qEnvironmentVariable("HOME") + QStringLiteral("/../relaunched.out");
}

// The process holds a process descriptor: it is waiting for a process to end.
bool holdsProcessDescriptor(pid_t pid)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code unreadable;
        if (std::filesystem::read_symlink(entry.path(), unreadable).string() == "anon_inode:[pidfd]")
            return true;
    }
    return false;
}

// Starts the program again as the quit's last step does, its output going to a file.
std::expected<pid_t, int> relaunchWithOutputTo(const QString& path)
{
    const int file = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file < 0)
        return std::unexpected(errno);
    std::fflush(nullptr);
    const int savedOut = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 10);
    const int savedErr = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 10);
    ::dup2(file, STDOUT_FILENO);
    ::dup2(file, STDERR_FILENO);
    const auto started = Relaunch::start(VELLFILES_PROGRAM, ::getpid());
    ::dup2(savedOut, STDOUT_FILENO);
    ::dup2(savedErr, STDERR_FILENO);
    ::close(savedOut);
    ::close(savedErr);
    ::close(file);
    return started;
}

// The running program: the window at home, then Ctrl+, ▸ Language ▸ English ▸ "Restart Now".
// It quits through the ordinary quit; its last step starts the built program, which must wait
// while this process still takes requests.
TEST(LanguageRestartInChild, DISABLED_RestartNowQuitsAndLeavesANewStart)
{
    if (test::childScenario() != QLatin1String("restart"))
        GTEST_SKIP() << "runs in a child process of LanguageRestart";
    // The test program gave this process runtime and temporary folders that go when it ends;
    // the new start it leaves behind must find the ones the parent made, as a real one would.
    const QByteArray tree = qgetenv("HOME") + "/..";
    ::setenv("XDG_RUNTIME_DIR", (tree + "/run").constData(), 1);
    ::setenv("TMPDIR", (tree + "/tmp").constData(), 1);
    Launch::useApplicationStores();
    Prefs::shared().defaults().setBool(QLatin1String(OnboardingSheetController::shownKey), true);
    InstanceChannel channel;
    ASSERT_EQ(channel.claim(InstanceChannel::Request {}), InstanceChannel::Claim::serving);
    int handedOver = 0;
    QObject::connect(&channel, &InstanceChannel::requested, &channel, [&handedOver] { ++handedOver; });
    Launch::configure(*qApp);
    std::unique_ptr<AppDelegate> delegate = Launch::start();
    Launch::serveRequests(channel, *delegate);
    int quits = 0;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [&quits] { ++quits; });

    bool driven = false;
    QTimer::singleShot(0, qApp, [&] {
        ASSERT_TRUE(test::waitUntil([&] {
            return !delegate->windowControllers().empty()
                   && QApplication::activeWindow() == delegate->windowControllers().front()->page().group();
        }));
        QTest::keySequence(delegate->windowControllers().front()->page().group()->windowHandle(),
                           QKeySequence(QStringLiteral("Ctrl+,")));
        SettingsWindowController& settings = SettingsWindowController::shared();
        ASSERT_TRUE(test::waitUntil([&] { return settings.window()->isVisible(); }));
        LanguageSection& row = *settings.general()->languageSection();
        ASSERT_TRUE(test::chooseLanguage(row, QStringLiteral("English")));
        ASSERT_TRUE(test::answerRestart(row, QStringLiteral("Restart Now")));
        driven = true;
    });
    QTimer::singleShot(60s, qApp, [] { QCoreApplication::exit(1); });
    ASSERT_EQ(QCoreApplication::exec(), 0);
    ASSERT_TRUE(driven);
    EXPECT_EQ(quits, 1) << "the ordinary quit";
    EXPECT_TRUE(delegate->relaunchAtQuit());
    EXPECT_EQ(Prefs::shared().language(), "en");
    delegate.reset();
    UserDefaults::synchronizeAll();

    const auto started = relaunchWithOutputTo(relaunchedOutput());
    ASSERT_TRUE(started) << std::strerror(started.error());
    std::printf("relaunched %d\n", *started);
    std::fflush(stdout);
    // This process still takes requests: a start that did not wait would hand itself over here.
    EXPECT_TRUE(test::waitUntil([&] { return holdsProcessDescriptor(*started); }, 30s));
    ASSERT_TRUE(test::drainQueued(3));
    EXPECT_EQ(handedOver, 0);
    channel.close();
}

// Ends a process that is not this one's child when the test leaves.
struct Ended {
    ~Ended()
    {
        if (pid > 0 && ::kill(pid, SIGKILL) == 0)
            Relaunch::waitFor(pid, 10s);
    }
    pid_t pid = -1;
};

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(LanguageRestart, RestartNowQuitsNormallyAndTheNewStartWaitsThenBecomesTheProgram)
{
    // The waiting start is seen by the process descriptor it holds.
    const int own = static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0));
    if (own < 0)
        GTEST_SKIP() << "this kernel has no process descriptors (pidfd_open, Linux 5.3)";
    ::close(own);
    test::TempTree tree;
    tree.file("home/a.txt", "a");
    tree.file("home/Documents/1", "1");
    tree.folder("tmp");
    QProcessEnvironment env = test::privateFolders(tree, true);
    env.insert(QString::fromLatin1(FirstListingReport::variable), QStringLiteral("1"));
    // No desktop bus: no test program takes its names.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString());
    const test::ChildResult child = test::runChild(QStringLiteral("LanguageRestartInChild.DISABLED_RestartNowQuitsAndLeavesANewStart"),
                                                   QStringLiteral("restart"), env);
    const QRegularExpressionMatch relaunched = QRegularExpression(QStringLiteral("relaunched (\\d+)")).match(child.output);
    Ended started;
    if (relaunched.hasMatch())
        started.pid = relaunched.captured(1).toInt();
    ASSERT_TRUE(child.passed()) << child.output.toStdString();
    ASSERT_GT(started.pid, 0);

    // The old process has ended: the new one goes on and becomes the program.
    const QString output = QFile::decodeName(QByteArray::fromStdString(tree.path("relaunched.out")));
    const QString home = QFile::decodeName(QByteArray::fromStdString(tree.path("home")));
    const QByteArray firstListing = QStringLiteral("first listing shown: 2 items in %1\n").arg(home).toUtf8();
    ASSERT_TRUE(test::waitUntil([&] { return readAll(output).contains(firstListing); }, 60s)) << readAll(output).toStdString();
    EXPECT_EQ(::kill(started.pid, 0), 0) << "still running";

    // It serves the later starts: one asking for a folder hands it over and ends.
    QProcess later;
    QProcessEnvironment laterEnv = QProcessEnvironment::systemEnvironment();
    laterEnv.insert(env);
    laterEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    later.setProcessEnvironment(laterEnv);
    later.setProcessChannelMode(QProcess::MergedChannels);
    later.start(QStringLiteral(VELLFILES_PROGRAM), {home + QStringLiteral("/Documents")});
    ASSERT_TRUE(later.waitForFinished(60'000)) << later.readAll().toStdString() << readAll(output).toStdString();
    EXPECT_EQ(later.exitCode(), 0);
    const QByteArray handed = QStringLiteral("first listing shown: 1 items in %1/Documents\n").arg(home).toUtf8();
    EXPECT_TRUE(test::waitUntil([&] { return readAll(output).contains(handed); }, 60s)) << readAll(output).toStdString();

    // The stored choice is what the new start found.
    const QJsonObject stored =
        QJsonDocument::fromJson(readAll(QFile::decodeName(QByteArray::fromStdString(tree.path("config/VellFiles/dev.vellfiles.VellFiles.json")))))
            .object();
    EXPECT_TRUE(stored.contains(QStringLiteral("AppleLanguages"))) << QJsonDocument(stored).toJson().toStdString();

    ASSERT_EQ(::kill(started.pid, SIGTERM), 0);
    EXPECT_EQ(Relaunch::waitFor(started.pid, 60s), Relaunch::Waited::ended);
    started.pid = -1;
}

} // namespace
} // namespace vf
