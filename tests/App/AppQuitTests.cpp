#include "App/AppDelegate.h"
#include "App/Launch.h"
#include "App/ServiceAssembly.h"
#include "App/TerminationSignals.h"
#include "App/WebSite.h"
#include "Browser/BrowserServices.h"
#include "History/OperationLog.h"
#include "Index/FileIndex.h"
#include "Platform/SerialQueue.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "Queue/TransferQueue.h"
#include "Settings/SettingsWindowController.h"
#include "TestSupport/BlockedThread.h"
#include "TestSupport/FakeListedJob.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"
#include "WindowSheets/SheetPresenter.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/WindowNotices.h"

#include "TestSupport/ChildRun.h"
#include "NativeParts.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QMenuBar>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <future>
#include <thread>

#include <unistd.h>

namespace vf {
namespace {

using namespace std::chrono_literals;

// An index that records its saves and whether the history's writes were still queued then.
class RecordingIndex final : public FileIndex {
public:
    RecordingIndex() : FileIndex(FileIndex::Setup()) {}
    int saves = 0;
    std::vector<bool> historyQueuedAtSave;
    std::atomic<bool> saved = false;   // read by another thread
    void saveNow() override
    {
        ++saves;
        historyQueuedAtSave.push_back(OperationLog::hasQueuedWrites());
        saved = true;
    }
};

// A history entry whose write stays queued until released.
class HeldHistoryWrite {
public:
    explicit HeldHistoryWrite(test::TempTree& tree)
    {
        OperationLog& log = ServiceAssembly::history();
        EXPECT_TRUE(test::waitUntil([&] { return log.isLoaded(); }));
        OperationLog::writesQueue().async([held = m_release.get_future().share()] { held.wait(); });
        id = log.recordCreate(QStringLiteral("New Folder"), {URL::fileURL(tree.folder("made"))}, {});
        EXPECT_TRUE(id.has_value());
    }
    ~HeldHistoryWrite()
    {
        if (m_releaser.joinable())
            m_releaser.join();
        else
            m_release.set_value();
    }
    // Lets the write go from another thread once this one waits in the kernel for the writes:
    // after `after` is set, when given (a step before the wait that may block on its own).
    void releaseSoon(const std::atomic<bool>* after = nullptr)
    {
        m_releaser = std::thread([this, after, waiting = ::gettid()] {
            const auto giveUp = std::chrono::steady_clock::now() + 20s;
            while (after && !after->load() && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::yield();
            test::awaitBlocked(waiting);
            m_release.set_value();
        });
    }
    bool onDisk() const
    {
        const OperationLog& log = ServiceAssembly::history();
        for (const auto& entry : OperationLog::readEntries(log.file(), log.storage())) {
            if (entry.id == id)
                return true;
        }
        return false;
    }

    std::optional<QUuid> id;

private:
    std::promise<void> m_release;
    std::thread m_releaser;
};

BrowserServices::Parts withIndex(FileIndex& index)
{
    BrowserServices::Parts parts = test::nativeParts();
    parts.index = &index;
    return parts;
}

class AppQuit : public ::testing::Test {
protected:
    test::TempTree tree;
    RecordingIndex index;
    BrowserServices services {withIndex(index)};
    AppDelegate delegate {services};
};

// The last steps keep the index before the history's writes are awaited, and run once however
// many ends lead to them.
TEST_F(AppQuit, TheLastStepsSaveTheIndexThenAwaitTheHistoryOnce)
{
    HeldHistoryWrite held(tree);
    ASSERT_FALSE(held.onDisk());
    held.releaseSoon(&index.saved);
    delegate.willTerminate();
    EXPECT_TRUE(held.onDisk());
    EXPECT_EQ(index.historyQueuedAtSave, std::vector<bool> {true});
    delegate.willTerminate();
    EXPECT_EQ(index.saves, 1);
}

// A logout reaches the delegate through the session manager's requests, which keep the same
// data; the quit that may follow still runs its steps.
TEST_F(AppQuit, TheSessionManagersRequestsKeepTheDataBeforeAnyQuit)
{
    HeldHistoryWrite held(tree);
    held.releaseSoon(&index.saved);
    delegate.commitData();
    EXPECT_TRUE(held.onDisk());
    EXPECT_EQ(index.saves, 1);
    delegate.willTerminate();
    EXPECT_EQ(index.saves, 2);
    // Only a disconnection tells from outside that the delegate listens (offscreen has no
    // session manager to send the requests).
    EXPECT_TRUE(QObject::disconnect(qApp, &QGuiApplication::commitDataRequest, &delegate, nullptr));
    EXPECT_TRUE(QObject::disconnect(qApp, &QGuiApplication::saveStateRequest, &delegate, nullptr));
}

// A restart asked while a job runs waits on the quit's question: "Cancel" keeps the program
// running and forgets the restart, so a later quit does not start the program again.
TEST_F(AppQuit, ARestartWhoseQuitIsCancelledIsForgotten)
{
    auto job = std::make_shared<test::FakeJob>();
    job->endsLater = true;
    services.transfers().add(job);
    std::vector<QString> asked;
    SheetPresenter::ScopedAnswerer answerer([&](const Alert& alert, SheetPresenter::Presentation) {
        asked.push_back(alert.message);
        return std::optional<int>(1);
    });
    delegate.relaunch();
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_TRUE(delegate.relaunchAtQuit()) << "while the question is up";
    ASSERT_TRUE(test::waitUntil([&] { return !delegate.relaunchAtQuit(); }));
    EXPECT_EQ(job->cancels, 0);
    job->end(TransferState::finished);
}

TEST(WebSite, PagesAreTheSiteWithOnePathComponentAppended)
{
    const struct {
        const char* site;
        const char* component;
        const char* expected;
    } cases[] = {
        {"https://vellfiles.dev/", "privacy", "https://vellfiles.dev/privacy"},
        {"https://vellfiles.dev", "terms", "https://vellfiles.dev/terms"},
        {"https://example.org/app", "privacy", "https://example.org/app/privacy"},
        {"https://example.org/app/", "terms", "https://example.org/app/terms"},
        {"https://example.org/app/?from=menu#top", "terms", "https://example.org/app/terms"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WebSite::page(QString::fromLatin1(c.component), QUrl(QString::fromLatin1(c.site))),
                  QUrl(QString::fromLatin1(c.expected)))
            << c.site << " + " << c.component;
    }
}

// Receives what the desktop would be asked to open.
class OpenedURLs : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

class AppCommandsWindow : public test::ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        controller = &delegate->openWindow(a);
        ASSERT_TRUE(test::waitUntil([&] { return test::isActive(controller->page().group()); }));
    }

