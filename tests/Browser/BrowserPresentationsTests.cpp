/*
 * Checks how BrowserPresentations makes, caches and swaps the view controllers of one pane as the
 * view mode changes. The tests call install() or an accessor such as grid(), then read what
 * happened from two sides: tallies written by counting controllers, and the state a fake pane
 * records when a view is attached, detached or themed. Controllers are made through replaceable
 * makers, which is how the counting subclasses get in. The tallies live in the fixture, outside
 * the controllers, so they can be read without reaching into one. Later tests destroy the pane or
 * leave its delegate unset while the controllers live on, to pin what their callbacks do then.
 */
#include "Browser/BrowserPresentations.h"
#include "App/ServiceAssembly.h"
#include "Browser/BrowserServices.h"
#include "Browser/PaneHost.h"
#include "History/OperationLog.h"
#include "PaneModelFixtures.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Frecency.h"
#include "Prefs/IconViewOptions.h"
#include "Prefs/Prefs.h"
#include "Queue/TransferQueue.h"
#include "TestSupport/Assembly.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

using namespace vf;
using namespace vf::test;

namespace {

struct Counts {
    int made = 0;
    int cancelRename = 0;
    int refreshRows = 0;
    int refreshItems = 0;
};

// Counts its own construction as well as the overridden calls, so made tells a reused controller
// from a second one. The tally is held by reference and must outlive the controller.
class CountingGrid final : public GridController {
public:
    CountingGrid(BrowserServices& s, Counts& c) : GridController(s), counts(c) { ++counts.made; }
    Counts& counts;
    void cancelRename() override { ++counts.cancelRename; }
    void refreshVisibleItems(bool) override { ++counts.refreshItems; }
};

class CountingGallery final : public GalleryController {
public:
    CountingGallery(BrowserServices& s, Counts& c) : GalleryController(s), counts(c) { ++counts.made; }
    Counts& counts;
    void cancelRename() override { ++counts.cancelRename; }
};

class CountingColumns final : public ColumnController {
public:
    CountingColumns(BrowserServices& s, Counts& c) : ColumnController(s), counts(c) { ++counts.made; }
    Counts& counts;
    void cancelRename() override { ++counts.cancelRename; }
    void refreshVisibleRows() override { ++counts.refreshRows; }
};

// Prefixes each path with the callback it came through, so one list shows both the order of the
// calls and which route was taken.
class RecordingDelegate final : public PaneDelegate {
public:
    std::vector<std::string> calls;
    void columnLocationChanged(const URL& folder) override { calls.push_back("column " + folder.path()); }
    void navigateTo(const URL& folder) override { calls.push_back("drill " + folder.path()); }
};

// Stands in for the pane and records what a controller switch asks of it. As a QObject it can be
// watched for destruction, which the tests use by resetting it while controllers remain.
class FakePane final : public QObject, public PaneHost {
public:
    explicit FakePane(BrowserServices& s) : m_services(s) {}
    BrowserServices& m_services;
    PaneDelegate* window = nullptr;
    int inlineRenameCancels = 0;
    int children = 0;
    int attaches = 0;
    int themePasses = 0;
    // Holds the attached controllers, in order of attachment. A view left behind on a mode switch
    // would show as a second element.
    std::vector<const FileCollectionController*> inView;
    bool listHidden = false;

