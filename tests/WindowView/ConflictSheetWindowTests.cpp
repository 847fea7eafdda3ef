/*
 * Copies a file onto a folder that already holds that name and answers the question in the sheet
 * of a real window. The transfer job runs in the queue, meets the conflict and waits for the
 * sheet's resolver, so a test starts the copy, waits for the sheet, answers or cancels, and then
 * waits for the job to end before reading the disk. The two versions differ in one line, so the
 * contents tell which of them is where. The answers covered are keeping both, replacing, and
 * cancelling the job.
 */
#include "WindowSheets/ConflictSheetController.h"
#include "WindowSheets/ItemCard.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowSheets/DiffView.h"

#include "Platform/UndoManager.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/PrivateTrash.h"
#include "TestSupport/RunTask.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace vf {
namespace {

using test::waitUntil;

using test::contentsOf;

std::string lines(int count, int changed = 0)
{
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += i == changed ? "line " + std::to_string(i) + " changed\n" : "line " + std::to_string(i) + "\n";
    return text;
}

// A copy onto a folder that holds an item of the same name, through the transfer queue, with
// the resolver of a real browser window.
class ConflictSheetWindowTest : public test::WindowFixture {
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        docs = folder("Docs");
        existing = tree.file("Docs/notes.txt", lines(40));
        incoming = tree.file("src/notes.txt", lines(40, 20));
        window = std::make_unique<BrowserWindowController>(docs, std::nullopt, std::nullopt, services);
        window->page().showWindow();
        // The sheet is looked for among visible dialogs, so its window has to be on screen first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window->window()));
    }
    void TearDown() override
    {
        window.reset();
        QLocale::setDefault(QLocale::c());
    }

    // Puts the copy on the queue and returns while the job is still running. The resolver is made
    // for this window, so the question appears there.
    std::shared_ptr<TransferJob> copy()
    {
        return queue.enqueue(std::vector<URL>{URL::fileURL(incoming)}, docs, TransferMode::copy, std::nullopt, &undo,
                             ConflictSheetController::sheet(window->window(), services.icons()));
    }
    // The conflict sheet on the window, once its details and difference are in.
    QDialog* sheet()
    {
        QDialog* found = nullptr;
        waitUntil([&] {
            // Sheets hang on the top-level window.
            for (QDialog* dialog : window->window()->window()->findChildren<QDialog*>(Qt::FindDirectChildrenOnly)) {
                if (dialog->isVisible() && dialog->findChild<DiffBox*>())
                    found = dialog;
            }
            return found != nullptr;
        });
        return found;
    }
    // Finds a button by its exact text and returns null if there is none.
    static QPushButton* button(QDialog* dialog, const QString& title)
    {
        for (QPushButton* each : dialog->findChildren<QPushButton*>()) {
            if (each->text() == title)
                return each;
        }
        return nullptr;
    }
    // True once the job has left its active states, whatever the outcome; the tests check the
    // state separately.
    static bool ended(const std::shared_ptr<TransferJob>& job) { return !isActive(job->state()); }

    // Supplies the trash folder that the replace test reads back.
    test::PrivateTrash trash{tree};
    UndoManager undo;
    URL docs;
    std::string existing, incoming;
    std::unique_ptr<BrowserWindowController> window;
};

