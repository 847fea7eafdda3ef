#include "BrowserView/BrowserViewController.h"
#include "Browser/BrowserLoading.h"
#include "BrowserView/ListingModel.h"
#include "BrowserView/PaneEmptyState.h"
#include "TestSupport/AccessChecks.h"
#include "TestSupport/RunTask.h"
#include "WindowFixture.h"
#include "WindowView/Pane.h"

#include <sys/stat.h>

namespace vf {
namespace {

using test::waitUntil;

class FolderAccessWindowTest : public test::WindowFixture {};

// The folder a window shows loses its read permission while shown: the pane says why instead of
// keeping rows nobody can open, and shows them again once reading is allowed, with no reload by hand.
TEST_F(FolderAccessWindowTest, AShownFolderMadeUnreadableSaysSoAndComesBackWhenReadableAgain)
{
    const std::string path = tree.folder("shown");
    tree.file("shown/a.txt");
    tree.file("shown/b.txt");
    // Root reads every folder: permission checks are met by this thread and the reads it starts.
    test::AccessChecks checks;
    if (!checks.active())
        GTEST_SKIP() << "the permission checks could not be turned on for root";
    struct Restore {
        std::string path;
        ~Restore() { ::chmod(path.c_str(), 0755); }
    } restore {path};

    auto window = open(URL::fileURL(path, true));
    BrowserViewController& browser = window->pane().browser();
    ASSERT_TRUE(waitUntil([&] { return browser.loading().isLoaded && browser.model().rowCount() == 2; }));

    ::chmod(path.c_str(), 0);
    EXPECT_TRUE(waitUntil([&] {
        return browser.model().rowCount() == 0
               && browser.emptyState().shown().title == QStringLiteral("You don’t have permission to see this folder’s contents");
    })) << browser.model().rowCount() << " rows, " << browser.emptyState().shown().title.toStdString();

    ::chmod(path.c_str(), 0755);
    EXPECT_TRUE(waitUntil([&] { return browser.model().rowCount() == 2 && !browser.emptyState().shown().visible; }))
        << browser.model().rowCount() << " rows, " << browser.emptyState().shown().title.toStdString();
}

} // namespace
} // namespace vf
