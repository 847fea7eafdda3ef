/*
 * Checks the clipboard button in the status line and the popup it opens, using two status views
 * over one Clipboard so that a change has to reach both. Writing files to the Clipboard updates
 * the buttons, and a click either opens a popup with the paths or, if the system clipboard has
 * since been changed, hides the buttons. Another program is played by writing to the system
 * clipboard directly, past the Clipboard object. The system clipboard outlives a single test, so
 * the setup clears it first.
 */
#include "Desktop/Clipboard.h"
#include "Platform/NotificationCenter.h"
#include "TestSupport/RunTask.h"
#include "WindowView/BrowserStatusView.h"
#include "WindowView/ClipboardIndicator.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vf {
namespace {

using test::waitUntil;

// Makes n file locations numbered from 0, so files(3) ends with "/data/file 2". They are paths
// only; nothing is created on disk.
std::vector<URL> files(int n)
{
    std::vector<URL> urls;
    for (int i = 0; i < n; ++i)
        urls.push_back(URL::fileURL("/data/file " + std::to_string(i)));
    return urls;
}

// Two status lines over one clipboard, as a window's bar and a pane's own line.
class ClipboardIndicatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QGuiApplication::clipboard()->clear();
        auto* lines = new QVBoxLayout(&window);
        lines->addWidget(first);
        lines->addWidget(second);
        window.resize(500, 60);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    ClipboardIndicator& indicator() const { return *first->clipboard(); }
    // Clicks the first line's button and returns its popup, or null if the click opened none.
    ClipboardInspection* open()
    {
        indicator().click();
        return indicator().popover();
    }

    NotificationCenter notifications;
    // Declared before the window, so the window and the status views it owns are destroyed first,
    // while the clipboard they refer to still exists.
    Clipboard clipboard {QGuiApplication::clipboard(), notifications};
    QWidget window;
    BrowserStatusView* first = new BrowserStatusView(clipboard, &window);
    BrowserStatusView* second = new BrowserStatusView(clipboard, &window);
};

TEST_F(ClipboardIndicatorTest, EveryStatusLineSaysWhatWasCopiedOrCut)
{
    for (const BrowserStatusView* line : {first, second})
        EXPECT_TRUE(line->clipboard()->isHidden());

    clipboard.write(files(1), false);
    for (const BrowserStatusView* line : {first, second}) {
        const ClipboardIndicator& button = *line->clipboard();
        EXPECT_FALSE(button.isHidden());
        EXPECT_EQ(button.text(), QStringLiteral("Copied: 1 item"));
        EXPECT_EQ(button.symbol(), QStringLiteral("doc.on.clipboard"));
        EXPECT_EQ(button.toolTip(), QStringLiteral("Clipboard"));
        EXPECT_EQ(button.accessibleDescription(), button.text());
    }
    EXPECT_FALSE(indicator().icon().isNull());

    clipboard.write(files(3), true);
    for (const BrowserStatusView* line : {first, second}) {
        EXPECT_EQ(line->clipboard()->text(), QStringLiteral("Cut: 3 items"));
        EXPECT_EQ(line->clipboard()->symbol(), QStringLiteral("scissors"));
    }
    // Pasted: the record stays as a copy.
    clipboard.clearCut();
    EXPECT_EQ(indicator().text(), QStringLiteral("Copied: 3 items"));
}

TEST_F(ClipboardIndicatorTest, ThePopupListsTheFirst200PathsAndCountsThemAll)
{
    clipboard.write(files(250), false);
    ClipboardInspection* popup = open();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->heading()->text(), QStringLiteral("Copied: 250 items"));
    EXPECT_EQ(popup->table()->model()->rowCount(), 200);
    // Rows count from 0, so row 199 is the last of the 200 shown and holds the path numbered 199;
    // the heading still counts 250.
    EXPECT_EQ(popup->table()->model()->index(199, 0).data().toString(), QStringLiteral("/data/file 199"));
    ASSERT_NE(popup->shownLine(), nullptr);
    EXPECT_EQ(popup->shownLine()->text(), QStringLiteral("Showing first 200"));
    EXPECT_EQ(popup->table()->height(), 300);
    EXPECT_EQ(popup->table()->width(), 420);
    popup->close();

    clipboard.write(files(3), false);
    popup = open();
    ASSERT_NE(popup, nullptr);
    // Three rows take 72 pixels, or 24 a row. At that rate 200 rows would need 4800, so the 300
    // above is a limit on the height.
    EXPECT_EQ(popup->table()->height(), 72);
    EXPECT_EQ(popup->shownLine(), nullptr);
}

TEST_F(ClipboardIndicatorTest, ALongPathIsCutTo4096Characters)
{
    // The path has 5001 characters with its slash; the row keeps the slash and 4095 of the
    // letters, with no mark for the cut, and the tooltip is cut the same way.
    const std::string path = "/" + std::string(5000, 'x');
    clipboard.write({URL::fileURL(path)}, false);
    ClipboardInspection* popup = open();
    ASSERT_NE(popup, nullptr);
    const QModelIndex row = popup->table()->model()->index(0, 0);
    EXPECT_EQ(row.data().toString(), QString::fromStdString(path.substr(0, 4096)));
    EXPECT_EQ(row.data(Qt::ToolTipRole), row.data());
}

TEST_F(ClipboardIndicatorTest, AfterAnotherProgramsCopyAClickOpensNothingAndHidesTheButton)
{
    clipboard.write(files(2), true);
    QGuiApplication::clipboard()->setText(QStringLiteral("from elsewhere"));
    // The change alone does not hide the button; the click below notices it, and then the other
    // status line's button goes as well.
    EXPECT_FALSE(indicator().isHidden());
    EXPECT_EQ(open(), nullptr);
    EXPECT_TRUE(indicator().isHidden());
    EXPECT_TRUE(second->clipboard()->isHidden());
}

TEST_F(ClipboardIndicatorTest, ClearIsDisabledByTheFirstClickAndEmptiesTheClipboard)
{
    clipboard.write(files(2), false);
    // Clearing may delete the popup, so it is held by a QPointer and tested before use.
    QPointer<ClipboardInspection> popup = open();
    ASSERT_TRUE(popup);
    QPushButton* clear = popup->clearButton();
    EXPECT_TRUE(clear->isEnabled());
    clear->click();
    // Holds if the popup is already gone or, while it still exists, its button is disabled, so a
    // second click can do nothing.
    EXPECT_TRUE(!popup || !popup->clearButton()->isEnabled());
    EXPECT_FALSE(clipboard.hasFiles());
    EXPECT_TRUE(indicator().isHidden());
    EXPECT_TRUE(second->clipboard()->isHidden());
    ASSERT_TRUE(waitUntil([&] { return !popup; }));
}

TEST_F(ClipboardIndicatorTest, ClearLeavesAnotherProgramsDataAlone)
{
    clipboard.write(files(2), false);
    ClipboardInspection* popup = open();
    ASSERT_NE(popup, nullptr);
    // The popup was opened for the two files, and the clipboard changes underneath it. clear()
    // must then leave the newer text in place but still disable its button and hide the indicator.
    QGuiApplication::clipboard()->setText(QStringLiteral("newer"));
    popup->clear();
    EXPECT_FALSE(popup->clearButton()->isEnabled());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("newer"));
    EXPECT_TRUE(indicator().isHidden());
}

} // namespace
} // namespace vf
