#include "History/OperationLog.h"
#include "App/ServiceAssembly.h"
#include "Browser/BrowserLoading.h"
#include "Browser/ColumnController.h"
#include "BrowserView/PaneModes.h"
#include "BrowserView/PaneOpening.h"
#include "BrowserView/PaneResultsView.h"
#include "BrowserView/PaneStatus.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/Pane.h"

#include "../Browser/MediaFixtures.h"
#include "Browser/BrowserServices.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListColumns.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Frecency.h"
#include "Prefs/Prefs.h"
#include "Queue/TransferQueue.h"
#include "TestSupport/Assembly.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QApplication>
#include <QHeaderView>
#include <QIcon>
#include <QImage>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

namespace vf {
namespace {

using test::waitUntil;

// The program's window over a service container the test makes: the pane reads, sorts, fetches
// and opens through what the container holds.
class PaneServicesTest : public ::testing::Test {
protected:
    test::TempTree tree;
    QString suite = QString::fromStdString(tree.path("prefs"));
    Prefs prefs {std::make_shared<UserDefaults>(suite), suite};
    UserDefaults visitsDefaults {QString::fromStdString(tree.path("visits"))};
    Frecency visits {visitsDefaults};
    std::string copyRoot = tree.folder("copy");
    std::shared_ptr<test::PlaceholderProvider> provider = std::make_shared<test::PlaceholderProvider>(copyRoot);
    TransferQueue queue {prefs, ServiceAssembly::history(), CopyProviders({provider}, nullptr)};
    // Widths the media reader finds, by name; what it was asked, in order.
    std::map<std::string, int> widths;
    std::shared_ptr<std::vector<std::string>> mediaReads = std::make_shared<std::vector<std::string>>();
    std::unique_ptr<BrowserServices> services;
    std::unique_ptr<BrowserWindowController> window;

    void TearDown() override
    {
        if (window)
            window->close();
        window.reset();
        // Not a condition: the closed window's deferred deletions leave nothing to watch; a few
        // turns run them before the next test.
        test::spin(std::chrono::milliseconds(20));
    }

    // Opens the window the way the program does and waits for its first listing; `beforeShowing`
    // sees the pane before anything is drawn.
    BrowserViewController& open(const URL& folder, const std::function<void(BrowserViewController&)>& beforeShowing = {})
    {
        BrowserServices::Parts parts;
        parts.transfers = &queue;
        parts.visits = &visits;
        parts.mediaReader = [widths = widths, reads = mediaReads](FileEntry entry, CancelToken) -> QCoro::Task<MediaInfo> {
            return readWidth(widths, reads, std::move(entry));
        };
        services = std::make_unique<BrowserServices>(test::assembled(std::move(parts)));
        window = std::make_unique<BrowserWindowController>(folder, std::nullopt, std::nullopt, *services);
        if (beforeShowing)
            beforeShowing(window->pane().browser());
        window->page().showWindow();
        BrowserViewController& pane = window->pane().browser();
        EXPECT_TRUE(waitUntil([&] { return pane.loading().isLoaded && !pane.loading().hasPartialListing; }));
        return pane;
    }

    static QCoro::Task<MediaInfo> readWidth(std::map<std::string, int> widths,
                                            std::shared_ptr<std::vector<std::string>> reads, FileEntry entry)
    {
        const std::string name = entry.url().lastPathComponent();
        reads->push_back(name);
        MediaInfo info;
        if (const auto found = widths.find(name); found != widths.end())
            info.width = found->second;
        co_return info;
    }

    static QStringList names(BrowserViewController& pane)
    {
        QStringList shown;
        for (const auto& node : pane.model().rows())
            shown << QString::fromStdString(node->entry.name());
        return shown;
    }

