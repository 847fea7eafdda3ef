/*
 * Runs a browser window over a container file service whose engine calls the test answers itself,
 * and checks what the user sees of it. The fixture feeds canned listings and file contents into
 * the service, which lays them out as real folders in a copy store under the test's tree. A
 * transfer queue knows that service as a copy provider, and both reach the window through one
 * services object. The tests then act as a user would, with sidebar clicks, keys and drag events,
 * and poll until panes, crumbs or files on disk match. Each expected folder is derived from what
 * the copy store prepares for the engine.
 */
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FileOutlineView.h"
#include "Containers/ContainerCopyProvider.h"
#include "Containers/ContainerFiles.h"
#include "Containers/ContainerStore.h"
#include "Containers/CopyWriter.h"
#include "Platform/NotificationCenter.h"
#include "Views/FileDrop.h"
#include "Sidebar/SidebarViewController.h"
#include "PathBarView/CrumbButton.h"
#include "PathBarView/PathBar.h"
#include "PathBarView/PathBreadcrumbs.h"
#include "WindowView/WindowPathBars.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/SidebarRows.h"
#include "WindowFixture.h"
#include "WindowView/Pane.h"

#include <QDropEvent>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf::test {
namespace {

// The date is the same for every entry, so listing a path twice gives entries with equal dates.
ListedEntry listed(const char* name, ListedEntry::Kind kind, std::int64_t size, std::uint32_t mode)
{
    ListedEntry entry;
    entry.name = QString::fromLatin1(name);
    entry.kind = kind;
    entry.size = size;
    entry.mode = mode;
    entry.modified = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    return entry;
}

// The top folder holds a folder and a file; everything below is empty.
QCoro::Task<ContainerListingResult> listing(std::string path)
{
    ContainerListingResult result;
    result.freshFor = ContainerFiles::freshFor;
    // Any path but the top one still answers successfully, with no entries: "/data" opens as an
    // empty folder rather than as an error.
    if (path == "/") {
        // The 6 bytes listed for hello.txt are the length of "hello\n", which the fetch operation
        // writes later, so listing and contents agree.
        result.entries = {listed("data", ListedEntry::Kind::directory, 0, 0755),
                          listed("hello.txt", ListedEntry::Kind::file, 6, 0640)};
    }
    co_return result;
}

// A window whose container files list one engine with one container, "web", through operations
// of the test's: the folders the panes show are made by the service itself.
class ContainersWindowTest : public ::testing::Test, protected OwnSettings {
protected:
    // The order matters: the operations go into the file service, the provider is built over that
    // service, the queue over the provider, and the window's services over all of them.
    ContainersWindowTest()
    {
        // Engines give containers ids of 64 hexadecimal digits, and "b" is such a digit.
        web.id = QString(64, QLatin1Char('b'));
        web.name = QStringLiteral("web");
        web.state = ContainerInfo::State::running;
        ContainerFiles::Operations ops;
        // The container is read from the fixture at each call, so a test that changes it changes
        // the next answer.
        ops.listContainers = [this](const ContainerEngine&) { return std::vector<ContainerInfo> {web}; };
        // The path is moved into a coroutine that takes it by value, so the string lives in the
        // coroutine's frame and not in this lambda, which returns first.
        ops.readListing = [](ContainerFiles::Source, std::string path) { return listing(std::move(path)); };
        // Fetching fills the placeholder in place, as the copy writer leaves it: read-only.
        ops.readFile = [](const ContainerFiles::Source&, const std::string&, const URL& placeholder, const StopFlag&) {
            // The mode is widened before opening because a placeholder without write permission
            // could not be opened for writing by an ordinary user.
            const std::string path = placeholder.path();
            ::chmod(path.c_str(), 0644);
            // Without O_CREAT a placeholder that is gone stays gone: the open fails and the fetch
            // returns having written nothing.
            const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            if (fd < 0)
                return;
            // The count is kept only to satisfy the compiler; the drop test compares the contents
            // that arrive.
            [[maybe_unused]] const ssize_t written = ::write(fd, "hello\n", 6);
            ::fchmod(fd, 0444);
            ::close(fd);
        };
        files = std::make_unique<ContainerFiles>(copies, std::move(ops), &center);
        providers = CopyProviders({std::make_shared<ContainerCopyProvider>(*files)}, copies);
        containerQueue = std::make_unique<TransferQueue>(prefs, ServiceAssembly::history(), providers);
        // The parts are mostly plain addresses of this fixture's members, so those members have to
        // outlive the services built from them.
        BrowserServices::Parts p;
        p.transfers = containerQueue.get();
        p.visits = &visits;
        p.index = &index;
        p.containers = files.get();
        p.containerStore = &engines;
        services = std::make_unique<BrowserServices>(test::assembled(std::move(p)));
    }

