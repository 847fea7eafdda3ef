// The toolbar's search field and the searches it starts: typed into as the user types, with an
// index that has data or not, and the index's change notifications.
#include "WindowView/BrowserWindowSearch.h"

#include "Browser/BrowserLoading.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FilterPill.h"
#include "BrowserView/ListingModel.h"
#include "BrowserView/PaneModes.h"
#include "Index/FileIndex.h"
#include "Index/IndexChanges.h"
#include "Platform/NotificationCenter.h"
#include "Prefs/SavedSearches.h"
#include "Sidebar/SidebarViewController.h"
#include "TestSupport/RunTask.h"
#include "WindowFixture.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/Pane.h"
#include "WindowView/PaneSearch.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace vf {
namespace {

using test::TempTree;
using test::waitUntil;

// A search runner that writes down what it is asked instead of searching.
class RecordingSearch final : public PaneSearch {
public:
    // The three references point at the fixture's members, so what is recorded can still be read
    // in the test body whichever pane or window holds this runner.
    RecordingSearch(Pane& pane, BrowserServices& services, std::vector<QString>& runs, int& refreshes,
                    std::vector<IndexChanges>& asked)
        : PaneSearch(pane, services), m_runs(runs), m_refreshes(refreshes), m_asked(asked)
    {
    }
    void runSearch() override
    {
        // The pointer is null when the pane shows something other than a search. An empty string
        // is then recorded, so the run still counts.
        const Destination::Search* search = pane().destination().searchValue();
        m_runs.push_back(search ? search->query : QString());
    }
    // Counts the request and does not call the base, so no real refresh is started by an index
    // change.
    void scheduleRefresh() override { ++m_refreshes; }
    bool affects(const IndexChanges& changes) const override
    {
        // The change set is noted before the base class decides, so sets that turn out not to
        // matter are recorded as well. The method is const, yet it may append because the member
        // is a reference to a vector held elsewhere.
        m_asked.push_back(changes);
        return PaneSearch::affects(changes);
    }

private:
    std::vector<QString>& m_runs;
    int& m_refreshes;
    std::vector<IndexChanges>& m_asked;
};

class WindowSearchTest : public test::WindowFixture {
protected:
    // These three are declared before the window and so are destroyed after it. A recorder that
    // lives as long as the window keeps valid references.
    std::vector<QString> runs;
    int refreshes = 0;
    std::vector<IndexChanges> asked;

    void SetUp() override
    {
        tree.file("A/readme.txt", "r");
        tree.file("A/report.txt", "r");
        tree.file("A/zeta.txt", "z");
        tree.folder("A/sub");
        a = URL::fileURL(tree.path("A"), true);
        window = open(a);
        // Installed before anything is typed, so the searches the tests start get the recorder in
        // place of a real runner.
        window->search().makeSearch = [this](Pane& pane) {
            return std::make_unique<RecordingSearch>(pane, services, runs, refreshes, asked);
        };
        // The four rows are three files and the folder sub. Typing before they are listed would
        // make the row counts below depend on timing.
        ASSERT_TRUE(waitUntil([&] { return browser().loading().isLoaded && browser().model().rowCount() == 4; }));
        field = window->search().field();
        ASSERT_NE(field, nullptr) << "the toolbar shows the search field";
    }

    BrowserViewController& browser() const { return window->pane().browser(); }
    Pane& pane() const { return window->pane(); }

    // Keys arrive one character at a time, so "foo" makes three edits. Text goes in at the cursor:
    // "o" typed after "fo" gives "foo".
    void type(const QString& text)
    {
        field->setFocus();
        QTest::keyClicks(field, text);
    }
    // With everything selected, the first key replaces the old text, so the field does not pass
    // through an empty state on the way.
    void replaceText(const QString& text)
    {
        field->selectAll();
        QTest::keyClicks(field, text);
    }
    void postIndexChange(std::initializer_list<const char*> paths)
    {
        // All paths go into one change set and one notification. Calling this twice therefore
        // posts two separate sets, which the merging test needs.
        IndexChanges changes;
        for (const char* path : paths)
            changes.insert(path);
        services.notifications().post(QLatin1String(FileIndex::didChangeName), &index,
                           {{QLatin1String(FileIndex::changesKey), QVariant::fromValue(changes)}});
    }

