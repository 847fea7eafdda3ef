#include "BrowserView/WidgetAlertWindow.h"

#include "Browser/BrowserRename.h"
#include "PaneViewFixtures.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace vf {
namespace {

using test::waitUntil;

QPushButton* buttonTitled(QMessageBox& box, const QString& title)
{
    for (QAbstractButton* button : box.buttons()) {
        if (button->text() == title)
            return qobject_cast<QPushButton*>(button);
    }
    return nullptr;
}

class WidgetAlertWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(400, 300);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QWidget window;
    QWidget* inner = new QWidget(&window);
    std::shared_ptr<WidgetAlertWindow> alerts = std::make_shared<WidgetAlertWindow>(inner);
};

// A sheet is a window-modal box on the widget's window, shown without a nested event loop: the
// call returns before the answer. Return gives the cancel button, else the first button that is
// not destructive; Escape gives the cancel button. A destructive button is never the default.
TEST_F(WidgetAlertWindowTest, ReturnAnswersCancelAndADestructiveButtonIsNeverTheDefault)
{
    Alert extension = *BrowserRename::alert(BrowserRename::ChangesExtension {"txt", "md"}, "a.md");
    Alert erase {"Delete “a”?", "This can’t be undone.", {"Delete", "Cancel"}, 1, 0};
    Alert eraseFirstNoCancel {"Delete “a”?", {}, {"Delete", "Keep"}, std::nullopt, 0};
    Alert refusal = *BrowserRename::alert(BrowserRename::ContainsSlash {}, "a/b");
    struct Case {
        const char* what;
        Alert alert;
        int key;
        int answer;
    };
    const Case cases[] {
        {"extension question, Return", extension, Qt::Key_Return, BrowserRename::firstButton},
        {"extension question, Escape", extension, Qt::Key_Escape, BrowserRename::firstButton},
        {"destructive with cancel, Return", erase, Qt::Key_Return, 1},
        {"destructive with cancel, Enter", erase, Qt::Key_Enter, 1},
        {"destructive with cancel, Escape", erase, Qt::Key_Escape, 1},
        {"destructive without cancel, Return", eraseFirstNoCancel, Qt::Key_Return, 1},
        {"refusal, Return", refusal, Qt::Key_Return, 0},
        {"refusal, Escape", refusal, Qt::Key_Escape, 0},
    };
    for (const Case& c : cases) {
        std::optional<int> answered;
        EXPECT_FALSE(alerts->hasSheet()) << c.what;
        alerts->showSheet(c.alert, [&answered](int button) { answered = button; });
        EXPECT_FALSE(answered) << c.what << ": showSheet waited for the answer";
        QMessageBox* box = test::activeMessageBox();
        ASSERT_NE(box, nullptr) << c.what;
        EXPECT_TRUE(alerts->hasSheet()) << c.what;
        EXPECT_EQ(box->windowModality(), Qt::WindowModal) << c.what;
        EXPECT_EQ(box->parentWidget(), &window) << c.what;
        EXPECT_EQ(box->text(), c.alert.message) << c.what;
        EXPECT_EQ(box->informativeText(), c.alert.informativeText) << c.what;
        if (c.alert.destructiveButton) {
            QPushButton* destructive = buttonTitled(*box, c.alert.buttons[*c.alert.destructiveButton]);
            ASSERT_NE(destructive, nullptr) << c.what;
            EXPECT_NE(box->defaultButton(), destructive) << c.what;
            EXPECT_FALSE(destructive->isDefault()) << c.what;
            EXPECT_FALSE(destructive->autoDefault()) << c.what;
            EXPECT_FALSE(destructive->hasFocus()) << c.what;
        }
        QTest::keyClick(box, Qt::Key(c.key));
        ASSERT_TRUE(waitUntil([&] { return answered.has_value(); })) << c.what;
        EXPECT_EQ(*answered, c.answer) << c.what;
        EXPECT_TRUE(waitUntil([&] { return !alerts->hasSheet(); })) << c.what;
    }
}

// A click answers with the button's place in the alert, whatever order the box lays them out in.
TEST_F(WidgetAlertWindowTest, AClickAnswersWithTheButtonsPlaceInTheAlert)
{
    const Alert extension = *BrowserRename::alert(BrowserRename::ChangesExtension {"txt", "md"}, "a.md");
    for (int i = 0; i < extension.buttons.size(); ++i) {
        std::optional<int> answered;
        alerts->showSheet(extension, [&answered](int button) { answered = button; });
        QMessageBox* box = test::activeMessageBox();
        ASSERT_NE(box, nullptr);
        QPushButton* button = buttonTitled(*box, extension.buttons[i]);
        ASSERT_NE(button, nullptr) << extension.buttons[i].toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return answered.has_value(); }));
        EXPECT_EQ(*answered, i);
    }
}

// Names in alerts are never read as markup, and an ampersand in a button is no mnemonic.
TEST_F(WidgetAlertWindowTest, NamesAreShownAsPlainText)
{
    const Alert alert {"The name “<b>x</b>” can’t be used.", "<i>y</i>", {"Keep .a&b", "Use .c"}, 0, std::nullopt};
    alerts->showSheet(alert, [](int) {});
    QMessageBox* box = test::activeMessageBox();
    ASSERT_NE(box, nullptr);
    const auto labels = box->findChildren<QLabel*>();
    int shown = 0;
    for (const QLabel* label : labels) {
        if (label->text() == alert.message || label->text() == alert.informativeText) {
            ++shown;
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
    }
    EXPECT_EQ(shown, 2);
    EXPECT_NE(buttonTitled(*box, "Keep .a&&b"), nullptr);
    box->close();
}

// A box that goes without an answer (its window went) answers -1, once; without a window the
// answer is -1 at once.
TEST_F(WidgetAlertWindowTest, AnAlertWhoseWindowGoesAnswersMinusOne)
{
    auto* doomed = new QWidget;
    doomed->show();
    WidgetAlertWindow onDoomed(doomed);
    int calls = 0;
    std::optional<int> answered;
    onDoomed.showSheet(Alert {"m", {}, {}}, [&](int button) {
        ++calls;
        answered = button;
    });
    ASSERT_TRUE(onDoomed.hasSheet());
    delete doomed;
    EXPECT_EQ(answered, -1);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(onDoomed.isVisible());

    answered.reset();
    onDoomed.showSheet(Alert {"m", {}, {}}, [&](int button) { answered = button; });
    EXPECT_EQ(answered, -1);
}

// A modal alert does not wait either: the call returns with the box shown for the whole program.
TEST_F(WidgetAlertWindowTest, RunModalShowsAnApplicationModalBoxAndReturns)
{
    alerts->runModal(Alert {"Couldn’t read “a”.", {}, {}});
    QMessageBox* box = test::activeMessageBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
    QPointer<QMessageBox> gone(box);
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return gone.isNull(); }));
}

} // namespace
} // namespace vf