TEST_F(ConflictSheetWindowTest, TheSheetShowsBothItemsAndKeepBothAddsANumberedCopy)
{
    const auto job = copy();
    QDialog* panel = sheet();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    EXPECT_EQ(panel->width(), 620);
    std::vector<QString> captions;
    // findChildren returns siblings in the order they were added, so the existing item is expected
    // before the incoming one.
    for (const ItemCard* card : panel->findChildren<ItemCard*>())
        captions.push_back(card->captionText());
    EXPECT_EQ(captions, (std::vector<QString>{"EXISTING", "INCOMING"}));
    ASSERT_TRUE(waitUntil([&] {
        const auto cards = panel->findChildren<ItemCard*>();
        // A size text of one space is what a card shows before its details arrive, so the wait
        // lasts until the first card has a real size.
        return cards.size() == 2 && cards[0]->sizeText() != QStringLiteral(" ");
    }));
    bool heading = false;
    for (const QLabel* label : panel->findChildren<QLabel*>())
        heading = heading || label->text() == QStringLiteral("An item named “notes.txt” already exists in “Docs”.");
    EXPECT_TRUE(heading);
    const DiffBox* box = panel->findChild<DiffBox*>();
    // The box height comes from the number of rows in the difference, so the test uses the same
    // function instead of a fixed number.
    EXPECT_EQ(box->height(), DiffBox::boxHeight(box->diffView()->rows().size()));
    // Layouts asked for meanwhile are done before the picture.
    ASSERT_TRUE(test::drainQueued(2));
    // One picture per user: the suite runs as root and then as another user.
    const QString shot = QDir::temp().filePath(QStringLiteral("vellfiles-conflict-sheet-%1.png").arg(::getuid()));
    EXPECT_TRUE(panel->grab().save(shot));

    // The panel goes with its controller once answered.
    const QPointer<QDialog> shown(panel);
    button(panel, "Keep Both")->click();
    ASSERT_TRUE(waitUntil([&] { return ended(job); }));
    EXPECT_EQ(job->state(), TransferState::finished);
    // The existing file keeps its contents and the incoming one lands beside it under a numbered
    // name.
    EXPECT_EQ(contentsOf(tree.path("Docs/notes.txt")), lines(40));
    EXPECT_EQ(contentsOf(tree.path("Docs/notes 2.txt")), lines(40, 20));
    EXPECT_FALSE(shown && shown->isVisible());
}

TEST_F(ConflictSheetWindowTest, ReplaceMovesTheExistingItemToTheTrashWithItsRecord)
{
    const auto job = copy();
    QDialog* panel = sheet();
    ASSERT_NE(panel, nullptr);
    // Return is Replace.
    QTest::keyClick(panel, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return ended(job); }));
    EXPECT_EQ(job->state(), TransferState::finished);
    EXPECT_EQ(contentsOf(tree.path("Docs/notes.txt")), lines(40, 20));
    // In the freedesktop.org trash layout the item lies under files and its record under info,
    // with the same name and the suffix .trashinfo.
    const std::string files = trash.trashRoot() + "/files/notes.txt";
    const std::string info = trash.trashRoot() + "/info/notes.txt.trashinfo";
    // The trash holds the unchanged version, so the old item was moved there before the new one
    // took its place.
    EXPECT_EQ(contentsOf(files), lines(40));
    const std::string record = contentsOf(info);
    EXPECT_NE(record.find("[Trash Info]\n"), std::string::npos) << record;
    // The record stores the original path percent-encoded, with the slashes left as they are so
    // that it still reads as a path.
    EXPECT_NE(record.find("Path=" + QUrl::toPercentEncoding(QString::fromStdString(existing), "/").toStdString()),
              std::string::npos)
        << record;
    EXPECT_NE(record.find("DeletionDate="), std::string::npos) << record;
}

// Cancelling the job while its question is up closes the sheet and copies nothing.
TEST_F(ConflictSheetWindowTest, CancellingTheJobClosesTheSheet)
{
    const auto job = copy();
    QDialog* panel = sheet();
    ASSERT_NE(panel, nullptr);
    QPointer<QDialog> shown(panel);
    // The job is cancelled from outside while it waits for an answer; no button in the sheet is
    // pressed.
    job->cancel();
    ASSERT_TRUE(waitUntil([&] { return ended(job); }));
    // The sheet may be hidden or already deleted, and this can happen after the job ends, so both
    // cases are accepted and waited for.
    EXPECT_TRUE(waitUntil([&] { return !shown || !shown->isVisible(); }));
    // The existing file is unchanged and no numbered copy was made, so neither replacing nor
    // keeping both took place.
    EXPECT_EQ(contentsOf(tree.path("Docs/notes.txt")), lines(40));
    EXPECT_FALSE(std::filesystem::exists(tree.path("Docs/notes 2.txt")));
}

} // namespace
} // namespace vf
