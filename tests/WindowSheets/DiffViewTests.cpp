/*
 * Checks the measurements, texts and painted pixels of the diff view and of the box that scrolls
 * it. Most tests build rows by hand from numbered lines and gaps; one runs the real line
 * comparison and follows its result into the summary. The expected numbers share one geometry:
 * rows 16 high with 4 above the first and 4 below the last, inside a box with a border 1 wide.
 */
#include "WindowSheets/DiffView.h"
#include "Theme/SystemColors.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QLocale>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <cmath>

namespace vf {
namespace {

using LineDiff::Gap;
using LineDiff::Kind;
using LineDiff::Line;
using LineDiff::Row;

class DiffViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The expected texts group digits as in "1,234", which depends on the default locale. It
        // is saved here and restored in TearDown(), since it applies to the whole process.
        m_locale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override { QLocale::setDefault(m_locale); }

private:
    QLocale m_locale;
};

std::vector<Row> sameRows(int count, int firstNumber = 1, const QString& text = QStringLiteral("x"))
{
    std::vector<Row> rows;
    for (int i = 0; i < count; ++i)
        rows.emplace_back(Line{Kind::same, text, firstNumber + i, firstNumber + i});
    return rows;
}

// changedAt counts from 1, and the text has no line break at its end.
QString numbered(int count, int changedAt)
{
    QStringList out;
    for (int i = 1; i <= count; ++i)
        out << (i == changedAt ? QStringLiteral("changed") : QStringLiteral("line %1").arg(i));
    return out.join(u'\n');
}

TEST_F(DiffViewTest, NumberColumnsFitTheLargestLineNumber)
{
    // Two digits are the least a column makes room for, which gives 20 even with no rows; each
    // further digit adds 6, so 100 needs 26 and 12345 needs 38. The length of a gap is no line
    // number, so Gap{500} stays at 20. Removed and added lines carry only one number each, and
    // either can set the width.
    const struct {
        std::vector<Row> rows;
        int width;
    } cases[] = {
        {{}, 20},
        {{Gap{500}}, 20},
        {sameRows(3, 97), 20},   // up to 99
        {sameRows(1, 100), 26},
        {{Line{Kind::removed, QStringLiteral("x"), 1000, std::nullopt}}, 32},
        {{Line{Kind::added, QStringLiteral("x"), std::nullopt, 12345}}, 38},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DiffView(c.rows).numberWidth(), c.width);
}

TEST_F(DiffViewTest, LongLinesAreCutTo400CharactersAndTabsWidened)
{
    const QString thousand(1000, QLatin1Char('a'));
    DiffView view({Line{Kind::added, thousand, std::nullopt, 1}});
    const double m = QFontMetricsF(view.font()).horizontalAdvance(QLatin1Char('M'));
    // The width counts the 400 characters kept plus 24 of padding, not the ellipsis that marks the
    // cut.
    EXPECT_EQ(view.textWidth(), int(std::ceil(m * 400)) + 24);
    EXPECT_EQ(view.minimumWidth(), 2 * view.numberWidth() + 18 + view.textWidth());

    EXPECT_EQ(DiffView::shownText(thousand), QString(400, QLatin1Char('a')) + QChar(0x2026));
    EXPECT_EQ(DiffView::shownText(QString(400, QLatin1Char('a'))), QString(400, QLatin1Char('a')));
    // A tab becomes four spaces wherever it stands, not a jump to the next tab stop: the two tabs
    // after x give eight.
    EXPECT_EQ(DiffView::shownText(QStringLiteral("\tx\t\ty")), QStringLiteral("    x        y"));
    // Characters, not UTF-16 units: 401 faces are cut after the 400th whole one.
    QString faces;
    for (int i = 0; i < 401; ++i)
        faces += QString::fromUcs4(U"\U0001F600");
    // Each face takes two UTF-16 units, so 400 of them are the first 800 units. Cutting at 400
    // units would keep only 200 faces.
    EXPECT_EQ(DiffView::shownText(faces), faces.left(800) + QChar(0x2026));

    // A line of 30 two-unit characters is 30 wide, not 60.
    DiffView wide({Line{Kind::same, faces.left(60), 1, 1}});
    EXPECT_EQ(wide.textWidth(), int(std::ceil(m * 30)) + 24);
}

TEST_F(DiffViewTest, TheBoxShowsUpTo204PointsOfRowsAndScrollsTheRest)
{
    // Five rows need 5 * 16 + 8 = 88, plus 2 for the border: 90. Twenty need 328, which is capped
    // at 204 and gives 206.
    EXPECT_EQ(DiffBox::boxHeight(5), 90);
    EXPECT_EQ(DiffBox::boxHeight(20), 206);

    for (const auto& [count, height, scrolls] : {std::tuple{5, 90, false}, std::tuple{20, 206, true}}) {
        QWidget section;
        section.resize(572, 300);
        auto* view = new DiffView(sameRows(count));
        auto* box = new DiffBox(view, &section);
        // Keeps the height the box chose for itself, which is what is checked below.
        box->setGeometry(0, 0, 572, box->height());
        section.show();
        QApplication::processEvents();
        EXPECT_EQ(box->height(), height);
        EXPECT_EQ(view->height(), count * 16 + 8);
        auto* scroll = box->findChild<QScrollArea*>();
        ASSERT_TRUE(scroll);
        EXPECT_EQ(scroll->geometry(), box->rect().adjusted(1, 1, -1, -1));
        EXPECT_EQ(scroll->verticalScrollBar()->maximum() > 0, scrolls) << count;
        // Short lines leave the view as wide as the visible part.
        EXPECT_EQ(view->width(), scroll->viewport()->width());
        // Unchanged rows show the box's text background through the scroll view.
        EXPECT_EQ(box->grab().toImage().pixelColor(box->width() / 2, 1 + 4 + 8),
                  box->palette().color(QPalette::Base));
    }
}

TEST_F(DiffViewTest, SummaryCountsInGreenAndRedWithAMinusSign)
{
    QTextDocument document;
    // Reading the markup back through a document leaves the text as a user sees it, including both
    // spaces between the counts, which HTML would fold into one if they were ordinary spaces.
    document.setHtml(DiffView::summary(1, 1));
    EXPECT_EQ(document.toPlainText(), QStringLiteral("+1  \u22121"));
    document.setHtml(DiffView::summary(1234, 0));
    EXPECT_EQ(document.toPlainText(), QStringLiteral("+1,234  \u22120"));

    const QString html = DiffView::summary(2, 3);
    EXPECT_TRUE(html.contains(SystemColors::green().name() + QStringLiteral("\">+2")));
    EXPECT_TRUE(html.contains(SystemColors::red().name() + QStringLiteral("\">\u22123")));
    EXPECT_EQ(DiffView::summaryFont().weight(), QFont::Medium);
}

TEST_F(DiffViewTest, GapRowsNameTheUnchangedLines)
{
    EXPECT_EQ(DiffView::gapText(1), QStringLiteral("\u22EF  1 unchanged line"));
    EXPECT_EQ(DiffView::gapText(2500), QStringLiteral("\u22EF  2,500 unchanged lines"));
}

TEST_F(DiffViewTest, OneChangedLineInAHundredShowsGapsAroundItsContext)
{
    const auto result = LineDiff::compute(numbered(100, 50), numbered(100, 50).replace(
                                                                  QStringLiteral("changed"), QStringLiteral("new")));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->rows.size(), 10u);
    EXPECT_EQ(result->rows.front(), Row(Gap{46}));
    EXPECT_EQ(result->rows.back(), Row(Gap{47}));
    QTextDocument document;
    document.setHtml(DiffView::summary(result->added, result->removed));
    EXPECT_EQ(document.toPlainText(), QStringLiteral("+1  \u22121"));
}

