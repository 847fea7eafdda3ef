// Ask VellFiles in a real window, as a user meets it: Ctrl+Alt+A opens the plan sheet over the
// window for the pane's items, a request the built-in rules read is planned, applied, its results
// selected, and Ctrl+Z takes them back.
#include "NativeParts.h"
#include "Browser/BrowserLoading.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/FileOutlineView.h"
#include "BrowserView/ListColumns.h"
#include "BrowserView/ListingModel.h"
#include "FileOps/FileOps.h"
#include "Platform/UndoManager.h"
#include "PlansView/BadgeView.h"
#include "PlansView/PlanListView.h"
#include "PlansView/PlanSheetController.h"
#include "PlansView/PlanSheetWidgets.h"
#include "WindowSheets/SheetPresenter.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/BrowserWindowPalette.h"
#include "Palette/CommandPalette.h"
#include "WindowView/Pane.h"
#include "WindowView/WindowAskVellFiles.h"

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace vf {
namespace {

using test::waitUntil;

// Drives one window through key events and polls with waitUntil, because listing, planning and
// applying finish in later turns of the event loop.
class AskVellFilesWindowTest : public test::ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        // Set before a window is opened, since openAt() expects the outline to be there to take
        // the focus.
        services.preferences().setViewMode(0);
    }

    // Returns once the window is active, the pane is loaded and the outline has the keyboard. rows
    // must be the exact number of listed items, so a test creates its files first; any other count
    // ends in a timeout. The waits use EXPECT because ASSERT cannot return from a function that
    // returns a reference.
    BrowserWindowController& openAt(const URL& folder, int rows)
    {
        BrowserWindowController& window = delegate->openWindow(folder);
        EXPECT_TRUE(waitUntil([&] { return test::isActive(window.page().group()); }));
        BrowserViewController& browser = window.pane().browser();
        EXPECT_TRUE(waitUntil([&] { return browser.loading().isLoaded && browser.model().rowCount() == rows; }));
        browser.outline()->setFocus();
        EXPECT_TRUE(waitUntil([&] { return browser.outline()->hasFocus(); }));
        return window;
    }

    // Keys go where the keyboard would send them.
    static void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // A failed ASSERT here leaves only this helper; the calling test goes on to its next line.
        ASSERT_TRUE(waitUntil([] { return QApplication::focusWidget() != nullptr; }));
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }

    // The plan sheet shown over the window.
    static PlanSheetController* sheetOn(BrowserWindowController& window)
    {
        // Hidden dialogs are skipped, so a sheet that is closed but not yet deleted counts as
        // gone. The waits after Escape depend on that null result.
        for (QDialog* dialog : window.page().group()->findChildren<QDialog*>()) {
            if (!dialog->isVisible())
                continue;
            if (auto* sheet = dialog->findChild<PlanSheetController*>())
                return sheet;
        }
        return nullptr;
    }

    // The names the pane lists, top to bottom.
    static std::vector<std::string> listed(BrowserWindowController& window)
    {
        const ListingModel& model = window.pane().browser().model();
        std::vector<std::string> names;
        for (int row = 0; row < model.rowCount(); ++row)
            names.push_back(model.index(row, ListColumns::nameColumn).data(Qt::DisplayRole).toString().toStdString());
        return names;
    }

    // Keeps the order of the URLs, so comparing the result with listed() checks the order as well
    // as the names.
    static std::vector<std::string> names(const std::vector<URL>& urls)
    {
        std::vector<std::string> out;
        for (const URL& url : urls)
            out.push_back(url.lastPathComponent());
        return out;
    }
};

