// The Search & Index pane over an index whose phase the test sets: the status line of each
// phase, the rebuild request, polling only while the pane is shown, the syntax rows, and
// revealing the syntax header.
#include "Settings/IndexSettings.h"

#include "Settings/SettingsFocus.h"
#include "Settings/SettingsPaneView.h"
#include "Settings/SettingsWindowController.h"
#include "SettingsFixture.h"
#include "TestSupport/RunTask.h"
#include "Theme/SystemColors.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <chrono>

using namespace vf;
using namespace std::chrono_literals;

namespace {

// An index in whatever phase the test gives it; it counts what the pane asks.
struct StandInIndex {
    // Tests change phase and items directly between polls; the pane is not told and finds out at
    // its next read.
    IndexWorker::Phase phase = IndexWorker::Phase::loading();
    std::int64_t items = 0;
    int phaseReads = 0;
    int rebuilds = 0;

    // The functions capture this object, so they see later changes to its fields. In return it has
    // to stay at the same address and outlive whatever holds the facade.
    IndexFacade facade()
    {
        return {
            [this] {
                // Counts each read, which lets a test tell whether the pane is polling without
                // looking inside it.
                ++phaseReads;
                return phase;
            },
            [this] { return items; },
            [this] { ++rebuilds; },
            model(),
        };
    }

    // The on-device model in whatever state the test gives it; it counts downloads and keeps
    // the folders it was offered.
    OnDeviceModelFacade::State modelState {AIModel::Status::modelNotReady, QStringLiteral("all-MiniLM-L6-v2"),
                                           91'110'000, false, true};
    int downloads = 0;
    QStringList offeredFolders;
    // No value means that the folder is accepted; a text is the reason for refusing it, which the
    // pane shows to the user.
    std::optional<QString> folderRefusal;

    OnDeviceModelFacade model()
    {
        return {
            [this] { return modelState; },
            [this] {
                ++downloads;
                // Only the flag changes and the status stays modelNotReady, as no model has
                // arrived yet. The pane picks up the flag at its next read.
                modelState.downloading = true;
            },
            [this](const QString& folder) {
                offeredFolders << folder;
                return folderRefusal;
            },
        };
    }
};

class IndexSettingsTest : public ::testing::Test, public test::SettingsFixture {
protected:
    // The expected texts group digits with commas, as in "1,234,567 items", which depends on the
    // default locale and so must not be left to the machine.
    IndexSettingsTest() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~IndexSettingsTest() override
    {
        // The destructor's body runs before the members are destroyed, so the window is closed
        // while the index it reads is still alive.
        controller.window()->close();
        QLocale::setDefault(QLocale::c());
    }

    // Called while controller is being constructed, so it may use only members declared before
    // that one.
    GeneralSettings::Parts withIndex()
    {
        GeneralSettings::Parts made = parts();
        made.index = index.facade();
        return made;
    }

    // Finds the toolbar action by the page name held in its data, not by its visible title. The
    // result is null if no action carries the name.
    QAction* tab(const QString& page) const
    {
        for (QAction* action : controller.toolBar()->actions())
            if (action->data().toString() == page)
                return action;
        return nullptr;
    }
    // Clicks the toolbar button of the page, as the user does.
    void select(const QString& page) const
    {
        QAction* action = tab(page);
        // A failed assert leaves only this helper and the calling test goes on, so a wrong page
        // name shows up as further failures there.
        ASSERT_NE(action, nullptr) << page.toStdString();
        QTest::mouseClick(controller.toolBar()->widgetForAction(action), Qt::LeftButton);
        ASSERT_TRUE(action->isChecked());
    }
    // Looks through the whole window, so the pane is also found while another tab is selected or
    // before the window is shown.
    IndexSettings* pane() const { return controller.window()->findChild<IndexSettings*>(); }
    QString status() const { return pane()->statusLabel()->text(); }