    // The socket path lies in the test's own tree, so it cannot be that of an engine running on
    // the machine. The member stands above the container store because that is initialised from
    // it.
    ContainerEngine engine {tree.path("engine.sock"), QStringLiteral("Podman"), QStringLiteral("1.41")};
    ContainerInfo web;
    // The store works on real folders under the temporary tree, which the base class has built
    // before these members are initialised.
    std::shared_ptr<const ContainerCopyStore> copies = std::make_shared<const ContainerCopyStore>(
        URL::fileURL(tree.path("caches/Containers.noindex"), true),
        ContainerCopyStore::FolderMarks {&CopyWriter::markDownloaded, &CopyWriter::remember});
    NotificationCenter center;
    FakeIndex index;
    ContainerStore engines {engine, {}};
    std::unique_ptr<ContainerFiles> files;
    CopyProviders providers;
    std::unique_ptr<TransferQueue> containerQueue;
    // Declared last and so destroyed first, before the queue, the providers and the file service
    // it points to.
    std::unique_ptr<BrowserServices> services;
};

TEST_F(ContainersWindowTest, TheSidebarsContainersRowShowsTheEngineFolderAndAContainerFolderLists)
{
    auto window = openWindow(URL::fileURL(tree.folder("home"), true), *services);
    SidebarViewController* sidebar = window->sidebar();
    ASSERT_NE(sidebar, nullptr);
    // The row is waited for, since the click below needs it to be there.
    ASSERT_TRUE(waitUntil([&] { return SidebarRows::rowTitled(*sidebar, "locations", "Containers").isValid(); }));
    ASSERT_TRUE(SidebarRows::clickRow(*sidebar, "locations", "Containers"));

    // Asking the copy store for the engine's folder gives the location the pane should have
    // reached through the click.
    const URL engineFolder = copies->prepare(engine);
    ASSERT_TRUE(paneShows(*window, engineFolder, {"web"})) << window->pane().location().path();

    BrowserViewController& browser = window->pane().browser();
    browser.outline()->setFocus();
    // The keys below only work as a user's would once the list really has the focus.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == browser.outline(); }));
    // With nothing selected yet, Down picks the only row, "web", and Return then opens it.
    QTest::keyClick(static_cast<QWidget*>(browser.outline()), Qt::Key_Down);
    ASSERT_EQ(browser.selectedURLs().size(), 1u);
    QTest::keyClick(static_cast<QWidget*>(browser.outline()), Qt::Key_Return);
    const URL top = engineFolder.appendingPathComponent("web", true);
    ASSERT_TRUE(paneShows(*window, top, {"data", "hello.txt"})) << window->pane().location().path();
    // Listing the folder must not fetch: the file is there by name, its contents are not.
    EXPECT_TRUE(copies->isPlaceholder(top.appendingPathComponent("hello.txt")));
}

// The window's path bar, crumb by crumb: title and symbol.
std::vector<std::pair<QString, QString>> crumbsOf(BrowserWindowController& window)
{
    std::vector<std::pair<QString, QString>> shown;
    // A window without a path bar gives an empty list, so a waiting test keeps polling instead of
    // crashing.
    if (PathBar* bar = window.pathBars().windowPathBar()) {
        for (const CrumbButton* crumb : bar->crumbs()->buttons())
            shown.emplace_back(crumb->text(), crumb->symbol());
    }
    return shown;
}

// Text for failure messages. The crumbs {"Containers", "shippingbox"} and {"web", ""} become " ›
// Containers (shippingbox) › web".
std::string shown(const std::vector<std::pair<QString, QString>>& crumbs)
{
    std::string text;
    for (const auto& [title, symbol] : crumbs)
        text += " › " + title.toStdString() + (symbol.isEmpty() ? "" : " (" + symbol.toStdString() + ")");
    return text.empty() ? "no crumbs" : text;
}

TEST_F(ContainersWindowTest, ThePathBarOfAContainersCopyStartsAtContainersNotAtTheCacheFolders)
{
    auto window = openWindow(URL::fileURL(tree.folder("home"), true), *services);
    ASSERT_TRUE(waitUntil([&] { return SidebarRows::rowTitled(*window->sidebar(), "locations", "Containers").isValid(); }));
    ASSERT_TRUE(SidebarRows::clickRow(*window->sidebar(), "locations", "Containers"));
    const URL engineFolder = copies->prepare(engine);
    ASSERT_TRUE(paneShows(*window, engineFolder, {"web"}));
    using Crumbs = std::vector<std::pair<QString, QString>>;
    // On disk this folder lies below caches/Containers.noindex, yet a single crumb is expected.
    EXPECT_TRUE(waitUntil([&] { return crumbsOf(*window) == Crumbs {{"Containers", "shippingbox"}}; })) << shown(crumbsOf(*window));

    BrowserViewController& browser = window->pane().browser();
    browser.outline()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == browser.outline(); }));
    const URL top = engineFolder.appendingPathComponent("web", true);
    const URL data = top.appendingPathComponent("data", true);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(paneShows(*window, top, {"data", "hello.txt"})) << window->pane().location().path();
    EXPECT_TRUE(waitUntil([&] { return crumbsOf(*window) == Crumbs {{"Containers", "shippingbox"}, {"web", ""}}; }))
        << shown(crumbsOf(*window));
    // "data" is the first of the two rows, so one Down selects it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Only the location is awaited, as "/data" has no rows to look for.
    ASSERT_TRUE(waitUntil([&] { return window->pane().location().path() == data.path(); })) << window->pane().location().path();
    const Crumbs expected {{"Containers", "shippingbox"}, {"web", ""}, {"data", ""}};
    EXPECT_TRUE(waitUntil([&] { return crumbsOf(*window) == expected; })) << shown(crumbsOf(*window));
    for (const auto& [title, symbol] : crumbsOf(*window))
        EXPECT_FALSE(title == "Containers.noindex" || title == "caches") << title.toStdString();
    EXPECT_EQ(window->window()->windowTitle(), "data") << "the title names the same folder";
    // A picture is saved only when the variable names a folder; ordinary runs skip this.
    if (const QString folder = qEnvironmentVariable("VF_SCREENSHOT_DIR"); !folder.isEmpty()) {
        EXPECT_TRUE(window->window()->window()->grab().save(folder + QStringLiteral("/container-path-bar.png")));
    }
}

