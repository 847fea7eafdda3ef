// The whole window searching a real index: typing in the toolbar's field, the sidebar's Recents
// row and the scope bar's room.
#include "App/ServiceAssembly.h"
#include "Browser/BrowserServices.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListingModel.h"
#include "Copies/CopyProviders.h"
#include "History/OperationLog.h"
#include "Index/FileIndex.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Frecency.h"
#include "Prefs/Prefs.h"
#include "Queue/TransferQueue.h"
#include "Sidebar/SidebarOutlineView.h"
#include "Sidebar/SidebarViewController.h"
#include "Support/RealPath.h"
#include "TestSupport/Assembly.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"
#include "WindowFixture.h"
#include "WindowSheets/ElidedLabel.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/BrowserWindowSearch.h"
#include "WindowView/MainSplitViewController.h"
#include "WindowView/Pane.h"
#include "WindowView/PaneSearch.h"
#include "WindowView/PathSuggestionSources.h"
#include "WindowView/SearchScopeBar.h"
#include "IndexedWindow.h"
#include "TestSupport/SidebarRows.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf::test {
namespace {

// Every test builds this tree anew in SetUp, so raising these numbers slows each test in the
// fixture, not just one.
constexpr int kFolders = 50;
constexpr int kFilesPerFolder = 1000;
// The reports lie in folders 0, 2, 4 up to 46, the 24 even numbers below 2 * 24 = 48. Folder 48 is
// even as well, but fails the test folder < 48 and gets plain files only.
constexpr int kReports = 24;
// The expected totals in the tests are computed from kReports. With too few folders some of the
// reports would not be made, and those totals would be too high.
static_assert(2 * kReports <= kFolders);

// Gives each test an indexed home folder with 25 files whose names start with "report-": 24 new
// ones and one old one. The tests tell them apart by name or by date.
class SearchWindowTest : public IndexedWindowFixture {
protected:
    void SetUp() override
    {
        // 50,000 files, a few of them reports, and one report untouched for a month.
        const std::string root = tree.folder("home");
        for (int folder = 0; folder < kFolders; ++folder) {
            const std::string path = root + "/folder" + std::to_string(folder);
            ::mkdir(path.c_str(), 0755);
            for (int i = 0; i < kFilesPerFolder; ++i) {
                // One report in every other folder but one, so there are kReports of them.
                const bool report = i == 0 && folder % 2 == 0 && folder < 2 * kReports;
                // A report is made only for i == 0, so all 24 are called "report-0.txt". That is
                // why typing "report-0" later drops just "report-old.txt" from the hits.
                const std::string name = report ? "report-" + std::to_string(i) + ".txt" : "file" + std::to_string(i) + ".txt";
                ::close(::open((path + "/" + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
            }
        }
        old = tree.file("home/archive/report-old.txt", "old");
        // The first entry sets the access time and the second the modification time. Thirty days
        // back is well outside the seven days the Recents test allows.
        const struct timespec monthAgo[2] = {{::time(nullptr) - 30 * 86400, 0}, {::time(nullptr) - 30 * 86400, 0}};
        ::utimensat(AT_FDCWD, old.c_str(), monthAgo, 0);
        // The window opens last, when the files and the old date are already in place.
        openIndexedWindow(root);
    }

    // Path of the month-old report: the single hit for "report-old", and the file that Recents
    // must leave out.
    std::string old;
};

TEST_F(SearchWindowTest, TypingAWordShowsItsHitsAndTheScopeBarsSummary)
{
    QLineEdit* field = window->search().field();
    ASSERT_NE(field, nullptr);
    EXPECT_FALSE(bar().isVisible()) << "a folder shows no scope bar";
    field->setFocus();
    QTest::keyClicks(field, "report");
    // The extra one is "report-old.txt", since a text search does not look at dates: 24 + 1 gives
    // "25 results everywhere".
    const QString expected = QString("%1 results everywhere").arg(kReports + 1);
    // The search finishes some time after the last key. Waiting for the exact final text keeps the
    // row checks below from seeing a half-filled list.
    ASSERT_TRUE(waitUntil([&] { return bar().summary() == expected; }, std::chrono::seconds(20))) << bar().summary().toStdString();
    EXPECT_EQ(window->pane().destination(), Destination::search("report"));
    EXPECT_TRUE(bar().isVisible());
    EXPECT_EQ(browser().model().rowCount(), kReports + 1);
    for (const auto& node : browser().model().rows())
        EXPECT_TRUE(node->entry.name().starts_with("report-")) << node->entry.name();
    EXPECT_TRUE(bar().everywhereSegment()->isChecked());
    EXPECT_EQ(bar().folderSegment()->text(), "“home”");

    // The folder's segment searches where the search started.
    bar().folderSegment()->click();
    // Only the scope changes: the same word, now with the folder as the search's root.
    EXPECT_EQ(window->pane().destination(), Destination::search("report", URL::fileURL(home, true)));
    // All 25 reports lie below home, so the count stays the same. The folder name in the text is
    // what tells the new summary from the one before.
    ASSERT_TRUE(waitUntil([&] { return bar().summary() == QString("%1 results in “home”").arg(kReports + 1); },
                          std::chrono::seconds(20)))
        << bar().summary().toStdString();

    const QString shot = QString::fromStdString(tree.path("scope-bar.png"));
    EXPECT_TRUE(window->window()->grab().save(shot));
}

// Counts the paints a widget gets.
class PaintCounter : public QObject {
public:
    // A filter sees the events of the widget it is installed on, not those of its children. Item
    // views paint their rows in the viewport, so the viewport is what has to be passed in.
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // Returning false lets the event go on to the widget, which still paints; true would
        // swallow the paint.
        return false;
    }
};

// Each key typed gives the window another title, which the tab follows; the window repaints what
// the search changed, not its sidebar as well.
TEST_F(SearchWindowTest, TypingASearchRepaintsWhatChangedNotTheWholeWindow)
{
    QLineEdit* field = window->search().field();
    ASSERT_NE(field, nullptr);
    field->setFocus();
    QTest::keyClicks(field, "report");
    const QString first = QString("%1 results everywhere").arg(kReports + 1);
    ASSERT_TRUE(waitUntil([&] { return bar().summary() == first; }, std::chrono::seconds(20))) << bar().summary().toStdString();
    // All painted before counting.
    window->window()->repaint();
    // Delivering one event can post another, such as a layout that asks for a repaint, so one pass
    // may leave paints behind.
    const auto paintPending = [] {
        for (int pass = 0; pass < 3; ++pass) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    };
    paintPending();

    // The counters start only after the first search has been painted in full, so that what they
    // count comes from the keys typed below.
    PaintCounter sidebar(window->sidebar()->outline()->viewport());
    PaintCounter list(browser().outline()->viewport());
    QTest::keyClicks(field, "-0");
    // The field now reads "report-0", which "report-old.txt" does not match: 25 hits become 24.
    const QString narrowed = QString("%1 results everywhere").arg(kReports);
    ASSERT_TRUE(waitUntil([&] { return bar().summary() == narrowed; }, std::chrono::seconds(20)))
        << bar().summary().toStdString();
    // The summary can be right before the rows are painted. Without this pass the list's count
    // could still be 0, and a late paint of the sidebar would go unnoticed.
    paintPending();
    EXPECT_GT(list.paints, 0) << "the results were painted";
    EXPECT_EQ(sidebar.paints, 0);
    BrowserTabGroup* group = BrowserTabGroup::of(window->window());
    ASSERT_NE(group, nullptr);
    const auto* tabs = group->findChild<QTabBar*>();
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->tabText(0), window->window()->windowTitle());
    EXPECT_TRUE(tabs->tabText(0).contains("report-0")) << tabs->tabText(0).toStdString();
}

TEST_F(SearchWindowTest, ThePathBarsSuggestionsTakeTheirIndexHitsFromTheIndex)
{
    const PathSuggestions::Sources sources = pathSuggestionSources(*services);
    const auto hits = runTask(sources.search("report-old", PathSuggestions::maxIndexHits, {}));
    ASSERT_TRUE(hits);
    ASSERT_EQ(hits->size(), 1u);
    EXPECT_EQ(hits->front().path, RealPath::of(old));
    // The text changed: the search stops with nothing.
    CancelSource changed;
    changed.cancel();
    // The token is cancelled before the search begins. The result must still be there and hold an
    // empty list, which is not the same as having no result.
    const auto stopped = runTask(sources.search("report-old", PathSuggestions::maxIndexHits, changed.token()));
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(stopped->empty());
}

// A summary too long for the bar keeps the ends of the folder names it quotes (where two folders
// differ) and what follows them; only the names' middles give way.
TEST(SearchScopeBarTest, ANarrowSummaryKeepsTheEndsOfItsFolderNames)
{
    struct Case {
        QString summary;
        // Pieces that must each appear unbroken in the shortened text.
        std::vector<QString> kept;
    };
    const Case cases[] = {
        {"Searching “Quarterly reports for the northern region 2026-11” directly… 1234 items", {"2026-11” directly… 1234 items"}},
        {"12 results in “Quarterly reports for the northern region 2026-12” · not indexed, searched directly",
         {"12 results in “Qua", "2026-12” · not indexed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.summary.toStdString());
        SearchScopeBar bar;
        bar.setFolderName("Quarterly reports");
        bar.setSummary(c.summary);
        bar.resize(900, bar.sizeHint().height());
        bar.show();
        QApplication::processEvents();
        ElidedLabel* label = bar.summaryLabel();
        // The width the text needs uncut, in the label's own font, so that the test does not
        // depend on the fonts installed.
        const int whole = label->fontMetrics().horizontalAdvance(c.summary);
        // Bar width less label width is what the other controls take; to that is added two thirds
        // of the text's width. With a bar of 900, a label of 500 and a text of 600, the bar
        // becomes 900 - 500 + 400 = 800 and the label has about 400 left.
        bar.resize(bar.width() - label->width() + whole * 2 / 3, bar.height());
        QApplication::processEvents();
        ASSERT_LT(label->width(), whole) << "the summary must be cut for this case";
        const QString shown = label->shownText();
        // The text must have been shortened to fit, not merely clipped at the label's edge.
        EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width()) << shown.toStdString();
        for (const QString& part : c.kept)
            EXPECT_TRUE(shown.contains(part)) << shown.toStdString() << " lost " << part.toStdString();
    }
}

TEST(SearchScopeBarTest, ANarrowBarLetsOnlyTheCheckboxGo)
{
    SearchScopeBar bar;
    bool everywhere = false;
    // Keeps each value in order, so that both the number of calls and their sequence can be
    // checked.
    std::vector<bool> matchCase;
    int saves = 0;
    bar.onScopeChange = [&](bool value) { everywhere = value; };
    bar.onMatchCase = [&](bool value) { matchCase.push_back(value); };
    bar.onSave = [&] { ++saves; };
    bar.setFolderName("Projects");
    bar.setSummary("1234 results in “Projects” · the pattern took too long on some names, so they’re left out");
    bar.resize(900, bar.sizeHint().height());
    bar.show();
    QApplication::processEvents();
    EXPECT_TRUE(bar.matchCase()->isVisible());
    EXPECT_EQ(bar.matchCase()->toolTip(), "Names must match the letters’ case and accents exactly (case: in the search)");
    EXPECT_EQ(bar.folderSegment()->text(), "“Projects”");

    bar.resize(360, bar.height());
    QApplication::processEvents();
    EXPECT_FALSE(bar.matchCase()->isVisible());
    for (QWidget* control : {static_cast<QWidget*>(bar.everywhereSegment()), static_cast<QWidget*>(bar.folderSegment()),
                             static_cast<QWidget*>(bar.saveButton()), static_cast<QWidget*>(bar.filtersButton()),
                             static_cast<QWidget*>(bar.summaryLabel())})
        EXPECT_TRUE(control->isVisible());
    // At this width the cut reaches the end of the text, unlike in the test above, where the words
    // after the folder name survive.
    bar.resize(bar.minimumSizeHint().width() + 80, bar.height());
    QApplication::processEvents();
    EXPECT_TRUE(bar.summaryLabel()->shownText().endsWith(QStringLiteral("…"))) << "the summary gives way at its tail";

    bar.folderSegment()->click();
    EXPECT_FALSE(everywhere);
    bar.everywhereSegment()->click();
    EXPECT_TRUE(everywhere);
    // Wide again, the bar has room for the checkbox; two clicks must report on, then off.
    bar.resize(900, bar.height());
    QApplication::processEvents();
    bar.matchCase()->click();
    bar.matchCase()->click();
    EXPECT_EQ(matchCase, (std::vector {true, false}));
    bar.saveButton()->click();
    EXPECT_EQ(saves, 1);
    QWidget* anchor = nullptr;
    bar.onFilters = [&](QWidget* button) { anchor = button; };
    bar.filtersButton()->click();
    EXPECT_EQ(anchor, bar.filtersButton()) << "the editor opens below the button";

    // None of the callbacks is set on this bar, so each click has to cope without one.
    SearchScopeBar silent;
    silent.show();
    silent.folderSegment()->click();
    silent.matchCase()->click();
    silent.saveButton()->click();
    silent.filtersButton()->click();
    EXPECT_FALSE(silent.isEverywhere()) << "no callbacks, nothing happens but the control's own state";
}

TEST_F(SearchWindowTest, TheSidebarsRecentsRowListsFilesOfTheLastWeek)
{
    SidebarViewController* sidebar = window->sidebar();
    ASSERT_NE(sidebar, nullptr);
    ASSERT_TRUE(SidebarRows::clickRow(*sidebar, "favorites", "Recents"));
    EXPECT_EQ(window->pane().destination(), Destination::recents());
    // The search's rows arrive in batches, and the folder shown before may still be on screen for
    // a turn: wait for the whole list rather than for a first row.
    waitUntil([&] { return browser().model().rowCount() == PaneSearch::recentLimit; }, std::chrono::seconds(20));
    // The wait's own result is not checked: on a timeout this line fails and prints the count
    // reached. The tree has 50,000 fresh files to fill the list up to its limit.
    EXPECT_EQ(browser().model().rowCount(), PaneSearch::recentLimit);
    const auto weekAgo = std::chrono::system_clock::now() - std::chrono::hours(24 * 7);
    for (const auto& node : browser().model().rows()) {
        // The date is optional, so its presence is asserted before it is dereferenced on the next
        // line.
        ASSERT_TRUE(node->entry.modified());
        EXPECT_GT(*node->entry.modified(), weekAgo);
        EXPECT_NE(node->entry.url().path(), old);
    }
}

} // namespace
} // namespace vf::test
