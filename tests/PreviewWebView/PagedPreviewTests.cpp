/*
 * Covers moving through a preview of several pages: first the header that holds the entries and
 * the selection, then a view that loads the page selected there. The header tests call its methods
 * directly and never show it. In the view test, a small subclass answers each index with a
 * different outcome, and the checks follow the view from one to the next and past its stop.
 */
#include "PreviewWebView/PagedPreviewView.h"
#include "TestSupport/RunTask.h"
#include "WebHostFixture.h"

#include <QComboBox>
#include <QLabel>
#include <QToolButton>

#include <gtest/gtest.h>

#include <stdexcept>

namespace vf {
namespace {

using Entry = PreviewContentsHeader::Entry;

// Titles count from 1 while indices count from 0, so index 7 is "Page 8".
std::vector<Entry> entries(int count)
{
    std::vector<Entry> made;
    for (int i = 0; i < count; ++i)
        made.emplace_back(QStringLiteral("Page %1").arg(i + 1));
    return made;
}

TEST(PreviewContentsHeader, SelectionSurvivesRefillsWhereItCan)
{
    PreviewContentsHeader header(QStringLiteral("Book"));
    // A header without entries reports 0 as its selection, so that value alone does not mean there
    // is an entry to show.
    EXPECT_FALSE(header.contents()->isEnabled());
    EXPECT_TRUE(header.position()->text().isEmpty());
    EXPECT_FALSE(header.previous()->isEnabled());
    EXPECT_FALSE(header.next()->isEnabled());
    EXPECT_EQ(header.selected(), 0);

    struct Case {
        int entries;
        int selected;
        QString position;
    };
    // Each pass starts from ten entries with index 7 selected. A refill with three cannot keep it
    // and falls back to the last, index 2, shown as "3 / 3"; a refill with ten keeps it as "8 /
    // 10".
    for (const Case& c : {Case{3, 2, "3 / 3"}, Case{10, 7, "8 / 10"}}) {
        header.show({}, {}, {}, entries(10));
        header.select(7);
        header.show({}, {}, {}, entries(c.entries));
        EXPECT_EQ(header.selected(), c.selected);
        EXPECT_EQ(header.position()->text(), c.position);
    }
    // One past the last index is ignored, so the selection stays where it was.
    header.select(header.count());
    EXPECT_EQ(header.selected(), 7);

    // Levels outside the useful range are held within bounds: 20 comes out as an indentation of 15
    // and -3 as 0.
    header.show({}, {}, {}, {Entry(QStringLiteral("deep"), 20), Entry(QStringLiteral("up"), -3)});
    EXPECT_EQ(header.indentation(0), 15);
    EXPECT_EQ(header.indentation(1), 0);
    EXPECT_EQ(Entry(QStringLiteral("a\nb")).title, QStringLiteral("a b"));
}

TEST(PreviewContentsHeader, TheUsersChoicesCallOnSelectOnlyForAnotherEntry)
{
    PreviewContentsHeader header(QStringLiteral("Book"));
    std::vector<int> chosen;
    // Records the calls in order. Filling the header must not add one, or the list compared below
    // would not start with 1.
    header.onSelect = [&](int index) { chosen.push_back(index); };
    header.show(QString(), QString(), QString(), entries(3));
    EXPECT_EQ(header.title()->text(), QStringLiteral("Book"));
    // Asks isHidden because the header is never shown, and isVisible would be false for the
    // subtitle in any case.
    EXPECT_TRUE(header.subtitle()->isHidden());

    header.chose(0);                 // already selected
    header.navigated(false);         // before the first
    EXPECT_FALSE(header.previous()->isEnabled());
    header.navigated(true);
    header.chose(2);
    EXPECT_FALSE(header.next()->isEnabled());
    header.navigated(true);          // past the last
    header.chose(3);                 // out of range
    // From index 0, the step forward gives 1 and the choice gives 2. The other four calls name the
    // current entry or lie outside the list, and leave no trace.
    EXPECT_EQ(chosen, (std::vector<int>{1, 2}));

    header.show(QStringLiteral("Title"), QStringLiteral("Author"), QStringLiteral("details"), entries(3));
    EXPECT_EQ(header.title()->text(), QStringLiteral("Title"));
    EXPECT_FALSE(header.subtitle()->isHidden());
    EXPECT_EQ(header.toolTip(), QStringLiteral("details"));
}

// Page 1 loads, page 2 has nothing to show, page 3 fails.
class ThreePages final : public PagedPreviewView {
public:
    // The limit never ends, so a failure in this test comes from a page and not from the clock.
    ThreePages() : PagedPreviewView(QStringLiteral("Notes"), new PreviewWebPage(test::endlessLimit()))
    {
        header()->show({}, {}, {}, entries(3));
    }
    const QUrl firstURL = test::documentURL();
    const test::ServedPage first{"<p>one</p>"};

    std::optional<PreviewWebPage::DocumentFunction> document(int index) override
    {
        // No function at all means there is nothing to load, which differs from a load that fails.
        if (index == 1)
            return std::nullopt;
        // The exception leaves when the page calls this function, not while document() runs, so it
        // counts as a failed load.
        if (index == 2)
            return [](CancelToken) -> QCoro::Task<PreviewWebPage::Document> { throw std::runtime_error("broken page"); };
        return first.at(firstURL);
    }
};

TEST(PagedPreviewView, ShowsTheSelectedPageOrItsProblem)
{
    ThreePages view;
    view.resize(300, 200);
    view.showPage();
    ASSERT_TRUE(test::waitUntil([&] { return view.page()->isShowing(); }));
    EXPECT_EQ(view.page()->webView()->url(), view.firstURL);
    // The served page keeps a list of the addresses asked for; one entry proves that it was
    // requested once.
    EXPECT_EQ(*view.first.asked, std::vector<QUrl>{view.firstURL});

    // Moving to the empty page clears the first one at once, with no events run in between.
    view.forward();
    EXPECT_FALSE(view.page()->webView());
    EXPECT_FALSE(view.page()->task());
    EXPECT_FALSE(view.page()->isSpinning());

    view.header()->chose(2);
    ASSERT_TRUE(test::waitUntil([&] { return !view.page()->problem()->isHidden(); }));
    // The exception's own words are not shown to the user; the general text stands in for them.
    EXPECT_EQ(view.page()->problem()->text(), QStringLiteral("No Preview Available"));

    // After a stop the view no longer follows its controls: back() leaves index 2 selected, and
    // showPage() starts no task and no spinner. The earlier problem text is hidden as well.
    view.stop();
    view.back();
    EXPECT_EQ(view.header()->selected(), 2);
    view.showPage();
    EXPECT_FALSE(view.page()->task());
    EXPECT_FALSE(view.page()->isSpinning());
    EXPECT_TRUE(view.page()->problem()->isHidden());
}

} // namespace
} // namespace vf