TEST_F(AskVellFilesWindowTest, WithNothingSelectedTheSheetTakesEveryItemInListingOrder)
{
    // Created out of order and with one capital: a bytewise sort would put E.txt before a.txt, so
    // the comparison with the listing would notice a sheet that sorted by itself.
    for (const char* name : {"b.txt", "E.txt", "a.txt", "d.txt", "c.txt"})
        tree.file(std::string("A/") + name);
    BrowserWindowController& window = openAt(a, 5);
    // The precondition of the test: with a selection the sheet would not have to take every item.
    ASSERT_TRUE(window.pane().browser().selectedURLs().empty());

    key(Qt::Key_A, Qt::ControlModifier | Qt::AltModifier);
    PlanSheetController* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = sheetOn(window)) != nullptr; }));
    EXPECT_EQ(names(sheet->urls()), listed(window));
    EXPECT_EQ(names(sheet->urls()).size(), 5u);
    EXPECT_TRUE(SheetPresenter::hasAttachedSheet(window.page().group()));
    // urls() is compared as soon as the sheet is found, but items() is filled separately and has
    // to be waited for.
    ASSERT_TRUE(waitUntil([&] { return sheet->items().size() == 5; }));
    EXPECT_EQ(sheet->widgets().subtitle->text(), QStringLiteral("5 items in “A”"));

    // A second Ask while the sheet is shown does nothing.
    EXPECT_FALSE(window.ask().canAskVellFiles());
    // The refusal shows in both places: the query says no, and a direct call that ignores the
    // query gets null instead of a second sheet.
    EXPECT_EQ(window.ask().presentAskVellFiles(), nullptr);

    key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return sheetOn(window) == nullptr; }));
    EXPECT_TRUE(window.ask().canAskVellFiles());
}

TEST_F(AskVellFilesWindowTest, RemovingSpacesRenamesTheItemsSelectsThemAndUndoTakesThemBack)
{
    for (const char* name : {"my notes.txt", "old plan.txt", "trip photo.jpg"})
        tree.file(std::string("A/") + name, "x");
    BrowserWindowController& window = openAt(a, 3);

    key(Qt::Key_A, Qt::ControlModifier | Qt::AltModifier);
    PlanSheetController* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = sheetOn(window)) != nullptr; }));
    // Typing goes to whatever has the focus, so without this wait the first letters could land in
    // the outline behind the sheet.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == sheet->widgets().field; }));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("remove spaces"));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return sheet->phase().kind == PlanSheetController::Phase::Kind::review; }));
    // Each of the three names holds a space, so each gives one change: "my notes.txt" becomes
    // "mynotes.txt", and so on.
    EXPECT_EQ(sheet->widgets().applyButton->text(), QStringLiteral("Apply 3 Changes"));
    EXPECT_EQ(sheet->widgets().badge->isHidden(), false);

    // The request field keeps the focus after planning (what is typed next is a new request);
    // Apply, where a user clicks it, applies.
    EXPECT_EQ(QApplication::focusWidget(), sheet->widgets().field);
    // Applying destroys the controller. The guarded pointer turns null when that happens; the raw
    // sheet pointer must not be used after that wait.
    QPointer<PlanSheetController> shown(sheet);
    QPushButton* apply = sheet->widgets().applyButton;
    QTest::mouseClick(apply, Qt::LeftButton, {}, apply->rect().center());
    ASSERT_TRUE(waitUntil([&] { return shown.isNull(); }));

    const std::vector<std::string> renamed {"mynotes.txt", "oldplan.txt", "tripphoto.jpg"};
    // The selection is sorted before the comparison, so its order does not matter; renamed must
    // therefore stay in ascending order.
    ASSERT_TRUE(waitUntil([&] {
        std::vector<std::string> selected = names(window.pane().browser().selectedURLs());
        std::ranges::sort(selected);
        return selected == renamed;
    }));
    for (const std::string& name : renamed)
        EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(tree.path("A/" + name)))) << name;

    // The undo step may be registered after the new names are selected. Ctrl+Z pressed before that
    // would find nothing to take back.
    ASSERT_TRUE(waitUntil([&] { return delegate->undoManager().canUndo(); }));
    key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] {
        return QFileInfo::exists(QString::fromStdString(tree.path("A/my notes.txt")))
            && QFileInfo::exists(QString::fromStdString(tree.path("A/old plan.txt")))
            && QFileInfo::exists(QString::fromStdString(tree.path("A/trip photo.jpg")));
    }));
    // The old names are back at this point; the new one must be gone too, which tells a rename
    // back from a copy.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(tree.path("A/mynotes.txt"))));
    // Undo may still have work to finish after the files are in place, so the test waits for it
    // before the fixture is torn down.
    ASSERT_TRUE(waitUntil([] { return !FileOps::undoWorkPending(); }));
}

