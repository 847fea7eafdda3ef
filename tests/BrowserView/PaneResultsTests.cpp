// A pane showing what a search hands it: flat results updated in place, groups, messages, and
// the folder's filter and icon size set aside while results show.
#include "PaneViewFixtures.h"

#include "Browser/BrowserListing.h"
#include "Browser/BrowserLoading.h"
#include "Browser/PaneResults.h"
#include "Browser/ResultGroup.h"
#include "BrowserView/EmptyStateView.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/FilterPill.h"
#include "BrowserView/ListingModel.h"
#include "BrowserView/PaneEmptyState.h"
#include "BrowserView/PaneModes.h"
#include "BrowserView/PaneReads.h"
#include "BrowserView/PaneResultsView.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

namespace vf::test {
namespace {

// Each test starts with a pane that has fully read a real folder of five one-byte files, so
// whatever a search hands over replaces a listing that is already there.
class PaneResultsTest : public PaneViewTest {
protected:
    // As a member of the derived class, the pane is destroyed before the tree and window inherited
    // from the base.
    std::unique_ptr<BrowserViewController> p;
    URL folder;

    void SetUp() override
    {
        // Exactly two of these names contain "re", report.txt and readme.txt; the filter test
        // counts on that.
        for (const char* name : {"zeta.txt", "alpha.txt", "mid.txt", "report.txt", "readme.txt"})
            tree.file(std::string("F/") + name, "x");
        folder = URL::fileURL(tree.path("F"), true);
        p = pane(DirectoryReader(CopyProviders()));
        p->reads().load(folder);
        // The read goes on after load returns, and a listing can be loaded yet still partial, so
        // both flags are waited for. A fatal failure here keeps the test body from running.
        ASSERT_TRUE(waitUntil([&] { return p->loading().isLoaded && !p->loading().hasPartialListing; }));
    }

