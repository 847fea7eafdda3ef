/*
 * Drives compressing, extracting and opening archives as folders through a real window, with
 * archives the shell makes on disk, and checks what the user ends up with: selection, job texts,
 * history, undo and Trash. One fixture opens a window on three prepared items and finds File menu
 * commands for a selection; a second adds double clicks, a count of unpacking jobs and removal of
 * cached copies. The work runs in the background, so a test starts a command, waits for its
 * visible outcome and then checks the details. The transfer queue outlives a test, so job counts
 * are compared with an earlier count.
 */
#include "NativeParts.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/PaneCommandTopics.h"
#include "PathBarView/CrumbButton.h"
#include "PathBarView/PathBar.h"
#include "PathBarView/PathBreadcrumbs.h"
#include "WindowView/WindowPathBars.h"
#include "App/ServiceAssembly.h"
#include "Commands/CommandMenuItem.h"
#include "WindowView/Pane.h"
#include "History/OperationLog.h"
#include "Platform/CommandDispatcher.h"
#include "Queue/TransferQueue.h"
#include "FileOps/FileOps.h"
#include "Platform/UndoManager.h"
#include "TestSupport/ArchiveRuntime.h"
#include "TestSupport/PrivateTrash.h"
#include "Places/ArchiveCache.h"
#include "Queue/QueueJob.h"
#include "Support/Format.h"
#include "WindowSheets/SheetPresenter.h"
#include "Window/Destination.h"
#include "BrowserView/FileManagerPeer.h"
#include "WindowView/MainSplitViewController.h"
#include <QDBusConnection>
#include "WindowView/NoticeBar.h"
#include "Inspector/InspectorViewController.h"
#include "Prefs/Frecency.h"
#include <QToolButton>
#include "PreviewsView/FallbackPreview.h"
#include "PreviewsView/QuickLookPreviewView.h"
#include "Toolbar/Toolbar.h"
#include "TransfersView/TransferRowView.h"
#include "TransfersView/TransferTextLine.h"
#include "TransfersView/TransfersToolbarItem.h"
#include "TransfersView/TransfersViewController.h"
#include "TestSupport/BackgroundSettled.h"
#include "WindowView/WindowAskVellFiles.h"
#include "WindowView/WindowDualPane.h"
#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include <QFileInfo>

namespace vf {
namespace {

using test::waitUntil;

// File ▸ Extract in a real window: the archive's items land beside it, selected, in the history.
class AppArchiveTest : public test::ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        // Leaves three items: notes.txt, pack.zip with a single top folder "docs", and bad.tar
        // with the link evil/out. From evil, the link's first ".." reaches the archive's root and
        // the next two go above it, so it leads outside wherever the archive is unpacked. The
        // source folder is removed so that it adds no fourth row.
        ASSERT_TRUE(test::shell("cd '" + tree.path("A") + "' && mkdir -p src/docs src/evil && echo hi > src/docs/readme.txt"
                                " && echo x > notes.txt && bsdtar -cf pack.zip --format zip -C src docs"
                                " && ln -s ../../../etc src/evil/out && bsdtar -cf bad.tar -C src evil && rm -r src"));
        controller = &delegate->openWindow(a);
        // The window has to be active before a test goes on, because Qt gives no widget the
        // keyboard focus in an inactive window and fileItemFor waits for that focus.
        ASSERT_TRUE(waitUntil([&] { return test::isActive(controller->page().group()); }));
        // The folder is read in the background; selecting by URL makes sense once the three rows
        // are there.
        ASSERT_TRUE(waitUntil([&] { return pane().model().rowCount() == 3; }));
    }

    BrowserViewController& pane() const { return controller->pane().browser(); }

    // Selects the items (none: keeps the selection), opens the File menu and answers its item for the command (as validated then).
    QAction* fileItemFor(std::vector<std::string> names, const QByteArray& action)
    {
        // Names are resolved under folder A. For items elsewhere a test selects them itself and
        // passes no names, which keeps that selection.
        std::vector<URL> urls;
        for (const std::string& name : names)
            urls.push_back(URL::fileURL(tree.path("A/" + name)));
        if (!urls.empty())
            pane().select(urls, true);
        pane().outline()->setFocus();
        // EXPECT and not ASSERT: a failed ASSERT returns without a value, which a function
        // answering a QAction* can't do.
        EXPECT_TRUE(waitUntil([&] { return pane().outline()->hasFocus(); }));
        file = test::menuNamed(*controller, QStringLiteral("File"));
        // Emitting the signal stands in for opening the menu, which isn't popped up. Callers emit
        // aboutToHide when they are done with the item, and do so before they ask for another one.
        Q_EMIT file->aboutToShow();
        for (QAction* item : file->actions())
            if (CommandMenuItem::action(item) == action)
                return item;
        // Null means that the menu has no item for the command; a disabled item is still answered.
        // Callers therefore check for null first and for isEnabled() separately.
        return nullptr;
    }
    QAction* extractItemFor(const std::string& name) { return fileItemFor({name}, "extract:"); }

