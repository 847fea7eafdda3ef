/*
 * Covers how result rows look and react: the shortened title with its highlights, the plate behind
 * a row, the model's tag and match data, and mouse presses in the table. The title and plate
 * checks call static functions with fixed sizes and need no widget. The press test puts model,
 * delegate and table together and sends mouse events to the viewport, recording what the table
 * reports through its two callbacks.
 */
#include "Palette/ChoiceList.h"
#include "Palette/PaletteCell.h"
#include "Palette/PaletteModel.h"

#include "TestSupport/RunTask.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace vf {
namespace {

using Ranges = std::vector<std::pair<int, int>>;

// Matches count whole characters as the reader sees them, while ranges are a start and a length in
// UTF-16 units. The family emoji is one character of 8 units, so match 2, the f after the space,
// becomes {9, 1}. The e with its combining accent takes two units, giving {3, 2}. Positions 3, 7
// and -1 lie outside "abc" and are dropped.
TEST(PaletteCellTitle, HighlightsCoverWholeCharactersAndSkipPositionsPastTheEnd)
{
    QFont font;
    font.setPixelSize(14);
    const QString family = QString::fromUtf8("👨‍👩‍👧 family");
    const QString accented = QString::fromUtf8("Cafe\u0301 bar");
    const struct {
        QString title;
        std::vector<int> matches;
        Ranges ranges;
    } cases[] = {
        {family, {0}, {{0, 8}}},
        {family, {2, 3}, {{9, 1}, {10, 1}}},
        {accented, {3}, {{3, 2}}},
        {"abc", {1, 3, 7, -1}, {{1, 1}}},
    };
    for (const auto& c : cases) {
        // The width is far more than these titles need, so nothing is elided and the ranges refer
        // to the full text.
        const PaletteCell::ShownTitle shown = PaletteCell::shownTitle(c.title, c.matches, font, 10000);
        EXPECT_EQ(shown.text, c.title);
        EXPECT_EQ(shown.ranges, c.ranges) << c.title.toStdString();
    }
}

TEST(PaletteCellTitle, ALongTitleIsElidedInTheMiddleKeepingTheEndsHighlights)
{
    QFont font;
    font.setPixelSize(14);
    const QString title = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789");
    const QFontMetrics metrics(font);
    // Room for about sixteen letters of the 36, measured with the same font so that the test does
    // not depend on which font is installed.
    const int width = metrics.horizontalAdvance(QStringLiteral("abcdefgh…")) * 2;
    const PaletteCell::ShownTitle shown = PaletteCell::shownTitle(title, {0, 18, 35}, font, width);
    ASSERT_TRUE(shown.text.contains(QStringLiteral("…")));
    EXPECT_LE(metrics.horizontalAdvance(shown.text), width);
    EXPECT_TRUE(shown.text.startsWith(u'a'));
    EXPECT_TRUE(shown.text.endsWith(u'9'));
    // The middle highlight went under the ellipsis; the first and last characters keep theirs.
    ASSERT_EQ(shown.ranges.size(), 2u);
    EXPECT_EQ(shown.ranges[0], std::make_pair(0, 1));
    // Character 35 of the full title is now the last one of a shorter text, so its highlight has
    // to move with it.
    EXPECT_EQ(shown.ranges[1], std::make_pair(int(shown.text.size()) - 1, 1));
}

TEST(PaletteRowPlate, ThePlateIsInsetFourAtTheSidesAndOneAtTopAndBottom)
{
    // The left edge goes from 0 to 4 and the top from 46 to 47; the size loses both margins, 600 -
    // 8 = 592 and 46 - 2 = 44.
    EXPECT_EQ(PaletteRowView::plate(QRect(0, 46, 600, 46)), QRect(4, 47, 592, 44));
}

PaletteRanker::Row row(const QString& title, std::optional<QString> shortcut, PaletteItem::Kind kind)
{
    PaletteRanker::Row out;
    out.item.title = title;
    out.item.kind = kind;
    out.item.shortcut = std::move(shortcut);
    out.matches = {0};
    return out;
}

TEST(PaletteModelRows, AShortcutReplacesTheKindTag)
{
    PaletteModel model;
    // Attached before the rows are set, so it watches the model's change signals too and aborts on
    // the first inconsistency.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setRows({row("New Window", QStringLiteral("Ctrl+N"), PaletteItem::Kind::action),
                   row("Downloads", std::nullopt, PaletteItem::Kind::folder),
                   row("notes.txt", QString(), PaletteItem::Kind::match)});
    // The third row has a shortcut that is present but empty. It must fall back to the kind's tag,
    // just like the second row, which has none.
    const std::vector<QString> tags = {"Ctrl+N", "Folder", "File"};
    ASSERT_EQ(model.rowCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(model.index(i, 0).data(PaletteModel::AccessoryRole).toString(), tags[std::size_t(i)]);
    EXPECT_EQ(model.index(0, 0).data(PaletteModel::MatchesRole).value<QList<int>>(), QList<int> {0});
    model.setRows({});
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(PressedRows, APressBelowTheRowsReportsMinusOneTwiceAndADragElsewhereIsRefused)
{
    PaletteModel model;
    model.setRows({row("one", std::nullopt, PaletteItem::Kind::action), row("two", std::nullopt, PaletteItem::Kind::action),
                   row("three", std::nullopt, PaletteItem::Kind::action)});
    PressedRowTable table;
    ChoiceList::configure(table, 30);
    table.setModel(&model);
    table.setItemDelegate(new PaletteCell(table));
    table.resize(300, 200);
    // The table is shown so that its rows are laid out before visualRect is used to aim the mouse.
    table.show();
    EXPECT_EQ(ChoiceList::rowHeight(table), 30);
    EXPECT_EQ(table.focusPolicy(), Qt::NoFocus);
    std::vector<int> pressed;
    std::vector<bool> accepted;
    table.pressed = [&pressed](int r) { pressed.push_back(r); };
    // The question is put from inside the action, while the press still counts. Afterwards the
    // pressed row is forgotten.
    table.action = [&] { accepted.push_back(table.releasedOnPressedRow()); };
    const auto centre = [&](int r) { return table.visualRect(model.index(r, 0)).center(); };
    EXPECT_EQ(table.visualRect(model.index(1, 0)).height(), 30);

    // Three rows of 30 end at 90, so y = 150 is below them. The press reports -1, and so does the
    // release.
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, QPoint(20, 150));
    EXPECT_EQ(pressed, (std::vector<int> {-1, -1}));
    pressed.clear();
    accepted.clear();
    QTest::mousePress(table.viewport(), Qt::LeftButton, {}, centre(0));
    QTest::mouseRelease(table.viewport(), Qt::LeftButton, {}, centre(2));
    // Letting go on another row withdraws the press: row 0 is reported first, then -1. The action
    // still fires and has to refuse by itself.
    EXPECT_EQ(pressed, (std::vector<int> {0, -1}));
    EXPECT_EQ(accepted, std::vector<bool> {false});
    accepted.clear();
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, centre(1));
    EXPECT_EQ(accepted, std::vector<bool> {true});
    EXPECT_FALSE(table.pressedRow()) << "cleared once the press is over";
    EXPECT_TRUE(table.releasedOnPressedRow()) << "an action without a press is accepted";
}

} // namespace
} // namespace vf