    QMenu* menu(const QString& title) const { return test::menuNamed(*controller, title); }
    static QAction* item(QMenu& menu, const QString& text) { return test::menuItem(menu, text); }

    BrowserWindowController* controller = nullptr;
};

// As the menus open the application's commands are enabled; Settings… comes up from its key;
// the Help pages open the web site.
TEST_F(AppCommandsWindow, TheApplicationsMenuItemsAndTheWebPages)
{
    const struct {
        const char* menu;
        const char* item;
        bool enabled;
    } cases[] = {
        {"VellFiles", "Settings…", true},
        {"VellFiles", "Quit VellFiles", true},
        {"File", "New Window", true},
        {"Window", "Shelf", true},
        {"Help", "Keyboard Shortcuts", true},
        {"Help", "Welcome to VellFiles", true},
        {"Help", "Privacy Policy", true},
        {"Help", "Terms and Refunds", true},
    };
    for (const auto& c : cases) {
        QMenu* found = menu(QString::fromUtf8(c.menu));
        ASSERT_NE(found, nullptr) << c.menu;
        Q_EMIT found->aboutToShow();
        QAction* action = item(*found, QString::fromUtf8(c.item));
        ASSERT_NE(action, nullptr) << c.item;
        EXPECT_EQ(action->isEnabled(), c.enabled) << c.item;
        EXPECT_FALSE(action->isChecked()) << c.item;
        Q_EMIT found->aboutToHide();
    }
    QTest::keySequence(controller->page().group()->windowHandle(), QKeySequence(QStringLiteral("Ctrl+,")));
    QWidget* settings = ServiceAssembly::settingsWindow().window();
    ASSERT_TRUE(test::waitUntil([&] { return settings->isVisible(); }));
    EXPECT_EQ(settings->windowTitle(), "General");
    settings->close();

    OpenedURLs receiver;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &receiver, "open");
    struct Unset {
        ~Unset() { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    } unset;
    QMenu* help = menu(QStringLiteral("Help"));
    for (const char* title : {"Privacy Policy", "Terms and Refunds"}) {
        Q_EMIT help->aboutToShow();
        item(*help, QString::fromUtf8(title))->trigger();
        Q_EMIT help->aboutToHide();
    }
    EXPECT_EQ(receiver.opened, (QList<QUrl> {QUrl(QStringLiteral("https://vellfiles.dev/privacy")),
                                              QUrl(QStringLiteral("https://vellfiles.dev/terms"))}));
}

// How the whole program is ended: from the menu with no job running, by a signal to the
// process, from the menu while a job runs, answering "Cancel" or "Stop and Quit", or by a signal
// while a job runs, which stops it without asking.
struct EndCase {
    const char* name;
};
const EndCase endCases[] = {{"Quit"}, {"SIGTERM"}, {"SIGHUP"}, {"Cancel"}, {"StopAndQuit"}, {"SIGTERMDuringAJob"}};

class ProgramEnd : public ::testing::TestWithParam<EndCase> {};

INSTANTIATE_TEST_SUITE_P(Ends, ProgramEnd, ::testing::ValuesIn(endCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Ending leaves the event loop, so the program runs in a child of its own.
VF_CHILD_TEST_P(ProgramEnd, RunsTheLastStepsAndEndsNormally)
{
    const QString& how = scenario;
    const bool asks = how == QLatin1String("Cancel") || how == QLatin1String("StopAndQuit");
    const bool withJob = asks || how == QLatin1String("SIGTERMDuringAJob");
    test::TempTree tree;
    // As the program's entry point has it.
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::received, qApp, [] { QCoreApplication::quit(); });
    Launch::configure(*qApp);
    // A later launch: no welcome sheet over the window.
    Prefs::shared().defaults().setBool(QLatin1String(OnboardingSheetController::shownKey), true);
    std::unique_ptr<AppDelegate> delegate = Launch::start();
    QObject::disconnect(&termination, nullptr, qApp, nullptr);
    QObject::connect(&termination, &TerminationSignals::received, delegate.get(), &AppDelegate::terminateOnSignal);
    ASSERT_TRUE(test::waitUntil([&] { return !delegate->windowControllers().empty(); }, 20s));
    BrowserTabGroup* group = delegate->windowControllers().front()->page().group();
    ASSERT_TRUE(test::waitUntil([&] { return test::isActive(group); }));

    HeldHistoryWrite held(tree);
    ASSERT_FALSE(held.onDisk());
    auto job = std::make_shared<test::FakeJob>();
    job->endsLater = true;
    if (withJob)
        delegate->browserServices().transfers().add(job);
    std::vector<QString> asked;
    SheetPresenter::ScopedAnswerer answerer([&](const Alert& alert, SheetPresenter::Presentation) {
        asked.push_back(alert.message);
        return std::optional<int>(how == QLatin1String("StopAndQuit") ? 0 : 1);
    });
    bool terminating = false;
    bool onDiskAtEnd = false;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&] {
        terminating = true;
        onDiskAtEnd = held.onDisk();
    });
    const auto quit = [&] {
        held.releaseSoon();
        QTest::keySequence(group, QKeySequence(Qt::CTRL | Qt::Key_Q));
    };

