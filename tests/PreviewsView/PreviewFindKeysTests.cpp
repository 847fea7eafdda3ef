/*
 * Tests that the view's key filter opens and closes the find row, and that keys it doesn't take
 * still reach the widget they were sent to. FindRowPreview puts two key-counting widgets under
 * that filter and counts the calls to showFindBar and hideFindBar. A key click can therefore leave
 * two traces, a call on the view and a count in the widget, and the table says which of them to
 * expect.
 */
#include "PreviewsView/PreviewView.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace vf {
namespace {

// Counts the keys other than modifiers that reach it, so a key the view's filter took is seen
// never to arrive.
template<class Widget>
class KeyCounter final : public Widget {
public:
    using Widget::Widget;
    int keys = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const int key = event->key();
        // QTest::keyClick sends the modifier keys as presses of their own, so Ctrl+F also delivers
        // a bare Control. Counting it would look as if the filter had let the F through.
        if (key != Qt::Key_Control && key != Qt::Key_Meta && key != Qt::Key_Shift && key != Qt::Key_Alt)
            ++keys;
        Widget::keyPressEvent(event);
    }
};

// A preview with a find row, or without one, over two watched widgets: its text and the row's
// field.
class FindRowPreview final : public PreviewView {
public:
    explicit FindRowPreview(bool hasRow) : m_hasRow(hasRow)
    {
        text = new KeyCounter<QWidget>(contentView());
        field = new KeyCounter<QLineEdit>(contentView());
        // The view watches both widgets itself; without this, their keys would never pass its
        // event filter.
        text->installEventFilter(this);
        field->installEventFilter(this);
    }

    void showFindBar() override { ++opened; }
    void hideFindBar() override { ++closed; }

    KeyCounter<QWidget>* text;
    KeyCounter<QLineEdit>* field;
    int opened = 0;
    int closed = 0;

protected:
    // Null means no find row. The field still exists and is watched, so the test can send keys
    // there and see them left alone.
    const QObject* findBarField() const override { return m_hasRow ? field : nullptr; }

private:
    bool m_hasRow;
};

TEST(PreviewFindKeys, FindOpensTheRowAndEscapeInItsFieldClosesIt)
{
    struct Case {
        const char* name;
        bool hasRow;
        bool inField;   // else in the text
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int opened;
        int closed;
        bool reachesTheWidget;
    };
    const Case cases[] = {
        {"find in the text opens the row", true, false, Qt::Key_F, Qt::ControlModifier, 1, 0, false},
        {"find in the field opens it again", true, true, Qt::Key_F, Qt::ControlModifier, 1, 0, false},
        {"escape in the field closes the row", true, true, Qt::Key_Escape, Qt::NoModifier, 0, 1, false},
        {"escape in the text is the text's", true, false, Qt::Key_Escape, Qt::NoModifier, 0, 0, true},
        {"a plain F in the text is the text's", true, false, Qt::Key_F, Qt::NoModifier, 0, 0, true},
        {"a plain F in the field is typed", true, true, Qt::Key_F, Qt::NoModifier, 0, 0, true},
        {"without a row find is the text's", false, false, Qt::Key_F, Qt::ControlModifier, 0, 0, true},
        {"without a row escape is the field's", false, true, Qt::Key_Escape, Qt::NoModifier, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FindRowPreview view(c.hasRow);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        QWidget* target = c.inField ? static_cast<QWidget*>(view.field) : view.text;
        QTest::keyClick(target, c.key, c.modifiers);
        EXPECT_EQ(view.opened, c.opened);
        EXPECT_EQ(view.closed, c.closed);
        EXPECT_EQ((c.inField ? view.field->keys : view.text->keys) > 0, c.reachesTheWidget);
        // Only a plain F leaves text; Escape can reach the field but types nothing.
        EXPECT_EQ(view.field->text(), c.inField && c.reachesTheWidget && c.key == Qt::Key_F ? QStringLiteral("f") : QString());
    }
}

} // namespace
} // namespace vf