    test::ArchiveRuntime runtime;
    // The tree comes from the base fixture, which is constructed before these members, so it can
    // be handed over here.
    test::PrivateTrash trash {tree};
    BrowserWindowController* controller = nullptr;
    // Set by fileItemFor, or by the test itself where it opens the menu without that helper. It is
    // null until then, so aboutToHide can't be emitted earlier.
    QMenu* file = nullptr;
};

TEST_F(AppArchiveTest, ExtractFromTheFileMenuUnpacksBesideTheArchiveAndSelectsTheResult)
{
    // The item is present for a plain text file too, but off: Extract depends on what is selected,
    // not on the folder.
    QAction* extract = extractItemFor("notes.txt");
    ASSERT_NE(extract, nullptr);
    EXPECT_FALSE(extract->isEnabled()) << "no archive selected";
    Q_EMIT file->aboutToHide();

    extract = extractItemFor("pack.zip");
    ASSERT_NE(extract, nullptr);
    EXPECT_EQ(extract->text(), QStringLiteral("Extract"));
    // Stops the test here if the item is off, since trigger() does nothing on a disabled action
    // and the wait below would run its full 20 seconds.
    ASSERT_TRUE(extract->isEnabled());
    extract->trigger();
    Q_EMIT file->aboutToHide();

    const std::string docs = tree.path("A/docs");
    // The file and the selection are both waited for, as the folder can be on disk before the pane
    // has listed and selected it. The time limit is generous because a real unpacking runs.
    ASSERT_TRUE(waitUntil([&] {
        return QFileInfo::exists(QString::fromStdString(docs + "/readme.txt")) && pane().selectedURLs().size() == 1
            && pane().selectedURLs().front().path() == docs;
    }, std::chrono::seconds(20)));
    // The newest job stands at the front of this list, while the newest history entry stands at
    // the back of its own; the checks below read each from its proper end.
    const auto jobs = services.transfers().displayJobs();
    ASSERT_FALSE(jobs.empty());
    EXPECT_EQ(jobs.front()->title(), QStringLiteral("Extracted “pack.zip”"));
    EXPECT_EQ(jobs.front()->statusText(), QStringLiteral("Done · docs"));
    EXPECT_EQ(services.transfers().history().entries().back()->name, QStringLiteral("Extract"));

    // Undo puts the extracted folder in the Trash; the archive stays.
    ASSERT_TRUE(waitUntil([&] { return delegate->undoManager().undoMenuItemTitle() == QStringLiteral("Undo Extract"); }));
    // The wait above matters: undo() acts on whatever is registered at that moment, and the
    // extraction is registered some time after the job has been started.
    delegate->undoManager().undo();
    ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(QString::fromStdString(docs)); }, std::chrono::seconds(20)));
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(trash.trashRoot() + "/files/docs")));
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(tree.path("A/pack.zip"))));
    // Lets the rest of the undo finish before the fixture is torn down, so that no file work is
    // still running on the test's folders.
    ASSERT_TRUE(waitUntil([] { return !FileOps::undoWorkPending(); }));
}

