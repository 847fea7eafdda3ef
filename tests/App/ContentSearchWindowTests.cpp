// The content index in a real window: documents in the user's Documents folder are read in the
// background once launching has finished, and the search field then finds them by what they say.
#include "App/OnboardingSheetController.h"
#include "Index/FileIndex.h"
#include "Index/SemanticIndex.h"
#include "Index/SemanticIndexing.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UndoManager.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "Queue/FileCommands.h"
#include "Queue/TransferJob.h"
#include "Support/RealPath.h"
#include "NativeParts.h"
#include "TestSupport/PrivateTrash.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScopedVariable.h"
#include "WindowView/BrowserWindowSearch.h"
#include "WindowView/Pane.h"
#include "WindowView/PaneSearch.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPdfWriter>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace vf {
namespace {

using test::waitUntil;

// A one-page PDF whose text layer says what the file name does not.
void writePDF(const std::string& path, const QStringList& lines)
{
    QPdfWriter writer(QString::fromStdString(path));
    writer.setTitle(QStringLiteral("Quarterly figures"));
    QPainter painter(&writer);
    int y = 400;
    for (const QString& line : lines) {
        painter.drawText(400, y, line);
        y += 400;
    }
}

// The program over a home folder of the test's own: set before the services are made, since
// the file index takes its roots from it when it is made.
class ContentSearchWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The welcome sheet is not what this test is about.
        Prefs::shared().defaults().setBool(QLatin1String(OnboardingSheetController::shownKey), true);
        delegate = std::make_unique<AppDelegate>(services);
        ApplicationDelegate::set(delegate.get());
    }
    void TearDown() override
    {
        VellFilesAI::stopIndexing();
        delegate.reset();
        // Not a condition: the closed windows' deferred deletions leave nothing to watch;
        // a few turns run them before the next test.
        test::spin(std::chrono::milliseconds(20));
    }

    static FileIndex::Setup indexSetup(const std::string& home)
    {
        FileIndex::Setup setup;
        setup.notifications = &NotificationCenter::shared();
        setup.roots = {RealPath::of(home)};
        return setup;
    }
    static BrowserServices::Parts partsWith(FileIndex* index)
    {
        BrowserServices::Parts parts;
        parts.windows = nativeBrowserWindows();
        parts.index = index;
        return test::assembled(std::move(parts));
    }

    test::TempTree tree;
    test::PrivateTrash home {tree};
    test::ScopedVariable config {"XDG_CONFIG_HOME", tree.folder("home/.config")};
    // The tests' shared file index never has data: this one covers the test's home.
    FileIndex fileIndex {indexSetup(home.home())};
    BrowserServices services {partsWith(&fileIndex)};
    test::KeptPrefs keptPrefs {services.preferences()};
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(ContentSearchWindowTest, LaunchIndexesDocumentsAndTheSearchFieldFindsThemByContent)
{
    tree.folder("home/Documents");
    writePDF(home.home() + "/Documents/q3.pdf",
             {QStringLiteral("Third quarter."), QStringLiteral("The budget grew by four percent."),
              QStringLiteral("Travel costs fell.")});
    tree.file("home/Documents/unrelated.txt", "Holiday pictures from the coast.");

    delegate->didFinishLaunching();
    ASSERT_TRUE(waitUntil([&] { return !delegate->windowControllers().empty(); }, std::chrono::seconds(20)));
    BrowserWindowController& window = *delegate->windowControllers().front();
    // The progress of an earlier launch in this process may still read 2: the index itself must
    // hold this launch's document.
    const std::string pdf = home.home() + "/Documents/q3.pdf";
    ASSERT_TRUE(waitUntil([&] {
        const SemanticIndexProgress& progress = VellFilesAI::progress();
        const bool held = test::runTask(services.contentIndex().perform(
            [pdf](SemanticIndex& index) { return index.state().files.contains(pdf); }));
        return held && !VellFilesAI::scheduler().isRunning() && progress.indexedFiles == 2;
    }, std::chrono::seconds(30))) << "indexed " << VellFilesAI::progress().indexedFiles;
    ASSERT_TRUE(waitUntil([&] { return services.index().isReady(); }, std::chrono::seconds(30)));

    ASSERT_TRUE(waitUntil([&] { return test::isActive(window.page().group()); }));
    QTest::keySequence(window.page().group()->windowHandle(), QKeySequence(Qt::CTRL | Qt::Key_F));
    QLineEdit* field = window.search().field();
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    QTest::keyClicks(field, QStringLiteral("budget"));
    Pane& pane = window.pane();
    ASSERT_TRUE(waitUntil([&] {
        return pane.destination().isSearch() && pane.search && !pane.search->isRunning()
            && pane.search->summary().contains(QStringLiteral("by content"));
    }, std::chrono::seconds(20))) << (pane.search ? pane.search->summary().toStdString() : std::string("no search"));
    EXPECT_TRUE(pane.search->summary().startsWith(QStringLiteral("1 result everywhere · 1 by content")))
        << pane.search->summary().toStdString();
    const auto shown = pane.browser().listing().node(URL::fileURL(home.home() + "/Documents/q3.pdf"));
    EXPECT_TRUE(shown) << "the PDF is among the results";
    if (const char* folder = std::getenv("VF_SCREENSHOTS"); folder && QGuiApplication::platformName() != QLatin1String("offscreen"))
        window.page().group()->grab().save(QString::fromLocal8Bit(folder) + QStringLiteral("/content-search.png"));
}