    QTimer::singleShot(0, qApp, [&] {
        if (asks) {
            QTest::keySequence(group, QKeySequence(Qt::CTRL | Qt::Key_Q));
        } else if (how == QLatin1String("Quit")) {
            quit();
        } else {
            if (!withJob)
                held.releaseSoon();
            ::kill(::getpid(), how == QLatin1String("SIGHUP") ? SIGHUP : SIGTERM);
        }
    });
    if (withJob) {
        // The program keeps running, with the job as the answer (or the signal) left it: once
        // the question was answered ("Cancel" leaves the job alone) or the job was stopped.
        const auto answered = [&] {
            return how == QLatin1String("Cancel") ? !asked.empty() : job->cancels > 0;
        };
        test::onceHolds(answered, [&] {
            EXPECT_FALSE(terminating);
            EXPECT_EQ(asked.size(), asks ? 1u : 0u);
            EXPECT_TRUE(group->isVisible());
            EXPECT_EQ(job->cancels, how == QLatin1String("Cancel") ? 0 : 1);
            EXPECT_EQ(job->current, TransferState::running);
            if (how == QLatin1String("Cancel")) {
                // Once the job has ended, Quit asks nothing more.
                job->end(TransferState::finished);
                quit();
            } else {
                held.releaseSoon();
                job->end();
            }
        });
    }
    bool gaveUp = false;
    QTimer::singleShot(20s, qApp, [&] {
        gaveUp = true;
        QCoreApplication::exit(1);
    });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(gaveUp);
    EXPECT_TRUE(terminating);
    EXPECT_EQ(asked.size(), asks ? 1u : 0u);
    // The write was let go just before the end: it is on disk only because the end waited for it.
    EXPECT_TRUE(onDiskAtEnd);
    delegate.reset();
}

