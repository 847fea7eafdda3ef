#include "Browser/BrowserServices.h"
#include "BrowserView/BrowserViewController.h"
#include "Platform/CommandDispatcher.h"
#include "Prefs/Frecency.h"
#include "Prefs/Prefs.h"
#include "Queue/TransferQueue.h"
#include "Remote/RemoteServices.h"
#include "Sidebar/SidebarViewController.h"
#include "TestSupport/Assembly.h"
#include "TestSupport/LoopbackSshd.h"
#include "TestSupport/PrivateTrash.h"
#include "TestSupport/RemoteLayer.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"
#include "WindowFixture.h"
#include "WindowSheets/ConnectToServerController.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/Pane.h"
#include "WindowView/WindowServers.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <unistd.h>

namespace vf::test {
namespace {

// A window whose remote layer reaches the loopback sshd through the test's ssh wrapper.
class ServerWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString problem = sshd.start();
        if (!problem.isEmpty())
            GTEST_SKIP() << problem.toStdString();
    }

    TempTree tree;
    PrivateTrash trash {tree};
    QString suite = QString::fromStdString(tree.path("prefs"));
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(suite);
    Prefs prefs {defaults, suite};
    UserDefaults visitsDefaults {QString::fromStdString(tree.path("visits"))};
    Frecency visits {visitsDefaults};
    TransferQueue queue {prefs, ServiceAssembly::history(), CopyProviders({}, nullptr)};
    LoopbackSshd sshd {tree.folder("ssh")};
    RemoteLayer remote {tree.path("remote-defaults"), tree.path("servers"),
                        RemoteConnector::with({}, sshd.sshWrapper())};
    BrowserServices services {assembled(parts())};

    BrowserServices::Parts parts()
    {
        BrowserServices::Parts p;
        p.transfers = &queue;
        p.visits = &visits;
        p.remote = &remote.services;
        return p;
    }
    static QStringList serverRows(const SidebarViewController& sidebar)
    {
        for (const auto& section : sidebar.sections()) {
            if (section->id != QLatin1String("servers"))
                continue;
            QStringList titles;
            for (const auto& item : section->items)
                titles.push_back(item->title);
            return titles;
        }
        return {};
    }
};

TEST_F(ServerWindowTest, ConnectingThroughTheSheetShowsTheServerInTheSidebarAndThePane)
{
    auto window = openWindow(URL::fileURL(tree.folder("home"), true), services);
    CommandItem connect("connectToServer:");
    ASSERT_TRUE(window->validateCommand(CommandOwner::window, connect));
    window->performCommand(CommandItem("connectToServer:"));
    QPointer<ConnectToServerController> sheet = window->servers().sheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(waitUntil([&] { return sheet->isVisible(); }));
    sheet->kindChanged(int(ServerConnectionSettings::Kind::sftp));
    sheet->address()->setEditText(QString::fromLatin1(LoopbackSshd::host));
    sheet->connectClicked();
    ASSERT_TRUE(waitUntil([&] { return !sheet || !sheet->isBusy(); }, std::chrono::seconds(30)));
    if (sheet && !sheet->message()->isHidden()) {
        const QString log = sshd.log();
        if (::geteuid() != 0 && (log.contains("not allowed") || log.contains("account is locked")))
            GTEST_SKIP() << "sshd run by this account does not let it log in: " << log.trimmed().toStdString();
        FAIL() << sheet->message()->text().toStdString() << "\n" << log.toStdString();
    }
    ASSERT_TRUE(waitUntil([&] { return !sheet; }));

    const std::vector<RemoteServer> saved = remote.services.savedServers();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].name, QString::fromLatin1(LoopbackSshd::host));
    ASSERT_TRUE(waitUntil([&] { return serverRows(*window->sidebar()) == QStringList {saved[0].name}; }));
    const URL top = remote.services.copies().top(saved[0].id);
    ASSERT_TRUE(waitUntil([&] { return window->pane().location().path() == top.path(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(remote.services.isConnected(saved[0].id));

    // The sidebar's Edit… opens the same sheet on the saved server.
    window->sidebar()->onEditServer(saved[0].id);
    QPointer<ConnectToServerController> editing = window->servers().sheet();
    ASSERT_TRUE(editing);
    EXPECT_EQ(editing->findChild<QLabel*>(QStringLiteral("title"))->text(),
              QStringLiteral("Edit “%1”").arg(saved[0].name));
    EXPECT_EQ(editing->connectButton()->text(), "Save");
    EXPECT_EQ(editing->address()->currentText(), saved[0].address());
    editing->cancel();
    ASSERT_TRUE(waitUntil([&] { return !editing; }));
}

} // namespace
} // namespace vf::test
