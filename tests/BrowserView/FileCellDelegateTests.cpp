#include "BrowserView/FileCellDelegate.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListColumns.h"
#include "Theme/ThemeStyle.h"
#include "ThemeView/ThemeRowView.h"
#include "Views/MatchedName.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyle>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace vf {
namespace {

std::vector<std::pair<int, int>> spans(const QString& name, const QList<int>& matches)
{
    QFont bold;
    bold.setBold(true);
    std::vector<std::pair<int, int>> result;
    for (const auto& range : MatchedName::highlights(name, matches, bold, Qt::red))
        result.emplace_back(range.start, range.length);
    return result;
}

TEST(FileCellDelegate, MatchPositionsCountCharactersNotUtf16Units)
{
    using Spans = std::vector<std::pair<int, int>>;
    // h, é (precomposed), l, l, o: positions 0 and 2 are the h and the first l.
    EXPECT_EQ(spans(QStringLiteral("h\u00e9llo"), {0, 2}), (Spans {{0, 1}, {2, 1}}));
    // é written as e + combining accent is one character of two units.
    EXPECT_EQ(spans(QStringLiteral("he\u0301llo"), {1, 2}), (Spans {{1, 2}, {3, 1}}));
    // A family emoji joined with zero-width joiners is one character.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    EXPECT_EQ(spans(family + QStringLiteral("x"), {0, 1}), (Spans {{0, int(family.size())}, {int(family.size()), 1}}));
    // Positions at or past the end (a name shown without its extension) are ignored.
    EXPECT_EQ(spans(QStringLiteral("ab"), {1, 2, 7}), (Spans {{1, 1}}));
    EXPECT_TRUE(spans(QString(), {0}).empty());
}

// A cell drawn by the delegate and by Qt's own item delegate, on an image of the given pixel ratio.
struct CellCase {
    const char* label;
    QString text;
    int width;
    Qt::Alignment alignment;
    QStyle::State state;
    Qt::LayoutDirection direction;
    bool icon;
    qreal ratio;
};

QImage drawn(const QStyledItemDelegate& delegate, const QStyleOptionViewItem& option, const QModelIndex& index,
             qreal ratio)
{
    QImage image(QSize(option.rect.width() + 20, option.rect.height() + 4) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    QPainter painter(&image);
    delegate.paint(&painter, option, index);
    return image;
}

TEST(FileCellDelegate, PlainCellsLookAsTheStyleDrawsThem)
{
    const QString longName = QStringLiteral("A rather long file name that cannot fit its column.tar.gz");
    const QString hebrew = QStringLiteral("\u05e7\u05d5\u05d1\u05e5 \u05e2\u05dd \u05e9\u05dd \u05d0\u05e8\u05d5\u05da \u05de\u05d0\u05d5\u05d3.txt");
    constexpr auto left = Qt::AlignLeft | Qt::AlignVCenter;
    constexpr auto right = Qt::AlignRight | Qt::AlignVCenter;
    const QStyle::State active = QStyle::State_Enabled | QStyle::State_Active;
    const std::vector<CellCase> cases {
        {"wide", longName, 600, left, active, Qt::LeftToRight, true, 1},
        {"narrow, elided", longName, 140, left, active, Qt::LeftToRight, true, 1},
        {"very narrow", longName, 30, left, active, Qt::LeftToRight, true, 1},
        {"size, right", QStringLiteral("12.4 MB"), 90, right, active, Qt::LeftToRight, false, 1},
        {"size, right, elided", QStringLiteral("1,234,567,890 bytes"), 60, right, active, Qt::LeftToRight, false, 1},
        {"selected", longName, 160, left, active | QStyle::State_Selected, Qt::LeftToRight, true, 1},
        {"selected, window inactive", longName, 160, left, QStyle::State_Enabled | QStyle::State_Selected,
         Qt::LeftToRight, true, 1},
        {"focused", QStringLiteral("notes.txt"), 200, left, active | QStyle::State_HasFocus, Qt::LeftToRight, true, 1},
        {"right to left", hebrew, 120, left, active | QStyle::State_Selected, Qt::RightToLeft, true, 1},
        {"right to left, wide", hebrew, 500, left, active, Qt::RightToLeft, true, 1},
        {"high density", longName, 150, left, active | QStyle::State_Selected, Qt::LeftToRight, true, 2},
        {"disabled", QStringLiteral("Plain Text Document"), 100, left, QStyle::State_None, Qt::LeftToRight, false, 1},
    };
    QTreeView view;
    view.setIconSize(QSize(18, 18));
    QPixmap square(18, 18);
    square.fill(Qt::darkCyan);
    for (const CellCase& cell : cases) {
        SCOPED_TRACE(cell.label);
        QStandardItemModel model(1, 1);
        auto* item = new QStandardItem(cell.text);
        item->setData(QVariant::fromValue(cell.alignment), Qt::TextAlignmentRole);
        if (cell.icon)
            item->setIcon(QIcon(square));
        model.setItem(0, 0, item);
        const QModelIndex index = model.index(0, 0);

        QStyleOptionViewItem option;
        option.initFrom(&view);
        option.widget = &view;
        option.rect = QRect(10, 2, cell.width, 22);
        option.state = cell.state;
        option.direction = cell.direction;
        option.showDecorationSelected = true;
        option.textElideMode = Qt::ElideMiddle;
        option.decorationSize = QSize(18, 18);
        option.decorationPosition = QStyleOptionViewItem::Left;

        FileCellDelegate ours;
        QStyledItemDelegate qts;
        const QImage expected = drawn(qts, option, index, cell.ratio);
        const QImage first = drawn(ours, option, index, cell.ratio);
        EXPECT_EQ(first, expected);
        // The text was laid out once, by the delegate itself (the focused cell by the style, which
        // frames it); drawn again, it is not laid out again.
        const std::size_t laidOut = (cell.state & QStyle::State_HasFocus) ? 0 : 1;
        EXPECT_EQ(ours.textsLaidOut(), laidOut);
        EXPECT_EQ(drawn(ours, option, index, cell.ratio), expected);
        EXPECT_EQ(ours.textsLaidOut(), laidOut);
    }
}

// Under a theme a selected cell sits on the theme's plate, in the selected-text colour, as the
// shared row painter draws any plain cell.
TEST(FileCellDelegate, ASelectedCellUnderAThemeLiesOnTheThemesPlate)
{
    ThemeDefinition seeded;
    seeded.id = QStringLiteral("seeded");
    seeded.name = QStringLiteral("Seeded");
    seeded.order = 1;
    seeded.seed = ThemeRGB(0.38, 0.44, 0.67);
    ThemeStyle::setApplied(ColorThemeOptions(ColorTheme(seeded)), Appearance {});
    QTreeView view;
    QStandardItemModel model(1, 1);
    model.setItem(0, 0, new QStandardItem(QStringLiteral("notes.txt")));
    view.setModel(&model);
    // The row, and so its plate, runs past the cell on both sides.
    view.header()->setStretchLastSection(false);
    view.header()->resizeSection(0, 240);
    QStyleOptionViewItem option;
    option.initFrom(&view);
    option.widget = &view;
    option.rect = QRect(10, 2, 200, 22);
    option.state = QStyle::State_Enabled | QStyle::State_Active | QStyle::State_Selected;
    option.showDecorationSelected = true;
    option.decorationPosition = QStyleOptionViewItem::Left;

    FileCellDelegate ours;
    ThemeRowView shared;
    const QImage image = drawn(ours, option, model.index(0, 0), 1);
    EXPECT_EQ(image, drawn(shared, option, model.index(0, 0), 1));
    // Without the focus in the view the plate is the theme's quiet selection, its chrome colour.
    EXPECT_EQ(QColor(image.pixel(200, 12)), QColor("#bfc6e3"));
    ThemeStyle::setApplied(ColorThemeOptions(), Appearance {});
}

// A date column too narrow for its dates shows the day without the time, cut at its end if even
// that does not fit, never in the middle (which reads as another date); names still cut in the middle.
TEST(FileCellDelegate, ANarrowDateColumnDropsTheTimeBeforeCuttingTheDate)
{
    const QString today = QStringLiteral("Today, 12:31:51");
    const QString day = QStringLiteral("18 Nov 2026, 09:05");
    const int dateColumn = ListColumns::indexOf(QStringLiteral("modified"));
    ASSERT_GT(dateColumn, 0);
    struct Case {
        const char* label;
        int column;
        QString text;
        int width;
        QString drawnAs;
        Qt::TextElideMode elide;
    };
    const Case cases[] = {
        {"date, wide", dateColumn, day, 400, day, Qt::ElideMiddle},
        {"date, narrow: the day alone", dateColumn, day, 80, QStringLiteral("18 Nov 2026"), Qt::ElideRight},
        {"today, narrow", dateColumn, today, 60, QStringLiteral("Today"), Qt::ElideRight},
        {"date, very narrow: cut at its end", dateColumn, day, 40, QStringLiteral("18 Nov 2026"), Qt::ElideRight},
        {"name, narrow: cut in the middle", ListColumns::nameColumn, QStringLiteral("report 2026-11, final.pdf"), 80,
         QStringLiteral("report 2026-11, final.pdf"), Qt::ElideMiddle},
    };
    QTreeView view;
    for (const Case& cell : cases) {
        SCOPED_TRACE(cell.label);
        QStandardItemModel model(1, ListColumns::count());
        model.setItem(0, cell.column, new QStandardItem(cell.text));
        QStandardItemModel expectedModel(1, ListColumns::count());
        expectedModel.setItem(0, cell.column, new QStandardItem(cell.drawnAs));
        QStyleOptionViewItem option;
        option.initFrom(&view);
        option.widget = &view;
        option.rect = QRect(10, 2, cell.width, 22);
        option.state = QStyle::State_Enabled | QStyle::State_Active;
        option.showDecorationSelected = true;
        option.textElideMode = Qt::ElideMiddle;
        option.decorationPosition = QStyleOptionViewItem::Left;
        QStyleOptionViewItem expectedOption = option;
        expectedOption.textElideMode = cell.elide;
        FileCellDelegate ours;
        QStyledItemDelegate qts;
        EXPECT_EQ(drawn(ours, option, model.index(0, cell.column), 1),
                  drawn(qts, expectedOption, expectedModel.index(0, cell.column), 1));
    }
}

// Kinds, tags and sizes are words and figures, not names: too narrow a column cuts them at their
// end; names, places and extensions still give up their middles.
TEST(FileCellDelegate, WordsAndFiguresAreCutAtTheirEndNamesInTheirMiddle)
{
    const auto column = [](const char* identifier) { return ListColumns::indexOf(QLatin1String(identifier)); };
    struct Case {
        int column;
        QString text;
        Qt::TextElideMode elide;
    };
    const Case cases[] = {
        {column("kind"), QStringLiteral("plain text document"), Qt::ElideRight},
        {column("tags"), QStringLiteral("Important, Projects, Later"), Qt::ElideRight},
        {column("size"), QStringLiteral("1,234.5 MB"), Qt::ElideRight},
        {column("dimensions"), QStringLiteral("12000 × 8000"), Qt::ElideRight},
        {ListColumns::nameColumn, QStringLiteral("report 2026-11, final.pdf"), Qt::ElideMiddle},
        {column("location"), QStringLiteral("/home/user/Documents/Reports/2026"), Qt::ElideMiddle},
        {column("extension"), QStringLiteral("backup-archive.tar.gz"), Qt::ElideMiddle},
    };
    QTreeView view;
    for (const Case& cell : cases) {
        SCOPED_TRACE(cell.text.toStdString());
        ASSERT_GE(cell.column, 0);
        QStandardItemModel model(1, ListColumns::count());
        model.setItem(0, cell.column, new QStandardItem(cell.text));
        QStyleOptionViewItem option;
        option.initFrom(&view);
        option.widget = &view;
        option.rect = QRect(10, 2, QFontMetrics(option.font).horizontalAdvance(cell.text) / 2, 22);
        option.state = QStyle::State_Enabled | QStyle::State_Active;
        option.showDecorationSelected = true;
        option.textElideMode = Qt::ElideMiddle;
        option.decorationPosition = QStyleOptionViewItem::Left;
        QStyleOptionViewItem expectedOption = option;
        expectedOption.textElideMode = cell.elide;
        FileCellDelegate ours;
        QStyledItemDelegate qts;
        EXPECT_EQ(drawn(ours, option, model.index(0, cell.column), 1),
                  drawn(qts, expectedOption, model.index(0, cell.column), 1));
    }
}

// A list of files shown by the pane's own view, with the pane's delegate and with Qt's, looks the
// same: elided where a column is narrow, whole where wide, selected rows in their colours.
TEST(FileCellDelegate, AListLooksTheSameAsWithTheStylesItemDrawing)
{
    QStandardItemModel model(0, 3);
    const QStringList names {QStringLiteral("Quarterly report for the board, final version.pdf"),
                             QStringLiteral("a.txt"), QStringLiteral("photos from the long summer holiday"),
                             QStringLiteral("\u00e9t\u00e9 \u2014 r\u00e9sum\u00e9.odt")};
    for (int row = 0; row < 40; ++row) {
        QList<QStandardItem*> items {
            new QStandardItem(names[row % names.size()] + QString::number(row)),
            new QStandardItem(QStringLiteral("%1 KB").arg(row * 37)),
            new QStandardItem(row % 2 ? QStringLiteral("Plain Text Document") : QStringLiteral("Folder"))};
        items[1]->setData(QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter)), Qt::TextAlignmentRole);
        model.appendRow(items);
    }
    const auto shot = [&](QStyledItemDelegate* delegate, Qt::LayoutDirection direction) {
        FileOutlineView view;
        view.setLayoutDirection(direction);
        view.setItemDelegate(delegate);
        view.setModel(&model);
        view.resize(420, 300);
        view.header()->resizeSection(0, 150);
        view.header()->resizeSection(1, 60);
        view.header()->resizeSection(2, 200);
        view.selectionModel()->select(model.index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        view.selectionModel()->select(model.index(5, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        view.selectionModel()->setCurrentIndex(model.index(5, 0), QItemSelectionModel::NoUpdate);
        view.show();
        QApplication::processEvents();
        return view.grab().toImage();
    };
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        FileCellDelegate ours;
        QStyledItemDelegate qts;
        const QImage expected = shot(&qts, direction);
        EXPECT_EQ(shot(&ours, direction), expected) << "direction " << int(direction);
        EXPECT_GT(ours.textsLaidOut(), 0u);
    }
}

} // namespace
} // namespace vf
