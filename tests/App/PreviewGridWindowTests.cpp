#include "BrowserView/BrowserViewController.h"
#include "Prefs/Prefs.h"
#include "Previewing/PreviewSession.h"
#include "PreviewingView/PreviewBrowserController.h"
#include "PreviewingView/PreviewBrowserGrid.h"
#include "PreviewingView/PreviewCollectionView.h"
#include "PreviewingView/PreviewControls.h"
#include "PreviewingView/PreviewGridController.h"
#include "PreviewingView/PreviewOutlineModel.h"
#include "PreviewingView/PreviewOutlineView.h"
#include "PreviewingView/PreviewPanel.h"

#include "PreviewKeyFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QSlider>
#include <QTest>
#include <QToolButton>

namespace vf {
namespace {

class PreviewGridWindow : public AppPreviewKey {
protected:
    PreviewPanel* spaceOn(BrowserViewController& pane, const std::string& folder)
    {
        pane.select({URL::fileURL(folder, true)}, true);
        pressSpace();
        PreviewPanel* panel = previewPanel();
        return panel && panel->isVisible() ? panel : nullptr;
    }
    static QStringList names(const PreviewGridController& grid)
    {
        QStringList shown;
        for (const auto& item : grid.items())
            shown << item->name();
        return shown;
    }
    static QString selectedName(PreviewBrowserController& browser)
    {
        const std::shared_ptr<PreviewItem>& selected = browser.session().selected();
        return selected ? selected->name() : QString();
    }
    static QPoint cellCentre(PreviewGridController& grid, const QString& name)
    {
        const QStringList shown = names(grid);
        const QModelIndex index = grid.view()->model()->index(int(shown.indexOf(name)), 0);
        return grid.view()->visualRect(index).center();
    }
};

// The icons switch on the bar shows the folder as a grid with the keys in it: the arrows move
// through it, Return enters a folder and a double click does too, Back and its key go up a level
// with the folder just left selected, and Ctrl+= makes the icons bigger. The list switch comes back
// to the outline.
TEST_F(PreviewGridWindow, TheIconGridIsBrowsedByKeysClicksAndBack)
{
    tree.file("work/box/a.txt", "a\n");
    tree.file("work/box/b.txt", "bb\n");
    tree.file("work/box/inner/deep.txt", "d\n");
    BrowserViewController& pane = open(tree.path("work"), 1);
    PreviewPanel* panel = spaceOn(pane, tree.path("work/box"));
    ASSERT_NE(panel, nullptr);
    PreviewBrowserController* browser = panel->content();
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(focusIsIn(panel));
    ASSERT_TRUE(test::waitUntil([&] { return browser->outlineModel()->rowCount() == 3; }));
    PreviewControls& bar = *browser->controls();
    ASSERT_TRUE(bar.modeControl()->isEnabled());
    EXPECT_FALSE(bar.sizeSlider()->isVisible());

    QAbstractButton* iconsButton = bar.modeButton(PreviewViewMode::icons);
    QTest::mouseClick(iconsButton, Qt::LeftButton, {}, iconsButton->rect().center());
    EXPECT_EQ(m_services->preferences().previewViewMode(), PreviewViewMode::icons);
    PreviewGridController* grid = browser->iconMode().grid();
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == grid->view(); }));
    EXPECT_TRUE(grid->view()->isVisible());
    EXPECT_FALSE(browser->outline()->isVisible());
    EXPECT_TRUE(bar.sizeSlider()->isVisible());
    EXPECT_TRUE(bar.backButton()->isVisible());
    EXPECT_FALSE(bar.backButton()->isEnabled()) << "the grid shows the top level";
    const QStringList top = names(*grid);
    ASSERT_EQ(top.size(), 3);
    ASSERT_TRUE(top.contains(QStringLiteral("inner")));

    // Nothing is selected yet: Right takes the first item, then the next.
    press(Qt::Key_Right);
    EXPECT_EQ(selectedName(*browser), top[0]);
    press(Qt::Key_Right);
    EXPECT_EQ(selectedName(*browser), top[1]);
    press(Qt::Key_Left);
    EXPECT_EQ(selectedName(*browser), top[0]);
    press(Qt::Key_End);
    EXPECT_EQ(selectedName(*browser), top[2]);

    // Return on the folder (the keypad's Enter is the same key) enters it.
    press(Qt::Key_Home);
    for (int i = 0; i < int(top.indexOf(QStringLiteral("inner"))); ++i)
        press(Qt::Key_Right);
    ASSERT_EQ(selectedName(*browser), QStringLiteral("inner"));
    press(Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_TRUE(test::waitUntil([&] { return names(*grid) == QStringList {"deep.txt"}; }));
    EXPECT_TRUE(bar.backButton()->isEnabled());
    EXPECT_TRUE(panel->isVisible());

    // Back returns with the folder just left selected.
    QTest::mouseClick(bar.backButton(), Qt::LeftButton, {}, bar.backButton()->rect().center());
    EXPECT_EQ(names(*grid), top);
    EXPECT_EQ(selectedName(*browser), QStringLiteral("inner"));
    EXPECT_FALSE(bar.backButton()->isEnabled());

    // A double click on the folder's cell enters it too; the window's Back key leaves it.
    QTest::mouseDClick(grid->view()->viewport(), Qt::LeftButton, {}, cellCentre(*grid, QStringLiteral("inner")));
    ASSERT_TRUE(test::waitUntil([&] { return names(*grid) == QStringList {"deep.txt"}; }));
    grid->view()->setFocus(Qt::MouseFocusReason);
    press(Qt::Key_BracketLeft, Qt::ControlModifier);
    EXPECT_EQ(names(*grid), top);
    EXPECT_EQ(selectedName(*browser), QStringLiteral("inner"));

    // A double click on empty space opens nothing and keeps the panel.
    const QRect lastCell = grid->view()->visualRect(grid->view()->model()->index(int(top.size()) - 1, 0));
    QTest::mouseDClick(grid->view()->viewport(), Qt::LeftButton, {}, QPoint(lastCell.center().x(), lastCell.bottom() + 60));
    EXPECT_EQ(names(*grid), top);
    EXPECT_TRUE(panel->isVisible());

    // Bigger Icons grows the grid's icons by a step and lays the cells out again.
    const double size = m_services->preferences().previewIconSize();
    const double cell = grid->layout().metrics.iconSize;
    grid->view()->setFocus(Qt::MouseFocusReason);
    press(Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(m_services->preferences().previewIconSize(), size + 16);
    EXPECT_EQ(grid->layout().metrics.iconSize, cell + 16);
    EXPECT_EQ(bar.sizeSlider()->value(), int(size + 16));

    // The list switch brings the outline back, and the grid stops its work.
    QAbstractButton* listButton = bar.modeButton(PreviewViewMode::list);
    QTest::mouseClick(listButton, Qt::LeftButton, {}, listButton->rect().center());
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == browser->outline(); }));
    EXPECT_FALSE(grid->view()->isVisible());
    EXPECT_FALSE(grid->isActive());
    EXPECT_FALSE(bar.sizeSlider()->isVisible());
    press(Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return !panel->isVisible(); }));
}

} // namespace
} // namespace vf