// A container's file dragged from its copy onto a local folder's pane is fetched, then copied
// in: the placeholder never arrives.
TEST_F(ContainersWindowTest, AContainerFileDroppedOnALocalFolderIsFetchedThenCopiedIn)
{
    auto window = openWindow(URL::fileURL(tree.folder("home"), true), *services);
    const URL top = copies->prepare(engine).appendingPathComponent("web", true);
    // Opening the container and refreshing its top folder lays out the placeholder without the
    // window ever going there.
    runTask(files->open(web, engine));
    runTask(files->refresh(top));
    const URL hello = top.appendingPathComponent("hello.txt");
    ASSERT_TRUE(copies->isPlaceholder(hello));
    // The pane has to show the empty home folder before the drop, so that the drop lands in it.
    ASSERT_TRUE(paneShows(*window, URL::fileURL(tree.path("home"), true), {}));

    BrowserViewController& pane = window->pane().browser();
    std::unique_ptr<QMimeData> data(FileDrop::mimeData({hello}, 0, &providers));
    QWidget* viewport = pane.outline()->viewport();
    // Ten pixels above the bottom edge of an empty list there is no row, so the drop is meant for
    // the folder itself.
    const QPoint at(viewport->width() / 2, viewport->height() - 10);
    // Enter, move and drop are sent in the order Qt delivers them. sendEvent returns after the
    // handler has run, so acceptance can be read straight away.
    QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
    ASSERT_TRUE(move.isAccepted()) << "a local folder takes a container's file";
    EXPECT_EQ(move.dropAction(), Qt::CopyAction);
    QDropEvent dropped(QPointF(at), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &dropped);
    ASSERT_TRUE(dropped.isAccepted());

    const std::string arrived = tree.path("home/hello.txt");
    // Fetch and copy go on after the drop returns. A file not there yet reads as an empty string,
    // and a partial one differs too, so polling goes on until the full contents arrive.
    ASSERT_TRUE(waitUntil([&] {
        std::ifstream in(arrived);
        return std::string(std::istreambuf_iterator<char>(in), {}) == "hello\n";
    })) << "the fetched file arrives, not its placeholder";
    // The fetch also filled the source copy, which is no longer a placeholder.
    EXPECT_FALSE(copies->isPlaceholder(hello));
}

} // namespace
} // namespace vf::test
