#include "App/AppDelegate.h"
#include "App/InstanceChannel.h"
#include "App/Launch.h"
#include "App/OnboardingSheetController.h"
#include "Platform/HeldRecord.h"
#include "Platform/MessageService.h"
#include "Platform/ProgramFolder.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "Storage/SecureStorageContext.h"
#include "Support/OwnThread.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScopedVariable.h"
#include "TestSupport/TempTree.h"
#include "WindowSheets/SheetPresenter.h"
#include "WindowView/BrowserWindowController.h"

#include "TestSupport/ChildRun.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QMessageBox>

#include <filesystem>
#include <functional>
#include <iostream>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace vf {
namespace {

using ProgramFolder::Refusal;

SecureStorage::Key testKey()
{
    SecureStorage::Key key;
    key.fill(7);
    return key;
}

// One store of the program, reached as the program reaches it: its folder below the base folder
// its variable names, and one use that needs that folder.
struct Store {
    const char* name;
    const char* variable;
    const char* folder;   // below the variable's folder; what is above it is made as real folders
    std::function<bool(const std::string& base)> use;
};

const Store stores[] = {
    {"settings", "XDG_CONFIG_HOME", "VellFiles", [](const std::string&) {
         UserDefaults defaults(QStringLiteral("dev.vellfiles.folder-test"));
         defaults.setBool(QStringLiteral("kept"), true);
         return defaults.synchronize();
     }},
    {"records", "XDG_DATA_HOME", "VellFiles", [](const std::string&) {
         HeldRecord record;
         const bool written = record.write(HeldRecord::dataFolder("staging"), "a record");
         record.release();
         return written;
     }},
    {"caches", "XDG_CACHE_HOME", "VellFiles", [](const std::string& base) {
         const SecureStorage::Context context(URL::fileURL(base + "/../own-data", true).lexicallyStandardized(),
                                              URL::fileURL(ProgramFolder::root(ProgramFolder::Store::caches), true),
                                              testKey());
         try {
             context.openFolder(context.caches().appendingPathComponent("Archives", true), true);
             return true;
         } catch (const std::exception&) {
             return false;
         }
     }},
    {"index", "XDG_DATA_HOME", "VellFiles/semantic", [](const std::string& base) {
         const SecureStorage::Context context(URL::fileURL(ProgramFolder::root(ProgramFolder::Store::data), true),
                                              URL::fileURL(base + "/caches", true), testKey());
         try {
             context.write(QByteArrayView("index"), context.url("semantic/index.sealed"));
             return true;
         } catch (const std::exception&) {
             return false;
         }
     }},
    {"runtime", "XDG_RUNTIME_DIR", "vellfiles", [](const std::string&) {
         const std::optional<std::string> folder = MessageService::privateFolder();
         return folder && MessageService::listen(*folder + "/probe").isOpen();
     }},
};

// How the folder was found.
struct Finding {
    const char* name;
    std::optional<Refusal::Reason> refused;   // none: the store works in it
    bool needsRoot = false;
};

const Finding findings[] = {
    {"a link to a private folder elsewhere", Refusal::Reason::link},
    {"open for all to write", Refusal::Reason::openToOthers},
    {"another user's", Refusal::Reason::otherUser, true},
    // Run as root with that user's variables: nothing of root's is left in the user's folder.
    {"missing, in another user's folder", Refusal::Reason::insideOtherUsers, true},
    {"this user's, readable by others", std::nullopt},
};

std::size_t entriesIn(const std::string& folder)
{
    std::error_code error;
    std::size_t count = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        ++count;
    return count;
}

std::string firstComponent(const std::string& relative)
{
    return relative.substr(0, relative.find('/'));
}

mode_t modeOf(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Every folder of the program's own follows one rule: a link, a folder others can write into and
// another user's folder are refused the same way, told once, and nothing is written there or
// through the link; a folder of the user's that others can only read is made private and used.
TEST(ProgramFolders, EveryStoreRefusesALinkedOrForeignFolderTheSameWay)
{
    std::mutex lock;
    std::vector<Refusal> told;
    ProgramFolder::setRefusalHandler([&](const Refusal& refusal) {
        std::lock_guard guard(lock);
        told.push_back(refusal);
    });
    // The lock is never held across a use: a store tells a refusal while it holds locks of its own.
    const auto takeTold = [&] {
        std::lock_guard guard(lock);
        return std::exchange(told, {});
    };
    for (const Store& store : stores) {
        for (const Finding& finding : findings) {
            SCOPED_TRACE(std::string(store.name) + ", " + finding.name);
            if (finding.needsRoot && ::geteuid() != 0) {
                std::cout << "skipped \"" << store.name << ", " << finding.name
                          << "\": only root can give a folder to another user\n";
                continue;
            }
            test::TempTree tree;
            const std::string base = tree.folder("base");
            ::chmod(base.c_str(), 0700);
            const std::string folder = base + "/" + store.folder;
            std::filesystem::create_directories(std::filesystem::path(folder).parent_path());
            const std::string elsewhere = tree.folder("elsewhere");
            ::chmod(elsewhere.c_str(), 0700);
            switch (finding.refused.value_or(Refusal::Reason::notAFolder)) {
            case Refusal::Reason::link:
                ASSERT_EQ(::symlink(elsewhere.c_str(), folder.c_str()), 0);
                break;
            case Refusal::Reason::openToOthers:
                ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
                ::chmod(folder.c_str(), 0777);
                break;
            case Refusal::Reason::otherUser:
                ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
                ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
                break;
            case Refusal::Reason::notAFolder:
                ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
                ::chmod(folder.c_str(), 0755);
                break;
            case Refusal::Reason::insideOtherUsers:
                std::filesystem::remove_all(base + "/" + firstComponent(store.folder));
                ASSERT_EQ(::chown(base.c_str(), 65534, 65534), 0);
                break;
            }
            const test::ScopedVariable variable(store.variable, base);
            takeTold();
            const bool worked = store.use(base);
            const std::vector<Refusal> first = takeTold();

            if (!finding.refused) {
                EXPECT_TRUE(worked);
                EXPECT_EQ(modeOf(folder), 0700u);
                EXPECT_GT(entriesIn(folder), 0u) << "the store keeps its files there";
                EXPECT_TRUE(first.empty());
                continue;
            }
            EXPECT_FALSE(worked);
            // The first folder that would be made is the one refused; a store that also makes
            // its caches' folder there (the index) is refused that one too.
            const bool inside = *finding.refused == Refusal::Reason::insideOtherUsers;
            if (inside) {
                ASSERT_GE(first.size(), 1u);
            } else {
                ASSERT_EQ(first.size(), 1u) << "told once";
            }
            EXPECT_EQ(first[0].folder, inside ? base + "/" + firstComponent(store.folder) : folder);
            for (const Refusal& refusal : first)
                EXPECT_EQ(refusal.reason, *finding.refused);
            // Nothing was written through the link, nor into the folder that was refused.
            EXPECT_EQ(entriesIn(elsewhere), 0u);
            if (*finding.refused != Refusal::Reason::link) {
                EXPECT_EQ(entriesIn(folder), 0u);
            }
            if (*finding.refused == Refusal::Reason::insideOtherUsers) {
                EXPECT_EQ(entriesIn(base), 0u);
            }
            // A second use is refused again, but not told again.
            EXPECT_FALSE(store.use(base));
            EXPECT_TRUE(takeTold().empty());
            EXPECT_EQ(entriesIn(elsewhere), 0u);
        }
    }
    ProgramFolder::setRefusalHandler({});
}

// The user reads which folder, why, and what goes unsaved; refusals met before anyone could
// tell them wait for the one who can.
TEST(ProgramFolders, ARefusalSaysWhichFolderWhyAndWhatIsNotKept)
{
    test::TempTree tree;
    const test::ScopedVariable config("XDG_CONFIG_HOME", tree.folder("config"));
    const std::string folder = tree.path("config/VellFiles");
    ASSERT_EQ(::symlink(tree.folder("elsewhere").c_str(), folder.c_str()), 0);
    // What others left waiting goes first.
    ProgramFolder::setRefusalHandler([](const Refusal&) {});
    ProgramFolder::setRefusalHandler({});
    EXPECT_FALSE(ProgramFolder::open(folder, true));
    EXPECT_EQ(errno, ELOOP);
    std::vector<Refusal> told;
    ProgramFolder::setRefusalHandler([&](const Refusal& refusal) { told.push_back(refusal); });
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].store, ProgramFolder::Store::settings);
    const Alert alert = ProgramFolder::alert(told[0]);
    EXPECT_EQ(alert.message, QStringLiteral("VellFiles doesn’t use the folder “%1”.").arg(QString::fromStdString(folder)));
    EXPECT_TRUE(alert.informativeText.startsWith(QStringLiteral("It is a symbolic link")))
        << alert.informativeText.toStdString();
    EXPECT_TRUE(alert.informativeText.contains(QStringLiteral("Settings changed until VellFiles quits aren’t kept.")))
        << alert.informativeText.toStdString();
    ProgramFolder::setRefusalHandler({});
}

