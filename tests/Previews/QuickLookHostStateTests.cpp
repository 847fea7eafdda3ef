/*
 * Drives a QuickLookHostState through window moves, shows and closes, then compares everything it
 * asked of its surface with one expected list. The surface here only records, so order and
 * repetition both count in that list. A show needs a current window. The file shown there outlives
 * a move to another window, while the surface is closed, dropped and made again.
 */
#include "Previews/QuickLookHostState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vf {
namespace {

// Records what the host asks of its surface, in order.
struct Recorder final : QuickLookHostState::Surface {
    std::vector<std::string> calls;
    bool makeSurface() override
    {
        calls.push_back("make");
        return true;
    }
    void showItem(const std::optional<URL>& url) override { calls.push_back(url ? "show " + url->path() : "show none"); }
    void closeSurface() override { calls.push_back("close"); }
    void dropSurface() override { calls.push_back("drop"); }
    void reloadItem() override { calls.push_back("reload"); }
};

using Calls = std::vector<std::string>;
// Only the addresses serve, as window identities. Two objects with equal values still have
// different addresses.
const int windowA = 0;
const int windowB = 0;

TEST(QuickLookHostState, AFileShownOutsideAWindowIsNotRemembered)
{
    Recorder surface;
    QuickLookHostState host(surface);
    EXPECT_FALSE(host.show(URL::fileURL("/d/a.png")));
    host.didMoveToWindow(&windowA);
    // The refused show left nothing behind, so entering the window does not even make a surface.
    EXPECT_TRUE(surface.calls.empty());
    EXPECT_FALSE(host.shownURL());
}

TEST(QuickLookHostState, MovingToAnotherWindowMakesAFreshSurfaceForTheSameFile)
{
    Recorder surface;
    QuickLookHostState host(surface);
    host.didMoveToWindow(&windowA);
    EXPECT_TRUE(host.show(URL::fileURL("/d/a.png")));
    host.willMoveToWindow(&windowA);   // the same window: nothing happens
    host.willMoveToWindow(&windowB);
    EXPECT_TRUE(host.isClosed());
    host.didMoveToWindow(&windowB);
    EXPECT_FALSE(host.isClosed());
    // Leaving windowA gives the close and drop; entering windowB gives the second make and show,
    // without a new call to show().
    EXPECT_EQ(surface.calls, (Calls{"make", "show /d/a.png", "close", "drop", "make", "show /d/a.png"}));
}

TEST(QuickLookHostState, ClosingHappensOnceAndAClosedHostShowsNothing)
{
    Recorder surface;
    QuickLookHostState host(surface);
    host.didMoveToWindow(&windowA);
    host.show(URL::fileURL("/d/a.png"));
    host.windowWillClose();
    EXPECT_TRUE(host.isClosed());
    EXPECT_FALSE(host.show(URL::fileURL("/d/b.png")));
    host.close();
    host.refreshPreviewItem();
    // One close covers both windowWillClose() and close(). The refused b.png and the refresh add
    // nothing.
    EXPECT_EQ(surface.calls, (Calls{"make", "show /d/a.png", "close"}));

    // Cleared while closed, the file is forgotten: entering a window shows nothing.
    host.clear();
    host.willMoveToWindow(&windowB);
    host.didMoveToWindow(&windowB);
    // Leaving drops the surface but does not close it a second time.
    EXPECT_EQ(surface.calls, (Calls{"make", "show /d/a.png", "close", "drop"}));
}

} // namespace
} // namespace vf