    static QString cell(BrowserViewController& pane, int row, const char* column)
    {
        return pane.model().index(row, ListColumns::indexOf(QLatin1String(column))).data().toString();
    }
};

// The Width column asks the services' media reader, shows what it found, and a list sorted by
// width takes its new order once the facts are in.
TEST_F(PaneServicesTest, MediaFactsAreReadForTheListAndTheRowsResortWhenTheyArrive)
{
    widths = {{"a-wide.png", 900}, {"b-narrow.png", 100}, {"c-middle.png", 500}};
    for (const auto& [name, width] : widths)
        tree.file("pictures/" + name, "");
    tree.file("pictures/notes.txt", "words");
    prefs.setHiddenListColumns({});
    prefs.setSortColumn(QStringLiteral("width"));
    prefs.setSortAscending(true);

    BrowserViewController& pane = open(URL::fileURL(tree.folder("pictures"), true));

    ASSERT_TRUE(waitUntil([&] {
        return names(pane) == QStringList {"notes.txt", "b-narrow.png", "c-middle.png", "a-wide.png"};
    })) << names(pane).join(", ").toStdString();
    EXPECT_EQ(mediaReads->size(), 3u) << "each picture is read once, the text file never";
    EXPECT_EQ(cell(pane, 1, "width"), "100");
    EXPECT_EQ(cell(pane, 3, "width"), "900");
    EXPECT_EQ(cell(pane, 0, "width"), "—");
    EXPECT_EQ(cell(pane, 3, "dimensions"), "—") << "no height: no dimensions";
}

// In the program's window a folder's own icon (its ".directory" entry) and a launcher's icon are
// drawn as soon as the shared icon cache has read them.
TEST_F(PaneServicesTest, OwnIconsAppearWhenTheyAreRead)
{
    QImage blue(16, 16, QImage::Format_ARGB32);
    blue.fill(QColor(20, 40, 210));
    const std::string picture = tree.path("blue.png");
    ASSERT_TRUE(blue.save(QString::fromStdString(picture)));
    const std::string painted = tree.folder("icons/painted");
    tree.file("icons/painted/.directory", "[Desktop Entry]\nIcon=" + picture + "\n");
    const std::string launcher = tree.file(
        "icons/tool.desktop", "[Desktop Entry]\nType=Application\nName=Tool\nExec=true\nIcon=" + picture + "\n");
    std::set<std::string> redrawn;
    BrowserViewController& pane = open(URL::fileURL(tree.folder("icons"), true), [&](BrowserViewController& shown) {
        QObject::connect(&shown.model(), &QAbstractItemModel::dataChanged, &shown,
                         [&redrawn, &shown](const QModelIndex& from, const QModelIndex& to) {
                             for (int row = from.row(); row <= to.row(); ++row) {
                                 if (const auto node = shown.model().node(from.siblingAtRow(row)))
                                     redrawn.insert(node->entry.url().path());
                             }
                         });
    });
    const QModelIndex paintedRow = pane.model().indexOf(pane.listing().node(URL::fileURL(painted, true)).get());
    const QModelIndex launcherRow = pane.model().indexOf(pane.listing().node(URL::fileURL(launcher)).get());
    ASSERT_TRUE(paintedRow.isValid() && launcherRow.isValid());

    EXPECT_TRUE(waitUntil([&] {
        return redrawn.contains(pane.model().node(paintedRow)->entry.url().path())
            && redrawn.contains(pane.model().node(launcherRow)->entry.url().path());
    }));
    for (const QModelIndex& row : {paintedRow, launcherRow}) {
        const QImage shown = row.data(Qt::DecorationRole).value<QIcon>().pixmap(16, 16).toImage();
        ASSERT_FALSE(shown.isNull()) << row.row();
        EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(20, 40, 210)) << row.row();
    }
}

// A view mode stored in the preferences is installed through the presentations; a number that
// names no mode gives the list.
TEST_F(PaneServicesTest, TheStoredViewModeIsInstalledThroughThePresentations)
{
    struct Case {
        qint64 stored;
        bool gridMade;
        bool listShown;
    };
    for (const Case& c : {Case {0, false, true}, Case {1, true, false}, Case {7, false, true}}) {
        prefs.setViewMode(c.stored);
        BrowserViewController& pane = open(URL::fileURL(tree.folder("modes"), true));
        EXPECT_EQ(pane.modes().presentations().gridController() != nullptr, c.gridMade) << c.stored;
        EXPECT_EQ(pane.outline()->isVisible(), c.listShown) << c.stored;
        if (c.gridMade) {
            EXPECT_EQ(pane.modes().presentations().gridController()->fileDelegate, &pane.modes());
            EXPECT_EQ(pane.modes().presentations().gridController()->iconSize(), prefs.gridIconSize());
        }
        window->close();
        window.reset();
    }
}

// The column view telling where it went reaches the window, which keeps it as the pane's place.
TEST_F(PaneServicesTest, AColumnViewMovingDeeperReachesTheWindow)
{
    prefs.setViewMode(2);
    const URL top = URL::fileURL(tree.folder("top"), true);
    const URL inner = URL::fileURL(tree.folder("top/inner"), true);
    BrowserViewController& pane = open(top);
    ColumnController* columns = pane.modes().presentations().columnController();
    ASSERT_NE(columns, nullptr);
    const std::int64_t revision = pane.navigationRevision();

    columns->onLocationChange(inner);

    EXPECT_EQ(window->pane().columnLocation, inner);
    EXPECT_GT(pane.navigationRevision(), revision) << "work started for the old column is stale";
}

// A placeholder of a copied folder is fetched through the services' copy providers before it
// is handed to the opener; a file that is whole opens at once.
TEST_F(PaneServicesTest, APlaceholderIsFetchedBeforeItOpens)
{
    const std::string placeholder = tree.file("copy/report.pdf", "");
    provider->placeholders.insert(placeholder);
    tree.file("copy/whole.txt", "x");
    BrowserViewController& pane = open(URL::fileURL(copyRoot, true));
    std::vector<std::string> opened;
    const auto opener = [&](const URL& url) { opened.push_back(url.lastPathComponent()); };
    const auto entry = [&](const char* name) {
        return pane.listing().node(URL::fileURL(copyRoot + "/" + name))->entry;
    };

    pane.opening().open({entry("whole.txt")}, opener);
    EXPECT_EQ(opened, std::vector<std::string> {"whole.txt"});
    EXPECT_TRUE(provider->fetched.empty());

    pane.opening().open({entry("report.pdf")}, opener);
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 2; }));
    EXPECT_EQ(opened.back(), "report.pdf");
    EXPECT_EQ(provider->fetched, std::vector<std::vector<std::string>> {{placeholder}});
}

