/*
 * Gives window tests a complete set of services over temporary folders, and folder openings that
 * finish only when the test says so. The fixture's members build on each other in declaration
 * order, from the temporary tree up to the services, and windows are opened over the result. Its
 * helpers read the notice bar and wait for a pane's listing. A derived fixture with its own SetUp
 * has to call this one's first.
 */
#pragma once

#include "Browser/BrowserLoading.h"
#include "Browser/BrowserServices.h"
#include "App/ServiceAssembly.h"
#include "Copies/CopyProviders.h"
#include "History/OperationLog.h"
#include "Platform/OneShot.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Frecency.h"
#include "Prefs/Prefs.h"
#include "Queue/TransferQueue.h"
#include "Remote/RemoteServices.h"
#include "Support/Sounds.h"
#include "TestSupport/Assembly.h"
#include "TestSupport/FakeCopyProvider.h"
#include "TestSupport/FakeCopyStores.h"
#include "TestSupport/PrivateTrash.h"
#include "TestSupport/RemoteLayer.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"
#include "WindowFixture.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/ListingModel.h"
#include "WindowSheets/ElidedLabel.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/MainSplitViewController.h"
#include "WindowView/NoticeBar.h"
#include "WindowView/Pane.h"

#include <QApplication>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace vf::test {

// An opening that yields `url` once the gate opens; `seen`, when given, gets its cancel token as
// it starts.
inline QCoro::Task<URL> heldOpening(std::shared_ptr<OneShot<bool>> gate, URL url,
                                    std::shared_ptr<std::optional<CancelToken>> seen, CancelToken token)
{
    // The token is handed out before the first suspension, so the test can watch it while the
    // opening is still held.
    if (seen)
        *seen = token;
    // The token is not looked at here: a cancelled opening still yields its URL once the gate
    // opens, which lets tests check that late answers are dropped.
    co_await OneShot<bool>::wait(gate);
    co_return url;
}

// The operation of such an opening.
inline FolderOpenSession::Operation heldOperation(std::shared_ptr<OneShot<bool>> gate, URL url,
                                                  std::shared_ptr<std::optional<CancelToken>> seen = nullptr)
{
    // The captures are shared pointers passed on by value, so a running opening keeps its gate
    // alive. Calling the operation twice shares the gate and overwrites the seen token.
    return [gate, url, seen](CancelToken token) { return heldOpening(gate, url, seen, std::move(token)); };
}

// Windows over services whose copy stores the test lays out: container copies, server copies and
// a copy provider under "copies/provider", with a private home Trash. Counts beeps.
class CopiesWindowFixture : public ::testing::Test {
protected:
    // Static, so the sound callback needs no fixture and may outlive one; SetUp sets it back to
    // zero for each test.
    static inline int beeps = 0;

    void SetUp() override
    {
        Sounds::useApplicationSounds([] { ++beeps; });
        beeps = 0;
    }

    // First, as the paths of the members below come from it, and therefore removed last.
    TempTree tree;
    PrivateTrash trash {tree};
    QString suite = QString::fromStdString(tree.path("prefs"));
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(suite);
    Prefs prefs {defaults, suite};
    UserDefaults visitsDefaults {QString::fromStdString(tree.path("visits"))};
    Frecency visits {visitsDefaults};
    std::shared_ptr<FakeContainerCopies> containers = std::make_shared<FakeContainerCopies>();
    std::shared_ptr<FakeCopyProvider> provider = std::make_shared<FakeCopyProvider>(tree.folder("copies/provider"));
    TransferQueue queue {prefs, ServiceAssembly::history(), CopyProviders({provider}, containers)};
    RemoteLayer remote {tree.path("remote-defaults"), tree.path("servers")};
    // Last, because parts() takes the addresses of the queue, the visits and the remote layer,
    // which must exist by then and outlive the services.
    BrowserServices services {test::assembled(parts())};

    URL folder(std::string_view relative) { return URL::fileURL(tree.folder(relative), true); }
    URL file(std::string_view relative) { return URL::fileURL(tree.path(relative)); }

    std::unique_ptr<BrowserWindowController> open(URL location) { return openWindow(std::move(location), services); }

    static NoticeBar& bar(BrowserWindowController& window) { return *window.split().noticeBar(); }
    // Asks whether the bar would show if its window did, so the answer does not depend on the
    // window being on screen.
    static bool barShown(BrowserWindowController& window) { return bar(window).isVisibleTo(window.window()); }
    static QString barText(BrowserWindowController& window)
    {
        // Empty for a hidden bar, so text left over in its label is not mistaken for a notice.
        return barShown(window) ? bar(window).label()->text() : QString();
    }
    static QString barButton(BrowserWindowController& window) { return bar(window).button()->text(); }

    // Waits until the pane shows `at` with that many rows.
    static bool listed(Pane& pane, const URL& at, int rows)
    {
        BrowserViewController& browser = pane.browser();
        // The null check comes before the path is read, as a pane may not have a directory yet.
        // The row count tells a filled listing from one still lacking its rows.
        return waitUntil([&] {
            return browser.loading().isLoaded && browser.loading().directory
                && browser.loading().directory->path() == at.path() && browser.model().rowCount() == rows;
        });
    }

private:
    // Runs while the fixture is being constructed. The container copies and the provider are not
    // passed here; they come in through the queue.
    BrowserServices::Parts parts()
    {
        BrowserServices::Parts p;
        p.transfers = &queue;
        p.visits = &visits;
        p.remote = &remote.services;
        return p;
    }
};

} // namespace vf::test