// A session bus of the test's own with a keyring on it that never finishes its prompt (as one left
// open on the screen, or whose daemon went away with the session).
class NeverAnsweringKeyring {
public:
    // `stopped`: the daemon is stopped (SIGSTOP) once it has the name, so no call gets an answer.
    explicit NeverAnsweringKeyring(bool stopped = false)
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
            skipped = "dbus-daemon is not installed, so no private session bus can be started";
            return;
        }
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        const bool started = m_bus.waitForStarted() && test::waitUntil(
            [&] {
                m_bus.waitForReadyRead(10);
                return m_bus.canReadLine() || m_bus.state() == QProcess::NotRunning;
            },
            20s);
        if (!started || !m_bus.canReadLine()) {
            skipped = "the private session bus did not start";
            return;
        }
        address = QString::fromUtf8(m_bus.readLine()).trimmed();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        m_keyring.setProcessEnvironment(env);
        m_keyring.start(QStringLiteral(VF_FAKE_KEYRING), {});
        QByteArray said;
        const bool ready = test::waitUntil(
            [&] {
                m_keyring.waitForReadyRead(10);
                said += m_keyring.readAll();
                return said.contains("ready\n") || m_keyring.state() == QProcess::NotRunning;
            },
            20s);
        if (!ready || !said.contains("ready\n"))
            skipped = "the fake keyring did not start: " + said.toStdString();
        else if (stopped)
            ::kill(pid_t(m_keyring.processId()), SIGSTOP);
    }
    ~NeverAnsweringKeyring()
    {
        for (QProcess* process : {&m_keyring, &m_bus}) {
            process->kill();
            process->waitForFinished();
        }
    }

    std::string skipped;
    QString address;

private:
    QProcess m_bus;
    QProcess m_keyring;
};

constexpr char unsavedHistory[] = "The history of file changes of your last session wasn’t saved.";

// SIGTERM while the keyring's prompt for a new keyring stays open, or while its daemon is stopped
// and answers nothing (not even the look-up of the history's key), ends the program without
// waiting for it, and without the history; the next start says so.
class KeyringAtQuit : public testing::TestWithParam<bool> {};

TEST_P(KeyringAtQuit, AKeyringThatNeverAnswersHoldsNoQuit)
{
    const bool stopped = GetParam();
    const NeverAnsweringKeyring keyring(stopped);
    if (!keyring.skipped.empty())
        GTEST_SKIP() << keyring.skipped;
    const QString prefix = stopped ? QStringLiteral("stopped-") : QString();
    test::TempTree tree;
    QProcessEnvironment env;
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), keyring.address);
    // Both starts keep their data in one folder (a test process otherwise has its own).
    env.insert(QStringLiteral("VF_SESSION_DATA_HOME"), QString::fromStdString(tree.folder("data")));
    const test::ChildResult first = test::runChild(QStringLiteral("ProgramEndInChild.DISABLED_KeyringNeverAnswers"),
                                                   prefix + QStringLiteral("first"), env);
    EXPECT_TRUE(first.passed()) << first.output.toStdString();
    const test::ChildResult next = test::runChild(QStringLiteral("ProgramEndInChild.DISABLED_KeyringNeverAnswers"),
                                                  prefix + QStringLiteral("next"), env);
    EXPECT_TRUE(next.passed()) << next.output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(ProgramEnd, KeyringAtQuit, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Stopped" : "Prompting");
                         });

