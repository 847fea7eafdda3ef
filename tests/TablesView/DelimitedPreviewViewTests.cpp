/*
 * Drives the preview of a comma-separated file through its widget: a shell command writes t.csv
 * into a temporary folder, the view loads it, and the tests read the footer, the grid and the
 * message view. Loads end some time after they are asked for, so opening a view and paging forward
 * both wait until it is idle. The fixture holds the folder, the clipboard and the count of
 * fallbacks that its views add to.
 */
#include "TablesView/DelimitedPreviewView.h"

#include "Desktop/Clipboard.h"
#include "Platform/NotificationCenter.h"
#include "PreviewsView/PreviewFooter.h"
#include "PreviewsView/PreviewMessageView.h"
#include "TablesView/GridView.h"
#include "TestSupport/EnglishLocale.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ShellMade.h"
#include "TestSupport/TempTree.h"
#include "WindowSheets/ElidedLabel.h"

#include <QGuiApplication>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace vf {
namespace {

using namespace std::chrono_literals;
using test::shellIn;

// Views are locals of the test bodies and die before these members, so the clipboard and the
// captured fixture outlive them. The notification centre is declared before the clipboard built
// from it.
class DelimitedPreview : public test::EnglishLocaleTest {
protected:
    // The redirect is simply appended, so with several commands in a row just the last would write
    // to t.csv.
    void make(const std::string& command) { shellIn(tree.root(), command + " > t.csv"); }

    // The preview of t.csv once its first load ended.
    std::unique_ptr<DelimitedPreviewView> open()
    {
        auto view = std::make_unique<DelimitedPreviewView>(URL::fileURL(tree.path("t.csv")), std::nullopt, clipboard);
        // Set before the wait, so that a first load that gives up is counted.
        view->fallback = [this] { ++fallbacks; };
        view->resize(640, 400);
        view->show();
        settle(*view);
        return view;
    }
    static void settle(DelimitedPreviewView& view)
    {
        EXPECT_TRUE(test::waitUntil([&] { return !view.isLoading(); }, 30s));
    }
    static QString footer(const DelimitedPreviewView& view) { return view.footer()->leading()->text(); }
    static void next(DelimitedPreviewView& view)
    {
        // A failed ASSERT leaves this helper alone; the calling test goes on.
        ASSERT_TRUE(view.grid()->nextButton()->isEnabled());
        QTest::mouseClick(view.grid()->nextButton(), Qt::LeftButton);
        settle(view);
    }

    test::TempTree tree;
    NotificationCenter notifications;
    Clipboard clipboard{QGuiApplication::clipboard(), notifications};
    int fallbacks = 0;
};

TEST_F(DelimitedPreview, PagesAreCountedUntilTheLastGivesTheTotal)
{
    // With pages of 2,000 rows the 4,500 rows split into 2,000, 2,000 and 500, and column one
    // holds the row number, so the pages start at 1, 2001 and 4001.
    make("awk 'BEGIN{print \"h1,h2,h3\"; for(i=1;i<=4500;i++) print i\",x\"i\",y\"}'");
    const auto view = open();
    struct Step {
        const char* footer;
        bool hasNext;
        QString first;
    };
    const Step steps[] = {
        {"2,000+ rows × 3 columns", true, "1"},
        {"4,000+ rows × 3 columns", true, "2001"},
        {"4,500 rows × 3 columns", false, "4001"},
    };
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        if (page > 0)
            next(*view);
        EXPECT_EQ(footer(*view), steps[page].footer);
        EXPECT_EQ(view->grid()->page(), page);
        EXPECT_EQ(view->grid()->nextButton()->isEnabled(), steps[page].hasNext);
        EXPECT_EQ(view->grid()->data().rows.at(0).at(0).textValue(), steps[page].first);
    }
    // One cursor marks the start of each page. Going back reuses them, so the number is still
    // three afterwards.
    EXPECT_EQ(view->cursors().size(), 3u);

    // Back reads page 1 again from its cursor, and forward page 2.
    QTest::mouseClick(view->grid()->previousButton(), Qt::LeftButton);
    settle(*view);
    EXPECT_EQ(footer(*view), "4,000+ rows × 3 columns");
    EXPECT_EQ(view->cursors().size(), 3u);
    next(*view);
    EXPECT_EQ(footer(*view), "4,500 rows × 3 columns");
    EXPECT_FALSE(view->grid()->nextButton()->isEnabled());
}

TEST_F(DelimitedPreview, ASmallFileIsOnePageWithItsTotals)
{
    make("awk 'BEGIN{print \"a,b,c\"; for(i=1;i<=10;i++) print i\",\"i\",\"i; }'");
    const auto view = open();
    EXPECT_EQ(footer(*view), "10 rows × 3 columns");
    EXPECT_EQ(view->grid()->data().rows.size(), 10u);
    EXPECT_EQ(view->documentSearch(), view->grid());
    // Only the page after the last one loaded can be asked for.
    view->grid()->onPage(1);
    EXPECT_FALSE(view->isLoading());
    EXPECT_FALSE(view->grid()->isLoadingPage());
    // One row and one column check the singular words of the footer.
    make("printf 'a\\n1\\n'");
    EXPECT_EQ(footer(*open()), "1 row × 1 column");
}

// When page 1 can't be read, the rows of page 0 stay and the reason goes to the grid's scope
// label, not to a message view.
TEST_F(DelimitedPreview, AFileChangedUnderPageZeroKeepsItAndSaysWhy)
{
    struct Case {
        const char* change;
        const char* scope;
    };
    const Case cases[] = {
        {"awk 'BEGIN{print \"h\"; for(i=1;i<=2500;i++) print i+7}' > n.csv && mv n.csv t.csv",
         "This file couldn’t be read."},
        {"rm t.csv", "This file no longer exists."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        make("awk 'BEGIN{print \"h\"; for(i=1;i<=2500;i++) print i}'");
        const auto view = open();
        ASSERT_EQ(footer(*view), "2,000+ rows × 1 column");
        shellIn(tree.root(), c.change);
        next(*view);
        EXPECT_EQ(view->grid()->page(), 0);
        // The replaced file would begin with 1 + 7 = 8, so a 1 proves that these are the old rows.
        EXPECT_EQ(view->grid()->data().rows.at(0).at(0).textValue(), "1");
        EXPECT_EQ(view->grid()->scope()->text(), c.scope);
        EXPECT_EQ(view->messageView(), nullptr);
    }
}

TEST_F(DelimitedPreview, AFirstPageThatFailsTakesThePlaceOfTheGrid)
{
    make("printf ''");
    auto view = open();
    ASSERT_NE(view->messageView(), nullptr);
    EXPECT_EQ(view->messageView()->text(), "This file is empty.");

    make("printf 'a,\"b\\n'");
    view = open();
    // The quote in the second file is never closed, which calls the fallback. The count covers
    // both views, so the empty file did not call it.
    EXPECT_EQ(fallbacks, 1);
}

} // namespace
} // namespace vf