    StandInIndex index;
    // Has to stay below index: its initialiser hands out functions that point into index, and
    // being destroyed first it never outlives them.
    SettingsWindowController controller {withIndex()};
};

TEST_F(IndexSettingsTest, TheStatusLineFollowsEachPhaseWhileShown)
{
    controller.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
    select(QStringLiteral("search"));
    // While scanning, the count comes from the phase itself: the last case has 5 items but says
    // 20. Once ready, it comes from items. A count of 1 takes the singular in both.
    const struct {
        IndexWorker::Phase phase;
        std::int64_t items;
        const char* status;
    } cases[] = {
        {IndexWorker::Phase::scanning(1200), 0, "Indexing… 1,200 items so far"},
        {IndexWorker::Phase::scanning(1), 0, "Indexing… 1 item so far"},
        {IndexWorker::Phase::loading(), 0, "Loading…"},
        {IndexWorker::Phase::ready(), 5, "5 items · up to date"},
        {IndexWorker::Phase::ready(), 1, "1 item · up to date"},
        {IndexWorker::Phase::ready(), 1234567, "1,234,567 items · up to date"},
        {IndexWorker::Phase::updating(), 5, "Updating index…"},
        {IndexWorker::Phase::unavailable(), 5, "Index updates unavailable"},
        {IndexWorker::Phase::scanning(20), 5, "Indexing… 20 items so far"},
    };
    // Neighbouring cases have different texts, so each wait can end only after the pane has read
    // the new phase, not on a text left from the case before.
    for (const auto& c : cases) {
        index.phase = c.phase;
        index.items = c.items;
        // The pane sees the change at its next poll, without being told.
        EXPECT_TRUE(test::waitUntil([&] { return status() == QString::fromUtf8(c.status); }, 5s))
            << c.status << " / shown: " << status().toStdString();
    }
}

TEST_F(IndexSettingsTest, RebuildIndexAsksTheIndexOnceWithoutAsking)
{
    controller.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
    select(QStringLiteral("search"));
    QPushButton* rebuild = pane()->rebuildButton();
    EXPECT_EQ(rebuild->text(), "Rebuild Index");
    QTest::mouseClick(rebuild, Qt::LeftButton);
    EXPECT_EQ(index.rebuilds, 1);
    // Gives a confirmation that opens through the event loop the chance to appear before its
    // absence is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no confirmation";
    EXPECT_EQ(index.rebuilds, 1);
}

TEST_F(IndexSettingsTest, ThePaneReadsTheIndexOnlyWhileItIsShown)
{
    // The pane already exists, since the controller builds it, but it must not have read the index
    // yet.
    EXPECT_EQ(index.phaseReads, 0) << "made but never shown";
    controller.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
    EXPECT_EQ(index.phaseReads, 0) << "General is shown first";

    select(QStringLiteral("search"));
    // Exactly one read without waiting: the pane reads as soon as it is shown and does not leave
    // the first text to the timer.
    EXPECT_EQ(index.phaseReads, 1) << "read at once when shown";
    ASSERT_TRUE(test::waitUntil([&] { return index.phaseReads >= 3; }, 10s)) << "and again while shown";

    select(QStringLiteral("general"));
    // Taken after the switch to General, so a read made up to that moment does not count against
    // the hidden pane.
    const int before = index.phaseReads;
    EXPECT_FALSE(pane()->pollTimer().isActive());
    // The wait is expected to run out. It spends the full 2.1 seconds looking for one more read,
    // so this line takes that long whenever the test passes.
    EXPECT_FALSE(test::waitUntil([&] { return index.phaseReads != before; }, 2100ms)) << "another tab is selected";

    select(QStringLiteral("search"));
    // Coming back reads once at once, as on the first visit, and this starts from the same count
    // because nothing was read in between.
    EXPECT_EQ(index.phaseReads, before + 1);
    controller.window()->close();
    const int closed = index.phaseReads;
    EXPECT_FALSE(pane()->pollTimer().isActive());
    EXPECT_FALSE(test::waitUntil([&] { return index.phaseReads != closed; }, 2100ms)) << "the window is closed";
}

TEST_F(IndexSettingsTest, TheRowsSayWhatIsCoveredThatAccessIsOnAndTheSyntaxAsTyped)
{
    // The window is never shown in this test, so the rows have to be complete as soon as the pane
    // is built.
    IndexSettings& shown = *pane();
    // Gathers the texts of the labels with one object name. They are compared as a list, so the
    // order of the examples is checked along with their wording.
    const auto texts = [&](const QString& name) {
        QStringList found;
        for (const QLabel* label : shown.findChildren<QLabel*>(name))
            found << label->text();
        return found;
    };
    const QStringList examples = {
        "invoice 2026",
        "ext:pdf;png  or  *.pdf",
        "kind:image|video|audio|doc|code|archive|app|folder",
        "size:>100mb  size:1mb..1gb",
        "modified:today  modified:<7d  modified:2026",
        "in:~/Documents  in:github",
        "github/acme  !draft  \"exact phrase\"",
    };
    EXPECT_EQ(texts(QStringLiteral("VellFiles.SyntaxExample")), examples);
    for (const QLabel* label : shown.findChildren<QLabel*>(QStringLiteral("VellFiles.SyntaxExample")))
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << "a \"<\" stays a character";

    // The descriptions are looked for among all labels, as only their presence matters and not
    // their place.
    QStringList all;
    for (const QLabel* label : shown.findChildren<QLabel*>())
        all << label->text();
    EXPECT_TRUE(all.contains("Your home folder and Applications"));
    for (const char* description :
         {"names containing all words", "file extensions", "kind of item", "size", "date modified",
          "inside a folder (path or name)", "folder/name, exclude a word, phrase"})
        EXPECT_TRUE(all.contains(QString::fromUtf8(description))) << description;

    // Linux asks no consent: always granted, in green, with nothing to press.
    QWidget* access = controller.settingsFocus().anchor(SettingID::fullDiskAccess);
    ASSERT_NE(access, nullptr);
    auto* on = access->findChild<QLabel*>(QStringLiteral("VellFiles.FullDiskAccessState"));
    ASSERT_NE(on, nullptr);
    EXPECT_EQ(on->text(), "On");
    EXPECT_EQ(on->palette().color(QPalette::WindowText), SystemColors::green());
    // The row has nothing to grant, so a button in it would promise an action that does not exist.
    EXPECT_TRUE(access->findChildren<QPushButton*>().isEmpty());
}

TEST_F(IndexSettingsTest, RevealingTheSyntaxRingsItsHeaderScrolledIntoView)
{
    // The window has not been shown before this call: reveal has to open it, select the page and
    // scroll to the setting by itself.
    controller.reveal(SettingID::searchSyntax, true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
    EXPECT_EQ(controller.selectedPage(), SettingsPage::search);
    EXPECT_EQ(controller.window()->windowTitle(), "Search & Index");
    QWidget* header = controller.settingsFocus().anchor(SettingID::searchSyntax);
    ASSERT_NE(header, nullptr);
    auto* box = qobject_cast<QGroupBox*>(header->parentWidget());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->title(), "Search Syntax");
    // The anchor is the title, not the section: it holds none of the rows.
    EXPECT_LT(header->height(), box->height() / 3);
    // Measures the title in the box's own font, so the width check holds for any font the machine
    // provides.
    const int titleWidth = box->fontMetrics().horizontalAdvance(box->title());
    EXPECT_GE(header->width(), titleWidth);
    auto* ring = header->findChild<QWidget*>(QStringLiteral("VellFiles.SettingRing"));
    // The ring was looked up once above, so the wait covers only its becoming visible; if it was
    // not there yet, the wait runs out and the test fails without using the null pointer.
    ASSERT_TRUE(test::waitUntil([&] { return ring && ring->isVisible(); }));
    // A scroll area puts its content inside a viewport, so the pane's parent is the viewport and
    // the parent of that is the area. If another widget came in between, the cast would give null
    // and the assert below would stop the test.
    auto* area = qobject_cast<SettingsPaneView*>(controller.window()->findChild<IndexSettings*>()->parentWidget()->parentWidget());
    ASSERT_NE(area, nullptr);
    // Converted to the viewport's coordinates, the header is in view when its top is at least 0
    // and its bottom is no lower than the viewport's height. Its position within the content would
    // say nothing about scrolling.
    const QPoint at = header->mapTo(area->viewport(), QPoint(0, 0));
    EXPECT_GE(at.y(), 0);
    EXPECT_LE(at.y() + header->height(), area->viewport()->height());
}

} // namespace

