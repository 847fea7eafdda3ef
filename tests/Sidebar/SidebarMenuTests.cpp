#include "Sidebar/SidebarFixture.h"

#include "Desktop/Clipboard.h"
#include "Places/Places.h"
#include "Platform/AlertWindow.h"
#include "Trash/Trash.h"

#include <QAction>
#include <QClipboard>

namespace vf {
namespace {

using test::waitUntil;
using test::savedServer;
using test::serverID;

// Alerts the sidebar asks, answered with a chosen button.
class RecordingWindow final : public AlertWindow {
public:
    bool isVisible() const override { return true; }
    bool hasSheet() const override { return false; }
    void showSheet(Alert alert, Response response) override
    {
        shown.push_back(alert);
        response(answer);
    }
    void runModal(Alert alert) override { shown.push_back(alert); }
    std::vector<Alert> shown;
    int answer = 1;
};

class SidebarMenuTest : public test::SidebarFixture {
protected:
    std::unique_ptr<SidebarViewController> bar;
    std::shared_ptr<RecordingWindow> window = std::make_shared<RecordingWindow>();
    std::shared_ptr<SidebarItem> documents, data, trashRow, often, red, work, lowerRed, pdfs, dev, bucket, box, gone,
        recents, cloud;

    static std::shared_ptr<SidebarItem> row(QString title, SidebarTarget target, QString symbol = "folder")
    {
        return std::make_shared<SidebarItem>(std::move(title), std::move(target), std::move(symbol));
    }

    void SetUp() override
    {
        SidebarFixture::SetUp();
        remote.setSaved({savedServer("S1", "Bucket", RemoteServer::Kind::s3), savedServer("S2", "Box", RemoteServer::Kind::sftp)});
        remote.services.status().changed(serverID("S2"), true);
        workspaces.saved = {{"Dev", {{"/a"}}}};
        bar = sidebar();
        bar->alertWindow = [this] { return window; };
        bar->alerts.ask = [](std::shared_ptr<AlertWindow> to, Alert alert, AlertWindow::Response response) {
            to->showSheet(std::move(alert), std::move(response));
        };

        const URL documentsURL = homeFolder("Documents");
        recents = row("Recents", SidebarTarget::recents(), "clock");
        documents = row("Documents", SidebarTarget::folder(documentsURL));
        often = row("Documents", SidebarTarget::folder(documentsURL));
        data = row("Data", SidebarTarget::folder(URL::fileURL(tree.folder("media/Data"), true)), "externaldrive");
        data->isEjectable = true;
        cloud = row("Cloud", SidebarTarget::folder(URL::fileURL(tree.folder("cloud"), true)), "icloud");
        trashRow = row("Trash", SidebarTarget::folder(Trash::home()), "trash");
        const auto tag = [](QString title, QColor color) {
            auto made = row(title, SidebarTarget::search({title, "tag:\"" + title + "\"", std::nullopt}), "circle.fill");
            made->tint = color;
            made->tagName = title;
            return made;
        };
        red = tag("Red", Qt::red);
        lowerRed = tag("red", Qt::red);
        work = tag("Work", Qt::gray);
        pdfs = row("PDFs", SidebarTarget::search({"PDFs", "kind:pdf", std::nullopt}), "magnifyingglass");
        dev = row("Dev", SidebarTarget::workspace("Dev"), "macwindow");
        bucket = row("Bucket", SidebarTarget::server(serverID("S1")), "externaldrive.connected.to.line.below");
        box = row("Box", SidebarTarget::server(serverID("S2")), "server.rack");
        gone = row("Old", SidebarTarget::server(serverID("S9")), "server.rack");
        const auto sectionOf = [](const char* id, std::vector<std::shared_ptr<SidebarItem>> items) {
            return std::make_shared<SidebarSection>(id, SidebarSection::titleOf(id), std::move(items));
        };
        bar->model()->setSections({sectionOf("favorites", {recents, documents}), sectionOf("workspaces", {dev}),
                                   sectionOf("searches", {pdfs}), sectionOf("frequent", {often}),
                                   sectionOf("locations", {data, cloud, trashRow}),
                                   sectionOf("servers", {bucket, box, gone}), sectionOf("tags", {red, lowerRed, work})});
    }

