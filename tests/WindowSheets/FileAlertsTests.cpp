/*
 * Checks the text of the alert built for failed file actions and how that alert is presented. Two
 * helpers number the failures and the expected body lines alike, so a case needs little more than
 * a count, an action and a title. The presentation test puts an answerer in front of the
 * presenter, which notes how an alert would be shown and answers it. One report goes out without
 * an answerer, to get a real sheet that the last report then meets.
 */
#include "WindowSheets/FileAlerts.h"

#include "TestSupport/RunTask.h"
#include "WindowSheets/SheetPresenter.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace vf {
namespace {

using FileAlerts::FailedAction;
using FileAlerts::Failure;

// Numbers from 1: failures(2) names f1.txt and f2.txt. Nothing is made on disk.
std::vector<Failure> failures(int count)
{
    std::vector<Failure> all;
    for (int i = 1; i <= count; ++i)
        all.push_back(Failure{URL::fileURL("/tmp/d/f" + std::to_string(i) + ".txt"), QStringLiteral("Permission denied")});
    return all;
}

// Both ends are included, so lines(1, 1) is one line. Name and reason have to match those in
// failures().
QStringList lines(int from, int to)
{
    QStringList all;
    for (int i = from; i <= to; ++i)
        all << QStringLiteral("f%1.txt: Permission denied").arg(i);
    return all;
}

TEST(FileAlerts, TitleNamesOneItemOrCountsThemAndTheBodyListsFive)
{
    struct Case {
        int count;
        FailedAction action;
        QString title;
        QStringList body;
    };
    // The counts lie on both sides of the limit of five: 5 lists them all, 6 adds "and 1 more",
    // and 9 leaves 9 - 5 = 4 over.
    const Case cases[] = {
        {1, FailedAction::delete_, "“f1.txt” couldn’t be deleted.", lines(1, 1)},
        {2, FailedAction::putBack, "2 items couldn’t be put back.", lines(1, 2)},
        {5, FailedAction::delete_, "5 items couldn’t be deleted.", lines(1, 5)},
        {6, FailedAction::delete_, "6 items couldn’t be deleted.", lines(1, 5) << "and 1 more"},
        {9, FailedAction::open, "9 items couldn’t be opened.", lines(1, 5) << "and 4 more"},
        {1, FailedAction::download, "“f1.txt” couldn’t be downloaded.", lines(1, 1)},
        {3, FailedAction::removeDownload, "3 items couldn’t have their downloads removed.", lines(1, 3)},
        {1, FailedAction::removeDownload, "“f1.txt” couldn’t have its download removed.", lines(1, 1)},
    };
    for (const Case& c : cases) {
        const Alert alert = FileAlerts::alert(failures(c.count), c.action);
        EXPECT_EQ(alert.message, c.title) << c.count;
        EXPECT_EQ(alert.informativeText, c.body.join('\n')) << c.count;
        EXPECT_TRUE(alert.buttons.isEmpty()) << "one default button";
    }
}

// A name is never read as an argument marker or markup, and bytes that are not UTF-8 stay visible.
TEST(FileAlerts, NamesAreShownAsTheyAre)
{
    // If name and reason were filled in by chained arg() calls, the %1 and %2 they hold would be
    // replaced too. The byte 0xff never occurs in UTF-8.
    const std::vector<Failure> odd{{URL::fileURL("/tmp/%1 <b>x"), QStringLiteral("%2 gone")},
                                   {URL::fileURL(std::string("/tmp/a\xff")), QStringLiteral("No such file")}};
    const Alert alert = FileAlerts::alert(odd, FailedAction::delete_);
    EXPECT_EQ(alert.informativeText, QStringLiteral("%1 <b>x: %2 gone\n") + URL::fileURL(std::string("/tmp/a\xff")).displayName()
                                         + QStringLiteral(": No such file"));
    EXPECT_EQ(FileAlerts::alert({odd[0]}, FailedAction::delete_).message, QStringLiteral("“%1 <b>x” couldn’t be deleted."));
}

// A sheet on a visible window without one; modal on a window that shows a sheet or is hidden.
TEST(FileAlerts, ReportIsASheetOnlyWhereTheWindowCanTakeOne)
{
    QWidget window;
    window.resize(300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QWidget hidden;
    std::vector<SheetPresenter::Presentation> seen;
    {
        SheetPresenter::ScopedAnswerer answerer([&](const Alert& alert, SheetPresenter::Presentation p) {
            EXPECT_EQ(alert.message, QStringLiteral("“f1.txt” couldn’t be deleted."));
            seen.push_back(p);
            return std::optional<int>(0);
        });
        FileAlerts::report(failures(1), FailedAction::delete_, &window);
        FileAlerts::report(failures(1), FailedAction::delete_, &hidden);
        FileAlerts::report(failures(1), FailedAction::delete_, nullptr);
    }
    // A real sheet on the window: the next report runs modal.
    FileAlerts::report(failures(1), FailedAction::delete_, &window);
    // The scope above has ended, so this box is real. It has to be attached before the next
    // report, which expects to find a sheet on the window.
    ASSERT_TRUE(test::waitUntil([&] { return SheetPresenter::hasAttachedSheet(&window); }));
    {
        // Answers the modal alert at once, so that nothing waits for a user.
        SheetPresenter::ScopedAnswerer answerer([&](const Alert&, SheetPresenter::Presentation p) {
            seen.push_back(p);
            return std::optional<int>(0);
        });
        FileAlerts::report(failures(2), FailedAction::delete_, &window);
    }
    using P = SheetPresenter::Presentation;
    // In order: the visible window, the hidden one, no window, and the window that already shows a
    // sheet.
    EXPECT_EQ(seen, (std::vector<P>{P::sheet, P::modal, P::modal, P::modal}));
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    // Closes the real sheet before its window goes out of scope.
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_TRUE(test::waitUntil([&] { return !SheetPresenter::hasAttachedSheet(&window); }));
}

} // namespace
} // namespace vf
