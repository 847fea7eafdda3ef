#include "WindowSheets/SheetPresenter.h"

#include "TestSupport/RunTask.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace vf {
namespace {

using Presentation = SheetPresenter::Presentation;
using test::waitUntil;

QMessageBox* shownBox()
{
    QMessageBox* box = nullptr;
    waitUntil([&] { return (box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) != nullptr; });
    return box;
}

class SheetPresenterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(400, 300);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override
    {
        // Nothing left up for the next test.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (qobject_cast<QDialog*>(top))
                top->close();
        }
        // Not a condition: the closed dialogs' deferred deletions leave nothing to watch; a few
        // turns run them before the next test.
        test::spin(std::chrono::milliseconds(10));
    }

    QWidget window;
    QWidget* inner = new QWidget(&window);
    const Alert erase{"Delete “a”?", "This can’t be undone.", {"Delete", "Cancel"}, 1, 0};
};

// A visible window without a sheet takes the alert as a sheet; a second alert while that sheet is
// up, and any alert on a hidden window or none, runs modal for the whole program. The call never
// waits for the answer.
TEST_F(SheetPresenterTest, AnAlertIsASheetOnlyOnAVisibleWindowWithoutOne)
{
    std::optional<int> first;
    EXPECT_EQ(SheetPresenter::present(erase, inner, [&](int b) { first = b; }), Presentation::sheet);
    EXPECT_FALSE(first);
    QMessageBox* sheet = shownBox();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->parentWidget(), &window);
    EXPECT_TRUE(SheetPresenter::hasAttachedSheet(&window));

    std::optional<int> second;
    EXPECT_EQ(SheetPresenter::present(Alert{"Second", {}, {}}, inner, [&](int b) { second = b; }),
              Presentation::modal);
    QMessageBox* modal = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        modal = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        return modal && modal != sheet;
    }));
    EXPECT_EQ(modal->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(modal->text(), QStringLiteral("Second"));
    QTest::keyClick(modal, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return second.has_value(); }));
    EXPECT_EQ(*second, 0);
    QTest::keyClick(sheet, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return first.has_value(); }));
    EXPECT_EQ(*first, 1) << "Return answers Cancel";
    EXPECT_TRUE(waitUntil([&] { return !SheetPresenter::hasAttachedSheet(&window); }));

    QWidget hidden;
    EXPECT_EQ(SheetPresenter::presentationOn(&hidden), Presentation::modal);
    EXPECT_EQ(SheetPresenter::presentationOn(nullptr), Presentation::modal);
    EXPECT_EQ(SheetPresenter::presentationOn(inner), Presentation::sheet);
    window.showMinimized();
    EXPECT_EQ(SheetPresenter::presentationOn(inner), Presentation::modal) << "minimised";
}

// Only dialogs of the window itself count as its sheet: a sheet on another window does not.
TEST_F(SheetPresenterTest, ASheetBelongsToItsOwnWindow)
{
    QWidget other;
    other.resize(300, 200);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    SheetPresenter::showSheet(erase, &other, nullptr);
    ASSERT_NE(shownBox(), nullptr);
    EXPECT_TRUE(SheetPresenter::hasAttachedSheet(&other));
    EXPECT_FALSE(SheetPresenter::hasAttachedSheet(&window));
    EXPECT_EQ(SheetPresenter::presentationOn(inner), Presentation::sheet);
    EXPECT_EQ(SheetPresenter::presentationOn(&other), Presentation::modal);
    // A dialog of the program's own counts as a sheet as much as an alert does.
    auto* own = new QDialog;
    own->setAttribute(Qt::WA_DeleteOnClose);
    EXPECT_EQ(SheetPresenter::presentDialog(own, inner), Presentation::sheet);
    EXPECT_EQ(own->parentWidget(), &window);
    EXPECT_EQ(own->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(SheetPresenter::hasAttachedSheet(&window));
    own->close();
}

// A dialog for a window that cannot take a sheet stands alone, centred on the screen, active.
TEST_F(SheetPresenterTest, ADialogWithoutAUsableWindowStandsAloneCentred)
{
    QWidget hidden;
    QDialog dialog;
    dialog.resize(300, 100);
    EXPECT_EQ(SheetPresenter::presentDialog(&dialog, &hidden, Qt::NonModal), Presentation::modal);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.parentWidget(), nullptr);
    EXPECT_EQ(dialog.windowModality(), Qt::NonModal);
    const QPoint middle = QGuiApplication::primaryScreen()->availableGeometry().center();
    EXPECT_LE((dialog.frameGeometry().center() - middle).manhattanLength(), 2);
    dialog.close();
}

// Awaited, the alert gives its button; an answerer stands in for the user, still answering later
// than the call, and is told how the alert would have been shown.
TEST_F(SheetPresenterTest, AskAwaitsTheAnswerAndAnAnswererStandsInForTheUser)
{
    QTimer::singleShot(0, [] {
        if (QMessageBox* box = shownBox())
            QTest::keyClick(box, Qt::Key_Escape);
    });
    EXPECT_EQ(test::runTask(SheetPresenter::ask(erase, inner)), 1);

    std::vector<Presentation> seen;
    SheetPresenter::ScopedAnswerer answerer([&](const Alert& alert, Presentation presentation) {
        seen.push_back(presentation);
        return alert.destructiveButton;
    });
    EXPECT_EQ(test::runTask(SheetPresenter::ask(erase, inner)), 0);
    std::optional<int> later;
    SheetPresenter::runModal(erase, inner, [&](int b) { later = b; });
    EXPECT_FALSE(later) << "answered inside the call";
    ASSERT_TRUE(waitUntil([&] { return later.has_value(); }));
    EXPECT_EQ(*later, 0);
    EXPECT_EQ(seen, (std::vector<Presentation>{Presentation::sheet, Presentation::modal}));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// A sheet for no window answers -1 at once; a box whose window goes answers -1, once.
TEST_F(SheetPresenterTest, AnAlertWithoutAWindowAnswersMinusOne)
{
    int calls = 0;
    std::optional<int> answered;
    SheetPresenter::showSheet(erase, nullptr, [&](int b) {
        ++calls;
        answered = b;
    });
    EXPECT_EQ(answered, -1);
    auto* doomed = new QWidget;
    doomed->show();
    answered.reset();
    SheetPresenter::showSheet(erase, doomed, [&](int b) {
        ++calls;
        answered = b;
    });
    ASSERT_TRUE(SheetPresenter::hasAttachedSheet(doomed));
    delete doomed;
    EXPECT_EQ(answered, -1);
    EXPECT_EQ(calls, 2);
}

} // namespace
} // namespace vf
