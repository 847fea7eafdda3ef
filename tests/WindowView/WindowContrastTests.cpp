/*
 * Renders windows under chosen themes, grabs them as images and measures from the pixels whether
 * what is drawn stands out. Each test applies a look, lets Qt handle the pending events, takes a
 * picture and maps widget rectangles into it. The most common colour of a rectangle counts as its
 * ground, and the pixel that differs most from that ground counts as its ink. Rectangles in window
 * coordinates index the picture directly, so they need a device pixel ratio of 1. The applied look
 * outlives a single window, so the fixture resets it after each test.
 */
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListColumns.h"
#include "Prefs/Prefs.h"
#include "Theme/ColorTheme.h"
#include "Theme/ColorThemeOptions.h"
#include "Theme/ThemeStyle.h"
#include "ThemeView/ThemeStyleView.h"
#include "Toolbar/Toolbar.h"
#include "Window/Destination.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QHash>
#include <QImage>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vf {
namespace {

// Relative luminance from 0 for black to 1 for white. The channels are weighted because the eye
// takes green as much brighter than blue.
double luminance(const QColor& colour)
{
    // Undoes the sRGB encoding, since luminance adds up only over linear light. Near black the
    // curve is a straight line, above that a power.
    const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

// The ratio runs from 1 for equal luminance to 21 for black and white: (1 + 0.05) / (0 + 0.05).
// The lighter colour is always on top of the fraction, so the order of the arguments does not
// matter.
double contrast(const QColor& a, const QColor& b)
{
    const double x = luminance(a);
    const double y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// The colour most pixels of the rectangle have: what the rest is drawn on.
QColor background(const QImage& image, const QRect& rect)
{
    // Pixels are counted with their alpha forced to opaque, so one colour is not split over
    // several keys.
    QHash<QRgb, int> counts;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000];
    QRgb most = 0;
    // Starting below zero lets the first entry win. Two equally common colours are settled by the
    // hash's iteration order, and an empty rectangle yields black.
    int count = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > count) {
            most = it.key();
            count = it.value();
        }
    return QColor::fromRgb(most);
}

// The strongest contrast a pixel of the rectangle has against `under`: the ink of what is drawn.
double strongest(const QImage& image, const QRect& rect, const QColor& under)
{
    // 1 is the lowest contrast there is, so an empty rectangle or one of a single colour reports 1
    // and fails each threshold used here.
    double best = 1;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            best = std::max(best, contrast(QColor::fromRgb(image.pixel(x, y)), under));
    return best;
}

// One row of a test's table: the name goes into failure messages, `tinted` picks the blue theme
// over the system one, and the appearance is written as dark first, then high contrast.
struct Look {
    const char* name;
    bool tinted;
    Appearance appearance;
};

class WindowContrastTest : public test::WindowFixture {
protected:
    // Goes back to the default options and appearance, naming no windows, so that the next test
    // does not start in the last look of this one.
    void TearDown() override { ThemeStyleView::apply(ColorThemeOptions(), {}, Appearance {}); }

