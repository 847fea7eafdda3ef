// Search by meaning in a real window: with the sentence model there, the search field finds a
// document by what it means, though it shares no word with the request.
#include "AI/OnDeviceEmbeddings.h"
#include "App/OnboardingSheetController.h"
#include "Index/FileIndex.h"
#include "Index/SemanticIndex.h"
#include "Index/SemanticIndexing.h"
#include "Platform/NotificationCenter.h"
#include "Prefs/Prefs.h"
#include "Storage/SecureStorageContext.h"
#include "Support/RealPath.h"
#include "NativeParts.h"
#include "TestSupport/PrivateTrash.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScopedVariable.h"
#include "TestSupport/SentenceModelFiles.h"
#include "WindowView/BrowserWindowSearch.h"
#include "WindowView/Pane.h"
#include "WindowView/PaneSearch.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace vf {
namespace {

using test::waitUntil;

// A fixture that puts a real sentence model, an index of contents, an index of file names and the
// delegate together by hand, all over one temporary tree. The test body starts with everything
// connected but nothing launched, so it can write its documents first.
class MeaningSearchWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto files = test::sentenceModelFiles();
        // A skip here leaves SetUp at once and the test body doesn't run, but TearDown still does.
        // It then finds the delegate null, which reset accepts.
        if (!files)
            GTEST_SKIP() << "the model hub can't be reached: " << files.error().toStdString();
        // Counts the welcome sheet as already seen, so that launching doesn't attach it to the
        // window and take the keyboard from the search field.
        Prefs::shared().defaults().setBool(QLatin1String(OnboardingSheetController::shownKey), true);
        SecureStorage::Key key;
        for (std::size_t i = 0; i < key.size(); ++i)
            key[i] = static_cast<std::uint8_t>(i * 7 + 1);
        // The key is a fixed pattern (1, 8, 15 and so on), and the store lies in the temporary
        // tree, so each run starts with an empty one.
        const URL store = URL::fileURL(tree.folder("store"), true);
        storage = std::make_shared<SecureStorage::Context>(store, store.appendingPathComponent("Caches", true), key);
        SemanticIndex::Configuration configuration({}, storage);
        configuration.sentenceEmbeddings = true;
        configuration.throttle = std::chrono::milliseconds(0);
        std::shared_ptr<const SentenceModel> model = std::make_shared<WorkerSentenceModel>(*files, VF_MODEL_WORKER);
        // The word model's source answers null, so the sentence model is the one source of meaning
        // here. The closure holds the model by shared pointer, which keeps it alive as long as the
        // index may ask for it.
        contentIndex = std::make_unique<SemanticIndex>(
            std::move(configuration), SemanticIndex::Now(), [] { return false; },
            EmbeddingModels {[] { return std::shared_ptr<const WordModel>(); }, [model] { return model; }});
        FileIndex::Setup setup;
        setup.notifications = &NotificationCenter::shared();
        setup.roots = {RealPath::of(home.home())};
        fileIndex = std::make_unique<FileIndex>(std::move(setup));
        BrowserServices::Parts parts;
        parts.windows = nativeBrowserWindows();
        // The container gets plain pointers; the fixture keeps ownership of both indexes.
        parts.index = fileIndex.get();
        parts.contentIndex = contentIndex.get();
        services = std::make_unique<BrowserServices>(test::assembled(std::move(parts)));
        delegate = std::make_unique<AppDelegate>(*services);
        ApplicationDelegate::set(delegate.get());
    }
    void TearDown() override
    {
        // Indexing stops while the delegate and the indexes still exist; the indexes go later,
        // with the fixture's members.
        VellFilesAI::stopIndexing();
        delegate.reset();
        // Not a condition: the closed windows' deferred deletions leave nothing to watch;
        // a few turns run them before the next test.
        test::spin(std::chrono::milliseconds(20));
    }

    // The order of these members matters. The home and the variable are built from the tree, and
    // destruction runs in reverse, so the delegate goes before the services, and the services
    // before the indexes they point to.
    test::TempTree tree;
    test::PrivateTrash home {tree};
    test::ScopedVariable config {"XDG_CONFIG_HOME", tree.folder("home/.config")};
    std::shared_ptr<SecureStorage::Context> storage;
    std::unique_ptr<SemanticIndex> contentIndex;
    std::unique_ptr<FileIndex> fileIndex;
    std::unique_ptr<BrowserServices> services;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(MeaningSearchWindowTest, TheSearchFieldFindsADocumentByWhatItMeans)
{
    tree.file("home/Documents/march.txt", "A bill for consulting services rendered to Northwind in March.");
    tree.file("home/Documents/garden.txt", "Notes on growing tomatoes and peppers in a small garden.");
    tree.file("home/Documents/sea.txt", "A poem about the sea at night and the sound of waves.");

    delegate->didFinishLaunching();
    ASSERT_TRUE(waitUntil([&] { return !delegate->windowControllers().empty(); }, std::chrono::seconds(20)));
    BrowserWindowController& window = *delegate->windowControllers().front();
    const std::string march = home.home() + "/Documents/march.txt";
    // One condition isn't enough: the index must hold the bill, the scheduler must be idle and all
    // three documents must be counted. Otherwise the search could run over a part of them.
    ASSERT_TRUE(waitUntil([&] {
        const bool held = test::runTask(contentIndex->perform(
            [march](SemanticIndex& index) { return index.state().files.contains(march); }));
        return held && !VellFilesAI::scheduler().isRunning() && VellFilesAI::progress().indexedFiles == 3;
    }, std::chrono::seconds(60))) << "indexed " << VellFilesAI::progress().indexedFiles;
    // The index of names becomes ready on its own, and the exact result count below depends on it
    // too.
    ASSERT_TRUE(waitUntil([&] { return services->index().isReady(); }, std::chrono::seconds(30)));

    ASSERT_TRUE(waitUntil([&] { return test::isActive(window.page().group()); }));
    QTest::keySequence(window.page().group()->windowHandle(), QKeySequence(Qt::CTRL | Qt::Key_F));
    QLineEdit* field = window.search().field();
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("invoice"));
    Pane& pane = window.pane();
    // A search that isn't running may not have reached the contents yet, so the wait also asks for
    // that part of the summary. The null check on the search comes first because there is none
    // until typing starts one.
    ASSERT_TRUE(waitUntil([&] {
        return pane.destination().isSearch() && pane.search && !pane.search->isRunning()
            && pane.search->summary().contains(QStringLiteral("by content"));
    }, std::chrono::seconds(20))) << (pane.search ? pane.search->summary().toStdString() : std::string("no search"));
    // One result in all and one by content means that the bill was found by its text alone:
    // "invoice" stands neither in its name nor in its words.
    EXPECT_TRUE(pane.search->summary().startsWith(QStringLiteral("1 result everywhere · 1 by content")))
        << pane.search->summary().toStdString();
    EXPECT_TRUE(pane.browser().listing().node(URL::fileURL(march))) << "the bill is among the results";
    EXPECT_FALSE(pane.browser().listing().node(URL::fileURL(home.home() + "/Documents/garden.txt")));
}

} // namespace
} // namespace vf
