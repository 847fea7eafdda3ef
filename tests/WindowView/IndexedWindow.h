/*
 * Opens a browser window over a real file index, so that tests can search and browse files that
 * were truly scanned. openIndexedWindow builds a chain in order: the index gets its root, the
 * services get a pointer to the index, and the window gets a reference to the services. These
 * links don't own what they refer to, so the fixture holds the parts and takes the window down
 * first.
 */
#pragma once

#include "App/ServiceAssembly.h"
#include "Browser/BrowserServices.h"
#include "BrowserView/BrowserViewController.h"
#include "Copies/CopyProviders.h"
#include "History/OperationLog.h"
#include "Index/FileIndex.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Frecency.h"
#include "Prefs/Prefs.h"
#include "Queue/TransferQueue.h"
#include "Support/RealPath.h"
#include "TestSupport/Assembly.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/MainSplitViewController.h"
#include "WindowView/Pane.h"
#include "WindowView/SearchScopeBar.h"
#include "WindowFixture.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vf::test {

// A whole window over a real file index of a folder the test filled: the index scans the folder
// (as its only root) before the window opens there.
class IndexedWindowFixture : public ::testing::Test, protected OwnSettings {
protected:
    void TearDown() override { window.reset(); }

    // Indexes `root`, waits until the index is ready and shows a window on it.
    void openIndexedWindow(const std::string& root)
    {
        // The resolved path serves as both index root and window address; with a symlink left in,
        // the two could name the same folder differently.
        home = RealPath::of(root);
        FileIndex::Setup setup;
        setup.notifications = &centre;
        setup.roots = {home};
        setup.programFolders = [this] { return std::vector<std::string> {tree.path("store")}; };
        index = std::make_unique<FileIndex>(std::move(setup));
        BrowserServices::Parts parts;
        parts.transfers = &queue;
        parts.visits = &visits;
        parts.index = index.get();
        parts.notifications = &centre;
        services = std::make_unique<BrowserServices>(test::assembled(std::move(parts)));
        index->start();
        // ASSERT_TRUE leaves this function alone: after a timeout window is still null and the
        // test body goes on, so browser() and bar() need this call to have succeeded.
        ASSERT_TRUE(waitUntil([&] { return index->isReady() && index->phase().kind == IndexWorker::Phase::Kind::ready; },
                              std::chrono::seconds(60)));
        window = std::make_unique<BrowserWindowController>(URL::fileURL(home, true), std::nullopt, std::nullopt,
                                                           *services);
        window->page().showWindow();
        QApplication::processEvents();
    }

    BrowserViewController& browser() const { return window->pane().browser(); }
    SearchScopeBar& bar() const { return *window->split().scopeBar(); }

    std::string home;
    NotificationCenter centre;
    std::unique_ptr<FileIndex> index;
    std::unique_ptr<BrowserServices> services;
    std::unique_ptr<BrowserWindowController> window;
};

} // namespace vf::test
