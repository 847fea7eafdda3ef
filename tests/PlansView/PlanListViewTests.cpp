/*
 * Follows the list of plan steps from a single painted row up to clicks in a shown view. Rows are
 * painted into transparent images, where alpha tells which pixels were touched; the model is
 * driven through setData and its roles; the view gets real mouse clicks. The rule that ties them
 * together is that a step is switched only through the model, which refuses when the list is not
 * editable or the step has a problem, and tells onToggle when it accepts.
 */
#include "PlansView/PlanListView.h"
#include "PlansView/PlanRowDelegate.h"
#include "PlansView/PlanStepsModel.h"
#include "PlansView/PlanTableRow.h"

#include <QAbstractItemModelTester>
#include <QImage>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vf {
namespace {

// Builds steps whose id equals their row, from "IMG_0.jpg" to "Photo 0.jpg" and so on, switched on
// by default.
std::vector<PlanStep> renames(int count)
{
    std::vector<PlanStep> steps;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        // The reference holds only until the vector grows again, so the step is filled in before
        // the next round.
        PlanStep& step = steps.emplace_back();
        step.id = i;
        step.source = URL::fileURL("/base/IMG_" + n + ".jpg");
        step.destination = URL::fileURL("/base/Photo " + n + ".jpg");
    }
    return steps;
}

QImage clear(QSize size)
{
    // A QImage made from a size holds undefined pixels; without the fill the alpha checks would
    // read leftovers.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The hairline lies along the bottom, from under the names to the right edge.
TEST(PlanTableRow, SeparatorOnEveryRowButTheLast)
{
    for (const bool last : {false, true}) {
        SCOPED_TRACE(last);
        QImage image = clear(QSize(600, 30));
        QPainter painter(&image);
        PlanTableRow {.isLast = last}.drawBackground(painter, QRectF(0, 0, 600, 30), QPalette());
        painter.end();
        // Row 29 is the lowest of 30 pixel rows. The line starts at 62, where the names start, so
        // column 61 stays empty.
        EXPECT_EQ(qAlpha(image.pixel(61, 29)), 0);
        EXPECT_EQ(qAlpha(image.pixel(62, 29)) > 0, !last);
        EXPECT_EQ(qAlpha(image.pixel(599, 29)) > 0, !last);
        // One pixel higher nothing is painted at all: the line is no thicker than one pixel.
        for (int x : {0, 62, 300, 599})
            EXPECT_EQ(qAlpha(image.pixel(x, 28)), 0) << x;
    }
}

// The list paints its rows itself; only the last row of the model leaves out the line.
TEST(PlanRowDelegate, LastRowOfTheModelHasNoSeparator)
{
    PlanStepsModel model;
    model.setSteps(renames(3), URL::fileURL("/base", true));
    PlanRowDelegate delegate;
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        QImage image = clear(QSize(600, 30));
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 600, 30);
        // The option carries just the rectangle, so the delegate has to learn from the index and
        // its model whether this row is the last.
        delegate.paint(&painter, option, model.index(row));
        painter.end();
        // Column 300 lies on the line, column 30 left of its start at 62.
        EXPECT_EQ(qAlpha(image.pixel(300, 29)) > 0, row != 2);
        EXPECT_EQ(qAlpha(image.pixel(30, 29)), 0);
    }
}

TEST(PlanStepsModel, PassesTheModelTester)
{
    PlanStepsModel model;
    // Attached while the model is empty, so filling it, switching a step and emptying it again all
    // run under the tester. Fatal ends the program at the first breach.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setSteps(renames(4), URL::fileURL("/base", true));
    model.setEditable(true);
    EXPECT_TRUE(model.setData(model.index(1), Qt::Unchecked, Qt::CheckStateRole));
    model.setSteps({}, URL());
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(PlanStepsModel, OnlyAnEditableListSwitchesSteps)
{
    PlanStepsModel model;
    std::vector<std::pair<int, bool>> told;
    model.onToggle = [&](int row, bool on) { told.emplace_back(row, on); };
    std::vector<PlanStep> steps = renames(3);
    steps[2].problem = QStringLiteral("That name is taken.");
    model.setSteps(steps, URL::fileURL("/base", true));

    // Not editable means three things at once: the flag is missing, setData returns false, and the
    // step keeps its state.
    EXPECT_FALSE(model.flags(model.index(0)) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(model.setData(model.index(0), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_TRUE(model.step(0).isEnabled);

    model.setEditable(true);
    EXPECT_TRUE(model.setData(model.index(0), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_FALSE(model.step(0).isEnabled);
    EXPECT_EQ(model.index(0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    // A refused step has no box to click.
    EXPECT_FALSE(model.setData(model.index(2), Qt::Checked, Qt::CheckStateRole));
    EXPECT_FALSE(model.index(2).data(Qt::CheckStateRole).isValid());
    // Of the three attempts to switch, only the accepted one is told.
    EXPECT_EQ(told, (std::vector<std::pair<int, bool>> {{0, false}}));

    // The tool tip gives whole paths, the accessible text only the names.
    EXPECT_EQ(model.index(1).data(Qt::ToolTipRole).toString(), QStringLiteral("/base/IMG_1.jpg\n→ /base/Photo 1.jpg"));
    EXPECT_EQ(model.index(1).data(Qt::AccessibleTextRole).toString(), QStringLiteral("Rename: IMG_1.jpg to Photo 1.jpg"));
}

// Clicks land where a user's would: on the box painted in the row, in the view's viewport.
TEST(PlanListView, ClickOnAPaintedBoxSwitchesTheStepWhenEditable)
{
    for (const bool editable : {false, true}) {
        SCOPED_TRACE(editable);
        PlanListView view;
        std::vector<std::pair<int, bool>> told;
        view.steps()->onToggle = [&](int row, bool on) { told.emplace_back(row, on); };
        // Far more rows than the 260 pixels can show; at 30 each, fewer than nine fit.
        view.setSteps(renames(10'000), URL::fileURL("/base", true), editable);
        view.resize(600, 260);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        EXPECT_EQ(view.visualRect(view.steps()->index(1)), QRect(0, 30, view.viewport()->width(), 30));
        // Row 1 covers y 30 to 59 and its box x 12 to 28, so (20, 45) hits the box. The next
        // click, (200, 75), falls on the names of row 2 and must switch nothing.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(20, 45));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(200, 75));
        EXPECT_EQ(view.steps()->step(1).isEnabled, !editable);
        EXPECT_TRUE(view.steps()->step(2).isEnabled);
        if (editable)
            EXPECT_EQ(told, (std::vector<std::pair<int, bool>> {{1, false}}));
        else
            EXPECT_TRUE(told.empty());
    }
}

} // namespace
} // namespace vf