TEST(ProgramEndInChild, DISABLED_KeyringNeverAnswers)
{
    QString how = test::childScenario();
    if (how.isEmpty())
        GTEST_SKIP() << "runs in the child processes of KeyringAtQuit.AKeyringThatNeverAnswersHoldsNoQuit";
    const bool stopped = how.startsWith(QStringLiteral("stopped-"));
    if (stopped)
        how.remove(0, 8);
    // Replaced, never added: the test process set it before its threads started.
    qputenv("XDG_DATA_HOME", qgetenv("VF_SESSION_DATA_HOME"));
    // As the program's entry point has it: the key in the session's keyring.
    Launch::useApplicationStores();
    test::TempTree tree;
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::received, qApp, [] { QCoreApplication::quit(); });
    Launch::configure(*qApp);
    Prefs::shared().defaults().setBool(QLatin1String(OnboardingSheetController::shownKey), true);
    std::vector<QString> told;
    SheetPresenter::ScopedAnswerer answerer([&](const Alert& alert, SheetPresenter::Presentation) {
        told.push_back(alert.message);
        return std::optional<int>(0);
    });
    const auto wasTold = [&told](const QString& message) {
        return std::find(told.begin(), told.end(), message) != told.end();
    };
    std::unique_ptr<AppDelegate> delegate = Launch::start();
    QObject::disconnect(&termination, nullptr, qApp, nullptr);
    QObject::connect(&termination, &TerminationSignals::received, delegate.get(), &AppDelegate::terminateOnSignal);
    ASSERT_TRUE(test::waitUntil([&] { return !delegate->windowControllers().empty(); }, 20s));
    if (how == QLatin1String("next")) {
        EXPECT_TRUE(test::waitUntil([&] { return wasTold(QString::fromUtf8(unsavedHistory)); }, 20s));
        delegate.reset();
        return;
    }
    OperationLog& log = ServiceAssembly::history();
    // A stopped daemon never tells the key: the history is still being read when a change comes.
    if (!stopped) {
        ASSERT_TRUE(test::waitUntil([&] { return log.isLoaded(); }, 20s));
    }
    EXPECT_FALSE(wasTold(QString::fromUtf8(unsavedHistory)));
    ASSERT_TRUE(log.recordCreate(QStringLiteral("New Folder"), {URL::fileURL(tree.folder("made"))}, {}));
    // The program says, over the panes, that the keyring will ask, just before it does.
    BrowserWindowController* window = delegate->windowControllers().front();
    if (!stopped) {
        ASSERT_TRUE(test::waitUntil([&] { return window->notices().hasProgramNotice(); }, 20s));
    }
    QElapsedTimer sinceSignal;
    QTimer::singleShot(0, qApp, [&] {
        sinceSignal.start();
        ::kill(::getpid(), SIGTERM);
    });
    bool gaveUp = false;
    QTimer::singleShot(20s, qApp, [&] {
        gaveUp = true;
        QCoreApplication::exit(1);
    });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    // The last saves run as the loop ends.
    const qint64 ended = sinceSignal.elapsed();
    delegate.reset();
    EXPECT_FALSE(gaveUp);
    // Nothing waits for the keyring: a quit that did would last the bus's 25 s reply timeout (or
    // for ever, then the 20 s above gives up); well under that is a quit that never waited, even
    // on a machine too busy to end within a second or two.
    EXPECT_LT(ended, 10000) << "the quit waited for the keyring";
}

} // namespace
} // namespace vf

#include "AppQuitTests.moc"