namespace {

TEST_F(IndexSettingsTest, TheModelRowFollowsTheModelsState)
{
    controller.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
    select(QStringLiteral("search"));
    using Status = AIModel::Status;
    // Sizes are in units of 1,048,576 bytes with one decimal: 91,110,000 bytes give 86.9 and
    // 91,000,000 give 86.8. A running download takes the place of the offer and disables its
    // button, though a folder can still be chosen. Only the disabled state turns off both buttons.
    const struct {
        Status status;
        std::int64_t bytes;
        bool downloading;
        bool usedByIndex;
        const char* text;
        bool canDownload;
        bool canChoose;
    } cases[] = {
        {Status::modelNotReady, 91'110'000, false, true, "“all-MiniLM-L6-v2” isn’t downloaded (about 86.9 MB)", true, true},
        {Status::modelNotReady, 91'110'000, true, true, "Downloading “all-MiniLM-L6-v2”…", false, true},
        {Status::available, 91'000'000, false, false,
         "“all-MiniLM-L6-v2” is ready (86.8 MB); the content search uses it from the next start", false, true},
        {Status::available, 91'000'000, false, true, "“all-MiniLM-L6-v2” is ready (86.8 MB)", false, true},
        {Status::disabled, 0, false, true, "The on-device model is turned off", false, false},
    };
    for (const auto& c : cases) {
        // No events are handled between these four assignments, so a poll cannot see a
        // half-changed state.
        index.modelState.status = c.status;
        index.modelState.bytes = c.bytes;
        index.modelState.downloading = c.downloading;
        index.modelState.usedByIndex = c.usedByIndex;
        EXPECT_TRUE(test::waitUntil([&] { return pane()->modelLabel()->text() == QString::fromUtf8(c.text); }, 5s))
            << c.text << " / shown: " << pane()->modelLabel()->text().toStdString();
        // Read without a further wait, so the buttons have to be updated in the same pass as the
        // text.
        EXPECT_EQ(pane()->downloadButton()->isEnabled(), c.canDownload) << c.text;
        EXPECT_EQ(pane()->chooseFolderButton()->isEnabled(), c.canChoose) << c.text;
    }
}

TEST_F(IndexSettingsTest, DownloadAsksFirstAndStartsOnlyWhenTheUserAgrees)
{
    controller.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
    select(QStringLiteral("search"));
    QPushButton* download = pane()->downloadButton();
    EXPECT_EQ(download->text(), "Download…");
    EXPECT_TRUE(test::waitUntil([&] { return download->isEnabled(); }, 5s));
    // Declining comes first, so the count is still 0 when the second question is checked, and the
    // row is still able to offer the download again.
    for (const bool agree : {false, true}) {
        QTest::mouseClick(download, Qt::LeftButton);
        // Starts from null in each round, so the pointer to the box of the round before is not
        // used again.
        QMessageBox* question = nullptr;
        ASSERT_TRUE(test::waitUntil([&] {
            question = controller.window()->findChild<QMessageBox*>(QStringLiteral("VellFiles.DownloadModel"));
            return question && question->isVisible();
        }, 5s));
        EXPECT_TRUE(question->informativeText().contains(QStringLiteral("about 86.9 MB"))) << question->informativeText().toStdString();
        EXPECT_EQ(index.downloads, 0) << "nothing is downloaded before the user agrees";
        // Agreeing is the default button of the question, the one Return would press.
        QAbstractButton* answer = agree ? static_cast<QAbstractButton*>(question->defaultButton())
                                        : question->button(QMessageBox::Cancel);
        ASSERT_NE(answer, nullptr);
        QTest::mouseClick(answer, Qt::LeftButton);
        // Waits until the box is gone from the window and not just hidden; otherwise the next
        // round could find the old one.
        EXPECT_TRUE(test::waitUntil([&] { return !controller.window()->findChild<QMessageBox*>(); }, 5s));
        EXPECT_EQ(index.downloads, agree ? 1 : 0);
    }
    // Once it downloads, the row says so and the button rests.
    EXPECT_EQ(pane()->modelLabel()->text(), QStringLiteral("Downloading “all-MiniLM-L6-v2”…"));
    EXPECT_FALSE(download->isEnabled());
}

TEST_F(IndexSettingsTest, AChosenFolderWithoutTheModelIsToldInAnAlert)
{
    controller.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
    select(QStringLiteral("search"));
    EXPECT_EQ(pane()->chooseFolderButton()->text(), "Choose Folder…");
    // Passes the path straight to the step that follows the folder dialog, so no dialog has to be
    // operated here.
    pane()->chooseModelFolder(QStringLiteral("/models/minilm"));
    EXPECT_EQ(index.offeredFolders, QStringList {QStringLiteral("/models/minilm")});
    EXPECT_EQ(controller.window()->findChild<QMessageBox*>(QStringLiteral("VellFiles.ModelFolderRefused")), nullptr);
    index.folderRefusal = QStringLiteral("The folder doesn’t hold the model’s files (config.json, vocab.txt, model.safetensors).");
    pane()->chooseModelFolder(QStringLiteral("/elsewhere"));
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        alert = controller.window()->findChild<QMessageBox*>(QStringLiteral("VellFiles.ModelFolderRefused"));
        return alert && alert->isVisible();
    }, 5s));
    // The reason is shown word for word as the model gave it, without the pane adding its own
    // wording.
    EXPECT_EQ(alert->informativeText(), *index.folderRefusal);
    // Closes the alert, so that it is not left open when the fixture shuts the window.
    QTest::mouseClick(alert->button(QMessageBox::Ok), Qt::LeftButton);
}

} // namespace