TEST_F(DiffViewTest, DrawsOnlyTheRowsTheDirtyBandMeets)
{
    DiffView view(sameRows(10));
    // Row i starts at 4 + 16 * i. The band from 20 to 36 covers row 1 and just touches the top of
    // row 2, which is counted too. Below the last row the first index passes the last, 12 against
    // 9, so a loop from one to the other draws nothing.
    const struct {
        double top, bottom;
        int first, last;
    } cases[] = {
        {0, 168, 0, 9},
        {20, 36, 1, 2},
        {4 + 16 * 9, 400, 9, 9},
        {200, 400, 12, 9},  // below the last row
    };
    for (const auto& c : cases)
        EXPECT_EQ(view.rowsBetween(c.top, c.bottom), std::make_pair(c.first, c.last)) << c.top << "–" << c.bottom;
}

TEST_F(DiffViewTest, ChangedRowsAreTintedAcrossTheViewWithAStripe)
{
    DiffView view({Line{Kind::same, QStringLiteral("a"), 1, 1}, Line{Kind::removed, QStringLiteral("b"), 2, std::nullopt},
                   Line{Kind::added, QStringLiteral("c"), std::nullopt, 2}, Gap{7}});
    view.resize(400, view.contentHeight());
    QImage image(view.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    // DrawChildren alone leaves out the window background, so the white fill remains wherever the
    // view paints nothing.
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // Takes the vertical middle of a row. In a view 400 wide, x = 1 falls in the stripe and x =
    // 390 lies far beyond the one-letter text.
    const auto rowPixel = [&image](int row, int x) { return image.pixelColor(x, row * 16 + 4 + 8); };
    // Stripe at the left edge, a light tint far right; the same line stays white.
    EXPECT_EQ(rowPixel(0, 1), QColor(Qt::white));
    EXPECT_EQ(rowPixel(0, 390), QColor(Qt::white));
    const QColor red = SystemColors::red();
    const QColor green = SystemColors::green();
    for (const auto& [row, hue] : {std::pair{1, red}, std::pair{2, green}}) {
        const QColor stripe = rowPixel(row, 1);
        const QColor tint = rowPixel(row, 390);
        // Hue is compared and not the exact colour, because a tint laid over white keeps its hue
        // while its lightness changes.
        EXPECT_NEAR(stripe.hueF(), hue.hueF(), 0.02) << row;
        EXPECT_NEAR(tint.hueF(), hue.hueF(), 0.02) << row;
        EXPECT_GT(tint.lightnessF(), stripe.lightnessF()) << row;
    }
    // The gap row is a grey band.
    const QColor gap = rowPixel(3, 390);
    EXPECT_LT(gap.lightnessF(), 1.0f);
    EXPECT_EQ(gap.red(), gap.blue());
}

} // namespace
} // namespace vf
