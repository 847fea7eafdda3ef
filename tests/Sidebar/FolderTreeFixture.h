#pragma once

#include "Sidebar/FolderTreeController.h"
#include "Sidebar/FolderTreeView.h"

#include "Containers/ContainerStore.h"
#include "Copies/ContainerCopyStore.h"
#include "Desktop/Clipboard.h"
#include "History/OperationLog.h"
#include "Icons/IconCache.h"
#include "Places/PlaceChecks.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Frecency.h"
#include "Prefs/Prefs.h"
#include "Queue/TransferQueue.h"
#include "Remote/RemoteServices.h"
#include "TestSupport/RemoteLayer.h"
#include "Storage/SecureStorageContext.h"

#include "TestSupport/PrivateTrash.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScopedVariable.h"
#include "TestSupport/TempTree.h"

#include <QAbstractItemModelTester>
#include <QApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

namespace vf::test {

// Watching that writes down what the tree asks and lets the test play a folder's change.
class RecordingWatching final : public FolderTreeController::Watching {
public:
    // Shared with the fixture, because the controller takes over the watching object itself while
    // the test still needs to see what was asked of it.
    struct Log {
        std::map<std::string, std::function<void()>> watched;
        std::vector<std::string> removed;
        int removeAlls = 0;
    };
    explicit RecordingWatching(std::shared_ptr<Log> log) : m_log(std::move(log)) {}
    void watch(const URL& folder, std::function<void()> onChange) override
    {
        // One entry per path: a second watch on the same folder keeps the first callback.
        m_log->watched.try_emplace(folder.path(), std::move(onChange));
    }
    void remove(const URL& under) override
    {
        const std::string base = under.path();
        m_log->removed.push_back(base);
        std::erase_if(m_log->watched, [&](const auto& pair) {
            // The slash keeps siblings apart: removing "/t/a" also drops "/t/a/b" but leaves
            // "/t/ab".
            return pair.first == base || (pair.first.starts_with(base + "/"));
        });
    }
    void removeAll() override
    {
        ++m_log->removeAlls;
        m_log->watched.clear();
    }

private:
    std::shared_ptr<Log> m_log;
};

// A check that answers with the test's volumes.
struct TreePlaces {
    std::vector<Place> volumes;
    PlaceChecks::Read read()
    {
        // Captures this object, so it must outlive the checks that use the reader. The volumes are
        // read at each check, so a test can change them and check again.
        return [this](std::vector<std::string>) { return answer(this); };
    }
    // Takes the pointer as a parameter because parameters are copied into the coroutine's frame,
    // while a lambda's captures live only as long as the lambda.
    static QCoro::Task<PlaceChecks::Snapshot> answer(TreePlaces* self)
    {
        PlaceChecks::Snapshot snapshot;
        snapshot.volumes = self->volumes;
        co_return snapshot;
    }
};

class TreeContainers final : public ContainerStore {
public:
    void setKnown(bool known)
    {
        replaceContents(known ? std::optional(ContainerEngine {"/run/podman.sock", "podman", "1.41"}) : std::nullopt, {});
    }
};

class TreeContainerCopies final : public ContainerCopyStore {
public:
    std::string folder;
    std::optional<URL> root() const override { return URL::fileURL(folder, true); }
    bool contains(const URL& url) const override
    {
        // True for the folder itself and for paths below it, but not for a sibling whose name
        // merely starts the same.
        return url.path() == folder || url.path().starts_with(folder + "/");
    }
};

// Reads folders for the tree, counting reads per folder; a folder can be held until released.
// The reads share its state, so one still running after the test ends touches nothing freed.
class CountingReads {
public:
    FolderTreeController::ReadSubfolders reader()
    {
        return [state = m_state](const URL& url, bool hidden) {
            {
                std::unique_lock lock(state->mutex);
                // Counted before the wait, so a test can tell from the count that a held read has
                // begun.
                ++state->reads[url.path()];
                // Releasing one folder wakes every waiter, but each checks for its own path again,
                // so the others stay held.
                state->held.wait(lock, [&] { return !state->gates.contains(url.path()); });
            }
            // The lock is gone by now and the listing starts after the release, so a held read
            // sees what the test changed on disk meanwhile.
            return FolderTreeController::subfolders(url, hidden);
        };
    }
    // Stops reads that have yet to pass the gate, so it has to come before the step that starts
    // the read.
    void hold(const std::string& path)
    {
        std::lock_guard lock(m_state->mutex);
        m_state->gates.insert(path);
    }
    void release(const std::string& path)
    {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->gates.erase(path);
        }
        m_state->held.notify_all();
    }
    int reads(const std::string& path) const
    {
        std::lock_guard lock(m_state->mutex);
        const auto found = m_state->reads.find(path);
        return found == m_state->reads.end() ? 0 : found->second;
    }
    // Opens every gate, so a read still held when a test ends early can finish instead of blocking
    // its thread for good.
    ~CountingReads()
    {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->gates.clear();
        }
        m_state->held.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable held;
        std::map<std::string, int> reads;
        std::set<std::string> gates;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

inline Place volume(const char* title, const std::string& path, const char* symbol)
{
    Place place;
    place.title = QString::fromUtf8(title);
    place.url = URL::fileURL(path, true);
    place.symbol = QString::fromUtf8(symbol);
    return place;
}

// Members are built in declaration order and many take references to earlier ones, so a new
// service belongs after those it uses. The operation log has a temporary folder of its own, which
// keeps its files out of the tree under test.
class FolderTreeTest : public ::testing::Test {
protected:
    TempTree tree;
    PrivateTrash trash {tree};
    ScopedVariable config {"XDG_CONFIG_HOME", tree.folder("config")};
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(QString::fromStdString(tree.path("defaults")));
    Prefs prefs {defaults, QStringLiteral("vf.tree.tests")};
    UserDefaults visitDefaults {QString::fromStdString(tree.path("visits"))};
    Frecency visits {visitDefaults};
    TreePlaces fakePlaces;
    std::unique_ptr<PlaceChecks> places;
    RemoteLayer remote {tree.path("remote-defaults"), tree.path("servers")};
    TreeContainers containers;
    std::shared_ptr<TreeContainerCopies> containerCopies = std::make_shared<TreeContainerCopies>();
    TempTree storageFolder;
    std::unique_ptr<OperationLog> log;
    std::unique_ptr<TransferQueue> queue;
    NotificationCenter clipboardCenter;
    IconCache icons {NotificationCenter::shared()};
    Clipboard clipboard {QGuiApplication::clipboard(), clipboardCenter};
    std::shared_ptr<RecordingWatching::Log> watching = std::make_shared<RecordingWatching::Log>();
    CountingReads counting;
    std::unique_ptr<FolderTreeController> controller;
    std::unique_ptr<QAbstractItemModelTester> tester;
    int beeps = 0;
    std::vector<SidebarTarget> selected;