    QObject* object() override { return this; }
    BrowserServices& services() override { return m_services; }
    double iconSize() const override { return 96; }
    ApplicationsFolders applicationFolders() const override { return ApplicationsFolders(); }
    PaneDelegate* paneDelegate() override { return window; }
    void cancelInlineRename() override { ++inlineRenameCancels; }
    std::optional<QString> iconFolderSizeText(const FileEntry& entry) override
    {
        // The fixed text for folders lets a test tell an answer that came through the pane from no
        // answer. Files give nullopt.
        return entry.isFolder() ? std::optional<QString>(QStringLiteral("12 KB")) : std::nullopt;
    }
    void addChild(FileCollectionController&) override { ++children; }
    void attachView(FileCollectionController& c, bool) override
    {
        ++attaches;
        inView.push_back(&c);
    }
    void refreshTheme(FileCollectionController&) override { ++themePasses; }
    void detachView(FileCollectionController& c) override { std::erase(inView, &c); }
    void setListHidden(bool hidden) override { listHidden = hidden; }
};

// Declaration order matters here: members are destroyed in reverse, so presentations goes first,
// then the pane, the tallies and the services, and last the queue and visits that the services
// point to.
struct PresentationsTest : testing::Test {
    TempTree tree;
    QString suite = QString::fromStdString(tree.path("prefs"));
    Prefs prefs{std::make_shared<UserDefaults>(suite), suite};
    UserDefaults visitsDefaults{QString::fromStdString(tree.path("visits"))};
    Frecency visits{visitsDefaults};
    TransferQueue queue{prefs, ServiceAssembly::history(), CopyProviders()};
    // Parts takes raw pointers to queue and visits, so both must already be constructed when this
    // initializer runs.
    std::unique_ptr<BrowserServices> services = [this] {
        BrowserServices::Parts parts;
        parts.transfers = &queue;
        parts.visits = &visits;
        return std::make_unique<BrowserServices>(test::assembled(std::move(parts)));
    }();
    Counts grid, gallery, columns;
    std::unique_ptr<FakePane> pane = std::make_unique<FakePane>(*services);
    // makers() runs during construction and captures this. Its lambdas refer to the tallies
    // declared above, and run only when a controller is first needed.
    BrowserPresentations presentations{makers()};