    // Must run before the picture is taken, and again for each look, because a grab shows whatever
    // was applied last.
    static void apply(const Look& look, QWidget* window)
    {
        const ColorThemeOptions options(look.tinted ? ColorTheme::blue() : ColorTheme::system(), true);
        ThemeStyleView::apply(options, {window}, look.appearance);
        // Lets style, layout and paint events that the change has posted run now, so the grab does
        // not catch the window half changed.
        QApplication::processEvents();
    }
};

// Every enabled toolbar button's icon stands out from the button at 4.5:1 or more, in Dark with
// and without a tint and in both high-contrast looks.
TEST_F(WindowContrastTest, ToolbarIconsStandOutInDarkAndHighContrast)
{
    tree.file("shown/a.txt", "a");
    tree.folder("shown/inner");
    auto window = open(folder("shown"));
    ASSERT_TRUE(test::paneShows(*window, folder("shown"), {"a.txt", "inner"}));
    const Look looks[] {{"dark", false, {true, false}},
                        {"dark, blue tint", true, {true, false}},
                        {"high contrast", false, {false, true}},
                        {"dark high contrast", false, {true, true}}};
    for (const Look& look : looks) {
        apply(look, window->window());
        const QImage shot = window->window()->grab().toImage();
        // Counts the buttons that were really checked. Without it the test would pass on a toolbar
        // whose buttons were all skipped.
        int measured = 0;
        for (QToolButton* button : window->toolbar()->findChildren<QToolButton*>()) {
            // Hidden buttons are not in the picture, disabled ones are left out of the 4.5:1 rule,
            // and a button without an icon has no icon to measure.
            if (!button->isVisible() || !button->isEnabled() || button->icon().isNull())
                continue;
            const QRect rect(button->mapTo(window->window(), QPoint(0, 0)), button->size());
            // The ground is taken from the button's own rectangle and not from the toolbar, so a
            // button with a plate of its own is judged against that plate.
            const QColor under = background(shot, rect);
            EXPECT_GE(strongest(shot, rect, under), 4.5)
                << look.name << ": " << button->objectName().toStdString() << " " << button->text().toStdString();
            ++measured;
        }
        EXPECT_GE(measured, 6) << look.name;
    }
}

// A cell's rectangle in the window.
QRect cellRect(FileOutlineView& outline, QWidget& window, int row, int column)
{
    // The view gives the rectangle in its viewport's coordinates, while the picture is of the
    // whole window, hence the mapping below.
    const QRect cell = outline.visualRect(outline.model()->index(row, column));
    // One pixel is cut from each side to keep lines on the cell's border out of the measurement: a
    // cell of 100 by 20 becomes 98 by 18.
    return QRect(outline.viewport()->mapTo(&window, cell.topLeft()), cell.size()).adjusted(1, 1, -1, -1);
}

// Looks a row up by the text of its first column, so the tests do not depend on the sort order.
// Gives -1 when no row has the name, which makes an invalid index if passed on.
int rowNamed(FileOutlineView& outline, const QString& name)
{
    for (int row = 0; row < outline.model()->rowCount(); ++row)
        if (outline.model()->index(row, 0).data().toString() == name)
            return row;
    return -1;
}

// In high contrast, light and dark, with the focus in the list: dates, a dimmed (hidden) item's
// name, the selection against the list and the selected name against the selection all reach
// 4.5:1.
TEST_F(WindowContrastTest, HighContrastListTextsAndSelectionReachTheirContrast)
{
    // Set before the window opens, so that its first listing already holds the hidden item.
    prefs.setShowHidden(true);
    tree.file("shown/.hidden", "h");
    tree.file("shown/plain.txt", "p");
    tree.file("shown/picked.txt", "s");
    auto window = open(folder("shown"));
    ASSERT_TRUE(test::paneShows(*window, folder("shown"), {".hidden", "picked.txt", "plain.txt"}));
    QWidget& shown = *window->window();
    FileOutlineView& outline = *window->pane().browser().outline();
    const int picked = rowNamed(outline, QStringLiteral("picked.txt"));
    const int plain = rowNamed(outline, QStringLiteral("plain.txt"));
    const int hidden = rowNamed(outline, QStringLiteral(".hidden"));
    ASSERT_GE(picked, 0);
    outline.setFocus();
    outline.setCurrentIndex(outline.model()->index(picked, 0));
    // Replaces whatever was selected with the whole row, so the cells of other columns are drawn
    // as selected too.
    outline.selectionModel()->select(outline.model()->index(picked, 0),
                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Focus arrives through events. The looks are measured only once the list has it, since a
    // selection may be drawn differently in a list without focus.
    ASSERT_TRUE(QTest::qWaitFor([&] { return outline.hasFocus(); }));
    const int modified = ListColumns::indexOf(QStringLiteral("modified"));
    const int kind = ListColumns::indexOf(QStringLiteral("kind"));
    // The third look chooses a tint together with high contrast, and has to reach the same ratios
    // as the two without one.
    const Look looks[] {{"high contrast", false, {false, true}}, {"dark high contrast", false, {true, true}},
                        {"high contrast, blue chosen", true, {false, true}}};
    for (const Look& look : looks) {
        apply(look, &shown);
        const QImage shot = shown.grab().toImage();
        // The list's ground comes from a row that is not selected. It is compared with the
        // selection's ground further down.
        const QColor list = background(shot, cellRect(outline, shown, plain, kind));
        const QRect date = cellRect(outline, shown, plain, modified);
        EXPECT_GE(strongest(shot, date, background(shot, date)), 4.5) << look.name << ": a date";
        // The name's text alone: the file's icon has dark edges of its own.
        const QRect dimmed = cellRect(outline, shown, hidden, 0).adjusted(outline.iconSize().width() + 10, 0, 0, 0);
        EXPECT_GE(strongest(shot, dimmed, background(shot, dimmed)), 4.5) << look.name << ": a dimmed name";
        const QRect selected = cellRect(outline, shown, picked, 0);
        // The selection's colour is whatever covers most of the cell, so it is read from the
        // picture and not asked of the theme.
        const QColor plate = background(shot, selected);
        // Compares two grounds, the selected row's and the list's, so the selection itself has to
        // be visible, not just its text.
        EXPECT_GE(contrast(plate, list), 4.5) << look.name << ": the selection " << plate.name().toStdString()
                                              << " on " << list.name().toStdString();
        EXPECT_GE(strongest(shot, selected, plate), 4.5) << look.name << ": the selected name";
    }
}

// Each tint, light and dark: the focused list's selected row is drawn in the tint's selection
// colour, set apart from the rows around it, and its text stays readable on it.
TEST_F(WindowContrastTest, EachTintShowsItsSelectedRow)
{
    tree.file("shown/plain.txt", "p");
    tree.file("shown/picked.txt", "s");
    auto window = open(folder("shown"));
    ASSERT_TRUE(test::paneShows(*window, folder("shown"), {"picked.txt", "plain.txt"}));
    QWidget& shown = *window->window();
    FileOutlineView& outline = *window->pane().browser().outline();
    const int picked = rowNamed(outline, QStringLiteral("picked.txt"));
    const int plain = rowNamed(outline, QStringLiteral("plain.txt"));
    outline.setFocus();
    outline.setCurrentIndex(outline.model()->index(picked, 0));
    outline.selectionModel()->select(outline.model()->index(picked, 0),
                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ASSERT_TRUE(QTest::qWaitFor([&] { return outline.hasFocus(); }));
    const int kind = ListColumns::indexOf(QStringLiteral("kind"));
    const QList<ColorTheme> themes = ColorTheme::allCases();
    // With a single entry the loop could skip it as the system theme and the test would check
    // nothing.
    ASSERT_GT(themes.size(), 1) << "the shipped catalogue";
    for (const ColorTheme& theme : themes) {
        if (theme.isSystem())
            continue;
        for (const bool dark : {false, true}) {
            // Applied directly because a Look can only choose between the system theme and blue,
            // while this loop goes through the catalogue. High contrast stays off.
            ThemeStyleView::apply(ColorThemeOptions(theme, true), {&shown}, Appearance {dark, false});
            QApplication::processEvents();
            const QImage shot = shown.grab().toImage();
            const std::string name = theme.rawValue().toStdString() + (dark ? " dark" : " light");
            const QColor list = background(shot, cellRect(outline, shown, plain, kind));
            // The kind column is measured here, on the selected and on the plain row, so the name
            // column's icon does not mix with the colours.
            const QRect selected = cellRect(outline, shown, picked, kind);
            const QColor plate = background(shot, selected);
            // Asked for after the theme is applied, inside the loop, because the answer depends on
            // the look in force.
            const QColor wanted = ThemeStyle::selection(true).resolve();
            // A ratio of 1 means equal luminance, so staying below 1.1 allows only a slight
            // difference between the drawn and the wanted colour.
            EXPECT_LT(contrast(plate, wanted), 1.1) << name << ": " << plate.name().toStdString() << " for "
                                                      << wanted.name().toStdString();
            // A tint needs only a mild step from the list, 1.2 where high contrast asks for 4.5.
            // The text on the selection is still held to 4.5.
            EXPECT_GE(contrast(plate, list), 1.2) << name << ": " << plate.name().toStdString() << " on "
                                                  << list.name().toStdString();
            EXPECT_GE(strongest(shot, selected, plate), 4.5) << name << ": the selected kind";
        }
    }
}

// The strongest contrast on the ring `width` pixels wide just inside the rectangle's edge.
double strongestOnEdge(const QImage& image, const QRect& rect, int width, const QColor& under)
{
    double best = 1;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            // For a rectangle whose left is 10 and right is 109, a width of 2 takes columns 10,
            // 11, 108 and 109, and rows likewise. Text in the middle therefore cannot stand in for
            // a missing frame.
            const bool edge = x < rect.left() + width || x > rect.right() - width || y < rect.top() + width
                              || y > rect.bottom() - width;
            if (edge)
                best = std::max(best, contrast(QColor::fromRgb(image.pixel(x, y)), under));
        }
    return best;
}

// In high contrast the search field's frame stands out from the toolbar at 4.5:1, with and
// without the focus, light and dark.
TEST_F(WindowContrastTest, HighContrastFocusAndFramesShow)
{
    tree.file("shown/a.txt", "a");
    auto window = open(folder("shown"));
    ASSERT_TRUE(test::paneShows(*window, folder("shown"), {"a.txt"}));
    QWidget& shown = *window->window();
    QLineEdit* field = nullptr;
    // The toolbar may hold line edits that are not shown. Of several visible ones the last found
    // is used.
    for (QLineEdit* found : window->toolbar()->findChildren<QLineEdit*>())
        if (found->isVisible())
            field = found;
    ASSERT_NE(field, nullptr) << "the toolbar's search field";
    // Both rectangles are measured once for all looks, so applying a look must leave the toolbar's
    // geometry as it is.
    const QRect rect(field->mapTo(&shown, QPoint(0, 0)), field->size());
    const QRect bar(window->toolbar()->mapTo(&shown, QPoint(0, 0)), window->toolbar()->size());
    const Look looks[] {{"high contrast", false, {false, true}}, {"dark high contrast", false, {true, true}}};
    for (const Look& look : looks) {
        apply(look, &shown);
        // The list takes the focus so that the field loses it. From the second look on the field
        // still has it from the round before.
        window->pane().browser().outline()->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !field->hasFocus(); }));
        QImage shot = shown.grab().toImage();
        // The most common colour of the whole toolbar. It also serves the second picture, as
        // moving the focus leaves the look alone.
        const QColor under = background(shot, bar);
        EXPECT_GE(strongestOnEdge(shot, rect, 2, under), 4.5) << look.name << ": the frame without focus";
        field->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));
        // A new picture is needed because the frame may be drawn differently once the field has
        // the focus.
        shot = shown.grab().toImage();
        EXPECT_GE(strongestOnEdge(shot, rect, 2, under), 4.5) << look.name << ": the focused frame";
    }
}