// The program's own changes to a document reach content search at once, without another pass
// over the folders: the record follows a rename, its undo, a move and the Trash.
TEST_F(ContentSearchWindowTest, ContentSearchFollowsTheProgramsOwnChanges)
{
    tree.folder("home/Documents/Archive");
    const std::string documents = home.home() + "/Documents";
    tree.file("home/Documents/q3.txt", "The budget grew by four percent.");
    tree.file("home/Documents/unrelated.txt", "Holiday pictures from the coast.");

    delegate->didFinishLaunching();
    ASSERT_TRUE(waitUntil([&] { return !delegate->windowControllers().empty(); }, std::chrono::seconds(20)));
    // The progress of an earlier launch in this process may still read 2 before this launch's pass
    // begins: the index itself must hold this launch's document.
    const std::string q3 = documents + "/q3.txt";
    ASSERT_TRUE(waitUntil([&] {
        const bool held = test::runTask(services.contentIndex().perform(
            [q3](SemanticIndex& index) { return index.state().files.contains(q3); }));
        return held && !VellFilesAI::scheduler().isRunning() && VellFilesAI::progress().indexedFiles == 2;
    }, std::chrono::seconds(30))) << "indexed " << VellFilesAI::progress().indexedFiles;

    SemanticIndex& content = services.contentIndex();
    // Polls the content search until it lists exactly these documents.
    const auto finds = [&](std::vector<std::string> expected) {
        std::sort(expected.begin(), expected.end());
        std::vector<std::string> shown;
        const bool matched = waitUntil([&] {
            shown.clear();
            for (const SemanticHit& hit : test::runTask(content.search(QStringLiteral("budget"), 10)))
                shown.push_back(hit.url.path());
            std::sort(shown.begin(), shown.end());
            return shown == expected;
        }, std::chrono::seconds(20));
        std::string listed;
        for (const std::string& path : shown)
            listed += path + " ";
        return matched ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "found " << listed;
    };
    ASSERT_TRUE(finds({documents + "/q3.txt"}));

    FileCommands& files = services.files();
    UndoManager* undo = services.undoManager();
    ASSERT_NE(undo, nullptr);
    const URL renamed = test::runTask(files.rename(URL::fileURL(documents + "/q3.txt"), "minutes.txt", undo));
    EXPECT_EQ(renamed.path(), documents + "/minutes.txt");
    EXPECT_TRUE(finds({documents + "/minutes.txt"})) << "renamed";
    undo->undo();
    EXPECT_TRUE(finds({documents + "/q3.txt"})) << "the rename undone";

    const std::shared_ptr<TransferJob> move = files.transfer({URL::fileURL(documents + "/q3.txt")},
                                                             URL::fileURL(documents + "/Archive", true), true, undo,
                                                             ConflictResolver::keepBoth);
    test::runTask(move->finished(), std::chrono::seconds(20));
    EXPECT_TRUE(finds({documents + "/Archive/q3.txt"})) << "moved into a folder";

    test::runTask(files.trash({URL::fileURL(documents + "/Archive/q3.txt")}, undo));
    EXPECT_TRUE(finds({})) << "moved to the Trash";
    EXPECT_FALSE(VellFilesAI::scheduler().isRunning()) << "no pass ran meanwhile";
}

} // namespace
} // namespace vf