    BrowserPresentations::Makers makers()
    {
        // Starting from the standard makers keeps the treemap real; just the three counted kinds
        // are replaced.
        auto m = BrowserPresentations::Makers::standard();
        m.grid = [this](BrowserServices& s) { return std::make_unique<CountingGrid>(s, grid); };
        m.gallery = [this](BrowserServices& s) { return std::make_unique<CountingGallery>(s, gallery); };
        m.columns = [this](BrowserServices& s) { return std::make_unique<CountingColumns>(s, columns); };
        return m;
    }
};

TEST_F(PresentationsTest, ListModeInAFreshPaneMakesNoController)
{
    // Set to true beforehand, since the field starts as false and the check below would otherwise
    // pass without install() doing anything.
    pane->listHidden = true;
    presentations.install(BrowserViewMode::list, *pane);
    EXPECT_TRUE(presentations.cached().empty());
    EXPECT_FALSE(pane->listHidden);
    EXPECT_EQ(pane->inlineRenameCancels, 0);
}

TEST_F(PresentationsTest, InstallingGridTwiceAttachesItOnce)
{
    presentations.install(BrowserViewMode::grid, *pane);
    presentations.install(BrowserViewMode::grid, *pane);
    EXPECT_EQ(grid.made, 1);
    EXPECT_EQ(pane->attaches, 1);
    // Theming goes with attaching: the second install of the mode already in view does neither.
    EXPECT_EQ(pane->themePasses, 1);
    EXPECT_EQ(pane->children, 1);
    EXPECT_EQ(pane->inView.size(), 1u);
    EXPECT_TRUE(pane->listHidden);
    ASSERT_NE(presentations.gridController(), nullptr);
    EXPECT_EQ(presentations.gridController()->iconSize(), 96);
    EXPECT_EQ(presentations.gridController()->fileDelegate.data(), pane.get());
}

// Follows grid, gallery, grid, list. Leaving a mode detaches its view and cancels its rename but
// keeps the controller, so coming back attaches again without making or adding a child again.
TEST_F(PresentationsTest, SwitchingModesKeepsControllersAndCancelsTheHiddenOnesRename)
{
    presentations.install(BrowserViewMode::grid, *pane);
    presentations.install(BrowserViewMode::gallery, *pane);
    EXPECT_EQ(grid.cancelRename, 1);
    ASSERT_EQ(pane->inView.size(), 1u);
    EXPECT_EQ(pane->inView[0], presentations.galleryController());
    presentations.install(BrowserViewMode::grid, *pane);
    EXPECT_EQ(grid.made, 1) << "the grid is not made again";
    EXPECT_EQ(gallery.cancelRename, 1);
    // Three installs give three attaches, yet children stays at 2, because a controller becomes a
    // child of the pane once, when it is made.
    EXPECT_EQ(pane->attaches, 3) << "the grid's view comes back with fresh constraints";
    EXPECT_EQ(pane->themePasses, 3);
    EXPECT_EQ(pane->children, 2);
    const auto cached = presentations.cached();
    EXPECT_EQ(cached, (std::vector<FileCollectionController*>{presentations.gridController(),
                                                              presentations.galleryController()}));

    // Taken as a baseline because the earlier switches may have cancelled the pane's rename; only
    // the switch to list is measured.
    const int paneCancels = pane->inlineRenameCancels;
    presentations.install(BrowserViewMode::list, *pane);
    // One cancel from leaving for the gallery, one from leaving for the list.
    EXPECT_EQ(grid.cancelRename, 2);
    EXPECT_TRUE(pane->inView.empty());
    EXPECT_FALSE(pane->listHidden);
    EXPECT_EQ(pane->inlineRenameCancels, paneCancels) << "a switch to list keeps the pane's own rename";
}

TEST_F(PresentationsTest, AControllerWhoseViewNeverLoadedIsLeftAlone)
{
    // The accessor makes and caches the gallery without attaching it, so it has no view and no
    // rename to cancel when the grid is installed.
    presentations.gallery(*pane);
    presentations.install(BrowserViewMode::grid, *pane);
    EXPECT_EQ(gallery.cancelRename, 0);
    EXPECT_EQ(presentations.cached().size(), 2u);
}

TEST_F(PresentationsTest, HiddenColumnsRefreshOnceWhenNextInstalled)
{
    presentations.install(BrowserViewMode::columns, *pane);
    presentations.install(BrowserViewMode::grid, *pane);
    // The mark is a plain bool, so three requests while hidden collapse into one refresh at the
    // next install of columns.
    for (int i = 0; i < 3; ++i)
        presentations.columnsNeedRefresh = true;
    presentations.install(BrowserViewMode::gallery, *pane);
    EXPECT_TRUE(presentations.columnsNeedRefresh) << "another mode leaves the mark";
    EXPECT_EQ(columns.refreshRows, 0);
    presentations.install(BrowserViewMode::columns, *pane);
    EXPECT_EQ(columns.refreshRows, 1);
    EXPECT_FALSE(presentations.columnsNeedRefresh);
}

TEST_F(PresentationsTest, CallbacksDoNothingWithoutThePaneOrItsDelegate)
{
    RecordingDelegate delegate;
    // These references stay usable after the pane is reset, because presentations owns the
    // controllers and not the pane.
    ColumnController& columnBrowser = presentations.columns(*pane);
    TreemapController& treemap = presentations.treemap(*pane);
    columnBrowser.onLocationChange(URL::fileURL("/a", true));
    treemap.onDrill(URL::fileURL("/b", true));
    EXPECT_TRUE(delegate.calls.empty());
    pane->window = &delegate;
    columnBrowser.onLocationChange(URL::fileURL("/a", true));
    treemap.onDrill(URL::fileURL("/b", true));
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"column /a", "drill /b"}));
    // The delegate is still alive here, so a count that stays at 2 shows that the callbacks notice
    // the missing pane itself.
    pane.reset();
    columnBrowser.onLocationChange(URL::fileURL("/c", true));
    treemap.onDrill(URL::fileURL("/d", true));
    EXPECT_EQ(delegate.calls.size(), 2u);
}

TEST_F(PresentationsTest, TheGridsFolderSizeFollowsTheIconOptionsAtEachCall)
{
    IconViewOptions options;
    // Stored before the grid exists, so the grid has to pick the setting up while it is being
    // made.
    options.showsInfo = false;
    prefs.setIconViewOptions(options);
    GridController& made = presentations.grid(*pane);
    EXPECT_FALSE(made.showsItemInfo);
    EXPECT_EQ(grid.refreshItems, 1) << "a changed info setting reconfigures the items";
    EXPECT_EQ(made.folderSizeText(folder("/d/f")), std::nullopt);
    // showsInfo is still false, so the size text depends on folderInfo alone. The grid is not
    // fetched again after the change, which shows that the option is read at the call and not kept
    // from creation.
    options.folderInfo = FolderIconInfo::size;
    prefs.setIconViewOptions(options);
    EXPECT_EQ(made.folderSizeText(folder("/d/f")), QStringLiteral("12 KB"));
    EXPECT_EQ(made.folderSizeText(file("/d/x")), std::nullopt);
    pane.reset();
    EXPECT_EQ(made.folderSizeText(folder("/d/f")), std::nullopt);
}

} // namespace