// A whole start with the settings and data folders linked elsewhere: the program runs, its
// window says once for each folder why it is not used, and nothing lands behind the links.
TEST(ProgramFolders, TheWindowSaysWhyALinkedFolderIsNotUsed)
{
    test::TempTree tree;
    QProcessEnvironment env = test::privateFolders(tree);
    // No keyring of the machine's is asked: the history's key has no bus to go to.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + QString::fromStdString(tree.path("no-bus")));
    const std::string settings = tree.folder("elsewhere-settings");
    const std::string data = tree.folder("elsewhere-data");
    ASSERT_EQ(::symlink(settings.c_str(), tree.path("config/VellFiles").c_str()), 0);
    ASSERT_EQ(::symlink(data.c_str(), tree.path("data/VellFiles").c_str()), 0);
    const test::ChildResult child =
        test::runChild(QStringLiteral("ProgramFoldersInChild.DISABLED_StartWithLinkedFolders"), QStringLiteral("start"), env);
    EXPECT_TRUE(child.passed()) << child.output.toStdString();
    EXPECT_EQ(entriesIn(settings), 0u);
    EXPECT_EQ(entriesIn(data), 0u);
}

TEST(ProgramFoldersInChild, DISABLED_StartWithLinkedFolders)
{
    if (test::childScenario().isEmpty())
        GTEST_SKIP() << "runs in the child process of ProgramFolders.TheWindowSaysWhyALinkedFolderIsNotUsed";
    using namespace std::chrono_literals;
    std::vector<Alert> told;
    SheetPresenter::ScopedAnswerer answerer([&](const Alert& alert, SheetPresenter::Presentation) {
        told.push_back(alert);
        return std::optional<int>(0);
    });
    // As the program's entry point has it.
    Launch::useApplicationStores();
    Launch::configure(*qApp);
    // A later launch: no welcome sheet over the window (kept in memory only here).
    Prefs::shared().defaults().setBool(QLatin1String(OnboardingSheetController::shownKey), true);
    std::unique_ptr<AppDelegate> delegate = Launch::start();
    ASSERT_TRUE(test::waitUntil([&] { return !delegate->windowControllers().empty(); }, 20s));
    const auto toldAbout = [&told](const std::string& folder) {
        const QString message = QStringLiteral("VellFiles doesn’t use the folder “%1”.").arg(QString::fromStdString(folder));
        return std::count_if(told.begin(), told.end(), [&](const Alert& alert) { return alert.message == message; });
    };
    const std::string settings = ProgramFolder::root(ProgramFolder::Store::settings);
    const std::string data = ProgramFolder::root(ProgramFolder::Store::data);
    EXPECT_TRUE(test::waitUntil([&] { return toldAbout(settings) > 0 && toldAbout(data) > 0; }, 20s));
    // The settings are changed and the history recorded: still nothing goes behind the links.
    Prefs::shared().defaults().setBool(QStringLiteral("folderTestValue"), true);
    EXPECT_FALSE(Prefs::shared().defaults().synchronize());
    // A folder is told about once: a later refusal of it posts nothing.
    EXPECT_EQ(toldAbout(settings), 1);
    EXPECT_EQ(toldAbout(data), 1);
    for (const Alert& alert : told) {
        if (alert.message.contains(QString::fromStdString(settings))) {
            EXPECT_TRUE(alert.informativeText.startsWith(QStringLiteral("It is a symbolic link")))
                << alert.informativeText.toStdString();
        }
    }
    delegate.reset();
}

