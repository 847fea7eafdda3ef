#include "App/AppDelegate.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListColumns.h"
#include "BrowserView/ListingModel.h"
#include "NativeParts.h"
#include "Places/Place.h"
#include "Places/PlaceChecks.h"
#include "Places/Places.h"
#include "Platform/ApplicationDelegate.h"
#include "Sidebar/SidebarViewController.h"
#include "TestSupport/PrivateTrash.h"
#include "TestSupport/RunTask.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/Pane.h"

#include <QKeySequence>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

namespace vf {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

// A new account (its own HOME) and a program that has checked no places yet.
class FreshStartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        delegate = std::make_unique<AppDelegate>(services);
        ApplicationDelegate::set(delegate.get());
    }

    void TearDown() override
    {
        const std::vector<BrowserWindowController*> open = delegate->windowControllers();
        for (BrowserWindowController* controller : open)
            controller->close();
        delegate.reset();
        // Not a condition: the closed windows' deferred deletions leave nothing to watch;
        // a few turns run them before the next test.
        test::spin(20ms);
    }

    static QStringList locations(const SidebarViewController& sidebar)
    {
        QStringList titles;
        for (const auto& section : sidebar.sections()) {
            if (section->id == QLatin1String("locations")) {
                for (const auto& item : section->items)
                    titles << item->title;
            }
        }
        return titles;
    }

    test::TempTree tree;
    test::PrivateTrash home {tree};
    BrowserServices services {test::nativeParts()};
    std::unique_ptr<AppDelegate> delegate;
};

// The sidebar lists the file system and every mounted disk without waiting for a disk to come
// or go: the places are checked when the program starts and when a window comes to the front.
TEST_F(FreshStartTest, LocationsShowTheFileSystemAndTheMountedDisks)
{
    QStringList disks;
    for (const Place& volume : Places::volumes())
        disks << volume.title;
    ASSERT_TRUE(disks.contains(QStringLiteral("File System")));
    const auto showsDisks = [&](BrowserWindowController& window) {
        const bool shown = waitUntil([&] {
            const QStringList listed = locations(*window.sidebar());
            return std::all_of(disks.begin(), disks.end(), [&](const QString& disk) { return listed.contains(disk); });
        });
        EXPECT_TRUE(shown) << locations(*window.sidebar()).join(QStringLiteral(", ")).toStdString();
    };

    // The program starts.
    delegate->didFinishLaunching();
    ASSERT_TRUE(waitUntil([&] { return !delegate->windowControllers().empty(); }));
    showsDisks(*delegate->windowControllers().front());
    TearDown();

    // No start of the program ran, but a window comes to the front.
    BrowserServices fresh {test::nativeParts()};
    delegate = std::make_unique<AppDelegate>(fresh);
    ApplicationDelegate::set(delegate.get());
    BrowserWindowController& window = delegate->openWindow(URL::fileURL(home.home(), true));
    ASSERT_TRUE(waitUntil([&] { return test::isActive(window.page().group()); }));
    showsDisks(window);
    TearDown();
    delegate = std::make_unique<AppDelegate>(services);
}

// The first window does not wait for the check of the places: it opens before any check has
// landed, shows the rows of its folder, and the sidebar adds the disks when the check lands.
TEST_F(FreshStartTest, TheFirstWindowOpensBeforeThePlacesAreChecked)
{
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        std::ofstream(home.home() + "/" + name) << "x";
    std::optional<bool> checkedAtOpening;
    QObject receiver;
    QObject::connect(delegate.get(), &AppDelegate::windowOpened, &receiver, [&](BrowserWindowController*) {
        if (!checkedAtOpening)
            checkedAtOpening = services.places().hasChecked();
    });
    delegate->didFinishLaunching();
    ASSERT_TRUE(waitUntil([&] { return checkedAtOpening.has_value(); }));
    EXPECT_FALSE(*checkedAtOpening);
    BrowserWindowController& window = *delegate->windowControllers().front();
    EXPECT_TRUE(waitUntil([&] { return window.pane().browser().model().rowCount() == 3; }));
    ASSERT_TRUE(waitUntil([&] { return locations(*window.sidebar()).contains(QStringLiteral("File System")); }))
        << locations(*window.sidebar()).join(QStringLiteral(", ")).toStdString();
}

class ReloadTest : public test::ProgramFixture {};

// Reload measures the listed folders again: a folder's size that grew shows its new size after
// the key, which the folder's watcher alone would not tell.
TEST_F(ReloadTest, TheReloadKeysMeasureFolderSizesAgain)
{
    tree.file("A/inner/x.bin", std::string(100, 'x'));
    BrowserWindowController& window = delegate->openWindow(a);
    ASSERT_TRUE(waitUntil([&] { return test::isActive(window.page().group()); }));
    BrowserViewController& browser = window.pane().browser();
    const URL inner = URL::fileURL(tree.path("A/inner"), true);
    const auto shownSize = [&] {
        const auto node = browser.listing().node(inner);
        const int column = ListColumns::indexOf(QStringLiteral("size"));
        const QString text = node ? browser.model().indexOf(node.get(), column).data().toString() : QString();
        return text == QStringLiteral("…") ? QString() : text;
    };
    std::size_t bytes = 100;
    for (const QKeySequence& keys : {QKeySequence(Qt::ControlModifier | Qt::Key_R), QKeySequence(Qt::Key_F5)}) {
        SCOPED_TRACE(keys.toString().toStdString());
        ASSERT_TRUE(waitUntil([&] { return !shownSize().isEmpty(); }));
        const QString before = shownSize();
        bytes += 4000;
        tree.file("A/inner/more-" + std::to_string(bytes) + ".bin", std::string(4000, 'm'));
        browser.outline()->setFocus();
        ASSERT_TRUE(waitUntil([&] { return browser.outline()->hasFocus(); }));
        QTest::keySequence(window.page().group(), keys);
        EXPECT_TRUE(waitUntil([&] { return !shownSize().isEmpty() && shownSize() != before; }));
    }
}

} // namespace
} // namespace vf