// Results keep the folder's column widths aside while they make room for the Where column, and
// the status line counts results.
TEST_F(PaneServicesTest, ResultsMakeRoomForWhereAndLeavingPutsTheColumnsBack)
{
    tree.file("found/a.txt", "a");
    tree.file("found/b.txt", "b");
    BrowserViewController& pane = open(URL::fileURL(tree.folder("found"), true));
    QHeaderView* header = pane.outline()->header();
    const int modified = ListColumns::indexOf(QStringLiteral("modified"));
    const int location = ListColumns::indexOf(QStringLiteral("location"));
    header->resizeSection(modified, 200);
    ASSERT_TRUE(header->isSectionHidden(location));

    pane.results().enter();
    EXPECT_EQ(header->sectionSize(modified), 130);
    EXPECT_FALSE(header->isSectionHidden(location));
    EXPECT_TRUE(pane.status().text().startsWith(QStringLiteral("2 results"))) << pane.status().text().toStdString();

    pane.results().leave();
    EXPECT_EQ(header->sectionSize(modified), 200);
    EXPECT_TRUE(header->isSectionHidden(location));
    EXPECT_TRUE(pane.status().text().startsWith(QStringLiteral("2 items"))) << pane.status().text().toStdString();
}

} // namespace
} // namespace vf