// The command is on for bad.tar, because the link is found when the job reads the archive and not
// when the menu is validated. The refusal therefore shows up as a failed job.
TEST_F(AppArchiveTest, AnArchiveWithALinkLeadingOutIsRefusedAndSaysSo)
{
    QAction* extract = extractItemFor("bad.tar");
    ASSERT_NE(extract, nullptr);
    ASSERT_TRUE(extract->isEnabled());
    extract->trigger();
    Q_EMIT file->aboutToHide();
    // The list is fetched anew on each try, and an empty one counts as not yet, so front() isn't
    // called before a job exists.
    ASSERT_TRUE(waitUntil([&] {
        const auto jobs = services.transfers().displayJobs();
        return !jobs.empty() && jobs.front()->state() == TransferState::failed;
    }, std::chrono::seconds(20)));
    EXPECT_EQ(services.transfers().displayJobs().front()->statusText(),
              QStringLiteral("This archive contains a link that points outside it (“evil/out”), so it wasn’t extracted."));
    EXPECT_EQ(pane().model().rowCount(), 3);
    // Counts on disk with hidden entries included, so a leftover folder with a dot name would make
    // it four even if the pane didn't show it.
    EXPECT_EQ(QDir(QString::fromStdString(tree.path("A"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 3)
        << "no staging folder is left";
}

TEST_F(AppArchiveTest, CompressFromTheFileMenuZipsBesideTheItemsAndCtrlZTrashesTheZip)
{
    // The item's text follows the selection: one item is named in it, several are counted. This
    // first opening checks just the text and triggers nothing.
    QAction* compress = fileItemFor({"notes.txt"}, "compress:");
    ASSERT_NE(compress, nullptr);
    EXPECT_EQ(compress->text(), QStringLiteral("Compress “notes.txt”"));
    Q_EMIT file->aboutToHide();

    compress = fileItemFor({"notes.txt", "pack.zip"}, "compress:");
    ASSERT_NE(compress, nullptr);
    EXPECT_EQ(compress->text(), QStringLiteral("Compress 2 Items"));
    ASSERT_TRUE(compress->isEnabled());
    compress->trigger();
    Q_EMIT file->aboutToHide();

    // With two items there is no single name to take over, so the zip is called Archive.zip. It is
    // waited for through the selection, which changes once the zip is listed.
    const std::string zip = tree.path("A/Archive.zip");
    ASSERT_TRUE(waitUntil([&] {
        return pane().selectedURLs().size() == 1 && pane().selectedURLs().front().path() == zip;
    }, std::chrono::seconds(20)));
    const auto jobs = services.transfers().displayJobs();
    ASSERT_FALSE(jobs.empty());
    EXPECT_EQ(jobs.front()->title(), QStringLiteral("Compressed 2 items"));
    // The zip's size isn't fixed by the test, so the expected text is built from the size found on
    // disk and the formatter the program provides.
    const qint64 size = QFileInfo(QString::fromStdString(zip)).size();
    EXPECT_EQ(jobs.front()->statusText(), QStringLiteral("Done · Archive.zip, ") + Format::bytes(size));
    EXPECT_EQ(services.transfers().history().entries().back()->name, QStringLiteral("Compress"));
    // Three items from SetUp plus the new zip make four, hidden entries included.
    EXPECT_EQ(QDir(QString::fromStdString(tree.path("A"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 4)
        << "the zip and no staging folder";

    ASSERT_TRUE(waitUntil([&] { return delegate->undoManager().undoMenuItemTitle() == QStringLiteral("Undo Compress"); }));
    // Sent to the widget that has the focus, so the shortcut itself is tested and not just undo()
    // as in the extract test. The focus was put in the file list by fileItemFor.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(QString::fromStdString(zip)); }, std::chrono::seconds(20)));
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(trash.trashRoot() + "/files/Archive.zip")));
    ASSERT_TRUE(waitUntil([] { return !FileOps::undoWorkPending(); }));
}

// The same pack.zip allows Extract in folder A, so what turns both commands off here is the place
// and not the item.
TEST_F(AppArchiveTest, CompressAndExtractAreOffInTheTrash)
{
    const std::string trashed = trash.trashRoot() + "/files";
    // Copied straight into the Trash's files folder instead of being trashed, which needs no undo
    // entry or job; mkdir -p does no harm if the folder is already there.
    ASSERT_TRUE(test::shell("mkdir -p '" + trashed + "' && cp '" + tree.path("A/pack.zip") + "' '" + trashed + "/'"));
    controller->go(Destination::folder(URL::fileURL(trashed, true)));
    ASSERT_TRUE(waitUntil([&] { return pane().model().rowCount() == 1; }));
    // Selected by hand, since fileItemFor would look for the name under folder A.
    pane().select({URL::fileURL(trashed + "/pack.zip")}, true);
    file = test::menuNamed(*controller, QStringLiteral("File"));
    Q_EMIT file->aboutToShow();
    for (QAction* item : file->actions()) {
        if (CommandMenuItem::action(item) == "compress:" || CommandMenuItem::action(item) == "extract:") {
            EXPECT_FALSE(item->isEnabled()) << item->text().toStdString();
        }
    }
    Q_EMIT file->aboutToHide();
}

// Archives opened as folders: a double click shows the unpacked copy, read-only.
class AppArchiveOpeningTest : public AppArchiveTest {
protected:
    void TearDown() override
    {
        // The cache outlives a test, so a copy left there could spare a later test the unpacking
        // it means to count. The lookup answers the inner folder that holds the items, and its
        // parent is removed to take the whole entry. Archives with no copy are skipped. A test
        // that opens another archive as a folder has to add its name here.
        for (const char* name : {"B/report.tar.gz", "B/big.tar", "A/bad.tar"})
            if (const auto folder = ServiceAssembly::archiveCache().folder(URL::fileURL(tree.path(name))))
                ServiceAssembly::archiveCache().remove(folder->deletingLastPathComponent());
        AppArchiveTest::TearDown();
    }

    // Shows folder B in the pane with its `rows` items.
    void showB(std::size_t rows)
    {
        controller->go(Destination::folder(b));
        ASSERT_TRUE(waitUntil([&] { return pane().model().rowCount() == int(rows); }));
    }

    // Needs the row to be listed already, so call showB first. It finds the row through the
    // listing's node, and it returns void because ASSERT can't be used in a function that answers
    // a value.
    void doubleClick(BrowserViewController& browser, const std::string& name)
    {
        const URL url = URL::fileURL(tree.path("B/" + name));
        const auto node = browser.listing().node(url);
        ASSERT_TRUE(node);
        FileOutlineView* list = browser.outline();
        const QPoint at = list->visualRect(browser.model().indexOf(node.get(), 0)).center();
        // The first press of a double click arrives as a click.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        // visualRect answers viewport coordinates, so the clicks go to the viewport and not to the
        // list around it.
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    }

    // Counts the jobs that unpack an archive for viewing; extractions are archive jobs too but
    // have another operation. The kind is compared first, which is what makes the cast to
    // ArchiveJob valid. Jobs of earlier tests are included, so compare with a count taken before
    // the action.
    std::size_t browseJobs() const
    {
        std::size_t count = 0;
        for (const auto& job : services.transfers().displayJobs())
            if (job->kind() == QueueJob::Kind::archive
                && static_cast<const ArchiveJob&>(*job).operation() == ArchiveJob::Operation::browse)
                ++count;
        return count;
    }

    // The screen's picture (the window and any sheet on it) goes where VF_SCREENSHOT_DIR says, when
    // it says (under Xvfb).
    void saveScreenshot(const char* name) const
    {
        const QString folder = qEnvironmentVariable("VF_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        // Only for the screenshot: nothing tells when the last paint has reached the screen.
        test::spin(std::chrono::milliseconds(300));
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
        // Where the platform can't capture the screen the picture is null and the window draws
        // itself instead. A file that can't be written fails the test without ending it.
        EXPECT_TRUE((shot.isNull() ? controller->page().group()->window()->grab() : shot).save(folder + QLatin1Char('/') + QLatin1String(name)));
    }

    // True once the pane stands in a cached copy and its rows have arrived. Both parts are needed:
    // the location alone says nothing about whether the listing has been read.
    bool showsCopy(BrowserViewController& browser, int rows)
    {
        const std::optional<URL> folder = browser.targetDirectory();
        return folder && ServiceAssembly::archiveCache().contains(*folder) && browser.model().rowCount() == rows;
    }
};

TEST_F(AppArchiveOpeningTest, DoubleClickingATarGzShowsItAsAReadOnlyFolder)
{
    // Both files stand at the top of the archive with no folder around them, which gives the copy
    // its two rows and decides where Extract All puts them further down.
    ASSERT_TRUE(test::shell("cd '" + tree.path("B") + "' && mkdir s && echo one > s/one.txt && echo two > s/two.txt"
                            " && bsdtar -czf report.tar.gz -C s one.txt two.txt && rm -r s"));
    showB(1);
    const std::size_t history = services.transfers().history().entries().size();
    const std::size_t jobs = browseJobs();
    doubleClick(pane(), "report.tar.gz");
    ASSERT_TRUE(waitUntil([&] { return showsCopy(pane(), 2); }, std::chrono::seconds(20)));
    EXPECT_EQ(browseJobs(), jobs + 1);
    EXPECT_EQ(services.transfers().displayJobs().front()->title(), QStringLiteral("Opened “report.tar.gz”"));
    EXPECT_EQ(services.transfers().history().entries().size(), history) << "opening is never recorded";
    saveScreenshot("report-as-folder.png");

    // Inside the copy nothing can be made: Compress is off; Show Archive is on.
    pane().select({pane().targetDirectory()->appendingPathComponent("one.txt")}, true);
    // No names are passed, so the selection of one.txt inside the copy is kept.
    QAction* compress = fileItemFor({}, "compress:");
    ASSERT_NE(compress, nullptr);
    EXPECT_FALSE(compress->isEnabled());
    Q_EMIT file->aboutToHide();
    CommandItem show {"showArchiveInFinder:"};
    // The expected answer is read from the session bus, as it depends on whether another process
    // serves the file manager there. That way the check holds on a desktop and on a bare test
    // machine.
    EXPECT_EQ(pane().validateCommand(show), FileManagerPeer::isServedByAnotherProcess(QDBusConnection::sessionBus()));
    const std::optional<ArchiveCache::Containing> shown =
        ServiceAssembly::archiveCache().archive(*pane().targetDirectory());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->archive.path(), tree.path("B/report.tar.gz")) << "Show Archive shows this one";

    // The notice over the copy extracts it beside the archive and shows the result there.
    NoticeBar* notice = controller->split().noticeBar();
    ASSERT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->button()->text(), QStringLiteral("Extract All"));
    notice->button()->click();
    // Two items at the top get a folder named after the archive without its endings: report.tar.gz
    // becomes B/report. pack.zip, with the one folder docs at its top, gave A/docs instead.
    const URL extracted = URL::fileURL(tree.path("B/report"), true);
    ASSERT_TRUE(waitUntil([&] {
        return pane().targetDirectory() == std::optional<URL>(b) && pane().selectedURLs().size() == 1
            && pane().selectedURLs().front().path() == extracted.path();
    }, std::chrono::seconds(20)));

    // The finished copy is shown again at once, without another job.
    showB(2);
    doubleClick(pane(), "report.tar.gz");
    ASSERT_TRUE(waitUntil([&] { return showsCopy(pane(), 2); }, std::chrono::seconds(20)));
    // Still one more than at the start: the first opening added a job, the second found the
    // finished copy.
    EXPECT_EQ(browseJobs(), jobs + 1);
}

// Ask VellFiles changes items on disk; the copy of an archive has none it could change.
TEST_F(AppArchiveOpeningTest, AskVellFilesIsOffInsideAnArchiveCopy)
{
    ASSERT_TRUE(test::shell("cd '" + tree.path("B") + "' && mkdir s && echo one > s/one.txt && echo two > s/two.txt"
                            " && bsdtar -czf report.tar.gz -C s one.txt two.txt && rm -r s"));
    showB(1);
    QAction* ask = fileItemFor({}, "askVellFiles:");
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->text(), QStringLiteral("Ask VellFiles…"));
    EXPECT_TRUE(ask->isEnabled()) << "the archive itself can be asked about";
    Q_EMIT file->aboutToHide();

    doubleClick(pane(), "report.tar.gz");
    ASSERT_TRUE(waitUntil([&] { return showsCopy(pane(), 2); }, std::chrono::seconds(20)));
    // First with nothing selected, then with a file selected; the command has to be off in both
    // cases.
    for (const bool selected : {false, true}) {
        SCOPED_TRACE(selected);
        if (selected)
            pane().select({pane().targetDirectory()->appendingPathComponent("one.txt")}, true);
        ask = fileItemFor({}, "askVellFiles:");
        ASSERT_NE(ask, nullptr);
        EXPECT_FALSE(ask->isEnabled());
        Q_EMIT file->aboutToHide();
        // Called directly, past the disabled menu item, to show that the command itself refuses:
        // it answers null and puts no sheet on the window.
        EXPECT_EQ(controller->ask().presentAskVellFiles(), nullptr);
        EXPECT_FALSE(SheetPresenter::hasAttachedSheet(controller->page().group()));
    }
}

// Every place that names the shown folder names an opened archive by the archive, never by the
// cache folder it was unpacked into; that folder never counts as a visit.
TEST_F(AppArchiveOpeningTest, AnArchiveOpenedAsAFolderIsNamedByTheArchiveWhereverItIsShown)
{
    ASSERT_TRUE(test::shell("cd '" + tree.path("B") + "' && mkdir s && echo one > s/one.txt && echo two > s/two.txt"
                            " && tar -czf report.tar.gz -C s one.txt two.txt && rm -r s"));
    showB(1);
    doubleClick(pane(), "report.tar.gz");
    ASSERT_TRUE(waitUntil([&] { return showsCopy(pane(), 2); }, std::chrono::seconds(20)));
    const URL copy = *pane().targetDirectory();
    // Guards the checks below. If the cache folder had another name, finding no "contents" in the
    // shown texts would prove nothing.
    ASSERT_EQ(copy.lastPathComponent(), "contents") << "the cache folder this test is about";

    // The inspector, from its key, with nothing selected: the card of the shown folder.
    pane().select({}, true);
    pane().outline()->setFocus();
    // keyClick needs a widget to receive the key, and focusWidget() is null while no widget has
    // the focus.
    ASSERT_TRUE(waitUntil([] { return QApplication::focusWidget() != nullptr; }));
    ASSERT_TRUE(controller->split().isInspectorCollapsed());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_I, Qt::ControlModifier);
    ASSERT_FALSE(controller->split().isInspectorCollapsed());
    // A folder keeps its icon in the preview box; the title names it.
    const InspectorViewController* inspector = controller->split().inspector();
    // The inspector holds the real cache URL while its title names the archive, so the URL is
    // compared here and the title below. The streamed text tells on a timeout how far the folder's
    // record had come.
    ASSERT_TRUE(waitUntil([&] { return inspector->shownURLs() == std::vector<URL> {copy}
                                    && !inspector->titleText().isEmpty(); }))
        << "shown: " << (inspector->shownURLs().empty() ? std::string("none") : inspector->shownURLs().front().path())
        << ", folder record: " << (controller->pane().folderEntry() ? controller->pane().folderEntry()->url().path() : std::string("none"))
        << (controller->pane().isReadingFolderEntry() ? " (reading)" : "")
        << ", pane at: " << (controller->pane().destination().folderURL() ? controller->pane().destination().folderURL()->path() : std::string("no folder"));

    // The transfers row of the opening, from the toolbar item.
    Toolbar* toolbar = controller->toolbar();
    ASSERT_TRUE(toolbar);
    TransfersToolbarItem* transfers = nullptr;
    for (ToolbarItem* each : toolbar->items())
        if (each->identifier() == QLatin1String("transfers"))
            transfers = qobject_cast<TransfersToolbarItem*>(each);
    ASSERT_TRUE(transfers);
    QWidget* button = toolbar->widgetFor(transfers);
    ASSERT_TRUE(waitUntil([&] { return button && button->isVisible(); }));
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return transfers->isPopoverShown(); }));
    // The newest job is this opening (the queue outlives earlier tests' windows).
    const std::shared_ptr<QueueJob> opening = services.transfers().displayJobs().front();
    ASSERT_EQ(opening->kind(), QueueJob::Kind::archive);
    TransferRowView* row = nullptr;
    // Matched by the job object itself, as rows of earlier openings may carry the same title.
    for (TransferRowView* each : transfers->controller().shownRows())
        if (each->job() == opening)
            row = each;
    ASSERT_TRUE(row);
    saveScreenshot("report-named-by-archive.png");

    struct Place {
        const char* where;
        QString shown;
        bool namesArchive;
    };
    // The texts are read once, here, after the waits above. The status line is marked false: it
    // needn't name the archive, but it mustn't show the cache folder's name either.
    const Place places[] = {
        {"window title", controller->page().group()->window()->windowTitle(), true},
        {"pane header", controller->pane().title().text, true},
        {"inspector title", inspector->titleText(), true},
        {"transfers row title", row->titleLabel()->text(), true},
        {"transfers row status", row->statusLabel()->text(), false},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.where);
        EXPECT_FALSE(place.shown.contains(QStringLiteral("contents"))) << place.shown.toStdString();
        if (place.namesArchive) {
            EXPECT_TRUE(place.shown.contains(QStringLiteral("report.tar.gz"))) << place.shown.toStdString();
        }
    }
    for (const URL& visited : services.visits().ranked())
        EXPECT_FALSE(ServiceAssembly::archiveCache().contains(visited)) << visited.path() << " counts as a visit";

    // "Show in Folder" shows the archive itself in its folder, not the cache's entry.
    ASSERT_TRUE(row->revealButton()->isVisible());
    QTest::mouseClick(row->revealButton(), Qt::LeftButton);
    const URL archive = URL::fileURL(tree.path("B/report.tar.gz"));
    // The pane has to leave the copy for the archive's own folder and select the archive alone.
    ASSERT_TRUE(waitUntil([&] {
        return pane().targetDirectory() == std::optional<URL>(b) && pane().selectedURLs() == std::vector<URL> {archive};
    })) << "the window shows " << (pane().targetDirectory() ? pane().targetDirectory()->path() : "nothing") << " with "
        << pane().selectedURLs().size() << " selected: " << (pane().selectedURLs().empty() ? "" : pane().selectedURLs().front().path());
}