// In high contrast the back and forward buttons are framed, and the frame stands out from the
// toolbar at 4.5:1, light and dark, while the window shows a history and while it has none.
TEST_F(WindowContrastTest, HighContrastFramesTheBackAndForwardButtons)
{
    tree.file("first/a.txt", "a");
    tree.file("second/b.txt", "b");
    auto window = open(folder("first"));
    ASSERT_TRUE(test::paneShows(*window, folder("first"), {"a.txt"}));
    QWidget& shown = *window->window();
    QToolBar& bar = *window->toolbar();
    std::vector<QToolButton*> buttons;
    // Going through the names in the outer loop puts back at 0 and forward at 1, whatever their
    // order in the toolbar.
    for (const char* name : {"back", "forward"})
        for (QAction* action : bar.actions())
            if (action->objectName() == QLatin1String(name))
                buttons.push_back(qobject_cast<QToolButton*>(bar.widgetForAction(action)));
    ASSERT_EQ(buttons.size(), 2u);
    // The cast gives null when an action's widget is not a tool button, and both are dereferenced
    // below.
    ASSERT_TRUE(buttons[0] && buttons[1]);
    const QRect barRect(bar.mapTo(&shown, QPoint(0, 0)), bar.size());
    const Look looks[] {{"high contrast", false, {false, true}}, {"dark high contrast", false, {true, true}}};
    // The state without history has to come first, because going to the second folder cannot be
    // undone within the loop.
    for (const bool withHistory : {false, true}) {
        if (withHistory) {
            window->go(Destination::folder(folder("second")));
            ASSERT_TRUE(test::paneShows(*window, folder("second"), {"b.txt"}));
            ASSERT_TRUE(buttons[0]->isEnabled()) << "back";
        }
        for (const Look& look : looks) {
            apply(look, &shown);
            const QImage shot = shown.grab().toImage();
            const QColor under = background(shot, barRect);
            for (QToolButton* button : buttons) {
                const QRect rect(button->mapTo(&shown, QPoint(0, 0)), button->size());
                // Unlike the icon test this does not skip disabled buttons: the frame has to show
                // in either state.
                EXPECT_GE(strongestOnEdge(shot, rect, 2, under), 4.5)
                    << look.name << (withHistory ? ", after a step: " : ": ")
                    << button->defaultAction()->objectName().toStdString();
            }
        }
    }
}

