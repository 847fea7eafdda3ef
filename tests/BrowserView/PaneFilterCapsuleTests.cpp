/*
 * Types into the pane's file list and checks what the filter does to the rows, to the capsule that
 * shows the text and the match count, and to the empty state that replaces a list without rows.
 * Most tests start from a folder of forty items, where "re" leaves three rows, "zz" none, and
 * Escape brings back all forty. Filtering and fading finish later than the key press, so the tests
 * wait for the row count, visibility or opacity before they check the rest.
 */
#include "PaneViewFixtures.h"

#include "Browser/BrowserLoading.h"
#include "BrowserView/EmptyStateView.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/FilterPill.h"
#include "BrowserView/ListingModel.h"
#include "BrowserView/PaneEmptyState.h"
#include "BrowserView/PaneReads.h"
#include "TestSupport/FortyItems.h"
#include "TestSupport/ScreenshotFolder.h"

#include <QIcon>
#include <QLabel>
#include <QTest>

namespace vf::test {
namespace {

// Renders the widget with its children into the screenshot folder. The tests wait for the
// capsule's opacity to reach 1.0 before calling this, so that it is not caught in the middle of
// its fade.
void keepScreenshot(QWidget& widget, const char* name)
{
    widget.grab().save(screenshotFolder() + QLatin1Char('/') + QLatin1String(name));
}

class PaneFilterTest : public PaneViewTest {
protected:
    // Null until openFortyItems or the test itself makes the pane.
    std::unique_ptr<BrowserViewController> p;

    // Forty items, three of them matching "re".
    void openFortyItems()
    {
        fortyItems(tree, "shown");
        // A fixed theme, set before the pane is built, so that icons do not depend on the desktop
        // the tests run on.
        QIcon::setThemeName(QStringLiteral("Adwaita"));
        p = pane(DirectoryReader(CopyProviders()));
        // The capsule's place is worked out from the view's size, so the size is fixed too.
        p->view()->resize(700, 420);
        p->reads().load(URL::fileURL(tree.path("shown"), true));
        ASSERT_TRUE(waitUntil([&] { return p->loading().isLoaded && !p->loading().hasPartialListing; }));
        ASSERT_EQ(p->model().rowCount(), 40);
    }
};

TEST_F(PaneFilterTest, TypingShowsTheCapsuleWithTheTextAndTheNumberOfMatches)
{
    openFortyItems();
    FilterPill* pill = p->filterPill();
    ASSERT_NE(pill, nullptr);
    EXPECT_TRUE(pill->isHidden());

    // The keys go to the list itself; there is no search field to focus first.
    QTest::keyClicks(p->outline(), "re");
    ASSERT_TRUE(waitUntil([&] { return p->model().rowCount() == 3; }));
    EXPECT_FALSE(pill->isHidden());
    EXPECT_EQ(pill->queryLabel()->text(), "re");
    EXPECT_EQ(pill->countLabel()->text(), "3 matches");
    // Red is kept for a count of zero, which the test for "zz" checks.
    EXPECT_NE(pill->countLabel()->palette().color(QPalette::WindowText), QColor(Qt::red));
    // Centred, 14 above the bottom, 36 high.
    EXPECT_EQ(pill->height(), FilterPill::capsuleHeight);
    // QRect's bottom() is the last row inside the rectangle, hence the extra 1: in a view 420 high
    // it is 405, which leaves rows 406 to 419, 14 of them, free below.
    EXPECT_EQ(pill->geometry().bottom(), p->view()->height() - 1 - 14);
    // Halving whole pixels can round either way, so one pixel of difference is allowed.
    EXPECT_LE(std::abs(pill->geometry().center().x() - p->view()->width() / 2), 1);
    // The first match is selected.
    ASSERT_EQ(p->selectedURLs().size(), 1u);
    ASSERT_TRUE(waitUntil([&] { return pill->opacity() == 1.0; }));
    keepScreenshot(*p->view(), "vellfiles-filter-re.png");

    // Escape clears the filter. The rows and the capsule are waited for separately, as the capsule
    // may go later than the rows come back.
    QTest::keyClick(p->outline(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return p->model().rowCount() == 40; }));
    EXPECT_TRUE(waitUntil([&] { return pill->isHidden(); }));
}

TEST_F(PaneFilterTest, TheCapsuleStaysCentredAtTheBottomWhenTheListIsResizedShownOrHidden)
{
    openFortyItems();
    FilterPill* pill = p->filterPill();
    ASSERT_NE(pill, nullptr);
    // Reads the geometry anew on each call, so one check serves both sizes: the bottom must be 445
    // in a view 460 high and 365 in one 380 high.
    const auto placedInView = [&] {
        return pill->geometry().bottom() == p->view()->height() - 1 - 14
            && std::abs(pill->geometry().center().x() - p->view()->width() / 2) <= 1;
    };
    // Resized while shown: it follows.
    QTest::keyClicks(p->outline(), "re");
    ASSERT_TRUE(waitUntil([&] { return !pill->isHidden(); }));
    p->view()->resize(820, 460);
    // Checked without waiting: the capsule has to move as part of the resize.
    EXPECT_TRUE(placedInView()) << pill->geometry().x() << "," << pill->geometry().y();
    // Resized while hidden: it is placed for the new size when it shows again.
    QTest::keyClick(p->outline(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return pill->isHidden(); }));
    // Resized only once the capsule is really hidden, so that its new place can come only from
    // showing it again.
    p->view()->resize(560, 380);
    QTest::keyClicks(p->outline(), "re");
    ASSERT_TRUE(waitUntil([&] { return !pill->isHidden(); }));
    EXPECT_TRUE(placedInView()) << pill->geometry().x() << "," << pill->geometry().y();
}