TEST_F(AppArchiveOpeningTest, ThePathBarOfAnArchiveOpenedAsAFolderStartsTheArchiveAfterItsFolder)
{
    ASSERT_TRUE(test::shell("cd '" + tree.path("B") + "' && mkdir -p s/inner && echo one > s/inner/one.txt"
                            " && tar -czf report.tar.gz -C s inner && rm -r s"));
    showB(1);
    doubleClick(pane(), "report.tar.gz");
    ASSERT_TRUE(waitUntil([&] { return showsCopy(pane(), 1); }, std::chrono::seconds(20)));
    PathBar* bar = controller->pathBars().windowPathBar();
    ASSERT_TRUE(bar);
    // Reads the buttons anew at each call, so a wait sees the current crumbs. A crumb with a
    // symbol gets it in parentheses, as in "report.tar.gz (archivebox)"; one without is its bare
    // text, as in "B".
    const auto crumbs = [&] {
        QStringList shown;
        for (const CrumbButton* crumb : bar->crumbs()->buttons())
            shown << crumb->text() + (crumb->symbol().isEmpty() ? QString() : QStringLiteral(" (") + crumb->symbol() + u')');
        return shown;
    };
    ASSERT_TRUE(waitUntil([&] { return crumbs().size() >= 2 && crumbs().back() == "report.tar.gz (archivebox)"; }))
        << crumbs().join(" › ").toStdString();
    // The wait above has made sure of at least two crumbs, so this index is valid.
    EXPECT_EQ(crumbs().at(crumbs().size() - 2), "B") << "the archive's own folder stands before it";
    for (const QString& shown : crumbs())
        EXPECT_FALSE(shown == "contents" || shown.contains("Archives")) << crumbs().join(" › ").toStdString();
    saveScreenshot("archive-path-bar.png");
}