// Each start with the settings folder linked to a real folder elsewhere: the first window says
// why the folder is not used, and no welcome sheet comes back over it (what it would store on
// being dismissed could not be kept, so it would return at every start).
TEST(ProgramFolders, TheFirstWindowSaysWhyTheSettingsAreNotKeptAndNoWelcomeReturns)
{
    test::TempTree tree;
    QProcessEnvironment env = test::privateFolders(tree);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + QString::fromStdString(tree.path("no-bus")));
    const std::string settings = tree.folder("elsewhere-settings");
    ASSERT_EQ(::symlink(settings.c_str(), tree.path("config/VellFiles").c_str()), 0);
    // A plain start, and one asked to open a folder (its window opens before the launch is done),
    // each more than once: nothing of the first is kept for the next.
    for (const QString& scenario : {QStringLiteral("plain"), QStringLiteral("open"), QStringLiteral("plain"), QStringLiteral("open")}) {
        const test::ChildResult child = test::runChild(
            QStringLiteral("ProgramFoldersInChild.DISABLED_FirstWindowWithLinkedSettings"), scenario, env);
        EXPECT_TRUE(child.passed()) << scenario.toStdString() << " start: " << child.output.toStdString();
    }
    EXPECT_EQ(entriesIn(settings), 0u);
}