// In high contrast, light and dark, check boxes show their boxes, and the frame a key's focus
// move draws round one's label stands out from the window at 4.5:1.
TEST_F(WindowContrastTest, HighContrastCheckBoxesAndTheirKeyboardFocusShow)
{
    // A bare form is enough here, without a browser window. The boxes are its children and are
    // destroyed with it.
    QWidget form;
    auto* first = new QCheckBox(QStringLiteral("First choice"), &form);
    auto* second = new QCheckBox(QStringLiteral("Second choice"), &form);
    first->setGeometry(10, 10, 200, 30);
    second->setGeometry(10, 50, 200, 30);
    form.resize(240, 100);
    form.show();
    // A widget gets the keyboard focus only in the active window, so the waits below depend on
    // this.
    QApplication::setActiveWindow(&form);
    // The style gives the part's rectangle relative to the check box. It is moved into window
    // coordinates to match the picture.
    const auto part = [](QCheckBox* box, QStyle::SubElement element) {
        QStyleOptionButton option;
        option.initFrom(box);
        // `initFrom` takes over size, state and font but not the label, and the focus rectangle is
        // laid out around the label's text.
        option.text = box->text();
        const QRect rect = box->style()->subElementRect(element, &option, box);
        return QRect(box->mapTo(box->window(), rect.topLeft()), rect.size());
    };
    const Look looks[] {{"high contrast", false, {false, true}}, {"dark high contrast", false, {true, true}}};
    for (const Look& look : looks) {
        apply(look, &form);
        // Each round starts from the first box without the keyboard, so the Tab that follows is
        // the key move that should bring up the frame.
        first->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return first->hasFocus(); }));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_TRUE(QTest::qWaitFor([&] { return second->hasFocus(); })) << look.name;
        const QImage shot = form.grab().toImage();
        const QColor under = background(shot, form.rect());
        // The Tab has moved the focus on, so the first box shows its plain state and the second
        // its focus frame, both in one picture.
        const QRect box = part(first, QStyle::SE_CheckBoxIndicator);
        EXPECT_GE(strongestOnEdge(shot, box, 2, under), 3.0) << look.name << ": the box without focus";
        const QRect focus = part(second, QStyle::SE_CheckBoxFocusRect);
        EXPECT_GE(strongestOnEdge(shot, focus, 1, under), 4.5) << look.name << ": the focus frame";
    }
}