TEST_F(AppArchiveOpeningTest, AnArchiveInTheTrashIsExtractedIntoDownloads)
{
    const std::string trashed = trash.trashRoot() + "/files";
    ASSERT_TRUE(test::shell("mkdir -p '" + trashed + "' && cp '" + tree.path("A/pack.zip") + "' '" + trashed + "/'"));
    const URL downloads = URL::fileURL(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation), true);
    // Checks the chosen destination by itself first, so a wrong choice is told apart from a failed
    // extraction.
    ASSERT_EQ(PaneArchives::extractDestination(URL::fileURL(trashed + "/pack.zip"), CopyProviders(),
                                               ServiceAssembly::archiveCache()), downloads);
    // Qt names the Downloads folder but doesn't create it.
    ASSERT_TRUE(test::shell("mkdir -p '" + downloads.path() + "'"));
    // Called on the pane's topic and not through the menu, where Extract is off in the Trash.
    pane().topics().archives.extractArchive(URL::fileURL(trashed + "/pack.zip"));
    ASSERT_TRUE(waitUntil([&] {
        return pane().targetDirectory() == std::optional<URL>(downloads) && pane().selectedURLs().size() == 1
            && pane().selectedURLs().front().path() == downloads.path() + "/docs";
    }, std::chrono::seconds(20)));
}

