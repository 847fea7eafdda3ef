/*
 * Tests a view that places a source picker and a summary line above a table grid. Each test gets a
 * fresh view in a shown window, adds sources, and then sends keys to the picker, draws its
 * delegate into an image or reads the layout. The checks cover what the owner is told about a
 * choice and where counts, texts and widgets end up in pixels.
 */
#include "Desktop/Clipboard.h"
#include "Platform/NotificationCenter.h"
#include "TablesView/GridSourceView.h"
#include "TablesView/GridView.h"
#include "TestSupport/EnglishLocale.h"
#include "TestSupport/RunTask.h"
#include "WindowSheets/ElidedLabel.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QStandardItemModel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <vector>

namespace vf {
namespace {

class GridSourceViewTest : public test::EnglishLocaleTest {
protected:
    // GoogleTest calls just this override, so the base class has to be set up from here, before
    // the view is made.
    void SetUp() override
    {
        test::EnglishLocaleTest::SetUp();
        view = std::make_unique<GridSourceView>(clipboard);
        view->resize(520, 320);
        view->show();
        // A fatal failure in SetUp skips the test body, so no test measures a window that was
        // never exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    NotificationCenter notifications;
    Clipboard clipboard {QGuiApplication::clipboard(), notifications};
    // Declared last and so destroyed first, while the clipboard it was made with still exists.
    std::unique_ptr<GridSourceView> view;
};

// The label counts pages from 1, while the grid's page numbers start at 0.
TEST_F(GridSourceViewTest, BeforeTheOwnerFillsItThePickerIsEmptyAndTheGridOnPageOne)
{
    EXPECT_EQ(view->picker()->count(), 0);
    EXPECT_TRUE(view->summary()->text().isEmpty());
    EXPECT_EQ(view->grid()->pageLabel()->text(), QStringLiteral("Page 1"));
    EXPECT_FALSE(view->grid()->previousButton()->isEnabled());
    EXPECT_FALSE(view->grid()->nextButton()->isEnabled());
}

TEST_F(GridSourceViewTest, OnlyAUsersChoiceTellsTheOwner)
{
    view->addSource(QStringLiteral("people"), 3);
    view->addSource(QStringLiteral("places"));
    view->addSource(QStringLiteral("things"), 0);
    // Without a handler a choice does nothing.
    view->picker()->setFocus();
    QTest::keyClick(view->picker(), Qt::Key_Down);
    EXPECT_EQ(view->picker()->currentIndex(), 1);

    // The first source added is the current one, and the first Down moved to 1 unheard. The next
    // Down reports 2, the owner's return to 1 reports nothing, and Up reports 0, hence {2, 0}. A
    // combo box signals an index change for code as well as for users, so the view has to tell the
    // two apart.
    std::vector<int> picked;
    view->onSelect = [&](int index) { picked.push_back(index); };
    QTest::keyClick(view->picker(), Qt::Key_Down);
    // The owner putting the shown source back after a failed load is not a choice.
    view->picker()->setCurrentIndex(1);
    QTest::keyClick(view->picker(), Qt::Key_Up);
    EXPECT_EQ(picked, (std::vector<int> {2, 0}));
}

TEST_F(GridSourceViewTest, TheListShowsEachKnownCountGroupedAtTheRightEdge)
{
    view->addSource(QStringLiteral("people"), 1234);
    view->addSource(QStringLiteral("recent"));
    QAbstractItemModel* model = view->picker()->model();
    EXPECT_EQ(GridSourceCountDelegate::countText(model->index(0, 0)), QStringLiteral("1,234"));
    EXPECT_TRUE(GridSourceCountDelegate::countText(model->index(1, 0)).isEmpty());

    // Drawn alone in a row, the count's ink ends 8 pixels from the right edge and starts well
    // after the title's.
    auto* delegate = qobject_cast<GridSourceCountDelegate*>(view->picker()->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    QStandardItemModel only;
    // The empty title leaves the count as the one text that can darken a pixel. The model takes
    // ownership of the item.
    auto* item = new QStandardItem(QString());
    item->setData(QVariant::fromValue<qint64>(1234), GridSourceCountDelegate::countRole);
    only.appendRow(item);
    QImage image(240, 22, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QStyleOptionViewItem option;
    option.initFrom(view->picker());
    option.rect = image.rect();
    option.state = QStyle::State_Enabled;
    // Black gives the count enough contrast for the threshold of 128 below.
    option.palette.setColor(QPalette::PlaceholderText, Qt::black);
    {
        // The inner block ends the painter before the image is read.
        QPainter painter(&image);
        delegate->paint(&painter, option, only.index(0, 0));
    }
    // These start values lie outside the image on opposite sides, so a drawing without ink leaves
    // right at -1 and stops at the ASSERT below.
    int left = image.width();
    int right = -1;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (qGray(image.pixel(x, y)) < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    ASSERT_GE(right, 0);
    EXPECT_LE(right, image.width() - 8);
    // In 240 pixels the last dark column must be 228 to 232, which leaves room for the blank edge
    // of the last digit.
    EXPECT_GE(right, image.width() - 12);
    EXPECT_GT(left, image.width() / 2);
    // The row is wide enough for title and count together.
    EXPECT_GT(delegate->sizeHint(option, model->index(0, 0)).width(), delegate->sizeHint(option, model->index(1, 0)).width());
}

TEST_F(GridSourceViewTest, TheOpenListIsWideEnoughForEveryTitleBesideItsCount)
{
    // The closed picker is as wide as its longest title; the open list also holds the counts.
    view->addSource(QStringLiteral("customers"), 1234567);
    view->addSource(QStringLiteral("places"), 3);
    view->addSource(QStringLiteral("big_orders"));
    QComboBox* picker = view->picker();
    picker->showPopup();
    QAbstractItemView* list = picker->view();
    ASSERT_TRUE(test::waitUntil([&] { return list->isVisible(); }));
    QStyleOptionViewItem option;
    option.initFrom(list);
    // The hints are measured in the picker's font, since the list may carry another one.
    option.font = picker->font();
    option.fontMetrics = QFontMetrics(picker->font());
    for (int row = 0; row < picker->count(); ++row) {
        const QModelIndex index = picker->model()->index(row, 0);
        // The viewport is compared, not the list, because a frame or scroll bar would take its
        // width from the rows.
        EXPECT_GE(list->viewport()->width(), picker->itemDelegate()->sizeHint(option, index).width())
            << picker->itemText(row).toStdString();
    }
    picker->hidePopup();
}

TEST_F(GridSourceViewTest, ALongSummaryIsCutAtItsEndWithoutPushingThePicker)
{
    view->addSource(QStringLiteral("people"), 3);
    view->summary()->setText(QStringLiteral("3 tables · 1 view · and a great many further words that cannot fit here at all"));
    view->resize(300, 200);
    // The new size reaches the children through later layout events, so the geometry is read once
    // the summary lies inside the 300 pixels.
    ASSERT_TRUE(test::waitUntil([&] { return view->width() == 300 && view->summary()->geometry().right() < 300; }));
    const QRect picker = view->picker()->geometry();
    const QRect summary = view->summary()->geometry();
    EXPECT_EQ(picker.topLeft(), QPoint(10, 9));
    // 0x2026 is the ellipsis character.
    EXPECT_TRUE(view->summary()->shownText().endsWith(QChar(0x2026)));
    // QRect::right() is the last column inside the rectangle, so the gap needs the extra 1: with
    // right at 287, 300 - 1 - 287 = 12.
    EXPECT_EQ(view->width() - 1 - summary.right(), 12);
    EXPECT_GE(summary.left() - picker.right() - 1, 8);
    EXPECT_EQ(view->separator()->geometry().top(), picker.bottom() + 1 + 8);
    EXPECT_EQ(view->grid()->geometry().top(), view->separator()->geometry().bottom() + 1);
}

} // namespace
} // namespace vf
