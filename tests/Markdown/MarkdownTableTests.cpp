/*
 * Checks how Markdown tables get their column widths, how rendering turns them into QTextTable
 * objects, and how a rendered table is refitted to a new width. The width arithmetic is tested
 * alone, without a document. The other tests call render and then read what it leaves in the
 * renderer: the remaining cell budget and a record for each table, both started afresh by the next
 * render. A record reaches its QTextTable only while the returned document lives, so tests that
 * inspect the table keep that document in a variable.
 */
#include "Markdown/MarkdownRenderer.h"

#include "Markdown/MarkdownTable.h"
#include "Markdown/MarkdownTextFailure.h"

#include <QGuiApplication>
#include <QTextDocument>
#include <QTextTable>

#include <gtest/gtest.h>

#include <numeric>

namespace vf {
namespace {

TEST(MarkdownTableWidths, ShareSurplusAmongWideColumnsAndShrinkTowardTheirFloors)
{
    struct Case {
        std::vector<double> preferred;
        double available;
        std::vector<double> expected;
    };
    // Preferred widths are first clamped to 28…400. At 500 the surplus of 150 goes to the wide
    // column alone, 300 + 150 = 450; at 200 the shortage of 150 comes out of it alone. Its floor
    // is 60, so at 80 even the floors, 50 + 60 = 110, don't fit and both are scaled by 80 / 110.
    // With no wide column, as in 50 and 60, the surplus of 190 is split evenly, 95 each. An
    // available width of 0 counts as 1.
    const Case cases[] = {
        {{50, 300}, 500, {50, 450}},
        {{50, 300}, 200, {50, 150}},
        {{50, 300}, 80, {80.0 * 50 / 110, 80.0 * 60 / 110}},
        {{50, 60}, 300, {145, 155}},
        {{10, 900}, 428, {28, 400}},      // clamped to 28…400 first
        {{50, 300}, 0, {1.0 * 50 / 110, 1.0 * 60 / 110}},
        {{}, 300, {}},
    };
    for (const Case& c : cases) {
        const std::vector<double> widths = MarkdownTable::widths(c.preferred, c.available);
        // Stops here on a wrong count, since the loop below indexes the expected widths by the
        // returned size.
        ASSERT_EQ(widths.size(), c.expected.size()) << c.available;
        for (std::size_t i = 0; i < widths.size(); ++i)
            EXPECT_NEAR(widths[i], c.expected[i], 1e-9) << c.available << " column " << i;
        if (!widths.empty()) {
            EXPECT_NEAR(std::accumulate(widths.begin(), widths.end(), 0.0), std::max(c.available, 1.0), 1e-9);
        }
    }
}

class MarkdownTableRender : public testing::Test {
protected:
    // The header comes on top of the given rows, so a table is charged columns * (rows + 1) cells,
    // and 0 rows still cost one header row.
    static MarkdownBlock table(int columns, int rows, const QString& text = QStringLiteral("x"))
    {
        QStringList header;
        for (int c = 0; c < columns; ++c)
            header.append(QStringLiteral("h"));
        std::vector<QStringList> body(std::size_t(rows), QStringList(QList<QString>(columns, text)));
        return MarkdownBlock::table(header, std::vector<Qt::AlignmentFlag>(std::size_t(columns), Qt::AlignLeft), body);
    }