TEST_F(AppArchiveOpeningTest, AnArchiveThatCannotBeUnpackedSaysWhyAndLeavesNoCopy)
{
    std::vector<Alert> alerts;
    // Declared after the list it fills, so it is gone before the list is destroyed. The returned 0
    // answers the alert, which lets the test go on without a click.
    SheetPresenter::ScopedAnswerer answerer([&](const Alert& alert, SheetPresenter::Presentation) -> std::optional<int> {
        alerts.push_back(alert);
        return 0;
    });
    const URL archive = URL::fileURL(tree.path("A/bad.tar"));
    pane().select({archive}, true);
    CommandItem open {"openArchiveAsFolder:"};
    ASSERT_TRUE(pane().validateCommand(open));
    pane().performCommand(open);
    ASSERT_TRUE(waitUntil([&] { return !alerts.empty(); }, std::chrono::seconds(20)));
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts.front().message.toStdString(), "“bad.tar” couldn’t be opened.");
    EXPECT_EQ(alerts.front().informativeText.toStdString(),
              "This archive contains a link that points outside it (“evil/out”), so it wasn’t extracted.");
    EXPECT_EQ(pane().targetDirectory(), std::optional<URL>(a));
    // This lookup answers an unfinished copy as well and says so in its flag, so the test can
    // learn where the copy would have been and see that nothing is there.
    const std::optional<ArchiveCache::Lookup> copy = ServiceAssembly::archiveCache().lookup(archive);
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->finished);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(copy->folder.path()))) << "a failed copy is set aside";
}

