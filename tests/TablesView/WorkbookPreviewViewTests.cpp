/*
 * Runs the workbook preview against an in-memory workbook whose cell text tells which sheet and
 * page were read. The view gets the workbook through an opener function, so a test decides when
 * opening ends and whether it fails. Page reads run away from the test's thread, so the scripted
 * workbook guards its log with a mutex and can hold a read until released. Tests wait for a
 * visible state with waitUntil, then compare the widgets and the exact list of reads.
 */
#include "TablesView/WorkbookPreviewView.h"

#include "Desktop/Clipboard.h"
#include "Platform/NotificationCenter.h"
#include "Previews/PreviewError.h"
#include "PreviewsView/PreviewFooter.h"
#include "PreviewsView/PreviewMessageView.h"
#include "TablesView/GridSourceView.h"
#include "TablesView/GridTableView.h"
#include "TablesView/GridView.h"
#include "TestSupport/RunTask.h"
#include "WindowSheets/ElidedLabel.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QToolButton>

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vf {
namespace {

using test::waitUntil;

// Pages name their sheet and number in their one cell; a sheet may fail, and reads may be held.
class ScriptedWorkbook final : public SpreadsheetWorkbook {
public:
    explicit ScriptedWorkbook(QStringList names) : SpreadsheetWorkbook(std::move(names)) {}

    // While empty it compares unequal to every sheet number, so no read fails. Set it, like hold,
    // before asking for the page it is meant for.
    std::optional<int> failingSheet;
    bool hold = false;

    // Compared by value, so a test can check a whole sequence of reads, order and repeats
    // included.
    struct Read {
        int sheet;
        int page;
        friend bool operator==(const Read&, const Read&) = default;
    };
    // Returns a copy made under the lock, because a read on another thread may append meanwhile.
    std::vector<Read> reads() const
    {
        const std::lock_guard lock(m_mutex);
        return m_reads;
    }
    bool isHeld() const
    {
        const std::lock_guard lock(m_mutex);
        return m_held;
    }
    // Lowers hold under the lock that the waiting read checks it with, so the wake-up cannot fall
    // between that check and the wait.
    void release()
    {
        const std::lock_guard lock(m_mutex);
        hold = false;
        m_changed.notify_all();
    }

private:
    // Logs the request before it waits or fails, so held and failing reads count too. The failure
    // comes after the wait, which lets a test look at the loading state first and at the error
    // after release.
    WorkbookPage readPage(int sheet, int page, const CancelToken&) override
    {
        std::unique_lock lock(m_mutex);
        m_reads.push_back({sheet, page});
        // The lock is not given up until the wait below, so a test that sees isHeld return true
        // knows the read has reached that wait.
        m_held = hold;
        m_changed.wait(lock, [this] { return !hold; });
        m_held = false;
        if (failingSheet == sheet)
            throw PreviewError::message(QStringLiteral("This workbook exceeds the preview limits."));
        WorkbookPage result;
        result.data.columns = {GridColumn {QStringLiteral("#"), true, 60}, GridColumn {QStringLiteral("A"), false, 80}};
        result.data.rows = {{GridValue::text("1"), GridValue::text(QStringLiteral("%1/%2").arg(sheet).arg(page))}};
        // Pages 0 and 1 announce a following page and page 2 does not, so a sheet has three pages.
        result.hasMore = page < 2;
        return result;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Read> m_reads;
    bool m_held = false;
};

class WorkbookPreviewViewTests : public ::testing::Test {
protected:
    Clipboard clipboard {nullptr, NotificationCenter::shared()};
    // Shared with the opener, so the test can script and inspect the very workbook the view shows.
    // "Data" is sheet 0 and "Second" is sheet 1.
    std::shared_ptr<ScriptedWorkbook> book = std::make_shared<ScriptedWorkbook>(QStringList {"Data", "Second"});

    std::unique_ptr<WorkbookPreviewView> make(SpreadsheetFormat format = SpreadsheetFormat::xlsx)
    {
        // Takes its own copy of the shared pointer and ignores the path, so it opens no file.
        auto opener = [book = book](const URL&, SpreadsheetFormat, const CancelToken&) { return book; };
        auto view = std::make_unique<WorkbookPreviewView>(URL::fileURL("/tmp/book.xlsx"), format, clipboard, opener);
        view->resize(640, 400);
        view->show();
        return view;
    }

    // Column 0 holds the row number, so the telling text is in column 1: "0/1" means sheet 0, page
    // 1.
    static QString shownCell(const WorkbookPreviewView& view)
    {
        return view.sourceView()->grid()->data().cellText(0, 1);
    }
};

TEST_F(WorkbookPreviewViewTests, OpensWithTheFirstPageAndItsTexts)
{
    for (const auto& [format, part] : {std::pair {SpreadsheetFormat::xlsx, "XLSX"}, std::pair {SpreadsheetFormat::ods, "ODS"}}) {
        const auto view = make(format);
        // A workbook that is not null marks the end of opening; the widgets are checked after
        // that.
        ASSERT_TRUE(waitUntil([&] { return view->workbook() != nullptr; })) << part;
        const GridSourceView& source = *view->sourceView();
        EXPECT_TRUE(source.isVisible());
        ASSERT_EQ(source.picker()->count(), 2);
        EXPECT_EQ(source.picker()->itemText(1), "Second");
        EXPECT_EQ(source.picker()->currentIndex(), 0);
        EXPECT_EQ(shownCell(*view), "0/0");
        EXPECT_EQ(source.summary()->text(), "Values only; formulas aren’t recalculated.");
        EXPECT_EQ(source.summary()->toolTip(), "Values only; formulas aren’t recalculated.");
        EXPECT_EQ(view->footer()->leading()->text(), part);
        EXPECT_EQ(view->footer()->trailing()->text(), "Nonempty rows; first 256 columns.");
        // Enabled because page 0 reported that more follows.
        EXPECT_TRUE(source.grid()->nextButton()->isEnabled());
    }
}

TEST_F(WorkbookPreviewViewTests, ASheetChosenStartsAtItsFirstPage)
{
    const auto view = make();
    ASSERT_TRUE(waitUntil([&] { return view->workbook() != nullptr; }));
    GridView& grid = *view->sourceView()->grid();
    // Leaves page 0 first; otherwise the return to page 0 after choosing a sheet would prove
    // nothing.
    grid.nextPage();
    ASSERT_TRUE(waitUntil([&] { return shownCell(*view) == "0/1"; }));
    EXPECT_EQ(grid.page(), 1);

    // Moves the picker first, then has pickSource act on its choice. The list of reads below holds
    // a single read of sheet 1 for the two calls.
    view->sourceView()->picker()->setCurrentIndex(1);
    view->sourceView()->pickSource();
    ASSERT_TRUE(waitUntil([&] { return shownCell(*view) == "1/0"; }));
    EXPECT_EQ(grid.page(), 0);
    EXPECT_EQ(view->shownSheet(), 1);
    EXPECT_EQ(book->reads(), (std::vector<ScriptedWorkbook::Read> {{0, 0}, {0, 1}, {1, 0}}));
}

TEST_F(WorkbookPreviewViewTests, AFailingPageKeepsThePageShownAndPutsThePickerBack)
{
    const auto view = make();
    ASSERT_TRUE(waitUntil([&] { return view->workbook() != nullptr; }));
    GridView& grid = *view->sourceView()->grid();
    // Set after opening has finished, so the first page is neither held nor failed and there is
    // something to fall back to.
    book->failingSheet = 1;
    book->hold = true;
    view->sourceView()->picker()->setCurrentIndex(1);
    view->sourceView()->pickSource();
    // While the read is held, loading cannot end, so the disabled state can be checked without a
    // race.
    ASSERT_TRUE(waitUntil([&] { return book->isHeld(); }));
    EXPECT_TRUE(grid.isLoadingPage());
    EXPECT_FALSE(grid.tableView()->isEnabled());
    EXPECT_FALSE(grid.nextButton()->isEnabled());

    book->release();
    // The failed read ends loading as well; from here on the checks are that sheet 0 is back in
    // full.
    ASSERT_TRUE(waitUntil([&] { return !grid.isLoadingPage(); }));
    EXPECT_EQ(shownCell(*view), "0/0");
    EXPECT_EQ(view->sourceView()->picker()->currentIndex(), 0);
    EXPECT_EQ(view->shownSheet(), 0);
    EXPECT_TRUE(grid.tableView()->isEnabled());
    EXPECT_TRUE(grid.nextButton()->isEnabled());
    EXPECT_EQ(grid.scope()->text(), "This workbook exceeds the preview limits.");
    EXPECT_EQ(grid.scope()->toolTip(), "This workbook exceeds the preview limits.");
    EXPECT_TRUE(view->sourceView()->isVisible()) << "the message goes to the grid, not over the preview";
}

TEST_F(WorkbookPreviewViewTests, BeforeOpeningNoPageIsRead)
{
    // Keeps the opener blocked, and so the view without a workbook, until the test sets the
    // promise.
    auto gate = std::make_shared<std::promise<void>>();
    // A shared future can be copied, and so can the lambda holding it; a plain future would make
    // the lambda move-only.
    auto opener = [book = book, opened = gate->get_future().share()](const URL&, SpreadsheetFormat, const CancelToken&) {
        opened.wait();
        return book;
    };
    WorkbookPreviewView view(URL::fileURL("/tmp/book.xlsx"), SpreadsheetFormat::xlsx, clipboard, opener);
    // Opens the gate however the test ends, before the view goes.
    const std::unique_ptr<std::promise<void>, void (*)(std::promise<void>*)> release(gate.get(), [](std::promise<void>* open) {
        // This deleter frees nothing, since the shared pointer owns the promise. After a full run
        // the value is already set, so setting it again throws future_error, which must not leave
        // a deleter.
        try {
            open->set_value();
        } catch (const std::future_error&) {
        }
    });
    GridView& grid = *view.sourceView()->grid();
    grid.nextPage();
    view.sourceView()->pickSource();
    // Lets queued work run, so a read wrongly started by the two calls above would have its chance
    // to show.
    ASSERT_TRUE(test::drainQueued(3));
    EXPECT_FALSE(grid.isLoadingPage());
    gate->set_value();
    ASSERT_TRUE(waitUntil([&] { return view.workbook() != nullptr; }));
    EXPECT_EQ(book->reads(), (std::vector<ScriptedWorkbook::Read> {{0, 0}})) << "only the opening's own page";
}

TEST_F(WorkbookPreviewViewTests, AfterStopNoPageIsRead)
{
    const auto view = make();
    ASSERT_TRUE(waitUntil([&] { return view->workbook() != nullptr; }));
    GridView& grid = *view->sourceView()->grid();
    view->stop();
    EXPECT_EQ(view->workbook(), nullptr);
    grid.nextPage();
    view->sourceView()->picker()->setCurrentIndex(1);
    view->sourceView()->pickSource();
    ASSERT_TRUE(test::drainQueued(3));
    // The one read is page 0 from opening; neither call after stop added another.
    EXPECT_EQ(book->reads().size(), 1u);
    EXPECT_FALSE(grid.isLoadingPage());
}

// An unsupported file calls the fallback once, while an error with a text shows that text and
// calls no fallback.
TEST_F(WorkbookPreviewViewTests, AnOpeningFailureLeavesThePickerHidden)
{
    struct Case {
        const char* name;
        PreviewError error;
        int fallbacks;
        QString message;
    };
    const std::vector<Case> cases {
        {"unsupported", PreviewError::unsupported(), 1, {}},
        {"no worksheets", PreviewError::message(QStringLiteral("This workbook has no worksheets.")), 0,
         QStringLiteral("This workbook has no worksheets.")},
    };
    for (const Case& c : cases) {
        // Refers to the case by reference, which holds because the view lives and dies within one
        // pass of the loop.
        auto opener = [&](const URL&, SpreadsheetFormat, const CancelToken&) -> std::shared_ptr<SpreadsheetWorkbook> {
            throw c.error;
        };
        WorkbookPreviewView view(URL::fileURL("/tmp/book.ods"), SpreadsheetFormat::ods, clipboard, opener);
        int fallbacks = 0;
        view.fallback = [&] { ++fallbacks; };
        view.show();
        // Waits for loading to end rather than for a workbook, which stays null when opening
        // fails.
        ASSERT_TRUE(waitUntil([&] { return !view.isLoading(); })) << c.name;
        EXPECT_EQ(fallbacks, c.fallbacks) << c.name;
        if (!c.message.isEmpty()) {
            ASSERT_NE(view.messageView(), nullptr) << c.name;
            EXPECT_EQ(view.messageView()->text(), c.message) << c.name;
        }
        EXPECT_FALSE(view.sourceView()->isVisible()) << c.name;
        EXPECT_EQ(view.workbook(), nullptr) << c.name;
    }
}

} // namespace
} // namespace vf