// The palette's Ask row opens the same sheet, at its prompt.
TEST_F(AskVellFilesWindowTest, ThePalettesAskRowOpensTheSheet)
{
    tree.file("A/one two.txt");
    BrowserWindowController& window = openAt(a, 1);
    ASSERT_TRUE(waitUntil([] { return QApplication::focusWidget() != nullptr; }));
    // Taken before the palette opens, to compare with at the end. It turns null if the widget is
    // destroyed meanwhile, which the last ASSERT checks before using it.
    const QPointer<QWidget> before = QApplication::focusWidget();
    key(Qt::Key_K, Qt::ControlModifier);
    CommandPalette& palette = window.palette().commandPalette();
    // Visible is not enough: the text below goes to the focus widget, which has to be the
    // palette's field.
    ASSERT_TRUE(waitUntil([&] { return palette.isVisible() && QApplication::focusWidget() == palette.field(); }));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Ask VellFiles"));

    // Return is pressed only when the Ask command ranks first. The empty check comes before
    // front(), since the results change as the text is typed.
    ASSERT_TRUE(waitUntil([&] {
        const auto& ranked = palette.ranker().results;
        return !ranked.empty() && ranked.front().item.commandID == QStringLiteral("askVellFiles:");
    }));
    EXPECT_EQ(palette.ranker().results.front().item.subtitle, QStringLiteral("Rename, move or organize everything here"));
    key(Qt::Key_Return);

    PlanSheetController* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = sheetOn(window)) != nullptr; }));
    EXPECT_EQ(names(sheet->urls()), std::vector<std::string> {"one two.txt"});
    ASSERT_TRUE(waitUntil([&] { return sheet->items().size() == 1; }));
    EXPECT_EQ(sheet->phase().kind, PlanSheetController::Phase::Kind::prompt);
    // The words typed into the palette only found the command; they must not turn up as a request.
    EXPECT_TRUE(sheet->widgets().field->text().isEmpty());

    // The palette gave the window's keyboard back to what had it, not to its hidden field: once
    // the sheet is gone, the window's keys (Ctrl+Z) reach the pane again.
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return sheetOn(window) == nullptr; }));
    ASSERT_TRUE(before);
    // Asks the window for its own focus widget rather than the application's, so the check holds
    // even if the window is not active at this moment.
    EXPECT_EQ(before->window()->focusWidget(), before.data());
}

// The outcome of a plan that ends after its window closed selects nothing anywhere.
TEST_F(AskVellFilesWindowTest, AnOutcomeAfterTheWindowClosedDoesNothing)
{
    tree.file("A/one two.txt");
    BrowserWindowController& window = openAt(a, 1);
    QPointer<WindowAskVellFiles> ask(&window.ask());
    PlanSheetController* sheet = window.ask().presentAskVellFiles();
    ASSERT_NE(sheet, nullptr);
    // Copied while the sheet is alive, because closing the window may destroy the sheet and its
    // member with it.
    const auto completion = sheet->completion;
    ASSERT_TRUE(completion);
    QPointer<QDialog> panel = sheet->sheet();
    Pane* pane = &window.pane();

    window.close();
    // Either end is accepted: the dialog may be deleted or merely hidden.
    ASSERT_TRUE(waitUntil([&] { return panel.isNull() || !panel->isVisible(); }));
    // Calls the completion by hand with one reported success. onetwo.txt is never made on disk;
    // only the handling of the late outcome is under test.
    completion(PlanExecutor::Outcome {.applied = 1, .failures = {}, .results = {URL::fileURL(tree.path("A/onetwo.txt"))}});
    ASSERT_TRUE(test::drainQueued(3));
    // The pane is looked at only if the window's Ask object outlived the close; otherwise the raw
    // pane pointer may dangle, and getting here without a crash is the result.
    if (ask) {
        EXPECT_FALSE(pane->browser().pending.selection);
    }
}

} // namespace
} // namespace vf