TEST_F(AppArchiveOpeningTest, TwoPanesOpeningOneArchiveShareOneJob)
{
    ASSERT_TRUE(test::shell("cd '" + tree.path("B") + "' && mkdir s && echo one > s/one.txt && echo two > s/two.txt"
                            " && bsdtar -czf report.tar.gz -C s one.txt two.txt && rm -r s"));
    showB(1);
    controller->dualPane().toggle(b);
    ASSERT_EQ(controller->panes().size(), 2u);
    BrowserViewController& first = controller->panes().front()->browser();
    BrowserViewController& second = controller->panes().back()->browser();
    ASSERT_TRUE(waitUntil([&] { return second.model().rowCount() == 1; }));
    const URL archive = URL::fileURL(tree.path("B/report.tar.gz"));
    const std::size_t jobs = browseJobs();
    // Both panes are asked with no wait in between, so the second request arrives before the first
    // has shown its copy. One more job, with both panes showing two rows, means that they shared
    // it.
    first.topics().archives.browseArchive(archive);
    second.topics().archives.browseArchive(archive);
    ASSERT_TRUE(waitUntil([&] { return showsCopy(first, 2) && showsCopy(second, 2); }, std::chrono::seconds(20)));
    EXPECT_EQ(browseJobs(), jobs + 1);
}

