#pragma once

#include "Browser/BrowserLoading.h"
#include "Browser/BrowserServices.h"
#include "App/ServiceAssembly.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/ListingModel.h"
#include "Copies/CopyProviders.h"
#include "History/OperationLog.h"
#include "Index/FileIndex.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Frecency.h"
#include "Prefs/Prefs.h"
#include "Queue/TransferQueue.h"
#include "TestSupport/Assembly.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/Pane.h"

#include <QApplication>

#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace vf::test {

// A shown window on `services` at `location`.
inline std::unique_ptr<BrowserWindowController> openWindow(URL location, BrowserServices& services)
{
    auto controller = std::make_unique<BrowserWindowController>(std::move(location), std::nullopt, std::nullopt,
                                                                services);
    controller->page().showWindow();
    QApplication::processEvents();
    return controller;
}

// Whether the window's pane comes to show `folder` listed, with these names in any order.
inline bool paneShows(BrowserWindowController& window, const URL& folder, const std::vector<std::string>& names)
{
    return waitUntil([&] {
        BrowserViewController& browser = window.pane().browser();
        if (window.pane().location().path() != folder.path() || !browser.loading().isLoaded
            || browser.model().rowCount() != int(names.size()))
            return false;
        std::vector<std::string> shown;
        for (int row = 0; row < browser.model().rowCount(); ++row)
            shown.push_back(browser.model().index(row, 0).data().toString().toStdString());
        std::sort(shown.begin(), shown.end());
        return shown == names;
    });
}

// A file index that has data or not, as the test says.
class FakeIndex final : public FileIndex {
public:
    FakeIndex() : FileIndex(FileIndex::Setup()) {}
    bool ready = false;
    bool isReady() const override { return ready; }
};

// Preferences, a visit ranking and a transfer queue of the test's own, in its temporary folder.
struct OwnSettings {
    TempTree tree;
    QString suite = QString::fromStdString(tree.path("prefs"));
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(suite);
    Prefs prefs {defaults, suite};
    UserDefaults visitsDefaults {QString::fromStdString(tree.path("visits"))};
    Frecency visits {visitsDefaults};
    TransferQueue queue {prefs, ServiceAssembly::history(), CopyProviders()};
};

// A service container over preferences of the test's own, and a folder of files to show.
class WindowFixture : public ::testing::Test, protected OwnSettings {
protected:
    FakeIndex index;
    BrowserServices services {test::assembled(parts())};

    URL folder(std::string_view relative) { return URL::fileURL(tree.folder(relative), true); }

    // A shown window on these services at `location`.
    std::unique_ptr<BrowserWindowController> open(URL location) { return openWindow(std::move(location), services); }

    // The fixture's parts over another index and notification centre, when given.
    BrowserServices::Parts parts(FileIndex* otherIndex = nullptr, NotificationCenter* notifications = nullptr)
    {
        BrowserServices::Parts p;
        p.transfers = &queue;
        p.visits = &visits;
        p.index = otherIndex ? otherIndex : &index;
        p.notifications = notifications;
        return p;
    }
};

} // namespace vf::test