    // Keeps the order of the arguments. The result of fromURL is dereferenced unchecked, so each
    // name must be a file that SetUp made.
    std::vector<FileEntry> entries(std::initializer_list<const char*> names) const
    {
        std::vector<FileEntry> found;
        for (const char* name : names)
            found.push_back(*FileEntry::fromURL(URL::fileURL(tree.path(std::string("F/") + name))));
        return found;
    }
    URL url(const char* name) const { return URL::fileURL(tree.path(std::string("F/") + name)); }
};

TEST_F(PaneResultsTest, TheSameItemsWithANewTotalUpdateInPlaceAndTheSameTotalChangesNothing)
{
    // Neither ascending nor descending by name, so a sort in either direction would show in the
    // check of the names.
    const auto found = entries({"zeta.txt", "alpha.txt", "mid.txt"});
    p->results().show(found, 3);
    ASSERT_EQ(names(*p), (QStringList {"zeta.txt", "alpha.txt", "mid.txt"})) << "the search's order";
    p->select({url("mid.txt")}, false);
    // A copy, which keeps the old nodes alive: the later comparisons are of pointers, and no new
    // node can take the address of an old one.
    const FileNodes rows = p->model().rows();
    const int changes = window.contentChanges;

    // The total is passed apart from the items and may exceed them: here 7 matches for 3 rows.
    p->results().show(found, 7);
    EXPECT_EQ(p->results().record().tally, PaneResults::Tally(PaneResults::Matched {7}));
    EXPECT_EQ(window.contentChanges, changes + 1) << "the new tally is told";
    EXPECT_EQ(p->model().rows(), rows) << "the rows stay the same nodes";
    EXPECT_EQ(p->selectedURLs(), std::vector {url("mid.txt")});

    p->results().show(found, 7);
    EXPECT_EQ(window.contentChanges, changes + 1) << "nothing changed";
    EXPECT_EQ(p->model().rows(), rows);

    p->results().show(entries({"alpha.txt"}), 1);
    EXPECT_EQ(names(*p), QStringList {"alpha.txt"}) << "other items replace the list";
}

// Results are laid out as they are put in, not on the view's next pass: the paint that follows
// never shows the replaced rows' scroll bar, which would be painted again at once.
TEST_F(PaneResultsTest, ResultsAreLaidOutBeforeTheNextPaint)
{
    std::vector<FileEntry> many;
    for (int i = 0; i < 200; ++i)
        many.push_back(*FileEntry::fromURL(URL::fileURL(tree.file("F/many/item-" + std::to_string(i) + ".txt", "x"))));
    FileOutlineView* outline = p->outline();
    ASSERT_NE(outline, nullptr);
    QScrollBar* bar = outline->verticalScrollBar();
    // The steps take the bar from shown to hidden, through an empty list, and back to shown, so a
    // state left over from the step before is noticed.
    const struct {
        std::vector<FileEntry> found;
        bool scrolls;
    } steps[] = {{many, true}, {entries({"alpha.txt"}), false}, {{}, false}, {many, true}};
    for (const auto& step : steps) {
        p->results().show(step.found, std::int64_t(step.found.size()));
        // No timer has fired: the view's own delayed layout has not run.
        EXPECT_EQ(bar->maximum() > 0, step.scrolls) << step.found.size() << " results";
        // With no results there is no first row whose place could be asked for.
        if (!step.found.empty()) {
            EXPECT_TRUE(outline->visualRect(p->model().index(0, 0)).isValid()) << step.found.size() << " results";
        }
        // The bar shows or hides through a posted call, which comes before the paint posted after it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        // Only queued calls were delivered, for all receivers. Timer events still wait, so a
        // delayed layout cannot have helped the bar into its state.
        EXPECT_EQ(bar->isVisible(), step.scrolls) << step.found.size() << " results";
    }
}

TEST_F(PaneResultsTest, AMessageAfterResultsEmptiesTheListAndShowsNoButton)
{
    // One row goes in first, so the count of 0 below shows that the message took it out.
    p->results().show(entries({"zeta.txt"}), 1);
    p->results().showMessage("magnifyingglass", "No Results", "Nothing matches.");
    EXPECT_EQ(p->model().rowCount(), 0);
    EXPECT_EQ(p->results().record().tally, PaneResults::Tally(PaneResults::Summary {}));
    EmptyStateView* empty = p->emptyState().view();
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->symbolName(), "magnifyingglass");
    EXPECT_EQ(empty->titleLabel()->text(), "No Results");
    EXPECT_EQ(empty->messageLabel()->text(), "Nothing matches.");
    // A child of a hidden widget is never visible in Qt, so this says something about the button
    // only because the view itself was found visible above.
    EXPECT_FALSE(empty->button()->isVisible());
}

TEST_F(PaneResultsTest, EnteringResultsClearsTheFilterAndLeavingGivesTheIconSizeBack)
{
    QTest::keyClicks(p->outline(), "re");
    ASSERT_TRUE(waitUntil([&] { return p->model().rowCount() == 2; }));
    const double iconSize = p->modes().iconSize();
    // Neither name contains "re": a filter still in force would leave 0 rows, not 2.
    p->results().show(entries({"zeta.txt", "alpha.txt"}), 2);
    EXPECT_TRUE(p->listing().filter().isEmpty());
    EXPECT_EQ(p->model().rowCount(), 2);
    ASSERT_TRUE(waitUntil([&] { return p->filterPill()->isHidden(); })) << "the capsule fades out";

    p->modes().setViewModeTag(int(BrowserViewMode::grid));
    p->modes().stepIconSize(true);
    // Without a real change of size while results show, the final comparison would hold even if
    // nothing were given back.
    ASSERT_NE(p->modes().iconSize(), iconSize);
    p->reads().load(folder);
    // Checked with no wait: results mode has ended and the size is back by the time load returns,
    // whether or not the folder has been read.
    EXPECT_FALSE(p->ordering().isShowingResults());
    EXPECT_EQ(p->modes().iconSize(), iconSize);
}

TEST_F(PaneResultsTest, GroupsAreShownExpandedInTheFindersOrder)
{
    // The groups' titles and the files in each group run against name order, so sorting would swap
    // them.
    std::vector<ResultGroup> groups {{"Two copies", "2 × 1 byte", entries({"zeta.txt", "alpha.txt"})},
                                     {"Also", "", entries({"readme.txt", "mid.txt"})}};
    p->results().showGroups(groups, "4 duplicates");
    EXPECT_EQ(p->results().record().tally, PaneResults::Tally(PaneResults::Summary {"4 duplicates"}));
    // Top-level rows are the groups, 2 of them; the four files are their children.
    ASSERT_EQ(p->model().rowCount(), 2);
    for (int group = 0; group < 2; ++group)
        EXPECT_TRUE(p->outline()->isExpanded(p->model().index(group, 0)));
    const QModelIndex first = p->model().index(0, 0);
    EXPECT_EQ(p->model().index(0, 0, first).data().toString(), "zeta.txt");
    EXPECT_EQ(p->model().index(1, 0, first).data().toString(), "alpha.txt") << "never re-sorted";
    // Lets queued work run, so that a sort put off until later would show up. The indexes are then
    // fetched anew, since one taken earlier need not outlast a change of the model.
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    EXPECT_EQ(p->model().index(0, 0, p->model().index(0, 0)).data().toString(), "zeta.txt");
}

} // namespace
} // namespace vf::test