// 2147483649 bytes are 2 × 1024³ + 1. The tar itself stays under 1,000,000 bytes because the hole
// isn't stored, so the question must rest on the unpacked size and not on that of the file. In
// decimal units this is 2.147 billion bytes, shown as 2.15 GB.
TEST_F(AppArchiveOpeningTest, ABigArchiveAsksBeforeUnpacking)
{
    // 2 GiB and one byte, sparse on disk and in the tar.
    ASSERT_TRUE(test::shell("cd '" + tree.path("B") + "' && truncate -s 2147483649 big && bsdtar --read-sparse -cf big.tar big"
                            " && rm big && test $(stat -c %s big.tar) -lt 1000000"));
    showB(1);
    const std::size_t jobs = browseJobs();
    std::optional<Alert> asked;
    // The real sheet is shown, pictured, then answered Cancel.
    SheetPresenter::ScopedAnswerer answerer([&](const Alert& alert, SheetPresenter::Presentation) -> std::optional<int> {
        asked = alert;
        return std::nullopt;
    });
    doubleClick(pane(), "big.tar");
    ASSERT_TRUE(waitUntil([&] { return asked.has_value(); }, std::chrono::seconds(20)));
    QMessageBox* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // Looked up at each try, since the sheet doesn't exist until some time after the alert was
        // announced.
        sheet = controller->page().group()->window()->findChild<QMessageBox*>();
        return sheet && sheet->isVisible();
    }));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    saveScreenshot("big-archive-sheet.png");
    QAbstractButton* cancel = nullptr;
    for (QAbstractButton* button : sheet->buttons())
        if (button->text() == QStringLiteral("Cancel"))
            cancel = button;
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    EXPECT_EQ(asked->message.toStdString(), "“big.tar” holds 2.15 GB.");
    EXPECT_EQ(asked->informativeText.toStdString(),
              "Opening it as a folder unpacks all of it into VellFiles’s caches first. Extract puts it next to the archive instead.");
    // The extra parentheses keep the commas between the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(asked->buttons, (QStringList {QStringLiteral("Open"), QStringLiteral("Extract"), QStringLiteral("Cancel")}));
    // A job that mustn't exist can't be waited for, so background work is left to settle first; a
    // job started late would otherwise be missed by the count.
    ASSERT_TRUE(test::backgroundSettled());
    EXPECT_EQ(browseJobs(), jobs) << "Cancel unpacks nothing";
    EXPECT_EQ(pane().targetDirectory(), std::optional<URL>(b));
}

} // namespace
} // namespace vf