TEST(ProgramFoldersInChild, DISABLED_FirstWindowWithLinkedSettings)
{
    if (test::childScenario().isEmpty())
        GTEST_SKIP() << "runs in the child process of "
                        "ProgramFolders.TheFirstWindowSaysWhyTheSettingsAreNotKeptAndNoWelcomeReturns";
    using namespace std::chrono_literals;
    Launch::useApplicationStores();
    Launch::configure(*qApp);
    InstanceChannel::Request request;
    if (test::childScenario() == QLatin1String("open")) {
        request.kind = InstanceChannel::Kind::open;
        request.workingFolder = "/";
        request.arguments.push_back(QFile::encodeName(qEnvironmentVariable("HOME")).toStdString());
    }
    std::unique_ptr<AppDelegate> delegate = Launch::start(request);
    // The entry point does more before its event loop runs: by then the asked folder has been
    // looked at, and its window opens before the launch's last steps.
    if (test::childScenario() == QLatin1String("open")) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (OwnThread::liveThreads() > 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    }
    ASSERT_TRUE(test::waitUntil([&] { return !delegate->windowControllers().empty() && !delegate->launching(); }, 20s));
    QWidget* first = SheetPresenter::windowOf(delegate->windowControllers().front()->window());
    ASSERT_NE(first, nullptr);
    const QString message = QStringLiteral("VellFiles doesn’t use the folder “%1”.")
                                .arg(QString::fromStdString(ProgramFolder::root(ProgramFolder::Store::settings)));
    const auto toldOnFirst = [&] {
        for (QMessageBox* box : first->findChildren<QMessageBox*>())
            if (box->isVisible() && box->text() == message && SheetPresenter::windowOf(box->parentWidget()) == first)
                return true;
        return false;
    };
    EXPECT_TRUE(test::waitUntil([&] { return toldOnFirst() && first->isVisible(); }, 20s));
    EXPECT_EQ(delegate->windowControllers().size(), 1u);
    // Once the first listing is shown the launch has done all it does at a start.
    bool listed = false;
    delegate->whenFirstListingShown([&listed] { listed = true; });
    ASSERT_TRUE(test::waitUntil([&] { return listed; }, 20s));
    EXPECT_FALSE(delegate->welcome() && delegate->welcome()->isShown());
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(widget->objectName() == QLatin1String("welcomeSheet") && widget->isVisible());
    delegate.reset();
}

} // namespace
} // namespace vf