// In high contrast, light and dark, each tab's top edge stands out from the window at 3:1, the
// selected tab's and the others'.
TEST_F(WindowContrastTest, HighContrastTabsShowTheirEdges)
{
    QWidget form;
    auto* tabs = new QTabBar(&form);
    tabs->addTab(QStringLiteral("First"));
    tabs->addTab(QStringLiteral("Second"));
    tabs->move(10, 10);
    tabs->resize(tabs->sizeHint());
    // No layout is involved, so the sizes are set by hand, with 10 pixels of the form left bare on
    // each side of the tab bar.
    form.resize(tabs->width() + 20, tabs->height() + 20);
    form.show();
    const Look looks[] {{"high contrast", false, {false, true}}, {"dark high contrast", false, {true, true}}};
    for (const Look& look : looks) {
        apply(look, &form);
        const QImage shot = form.grab().toImage();
        const QColor under = background(shot, form.rect());
        for (int index = 0; index < tabs->count(); ++index) {
            // Tab rectangles are relative to the tab bar, so its position in the form is added.
            const QRect tab = tabs->tabRect(index).translated(tabs->pos());
            // A strip 4 pixels high along the top, 4 pixels short at either end to keep side edges
            // and corners out: a tab 100 pixels wide is measured over 92. The label lies below it.
            const QRect top(tab.left() + 4, tab.top(), tab.width() - 8, 4);
            EXPECT_GE(strongest(shot, top, under), 3.0) << look.name << ": " << tabs->tabText(index).toStdString();
        }
    }
}

} // namespace
} // namespace vf
