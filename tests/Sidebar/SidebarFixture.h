#pragma once

#include "Browser/BrowserServices.h"
#include "App/ServiceAssembly.h"
#include "Containers/ContainerStore.h"
#include "Copies/CopyProviders.h"
#include "History/OperationLog.h"
#include "Places/PlaceChecks.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Frecency.h"
#include "Prefs/Prefs.h"
#include "Queue/TransferQueue.h"
#include "Records/Workspaces.h"
#include "Remote/RemoteServices.h"
#include "TestSupport/RemoteLayer.h"
#include "Sidebar/SidebarModel.h"
#include "Sidebar/SidebarViewController.h"
#include "Tags/TagStore.h"
#include "TestSupport/Assembly.h"
#include "TestSupport/FakeCopyProvider.h"
#include "TestSupport/PrivateTrash.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScopedVariable.h"
#include "TestSupport/SidebarRows.h"
#include "TestSupport/TempTree.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace vf::test {

class FakeContainerCopies final : public ContainerCopyStore {
public:
    explicit FakeContainerCopies(std::string root) : m_root(std::move(root)) {}
    bool contains(const URL& url) const override { return url.lexicallyStandardized().path().starts_with(m_root + "/"); }

private:
    std::string m_root;
};

class FakeContainers final : public ContainerStore {
public:
    void setFound(const QString& name) { replaceContents(ContainerEngine {"/run/engine.sock", name, "1.41"}, {}); }
};

// Saved workspaces of the test's own, recording what was opened, updated, renamed or deleted.
class FakeWorkspaces final : public Workspaces {
public:
    using Workspaces::Workspaces;
    std::vector<Workspace> saved;
    std::vector<QString> calls;
    std::vector<Workspace> all() const override { return saved; }
    void open(const Workspace& workspace, QWidget*) override { calls.push_back("open " + workspace.name); }
    void update(const QString& name, QWidget*) override { calls.push_back("update " + name); }
    void askToRename(const QString& name, QWidget*) override { calls.push_back("rename " + name); }
    void confirmDelete(const QString& name, QWidget*) override { calls.push_back("delete " + name); }
};

// A service container over a home, preferences, stores and fakes of the test's own. The home
// holds Desktop, Documents and Downloads, so the default favourites show.
class SidebarFixture : public ::testing::Test {
protected:
    TempTree tree;
    PrivateTrash trash {tree};
    ScopedVariable config {"XDG_CONFIG_HOME", tree.folder("config")};
    std::string serverRoot = tree.folder("servers");
    std::string containerRoot = tree.folder("containers");
    QString suite = QString::fromStdString(tree.path("prefs"));
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(suite);
    Prefs prefs {defaults, suite};
    UserDefaults visitsDefaults {QString::fromStdString(tree.path("visits"))};
    Frecency visits {visitsDefaults};
    std::shared_ptr<FakeCopyProvider> serverCopy = std::make_shared<FakeCopyProvider>(serverRoot);
    CopyProviders copies {{serverCopy}, std::make_shared<FakeContainerCopies>(containerRoot)};
    TransferQueue queue {prefs, ServiceAssembly::history(), copies};
    TagStore tags {prefs, copies, NotificationCenter::shared()};
    RemoteLayer remote {tree.path("remote-defaults"), serverRoot};
    FakeContainers containers;
    BrowserServices services {test::assembled(parts())};
    FakeWorkspaces workspaces {prefs};

    void SetUp() override
    {
        for (const char* name : {"Desktop", "Documents", "Downloads"})
            tree.folder(std::string("home/") + name);
        checkPlaces();
    }

    URL homeFolder(const std::string& relative) const { return URL::fileURL(trash.home() + "/" + relative, true); }

    // Runs a places check to its end.
    void checkPlaces()
    {
        ASSERT_TRUE(waitUntil([&] { return !services.places().isChecking(); }));
        services.places().refresh();
        ASSERT_TRUE(waitUntil([&] { return !services.places().isChecking(); }));
    }

    std::unique_ptr<SidebarViewController> sidebar()
    {
        auto made = std::make_unique<SidebarViewController>(services, &workspaces);
        made->resize(240, 900);
        made->show();
        QApplication::processEvents();
        return made;
    }

    static std::vector<QString> ids(const SidebarViewController& sidebar)
    {
        std::vector<QString> out;
        for (const auto& section : sidebar.sections())
            out.push_back(section->id);
        return out;
    }
    static const SidebarSection* section(const SidebarViewController& sidebar, const QString& id)
    {
        return test::SidebarRows::section(sidebar, id);
    }
    static QStringList titles(const SidebarViewController& sidebar, const QString& id)
    {
        QStringList out;
        if (const SidebarSection* found = section(sidebar, id)) {
            for (const auto& item : found->items)
                out.push_back(item->title);
        }
        return out;
    }
    // The selected row's section and title; empty when none is selected.
    static QString selected(const SidebarViewController& sidebar)
    {
        const QModelIndexList rows = sidebar.outline()->selectionModel()->selectedIndexes();
        if (rows.isEmpty())
            return {};
        const SidebarItem* item = sidebar.model()->item(rows.front());
        return sidebar.model()->sectionOf(item)->id + "/" + item->title;
    }
    static QModelIndex rowTitled(const SidebarViewController& sidebar, const QString& id, const QString& title)
    {
        return test::SidebarRows::rowTitled(sidebar, id, title);
    }

private:
    BrowserServices::Parts parts()
    {
        BrowserServices::Parts p;
        p.transfers = &queue;
        p.visits = &visits;
        p.tags = &tags;
        p.remote = &remote.services;
        p.containerStore = &containers;
        return p;
    }
};

} // namespace vf::test