TEST_F(PaneFilterTest, AFilterMatchingNothingSaysNoMatchesWithTheTypedText)
{
    openFortyItems();
    QTest::keyClicks(p->outline(), "zz");
    ASSERT_TRUE(waitUntil([&] { return p->model().rowCount() == 0; }));
    EmptyStateView* empty = p->emptyState().view();
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->symbolName(), "magnifyingglass");
    EXPECT_EQ(empty->titleLabel()->text(), "No Matches");
    EXPECT_EQ(empty->messageLabel()->text(), "Nothing here matches “zz”. Press Esc to clear the filter.");
    EXPECT_FALSE(empty->button()->isVisible());
    FilterPill* pill = p->filterPill();
    EXPECT_EQ(pill->countLabel()->text(), "0 matches");
    EXPECT_EQ(pill->countLabel()->palette().color(QPalette::WindowText), QColor(Qt::red));
    ASSERT_TRUE(waitUntil([&] { return pill->opacity() == 1.0; }));
    keepScreenshot(*p->view(), "vellfiles-filter-no-matches.png");

    // Clicks on the empty state reach the list below it.
    EXPECT_TRUE(empty->testAttribute(Qt::WA_TransparentForMouseEvents));
    QTest::keyClick(p->outline(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return p->model().rowCount() == 40; }));
    EXPECT_FALSE(empty->isVisible());
}

TEST_F(PaneFilterTest, AnEmptyFolderShowsItsStateAndAStateButtonTakesClicks)
{
    tree.folder("empty");
    p = pane(DirectoryReader(CopyProviders()));
    p->reads().load(URL::fileURL(tree.path("empty"), true));
    // A slow read shows "Loading…" first; the folder's own state follows once it is read.
    ASSERT_TRUE(waitUntil([&] { return p->loading().isLoaded && p->emptyState().shown().visible; }));
    EmptyStateView* empty = p->emptyState().view();
    EXPECT_EQ(empty->symbolName(), "folder");
    EXPECT_EQ(empty->titleLabel()->text(), "Empty Folder");
    EXPECT_FALSE(empty->messageLabel()->isVisible());

    int clicked = 0;
    // Calls the view directly to give it a button, which an empty folder's own state does not
    // need.
    empty->show(QStringLiteral("lock"), QStringLiteral("Title"), QStringLiteral("Message"), QStringLiteral("Act"),
                [&] { ++clicked; });
    ASSERT_TRUE(empty->button()->isVisible());
    QTest::mouseClick(empty->button(), Qt::LeftButton);
    EXPECT_EQ(clicked, 1);
    // mouseClick sends its event straight to the button, so it does not prove that a real click
    // gets there. childAt passes over widgets that let the mouse through, so finding the button
    // means the state view no longer does.
    EXPECT_EQ(p->view()->childAt(empty->button()->geometry().center()), empty->button());
}

} // namespace
} // namespace vf::test
