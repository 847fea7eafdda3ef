#include "BrowserView/FileOutlineView.h"

#include <QApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

namespace vf {
namespace {

// Sends a key press and answers whether the view consumed it.
bool press(FileOutlineView& view, int key, const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(&view, &event);
    return event.isAccepted();
}

TEST(FileOutlineView, ReturnSpaceAndTextAreConsumedEvenWithoutCallbacks)
{
    FileOutlineView view;
    EXPECT_TRUE(press(view, Qt::Key_Return, "\r"));
    EXPECT_TRUE(press(view, Qt::Key_Space, " "));
    EXPECT_TRUE(press(view, Qt::Key_A, "a"));
}

TEST(FileOutlineView, KeysReachTheirCallbacksAndUnhandledOnesFallThrough)
{
    FileOutlineView view;
    QStringList calls;
    bool escapeHandled = false;
    view.onType = [&](const QString& text) { calls << "type " + text; };
    view.onReturn = [&] { calls << "return"; };
    view.onSpace = [&] { calls << "space"; };
    view.onEscape = [&] {
        calls << "escape";
        return escapeHandled;
    };
    view.onBackspace = [&] {
        calls << "backspace";
        return false;
    };
    press(view, Qt::Key_X, "x");
    press(view, Qt::Key_Enter, "\r", Qt::KeypadModifier);
    press(view, Qt::Key_Space, " ");
    EXPECT_FALSE(press(view, Qt::Key_Escape, "\x1b"));   // not handled: Qt's view saw it
    escapeHandled = true;
    EXPECT_TRUE(press(view, Qt::Key_Escape, "\x1b"));
    press(view, Qt::Key_Backspace, "\b");
    // Command-like shortcuts are left to Qt and reach no callback.
    press(view, Qt::Key_C, "c", Qt::ControlModifier);
    EXPECT_EQ(calls, (QStringList {"type x", "return", "space", "escape", "escape", "backspace"}));
}

TEST(FileOutlineView, RowHeightFollowsDensityAndTextSize)
{
    EXPECT_EQ(FileOutlineView::rowHeight(0, 13), 22);
    EXPECT_EQ(FileOutlineView::rowHeight(1, 13), 26);
    EXPECT_EQ(FileOutlineView::rowHeight(2, 13), 32);
    EXPECT_EQ(FileOutlineView::rowHeight(-4, 14.5), 24);
    EXPECT_EQ(FileOutlineView::rowHeight(9, 12), 31);
}

} // namespace
} // namespace vf