    MarkdownRenderer renderer{URL::fileURL("/tmp/docs", true), QGuiApplication::palette()};
};

TEST_F(MarkdownTableRender, TablesAndCellsAreChargedAndLimited)
{
    // 20 columns times 201 rows are 4020 cells.
    EXPECT_NO_THROW(renderer.render({table(20, 200)}));
    EXPECT_EQ(renderer.budget.cells, 4096 - 4020);
    // Only 42 cells, so it is the column limit that refuses this one; the next has 202 cells and
    // fails on its rows.
    EXPECT_THROW(renderer.render({table(21, 1)}), MarkdownLimitExceeded);
    EXPECT_THROW(renderer.render({table(1, 201)}), MarkdownLimitExceeded);
    // The first table leaves 76 cells: 4 * 19 = 76 just fit, while 4 * 20 = 80 do not.
    EXPECT_NO_THROW(renderer.render({table(20, 200), table(4, 18)}));
    EXPECT_THROW(renderer.render({table(20, 200), table(4, 19)}), MarkdownLimitExceeded);

    // Header-only tables of one cell use 128 of the 4096 cells, so the 129th fails on the number
    // of tables.
    std::vector<MarkdownBlock> many(128, table(1, 0));
    EXPECT_NO_THROW(renderer.render(many));
    EXPECT_EQ(renderer.tables.size(), 128u);
    many.push_back(table(1, 0));
    EXPECT_THROW(renderer.render(many), MarkdownLimitExceeded);
}

TEST_F(MarkdownTableRender, CellsHoldTheirTextsStyledByRowAndAlignedByColumn)
{
    const auto document = renderer.render(
        {MarkdownBlock::table({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")},
                              {Qt::AlignRight, Qt::AlignHCenter},
                              {{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")},
                               {QStringLiteral("short")},
                               {QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("extra")}}),
         MarkdownBlock::table({}, {}, {})});
    ASSERT_EQ(renderer.tables.size(), 1u);   // an empty header renders nothing
    QTextTable* made = renderer.tables[0].table();
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->rows(), 4);
    ASSERT_EQ(made->columns(), 3);
    // A short row leaves its last columns without cells; extra cells are dropped.
    EXPECT_EQ(renderer.tables[0].cellCount(), 3u + 3u + 1u + 3u);
    // The charge is for the full grid of 12, though only 10 cells are recorded.
    EXPECT_EQ(renderer.budget.cells, 4096 - 3 * 4);
    EXPECT_TRUE(made->cellAt(2, 1).firstCursorPosition().block().text().isEmpty());
    EXPECT_EQ(made->cellAt(3, 2).firstCursorPosition().block().text(), QStringLiteral("6"));
    const auto cellBlock = [&](int row, int column) { return made->cellAt(row, column).firstCursorPosition().block(); };
    EXPECT_EQ(cellBlock(0, 0).text(), QStringLiteral("a"));
    EXPECT_EQ(cellBlock(1, 2).text(), QStringLiteral("3"));
    EXPECT_EQ(cellBlock(1, 0).blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(cellBlock(1, 1).blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    // Only two alignments were given; the third column falls back to left.
    EXPECT_EQ(cellBlock(1, 2).blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    EXPECT_EQ(cellBlock(0, 0).begin().fragment().charFormat().font().weight(), QFont::DemiBold);
    EXPECT_EQ(cellBlock(1, 0).begin().fragment().charFormat().font().weight(), QFont::Normal);
    EXPECT_TRUE(made->cellAt(0, 1).format().hasProperty(QTextFormat::BackgroundBrush));
    EXPECT_FALSE(made->cellAt(1, 1).format().hasProperty(QTextFormat::BackgroundBrush));
}

TEST_F(MarkdownTableRender, PreferredWidthsFollowTheWidestCellAndInsetsTheFramesAround)
{
    const QString longText(60, QLatin1Char('w'));
    renderer.render({MarkdownBlock::quote({table(2, 1, longText)})});
    ASSERT_EQ(renderer.tables.size(), 1u);
    // Refers into the renderer's list, so it must not be used after the next render below.
    const MarkdownTable& record = renderer.tables[0];
    EXPECT_EQ(record.preferredWidths.size(), 2u);
    EXPECT_GT(record.preferredWidths[0], 100);
    EXPECT_EQ(record.preferredWidths[0], std::ceil(record.preferredWidths[0]));
    // The quote's text indent and padding.
    EXPECT_EQ(record.availableInset, 12 + 4);

    renderer.render({MarkdownBlock::table({QStringLiteral(".")}, {Qt::AlignLeft}, {{QString()}})});
    EXPECT_EQ(renderer.tables[0].preferredWidths, std::vector<double>({MarkdownTable::minimumWidth}));
}

TEST_F(MarkdownTableRender, FittingSetsTheWidthsOnceForEachTarget)
{
    const auto document = renderer.render({table(2, 1)});
    MarkdownTable& record = renderer.tables.at(0);
    // Fixed values make the results independent of the font.
    record.preferredWidths = {50, 300};
    record.fit(528);
    EXPECT_EQ(record.lastWidth, 528);
    QTextTable* made = record.table();
    const auto columnWidths = [&] {
        std::vector<double> widths;
        for (const QTextLength& length : made->format().columnWidthConstraints())
            widths.push_back(length.rawValue());
        return widths;
    };
    // The shares of 528 are 50 and 478; each column is set 18 narrower.
    EXPECT_EQ(columnWidths(), std::vector<double>({32, 460}));
    EXPECT_EQ(made->format().width().rawValue(), 528);

    // The same target leaves the table alone.
    QTextTableFormat changed = made->format();
    // Clearing the widths by hand makes a repeated fit visible: had it written again, they would
    // be back.
    changed.setColumnWidthConstraints({});
    made->setFormat(changed);
    record.fit(528);
    EXPECT_TRUE(columnWidths().empty());
    record.fit(200);
    EXPECT_EQ(columnWidths(), std::vector<double>({32, 132}));

    // A width the builder refuses throws and keeps the last fit.
    EXPECT_THROW(record.fit(std::numeric_limits<double>::quiet_NaN()), MarkdownTextFailure);
    EXPECT_EQ(record.lastWidth, 200);
}

TEST_F(MarkdownTableRender, AFitAfterTheDocumentIsGoneDoesNothing)
{
    auto document = renderer.render({table(2, 1)});
    // Moved out so that the record outlives the document; its fit must then notice that the table
    // is gone and leave lastWidth at 0.
    MarkdownTable record = std::move(renderer.tables.at(0));
    document.reset();
    EXPECT_NO_THROW(record.fit(300));
    EXPECT_EQ(record.lastWidth, 0);
}

} // namespace
} // namespace vf