    void SetUp() override
    {
        tree.folder("servers");
        containerCopies->folder = tree.folder("containers");
        SecureStorage::Key key {};
        for (std::size_t i = 0; i < key.size(); ++i)
            key[i] = static_cast<std::uint8_t>(7 + i);
        const URL directory = URL::fileURL(storageFolder.root(), true);
        log = std::make_unique<OperationLog>(std::make_shared<SecureStorage::Context>(
                                                 directory, directory.appendingPathComponent("Caches", true), key),
                                             CopyProviders(), NotificationCenter::shared());
        queue = std::make_unique<TransferQueue>(prefs, *log, copies());
    }

    // The tester listens to the model, so it goes before the controller. The log's writes are
    // waited for while the folder they go to still exists.
    void TearDown() override
    {
        tester.reset();
        controller.reset();
        OperationLog::waitForWrites();
    }

    CopyProviders copies() const { return CopyProviders({}, containerCopies); }

    std::string home() const { return trash.home(); }
    std::string pathIn(std::string_view relative) const { return tree.path(relative); }

    // The tree over the test's services, its view shown and the model under the tester.
    FolderTreeController& make(bool activate = true)
    {
        // The check is finished before the controller is built, so the volumes are already known
        // when the first roots are made.
        places = std::make_unique<PlaceChecks>(prefs, visits, NotificationCenter::shared(), fakePlaces.read(), false);
        checkPlaces();
        controller = std::make_unique<FolderTreeController>(
            FolderTreeController::Services {prefs, queue.get(), remote.services, copies(), containers, *places, &clipboard,
                                            NotificationCenter::shared(), icons},
            std::make_unique<RecordingWatching>(watching));
        tester = std::make_unique<QAbstractItemModelTester>(controller.get(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        // The hooks are set before activation, since activation starts the first read.
        controller->readSubfolders = counting.reader();
        controller->beep = [this] { ++beeps; };
        controller->onSelect = [this](const SidebarTarget& target) { selected.push_back(target); };
        controller->conflicts = [] { return ConflictResolver::keepBoth; };
        FolderTreeView* view = controller->view();
        view->resize(240, 400);
        view->show();
        // Without activation the tree has no roots yet, which lets a test make further settings
        // first.
        if (activate) {
            controller->setActive(true);
            waitLoaded(controller->roots().front());
        }
        return *controller;
    }

    // The assertion ends only this helper; after a failure the calling test runs on.
    void checkPlaces()
    {
        places->refresh();
        ASSERT_TRUE(waitUntil([&] { return !places->isChecking(); }));
    }

    static void waitLoaded(const std::shared_ptr<FolderNode>& node)
    {
        // An empty list counts as loaded; no list at all means the folder hasn't been read.
        ASSERT_TRUE(waitUntil([&] { return node->children.has_value() && !node->isLoading; }));
    }

    // Gives null both for a folder that hasn't been read and for a title that isn't there. Titles
    // are compared as displayed, so odd bytes have to be given in escaped form.
    std::shared_ptr<FolderNode> child(const std::shared_ptr<FolderNode>& node, const QString& title) const
    {
        if (!node->children)
            return nullptr;
        for (const auto& c : *node->children) {
            if (c->title == title)
                return c;
        }
        return nullptr;
    }

    static std::vector<QString> titles(const std::vector<std::shared_ptr<FolderNode>>& nodes)
    {
        std::vector<QString> out;
        for (const auto& node : nodes)
            out.push_back(node->title);
        return out;
    }

    bool expanded(const std::shared_ptr<FolderNode>& node) const { return controller->isExpanded(node.get()); }

    std::optional<std::string> selectedPath() const
    {
        const QModelIndexList rows = controller->view()->selectionModel()->selectedRows();
        // No value unless exactly one row is selected, so a comparison with a path also rules out
        // a second selection.
        if (rows.size() != 1)
            return std::nullopt;
        return controller->nodeAt(rows.front())->url.path();
    }
};

} // namespace vf::test