    URL a;
    std::unique_ptr<BrowserWindowController> window;
    QLineEdit* field = nullptr;

};

TEST_F(WindowSearchTest, WithoutIndexDataTypingFiltersTheFolderAndEscapeClearsIt)
{
    type("re");
    // Of the four rows, readme.txt and report.txt match "re". The filter reaches the listing some
    // time after the keys, hence the wait on both filter and count.
    ASSERT_TRUE(waitUntil([&] { return browser().listing().filter() == "re" && browser().model().rowCount() == 2; }));
    EXPECT_EQ(pane().destination(), Destination::folder(a)) << "no search destination";
    EXPECT_TRUE(pane().history.back.empty());
    EXPECT_TRUE(runs.empty());
    ASSERT_NE(browser().filterPill(), nullptr);
    EXPECT_EQ(browser().filterPill()->queryLabel()->text(), "re") << "the capsule shows the text";
    ASSERT_EQ(browser().selectedURLs().size(), 1u) << "the first match is selected";
    EXPECT_TRUE(browser().selectedURLs().front().lastPathComponent().starts_with("re"));

    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(field->text().isEmpty());
    // The field is empty at once, but the listing catches up later and must return to all four
    // rows.
    ASSERT_TRUE(waitUntil([&] { return browser().listing().filter().isEmpty() && browser().model().rowCount() == 4; }));
}

TEST_F(WindowSearchTest, WithIndexDataTypingSearchesAndSpacesGoBackToTheFolder)
{
    index.ready = true;
    type("foo");
    EXPECT_EQ(pane().destination(), Destination::search("foo", std::nullopt));
    // "f" leaves the folder and pushes it. "fo" and "foo" then change the search already shown, so
    // the back list holds one entry rather than three.
    EXPECT_EQ(pane().history.back, std::vector {Destination::folder(a)}) << "the folder is pushed once";
    EXPECT_EQ(runs, (std::vector<QString> {"f", "fo", "foo"})) << "each edit runs the search in place";
    EXPECT_EQ(field->text(), "foo");

    // The first space already replaces "foo" and leaves a blank query. The pane returns to the
    // folder by taking it off the back list, and the run count stays at three.
    replaceText("   ");
    EXPECT_EQ(pane().destination(), Destination::folder(a));
    EXPECT_TRUE(pane().history.back.empty()) << "the folder left the back list";
    EXPECT_EQ(runs.size(), 3u) << "spaces search nothing";
}

TEST_F(WindowSearchTest, ASearchScopedToTheFolderKeepsItsScopeAsTheUserTypesAndDownGoesToTheList)
{
    index.ready = true;
    type("fo");
    // False narrows the search to the folder it was started from, and true widens it again, which
    // shows as a scope of nullopt.
    window->search().changeSearchScope(false);
    EXPECT_EQ(pane().destination(), Destination::search("fo", a));
    type("o");
    EXPECT_EQ(pane().destination(), Destination::search("foo", a));
    window->search().changeSearchScope(true);
    EXPECT_EQ(pane().destination(), Destination::search("foo", std::nullopt));
    EXPECT_EQ(runs.back(), "foo");

    // The view may not exist yet when this is first polled, so the pointer is tested before its
    // focus is asked for.
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_TRUE(waitUntil([&] { return browser().modes().focusView() && browser().modes().focusView()->hasFocus(); }));
}

TEST_F(WindowSearchTest, ReturnInTheFieldOpensThePanesSelection)
{
    const URL sub = URL::fileURL(tree.path("A/sub"), true);
    browser().select({sub}, true);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return browser().loading().directory == sub; }));
}

TEST_F(WindowSearchTest, IndexChangesWithinTwoSecondsRefreshOnceWithBothChangeSets)
{
    // No search is shown yet, so this change must neither refresh nor stay pending. If it were
    // kept, it would leak into the set the later search is asked about.
    postIndexChange({"/x"});
    QApplication::processEvents();
    EXPECT_EQ(refreshes, 0) << "a pane showing a folder is not refreshed";
    EXPECT_TRUE(window->search().pendingSearchChanges() == IndexChanges());

    index.ready = true;
    type("foo");
    // Typing may already have led to questions. Clearing them makes the last entry belong to the
    // two posts below.
    asked.clear();
    // The event loop does not run between these posts, so no refresh can come between them and
    // both sets have to be gathered into one.
    postIndexChange({"/x"});
    postIndexChange({"/y"});
    ASSERT_TRUE(waitUntil([&] { return refreshes > 0; }));
    // Gives a second refresh that is already due the chance to show itself before the count is
    // checked.
    QApplication::processEvents();
    EXPECT_EQ(refreshes, 1);
    ASSERT_FALSE(asked.empty());
    const IndexChanges& merged = asked.back();
    EXPECT_TRUE(merged.affects("/x") && merged.affects("/y")) << "the refresh saw both change sets";
    EXPECT_TRUE(window->search().pendingSearchChanges() == IndexChanges());
}

TEST_F(WindowSearchTest, SavingTheSameSearchTwiceKeepsOne)
{
    index.ready = true;
    type("foo");
    window->search().saveSearch();
    ASSERT_EQ(services.savedSearches().all().size(), 1);
    SidebarViewController* sidebar = window->sidebar();
    ASSERT_NE(sidebar, nullptr);
    ASSERT_TRUE(sidebar->current().has_value());
    ASSERT_NE(sidebar->current()->savedSearch(), nullptr);
    // The first save selected the new row. Removing the highlight here makes it visible whether
    // the second save selects anything.
    sidebar->highlight(std::nullopt);

    window->search().saveSearch();
    EXPECT_EQ(services.savedSearches().all().size(), 1);
    EXPECT_FALSE(sidebar->current().has_value()) << "nothing is selected the second time";
}

} // namespace
} // namespace vf
