#include "App/AppDelegate.h"
#include "Containers/ContainerStore.h"
#include "Containers/EventWatcher.h"
#include "NativeParts.h"
#include "Platform/NotificationCenter.h"
#include "Sidebar/SidebarViewController.h"
#include "Support/OwnThread.h"
#include "TestSupport/PodmanEngine.h"
#include "TestSupport/PrivateTrash.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScopedVariable.h"
#include "WindowView/BrowserWindowController.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

QStringList locations(const SidebarViewController& sidebar)
{
    QStringList titles;
    for (const auto& section : sidebar.sections())
        if (section->id == QLatin1String("locations"))
            for (const auto& item : section->items)
                titles << item->title;
    return titles;
}

// The program started with Podman's API service as the engine DOCKER_HOST names.
TEST(ContainersWindow, TheSidebarShowsContainersWhileTheEngineRuns)
{
    QString reason;
    std::unique_ptr<test::PodmanEngine> engine = test::PodmanEngine::start(reason);
    if (!engine)
        GTEST_SKIP() << "no Podman engine: " << reason.toStdString();
    const test::ScopedVariable host("DOCKER_HOST", "unix://" + engine->socket());
    test::TempTree tree;
    test::PrivateTrash home {tree};
    {
        // A loaded machine can keep the engine's first answer past the search's few seconds; the
        // next search then comes at once instead of a minute later.
        ContainerStore store(ContainerStore::Backend::real(), {}, NotificationCenter::shared(),
                             ContainerStoreTiming {.retry = std::chrono::seconds(1), .lostRetry = std::chrono::seconds(1)});
        BrowserServices::Parts parts;
        parts.windows = nativeBrowserWindows();
        parts.containerStore = &store;
        BrowserServices services(test::assembled(std::move(parts)));
        auto delegate = std::make_unique<AppDelegate>(services);
        ApplicationDelegate::set(delegate.get());
        delegate->didFinishLaunching();
        ASSERT_TRUE(waitUntil([&] { return !delegate->windowControllers().empty(); }));
        BrowserWindowController& window = *delegate->windowControllers().front();
        const auto shows = [&] { return locations(*window.sidebar()).contains(QStringLiteral("Containers")); };
        EXPECT_TRUE(engine->awaitFound(shows)) << locations(*window.sidebar()).join(", ").toStdString();
        // The engine goes away, and comes back.
        engine->killService();
        EXPECT_TRUE(waitUntil([&] { return !shows(); }));
        ASSERT_EQ(engine->startService(), "");
        EXPECT_TRUE(engine->awaitFound(shows)) << locations(*window.sidebar()).join(", ").toStdString();
        for (BrowserWindowController* controller : delegate->windowControllers())
            controller->close();
        delegate.reset();
        ApplicationDelegate::set(nullptr);
    }
    // As at quit: the event stream's reader is stopped and joined.
    EventWatcher::stopAll();
    // Discovery reads DOCKER_HOST on threads of its own.
    EXPECT_TRUE(OwnThread::settle(20s));
}

} // namespace
} // namespace vf