    QStringList menuOf(const std::shared_ptr<SidebarItem>& item)
    {
        QMenu menu;
        bar->menuNeedsUpdate(menu, bar->model()->indexOf(item.get()));
        QStringList titles;
        for (QAction* action : menu.actions())
            titles.push_back(action->isSeparator() ? "-" : action->text());
        return titles;
    }
    // Runs the menu item of the row with that title.
    void choose(const std::shared_ptr<SidebarItem>& item, const QString& title)
    {
        QMenu menu;
        bar->menuNeedsUpdate(menu, bar->model()->indexOf(item.get()));
        for (QAction* action : menu.actions()) {
            if (action->text() == title) {
                action->trigger();
                return;
            }
        }
        ADD_FAILURE() << "no item " << title.toStdString();
    }
};

TEST_F(SidebarMenuTest, EveryRowKindHasItsMenu)
{
    struct Case {
        const char* kind;
        std::shared_ptr<SidebarItem> item;
        QStringList titles;
    };
    const std::vector<Case> cases {
        {"home Trash", trashRow, {"Open in New Tab", "-", "Empty Trash…"}},
        {"favourite", documents, {"Open in New Tab", "Copy Path", "-", "Remove from Sidebar"}},
        {"frequent", often, {"Open in New Tab", "Copy Path", "-", "Add to Favorites", "Remove from Frequent"}},
        {"ejectable volume", data, {"Open in New Tab", "Copy Path", "-", "-", "Eject “Data”"}},
        {"cloud folder", cloud, {"Open in New Tab", "Copy Path", "-", "Add to Favorites"}},
        {"Recents", recents, {}},
        {"standard tag", red, {}},
        {"standard tag in another case", lowerRed, {}},
        {"custom tag", work, {"Remove “Work” from Sidebar"}},
        {"saved search", pdfs, {"Remove “PDFs”"}},
        {"workspace of another window", dev, {"Open", "-", "Rename…", "-", "Delete Workspace"}},
        {"server", bucket, {"Edit…", "Copy Address", "-", "Remove “Bucket”…"}},
        {"connected server", box, {"Disconnect", "-", "Edit…", "Copy Address", "-", "Remove “Box”…"}},
        {"server deleted elsewhere", gone, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(menuOf(c.item), c.titles) << c.kind;
    QMenu below;
    bar->menuNeedsUpdate(below, QModelIndex());
    EXPECT_TRUE(below.isEmpty()) << "a click below the last row";
}

TEST_F(SidebarMenuTest, UpdateWithThisWindowOnlyInAWindowOfThatWorkspace)
{
    bar->windowWorkspace = [] { return std::optional<QString>("Dev"); };
    EXPECT_EQ(menuOf(dev), (QStringList {"Open", "-", "Update with This Window", "Rename…", "-", "Delete Workspace"}));
    bar->windowWorkspace = [] { return std::optional<QString>("dev"); };
    EXPECT_FALSE(menuOf(dev).contains("Update with This Window")) << "compared exactly";
    bar->windowWorkspace = [] { return std::optional<QString>("Dev"); };
    for (const char* title : {"Open", "Update with This Window", "Rename…", "Delete Workspace"})
        choose(dev, title);
    EXPECT_EQ(workspaces.calls, (std::vector<QString> {"open Dev", "update Dev", "rename Dev", "delete Dev"}));
}

TEST_F(SidebarMenuTest, RemovingAServerAsksWithTheWordsOfItsKind)
{
    window->answer = 1;
    choose(bucket, "Remove “Bucket”…");
    ASSERT_EQ(window->shown.size(), 1u);
    EXPECT_EQ(window->shown[0].message, "Remove “Bucket” from VellFiles?");
    EXPECT_EQ(window->shown[0].informativeText,
              "Its secret key is deleted from your keyring. Nothing in the bucket changes.");
    EXPECT_EQ(window->shown[0].buttons, (QStringList {"Remove", "Cancel"}));
    EXPECT_EQ(remote.services.savedServers().size(), 2u) << "Cancel changes nothing";
    EXPECT_TRUE(remote.secrets->items.contains(serverID("S1").toStdString()));

    std::vector<QString> disconnected;
    QObject observer;
    NotificationCenter::shared().observe(QLatin1String(RemoteServices::serverDisconnected), &observer,
                                         [&](const Notification& posted) {
                                             disconnected.push_back(posted.userInfo.value("serverID").toString());
                                         });
    choose(box, "Disconnect");
    ASSERT_TRUE(waitUntil([&] { return disconnected.size() == 1; }));
    EXPECT_EQ(disconnected[0], serverID("S2"));
    EXPECT_EQ(remote.services.savedServers().size(), 2u) << "a disconnected server stays saved";

    window->answer = 0;
    choose(box, "Remove “Box”…");
    EXPECT_EQ(window->shown[1].informativeText, "Nothing on the server changes.");
    EXPECT_EQ(remote.services.savedServers(), std::vector<RemoteServer> {savedServer("S1", "Bucket", RemoteServer::Kind::s3)});
    ASSERT_TRUE(waitUntil([&] { return disconnected.size() == 2; }));
}

TEST_F(SidebarMenuTest, FolderItemsActOnTheirFolder)
{
    std::vector<URL> tabs;
    bar->onOpenInNewTab = [&](const URL& folder) { tabs.push_back(folder); };
    choose(trashRow, "Open in New Tab");
    choose(documents, "Open in New Tab");
    EXPECT_EQ(tabs, (std::vector<URL> {URL::fileURL(Trash::home().path(), true), homeFolder("Documents")}));

    choose(data, "Copy Path");
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromStdString(tree.path("media/Data")));
    choose(bucket, "Copy Address");
    EXPECT_EQ(QApplication::clipboard()->text(), "s3://bucket (s3.example)");

    choose(cloud, "Add to Favorites");
    ASSERT_TRUE(waitUntil([&] { return prefs.favoritePaths().value_or(QStringList()).contains(QString::fromStdString(tree.path("cloud"))); }));
    bar->reload();
    const auto favourite = section(*bar, "favorites");
    const auto added = std::find_if(favourite->items.begin(), favourite->items.end(),
                                    [](const auto& item) { return item->title == "cloud"; });
    ASSERT_NE(added, favourite->items.end());
    choose(*added, "Remove from Sidebar");
    EXPECT_FALSE(prefs.favoritePaths().value_or(QStringList()).contains(QString::fromStdString(tree.path("cloud"))));
}

} // namespace
} // namespace vf
