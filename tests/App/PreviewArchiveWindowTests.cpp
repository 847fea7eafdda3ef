#include "Archives/ArchiveReadAllowance.h"
#include "Archives/ArchiveReadError.h"
#include "Desktop/GuardedOpener.h"
#include "Previewing/PreviewArchiveContent.h"
#include "Previewing/PreviewItem.h"
#include "Previewing/PreviewSession.h"
#include "PreviewingView/PreviewBrowserController.h"
#include "PreviewingView/PreviewBrowserGrid.h"
#include "PreviewingView/PreviewCollectionView.h"
#include "PreviewingView/PreviewGridController.h"
#include "PreviewingView/PreviewGridItem.h"
#include "PreviewingView/PreviewControls.h"
#include "PreviewingView/PreviewFileView.h"
#include "PreviewingView/PreviewOutlineModel.h"
#include "PreviewingView/PreviewOutlineView.h"
#include "PreviewingView/PreviewPanel.h"
#include "PreviewingView/PreviewPasswordPrompt.h"
#include "PreviewingView/PreviewSplitViewController.h"
#include "PreviewsView/PreviewItemView.h"
#include "WindowSheets/ElidedLabel.h"

#include "PreviewKeyFixture.h"

#include "TestSupport/ArchiveRuntime.h"
#include "TestSupport/BackgroundSettled.h"
#include "TestSupport/RunTask.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QLineEdit>
#include <QImage>
#include <QMessageBox>
#include <QMimeData>
#include <QTest>

#include <filesystem>
#include <fstream>

namespace vf {
namespace {

class PreviewArchiveWindow : public AppPreviewKey {
protected:
    bool make(const std::string& script)
    {
        return test::shell("cd '" + tree.path("work") + "' && export LC_ALL=C.UTF-8 && " + script);
    }

    // Selects the archive in the pane and presses Space; the panel's browser once it lists members.
    PreviewBrowserController* spaceOn(BrowserViewController& pane, const std::string& archive)
    {
        pane.select({URL::fileURL(archive)}, true);
        pressSpace();
        PreviewPanel* panel = previewPanel();
        if (!panel || !panel->isVisible() || !panel->content())
            return nullptr;
        PreviewBrowserController* browser = panel->content();
        return test::waitUntil([&] { return browser->outlineModel()->rowCount() > 0; }) ? browser : nullptr;
    }

    // The names the panel's list shows on its top level.
    static std::vector<QString> rows(PreviewBrowserController& browser)
    {
        std::vector<QString> names;
        PreviewOutlineModel& model = *browser.outlineModel();
        for (int row = 0; row < model.rowCount(); ++row)
            names.push_back(model.index(row, 0).data().toString());
        return names;
    }

    // Clicks the list's row of that name, as the user does.
    static bool click(PreviewBrowserController& browser, const QString& name)
    {
        PreviewOutlineModel& model = *browser.outlineModel();
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex index = model.index(row, 0);
            if (index.data().toString() != name)
                continue;
            PreviewOutlineView& list = *browser.outline();
            QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(index).center());
            return true;
        }
        return false;
    }

    // The extracted file the detail view shows, once it shows one.
    static std::optional<std::string> previewed(PreviewBrowserController& browser)
    {
        const auto& lease = browser.archiveContent().lease();
        if (!lease || browser.fileView()->showsSummary())
            return std::nullopt;
        return lease->url().path();
    }

    // The prompt once it shows, none when it doesn't within the wait.
    static QDialog* promptShown(PreviewBrowserController& browser)
    {
        PreviewPasswordPrompt& prompt = browser.passwordPrompt();
        test::waitUntil([&] { return prompt.alert() && prompt.alert()->isVisible(); }, 10s);
        return prompt.alert();
    }

    // What the panel was doing when no prompt came, for the failure's message.
    static std::string stateOf(PreviewBrowserController& browser)
    {
        const std::shared_ptr<PreviewItem>& selected = browser.session().selected();
        const QDialog* alert = browser.passwordPrompt().alert();
        const ArchiveReadAllowance& reads = ArchiveReadAllowance::contents();
        return QStringLiteral("selected %1; extracting %2; footer \"%3\"; prompt %4; %5 member reads running, %6 waiting")
            .arg(selected ? selected->name() : QStringLiteral("nothing"),
                 browser.archiveContent().isLoading() ? QStringLiteral("yes") : QStringLiteral("no"),
                 browser.footerStatus()->text(),
                 alert ? (alert->isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden")) : QStringLiteral("none"))
            .arg(reads.activeCount())
            .arg(reads.waitingCount())
            .toStdString();
    }

    // Space in the panel closes it. Offscreen, a closed dialog hands the activation back to no
    // window, so the panel is made active again first, as the user's click on it would.
    void closePanel(PreviewBrowserController& browser)
    {
        previewPanel()->activateWindow();
        browser.outline()->setFocus();
        ASSERT_TRUE(focusIsIn(previewPanel()));
        pressSpace();
        ASSERT_TRUE(test::waitUntil([&] { return nothingPreviewed(); }));
    }

    // Pages of one colour each under work/src, by ImageMagick where it is installed.
    bool pages(const std::vector<std::pair<std::string, QColor>>& made)
    {
        const bool magick = test::shell("command -v convert >/dev/null");
        for (const auto& [name, colour] : made) {
            const std::string path = tree.path("work/src/" + name);
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            if (magick) {
                if (!make("convert -size 120x160 'xc:" + colour.name().toStdString() + "' 'src/" + name + "'"))
                    return false;
                continue;
            }
            QImage page(120, 160, QImage::Format_RGB32);
            page.fill(colour);
            if (!page.save(QString::fromStdString(path)))
                return false;
        }
        return true;
    }

    static QStringList cells(const PreviewGridController& grid)
    {
        QStringList shown;
        for (const auto& item : grid.items())
            shown << item->name();
        return shown;
    }

    // The centre of the picture a cell shows, once it is a thumbnail rather than an icon.
    static std::optional<QColor> cellPicture(const PreviewGridController& grid, const QString& name)
    {
        for (const auto& item : grid.items()) {
            const PreviewGridItem* cell = item->name() == name ? grid.cell(item.get()) : nullptr;
            if (!cell || cell->itemView.image.isNull())
                continue;
            const QImage image = cell->itemView.image.toImage();
            return image.pixelColor(image.width() / 2, image.height() / 2);
        }
        return std::nullopt;
    }

    static void clickCell(PreviewGridController& grid, const QString& name)
    {
        const int row = int(cells(grid).indexOf(name));
        ASSERT_GE(row, 0) << name.toStdString();
        const QRect cell = grid.view()->visualRect(grid.view()->model()->index(row, 0));
        QTest::mouseClick(grid.view()->viewport(), Qt::LeftButton, {}, cell.center());
    }

    // Types the answer into the prompt's field where the keyboard is, and presses Return (Open).
    static void answer(const QString& text)
    {
        ASSERT_TRUE(test::waitUntil([] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }));
        QTest::keyClicks(QApplication::focusWidget(), text);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    }
};

// Space on a zip lists its members in the panel; a member chosen in the list is extracted and
// previewed, and the footer names it inside its archive.
TEST_F(PreviewArchiveWindow, SpaceOnAZipShowsItsMembersAndAChosenMemberIsPreviewed)
{
    test::ArchiveRuntime runtime;   // the archive service this test starts stops with it
    tree.file("work/src/docs/read me.txt", "inside the docs\n");
    tree.file("work/src/notes.txt", "the notes\n");
    ASSERT_TRUE(make("cd src && zip -qr ../a.zip docs notes.txt && cd .. && rm -r src"));
    BrowserViewController& pane = open(tree.path("work"), 1);
    PreviewBrowserController* browser = spaceOn(pane, tree.path("work/a.zip"));
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(browser->split()->browserVisible());
    EXPECT_EQ(rows(*browser), (std::vector<QString>{"docs", "notes.txt"}));
    // "Calculating…" until the members' sizes are summed.
    EXPECT_TRUE(test::waitUntil([&] { return browser->footerStatus()->text() == QStringLiteral("2 files · 26 bytes"); }))
        << browser->footerStatus()->text().toStdString();

    ASSERT_TRUE(click(*browser, "notes.txt"));
    ASSERT_TRUE(test::waitUntil([&] { return previewed(*browser).has_value(); }));
    const std::string file = *previewed(*browser);
    EXPECT_TRUE(file.ends_with("/Previews.noindex/" + browser->archiveContent().lease()->root().lastPathComponent()
                               + "/notes.txt"));
    std::ifstream extracted(file);
    std::string text;
    std::getline(extracted, text);
    EXPECT_EQ(text, "the notes");
    EXPECT_TRUE(browser->footerPath()->text().endsWith(QStringLiteral("a.zip!/notes.txt")))
        << browser->footerPath()->text().toStdString();

    // The next member replaces it, and the first one's folder goes.
    const std::string first = browser->archiveContent().lease()->root().path();
    browser->outline()->expand(browser->outlineModel()->index(0, 0));
    const QModelIndex docs = browser->outlineModel()->index(0, 0);
    ASSERT_TRUE(test::waitUntil([&] { return browser->outlineModel()->rowCount(docs) == 1; }));
    PreviewOutlineView& list = *browser->outline();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(browser->outlineModel()->index(0, 0, docs)).center());
    ASSERT_TRUE(test::waitUntil([&] { return previewed(*browser) && previewed(*browser)->ends_with("/read me.txt"); }));
    EXPECT_TRUE(browser->footerPath()->text().endsWith(QStringLiteral("a.zip!/docs/read me.txt")));
    EXPECT_TRUE(test::waitUntil([&] { return !std::filesystem::exists(first); }));

    // Copy Path from the bar's Actions menu names the member inside its archive. The menu runs
    // a loop of its own: its item is clicked from within it.
    QApplication::clipboard()->clear();
    QTimer chooser;
    chooser.setInterval(10);
    QObject::connect(&chooser, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return;
        chooser.stop();
        QAction* copyPath = test::menuItem(*menu, QStringLiteral("Copy Path"));
        if (copyPath && copyPath->isEnabled())
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(copyPath).center());
        else
            menu->close();
    });
    chooser.start();
    QTest::mouseClick(browser->controls()->more(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !chooser.isActive() && !QApplication::activePopupWidget(); }));
    EXPECT_TRUE(test::waitUntil([&] {
        return QApplication::clipboard()->text() == QString::fromStdString(tree.path("work/a.zip") + "!/docs/read me.txt");
    })) << QApplication::clipboard()->text().toStdString();

    closePanel(*browser);
}

// An archive opened in the panel is listed beside and summarised in the detail pane, not
// previewed a second time there; a member without a file of its own shows its type's icon, as
// its row does; an archive chosen inside a folder is previewed.
TEST_F(PreviewArchiveWindow, TheDetailPaneSummarisesAnArchiveRootAndShowsAMembersIcon)
{
    test::ArchiveRuntime runtime;
    tree.file("work/src/docs/read me.txt", "inside the docs\n");
    tree.file("work/src/notes.txt", "the notes\n");
    ASSERT_TRUE(make("cd src && zip -qr ../a.zip docs notes.txt && cd .. && rm -r src && mkdir box && cp a.zip box/"));
    BrowserViewController& pane = open(tree.path("work"), 2);
    PreviewBrowserController* browser = spaceOn(pane, tree.path("work/a.zip"));
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(test::drainQueued(4));
    PreviewFileView& detail = *browser->fileView();
    EXPECT_TRUE(detail.showsSummary());
    EXPECT_EQ(detail.itemView()->richView(), nullptr) << "the archive is not previewed beside its own list";
    EXPECT_EQ(detail.title()->text().toStdString(), "a.zip");
    EXPECT_FALSE(detail.icon()->pixmap().isNull());

    // The folder member is never extracted: its summary shows the icon of its row.
    const QModelIndex docs = browser->outlineModel()->index(0, 0);
    ASSERT_EQ(docs.data().toString().toStdString(), "docs");
    ASSERT_FALSE(docs.data(Qt::DecorationRole).value<QIcon>().isNull());
    ASSERT_TRUE(click(*browser, "docs"));
    ASSERT_TRUE(test::drainQueued(4));
    EXPECT_TRUE(detail.showsSummary());
    EXPECT_EQ(detail.title()->text().toStdString(), "docs");
    EXPECT_FALSE(detail.icon()->pixmap().isNull()) << "a member shows its type's icon";

    // Extracted, a member is previewed under its own name.
    ASSERT_TRUE(click(*browser, "notes.txt"));
    ASSERT_TRUE(test::waitUntil([&] { return previewed(*browser).has_value(); }));
    EXPECT_EQ(detail.title()->text().toStdString(), "notes.txt");
    closePanel(*browser);

    // Chosen inside a folder, the same archive gets its own preview.
    pane.select({URL::fileURL(tree.path("work/box"), true)}, true);
    pressSpace();
    ASSERT_TRUE(previewPanel() && previewPanel()->content());
    browser = previewPanel()->content();
    ASSERT_TRUE(test::waitUntil([&] { return browser->outlineModel()->rowCount() == 1; }));
    ASSERT_TRUE(click(*browser, "a.zip"));
    EXPECT_TRUE(test::waitUntil([&] { return !browser->fileView()->showsSummary(); }));
    EXPECT_NE(browser->fileView()->itemView()->richView(), nullptr);
}

// A chosen picture of a comic is dragged out as its extracted page, which stays after the panel
// closed; a text member chosen offers no drag.
TEST_F(PreviewArchiveWindow, AChosenPictureMemberIsDraggedOutAsItsPage)
{
    test::ArchiveRuntime runtime;
    tree.file("work/src/notes.txt", "the notes\n");
    QImage red(64, 64, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QString::fromStdString(tree.path("work/src/p1.png"))));
    ASSERT_TRUE(make("cd src && zip -q ../comic.cbz p1.png notes.txt && cd .. && rm -r src"));
    BrowserViewController& pane = open(tree.path("work"), 1);
    PreviewBrowserController* browser = spaceOn(pane, tree.path("work/comic.cbz"));
    ASSERT_NE(browser, nullptr);
    ASSERT_EQ(rows(*browser), (std::vector<QString>{"notes.txt", "p1.png"}));
    // A comic opens as icons: the list switch brings its rows.
    ASSERT_TRUE(browser->iconMode().icons());
    QAbstractButton* listButton = browser->controls()->modeButton(PreviewViewMode::list);
    QTest::mouseClick(listButton, Qt::LeftButton, {}, listButton->rect().center());
    ASSERT_TRUE(test::waitUntil([&] { return browser->outline()->isVisible(); }));
    ASSERT_TRUE(browser->outline()->dragData);
    const QModelIndex notes = browser->outlineModel()->index(0, 0);
    const QModelIndex picture = browser->outlineModel()->index(1, 0);

    ASSERT_TRUE(click(*browser, "notes.txt"));
    ASSERT_TRUE(test::waitUntil([&] { return browser->archiveContent().lease() != nullptr; }));
    EXPECT_EQ(std::unique_ptr<QMimeData>(browser->outline()->dragData(notes)), nullptr);

    ASSERT_TRUE(click(*browser, "p1.png"));
    ASSERT_TRUE(test::waitUntil([&] {
        const auto& lease = browser->archiveContent().lease();
        return lease && lease->url().lastPathComponent() == "p1.png";
    }));
    const std::unique_ptr<QMimeData> data(browser->outline()->dragData(picture));
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->urls().size(), 1);
    const std::string page = URL::fromQUrl(data->urls().front()).path();
    EXPECT_NE(page.find("/Previews.noindex/"), std::string::npos) << page;
    closePanel(*browser);
    ASSERT_TRUE(test::backgroundSettled());
    EXPECT_TRUE(std::filesystem::exists(page)) << "a dragged page outlives the panel";
}

// Space on a comic opens it as icons whatever the list preference says, its pages shown as their
// thumbnails; a page chosen in the grid is dragged out as its extracted file, kept in the previews
// folder past the panel. A text member chosen offers no drag.
TEST_F(PreviewArchiveWindow, SpaceOnAComicShowsItsPagesAsAGridOfThumbnails)
{
    test::ArchiveRuntime runtime;
    ASSERT_TRUE(pages({{"p1.png", Qt::red}, {"p2.jpg", Qt::blue}}));
    tree.file("work/src/notes.txt", "the notes\n");
    ASSERT_TRUE(make("cd src && zip -q ../book.cbz p1.png p2.jpg notes.txt && cd .. && rm -r src"));
    BrowserViewController& pane = open(tree.path("work"), 1);
    ASSERT_EQ(m_services->preferences().previewViewMode(), PreviewViewMode::list);
    PreviewBrowserController* browser = spaceOn(pane, tree.path("work/book.cbz"));
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(browser->iconMode().icons());
    PreviewGridController* grid = browser->iconMode().grid();
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return cells(*grid).size() == 3; }));
    EXPECT_TRUE(grid->view()->isVisible());
    EXPECT_FALSE(browser->outline()->isVisible());
    EXPECT_EQ(m_services->preferences().previewViewMode(), PreviewViewMode::list) << "the preference is left alone";

    // The pages' cells decode their pictures; the text keeps its icon.
    const auto near = [](const std::optional<QColor>& shown, QColor wanted) {
        return shown && std::abs(shown->red() - wanted.red()) < 16 && std::abs(shown->green() - wanted.green()) < 16
               && std::abs(shown->blue() - wanted.blue()) < 16;
    };
    EXPECT_TRUE(test::waitUntil([&] { return near(cellPicture(*grid, "p1.png"), Qt::red); }, 20s));
    EXPECT_TRUE(test::waitUntil([&] { return near(cellPicture(*grid, "p2.jpg"), Qt::blue); }, 20s));
    EXPECT_FALSE(near(cellPicture(*grid, "notes.txt"), Qt::red));

    clickCell(*grid, "notes.txt");
    ASSERT_TRUE(test::waitUntil([&] { return browser->archiveContent().lease() != nullptr; }));
    EXPECT_TRUE(grid->dragItems().empty());

    clickCell(*grid, "p1.png");
    ASSERT_TRUE(test::waitUntil([&] {
        const auto& lease = browser->archiveContent().lease();
        return lease && lease->url().lastPathComponent() == "p1.png";
    }));
    const std::vector<URL> dragged = grid->dragItems();
    ASSERT_EQ(dragged.size(), 1u);
    const std::string page = dragged.front().path();
    EXPECT_NE(page.find("/Previews.noindex/"), std::string::npos) << page;
    EXPECT_TRUE(browser->archiveContent().lease()->isRetainedForClipboard());
    previewPanel()->activateWindow();
    grid->view()->setFocus();
    ASSERT_TRUE(focusIsIn(previewPanel()));
    pressSpace();
    ASSERT_TRUE(test::waitUntil([&] { return nothingPreviewed(); }));
    ASSERT_TRUE(test::backgroundSettled());
    EXPECT_TRUE(std::filesystem::exists(page)) << "a dragged page outlives the panel";
}

// The pages of a comic behind a password keep their icons until the password is known (a
// thumbnail never asks); once a page chosen was opened with the right answer at the second
// prompt, the other pages decode without another prompt.
TEST_F(PreviewArchiveWindow, AComicsThumbnailsDecodeOnceItsPasswordWasGiven)
{
    test::ArchiveRuntime runtime;
    ASSERT_TRUE(pages({{"p1.png", Qt::red}, {"p2.png", Qt::blue}}));
    ASSERT_TRUE(make("cd src && zip -q -P secret ../locked.cbz p1.png p2.png && cd .. && rm -r src"));
    BrowserViewController& pane = open(tree.path("work"), 1);
    PreviewBrowserController* browser = spaceOn(pane, tree.path("work/locked.cbz"));
    ASSERT_NE(browser, nullptr);
    PreviewGridController* grid = browser->iconMode().grid();
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return cells(*grid).size() == 2; }));
    // The member reads end without a picture and without a prompt.
    ASSERT_TRUE(test::waitUntil([&] {
        return grid->archiveThumbnails && grid->archiveThumbnails->runningCount() == 0
               && grid->archiveThumbnails->waitingCount() == 0;
    }, 20s));
    ASSERT_TRUE(test::backgroundSettled());
    EXPECT_EQ(browser->passwordPrompt().alert(), nullptr);
    const auto isBlue = [](const std::optional<QColor>& shown) {
        return shown && shown->blue() > 200 && shown->red() < 40 && shown->green() < 40;
    };
    EXPECT_FALSE(isBlue(cellPicture(*grid, "p2.png")));

    clickCell(*grid, "p1.png");
    ASSERT_NE(promptShown(*browser), nullptr) << stateOf(*browser);
    answer(QStringLiteral("wrong"));
    ASSERT_NE(promptShown(*browser), nullptr) << stateOf(*browser);
    answer(QStringLiteral("secret"));
    ASSERT_TRUE(test::waitUntil([&] { return previewed(*browser) && previewed(*browser)->ends_with("/p1.png"); }));
    EXPECT_TRUE(test::waitUntil([&] { return isBlue(cellPicture(*grid, "p2.png")); }, 20s));
    EXPECT_EQ(browser->passwordPrompt().alert(), nullptr);
}

// An archive that wants a password asks for it in a prompt over the panel, at most three times;
// a right answer is kept for the archive's later members; choosing another item while the
// prompt shows takes it away without an error. Traditional zip encryption and AES.
TEST_F(PreviewArchiveWindow, APasswordIsAskedAtMostThreeTimesAndKeptOnceRight)
{
    test::ArchiveRuntime runtime;
    tree.file("work/src/one.txt", "first member\n");
    tree.file("work/src/two.txt", "second member\n");
    const std::pair<const char*, const char*> makers[] = {
        {"classic.zip", "cd src && zip -q -P secret ../classic.zip one.txt two.txt"},
        {"aes.zip", "cd src && 7zz a -bd -bso0 -tzip -psecret -mem=AES256 ../aes.zip one.txt two.txt"},
    };
    for (const auto& [name, script] : makers)
        ASSERT_TRUE(make(script)) << name;
    ASSERT_TRUE(make("rm -r src"));
    BrowserViewController& pane = open(tree.path("work"), 2);
    for (const auto& [name, script] : makers) {
        SCOPED_TRACE(name);
        const std::string archive = tree.path(std::string("work/") + name);
        PreviewBrowserController* browser = spaceOn(pane, archive);
        ASSERT_NE(browser, nullptr);
        EXPECT_EQ(rows(*browser), (std::vector<QString>{"one.txt", "two.txt"})) << "listed without a password";

        // Three wrong answers, then the archive's error and no fourth prompt.
        ASSERT_TRUE(click(*browser, "one.txt"));
        for (int attempt = 0; attempt < 3; ++attempt) {
            QDialog* prompt = promptShown(*browser);
            ASSERT_NE(prompt, nullptr) << attempt << ": " << stateOf(*browser);
            EXPECT_EQ(prompt->windowModality(), Qt::WindowModal);
            EXPECT_EQ(prompt->parentWidget()->window(), previewPanel());
            answer(QStringLiteral("wrong"));
        }
        ASSERT_TRUE(test::waitUntil([&] { return !browser->archiveContent().isLoading(); }));
        EXPECT_EQ(browser->footerStatus()->text(), QStringLiteral("The archive password wasn’t accepted."));
        ASSERT_TRUE(test::drainQueued(4));
        EXPECT_EQ(browser->passwordPrompt().alert(), nullptr) << "no fourth prompt";

        // Right at the second answer; the other member then needs no prompt, nor a read that may not ask.
        ASSERT_TRUE(click(*browser, "two.txt"));
        ASSERT_NE(promptShown(*browser), nullptr) << stateOf(*browser);
        answer(QStringLiteral("wrong"));
        ASSERT_NE(promptShown(*browser), nullptr) << stateOf(*browser);
        QLineEdit* field = browser->passwordPrompt().field();
        answer(QStringLiteral("secret"));
        EXPECT_TRUE(field->text().isEmpty()) << "the typed password is cleared once read";
        ASSERT_TRUE(test::waitUntil([&] { return previewed(*browser).has_value(); }));
        ASSERT_TRUE(click(*browser, "one.txt"));
        ASSERT_TRUE(test::waitUntil([&] { return previewed(*browser) && previewed(*browser)->ends_with("/one.txt"); }));
        EXPECT_EQ(browser->passwordPrompt().alert(), nullptr);
        const auto records = test::runTask(
            browser->session().archiveAccess()->read(PreviewArchiveLease::Path{"two.txt"}, false, false), 30s);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].body, QByteArray("second member\n"));

        closePanel(*browser);
    }

    // Another item chosen in the pane while the prompt shows: the prompt goes, no error is told.
    PreviewBrowserController* browser = spaceOn(pane, tree.path("work/classic.zip"));
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(click(*browser, "one.txt"));
    ASSERT_NE(promptShown(*browser), nullptr) << stateOf(*browser);
    pane.select({URL::fileURL(tree.path("work/aes.zip"))}, true);
    ASSERT_TRUE(test::waitUntil([&] { return browser->passwordPrompt().alert() == nullptr; }));
    ASSERT_TRUE(test::waitUntil([&] { return browser->outlineModel()->rowCount() == 2; }));
    ASSERT_TRUE(test::drainQueued(4));
    EXPECT_FALSE(browser->archiveContent().error());
    EXPECT_FALSE(browser->session().error());
    EXPECT_FALSE(browser->footerStatus()->text().contains(QStringLiteral("password")));
}

// A zip whose names a Windows tool wrote in CP437, without the UTF-8 flag, lists and previews
// under the names meant; one whose names are no safe names even so is refused.
TEST_F(PreviewArchiveWindow, AZipOfCP437NamesListsAndPreviewsItsMembers)
{
    test::ArchiveRuntime runtime;
    tree.folder("work");
    ASSERT_TRUE(make("mkdir src && cd src && mkdir \"$(printf 'caf\\202')\" && printf 'the plan\\n' > \"$(printf 'f\\201r M\\204rz.txt')\""
                     " && printf x > \"$(printf 'caf\\202/n.txt')\" && LC_ALL=C zip -qr ../windows.zip * && cd .. && rm -r src"
                     " && mkdir bad && printf x > \"$(printf 'bad/f\\201r\\001.txt')\" && cd bad && LC_ALL=C zip -q ../bad.zip *"
                     " && cd .. && rm -r bad"));
    BrowserViewController& pane = open(tree.path("work"), 2);
    PreviewBrowserController* browser = spaceOn(pane, tree.path("work/windows.zip"));
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(rows(*browser), (std::vector<QString>{"café", "für März.txt"}));
    ASSERT_TRUE(click(*browser, "für März.txt"));
    ASSERT_TRUE(test::waitUntil([&] { return previewed(*browser).has_value(); }));
    EXPECT_TRUE(previewed(*browser)->ends_with("/für März.txt")) << *previewed(*browser);
    std::ifstream extracted(*previewed(*browser));
    std::string text;
    std::getline(extracted, text);
    EXPECT_EQ(text, "the plan");
    EXPECT_TRUE(browser->footerPath()->text().endsWith(QStringLiteral("windows.zip!/für März.txt")));

    pane.select({URL::fileURL(tree.path("work/bad.zip"))}, true);
    ASSERT_TRUE(test::waitUntil([&] { return bool(browser->session().error()); }));
    EXPECT_EQ(browser->outlineModel()->rowCount(), 0);
    // The worker stops at the name, so the refusal reads as an archive that couldn't be read. The
    // footer says so once the window has taken the error in, a turn of the event loop later.
    const QString refused = QString::fromUtf8("This archive couldn’t be read.");
    EXPECT_TRUE(test::waitUntil([&] { return browser->footerStatus()->text() == refused; }))
        << browser->footerStatus()->text().toStdString();
}

// A member's error belongs to the archive it came from: another archive chosen in the pane shows
// its own count in the footer, not the last one's error.
TEST_F(PreviewArchiveWindow, AnotherArchiveChosenInThePaneForgetsTheLastMembersError)
{
    test::ArchiveRuntime runtime;
    tree.file("work/src/one.txt", "first member\n");
    ASSERT_TRUE(make("cd src && 7zz a -bd -bso0 -psecret ../locked.7z one.txt && rm one.txt"));
    // Six files of 376,000 bytes in all.
    for (int file = 0; file < 6; ++file)
        tree.file("work/src/part" + std::to_string(file) + ".txt", std::string(file == 5 ? 76000 : 60000, 'a' + char(file)));
    ASSERT_TRUE(make("cd src && zip -q ../plain.zip part*.txt && cd .. && rm -r src"));
    BrowserViewController& pane = open(tree.path("work"), 2);
    PreviewBrowserController* browser = spaceOn(pane, tree.path("work/locked.7z"));
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(click(*browser, "one.txt"));
    ASSERT_TRUE(test::waitUntil([&] { return bool(browser->archiveContent().error()); })) << stateOf(*browser);
    // The window takes the session's error in after the session has it.
    EXPECT_TRUE(test::waitUntil([&] {
        return browser->footerStatus()->text() == QStringLiteral("This archive’s encryption isn’t supported.");
    })) << browser->footerStatus()->text().toStdString();

    // The plain zip clicked in the pane, as the user does with the panel open.
    FileOutlineView& list = *pane.outline();
    QModelIndex plain;
    for (int row = 0; row < list.model()->rowCount(); ++row) {
        const QModelIndex index = list.model()->index(row, 0);
        if (index.data().toString() == QStringLiteral("plain.zip"))
            plain = index;
    }
    ASSERT_TRUE(plain.isValid());
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(plain).center());
    ASSERT_TRUE(test::waitUntil([&] { return rows(*browser).size() == 6; }));
    ASSERT_TRUE(test::waitUntil([&] { return !browser->session().isLoading(); }));
    EXPECT_FALSE(browser->archiveContent().error());
    // The footer says "Calculating…" until the members' sizes are summed.
    EXPECT_TRUE(test::waitUntil([&] { return browser->footerStatus()->text() == QStringLiteral("6 files · 376 KB"); }))
        << browser->footerStatus()->text().toStdString();
    EXPECT_EQ(previewPanel()->content(), browser) << "the same panel follows the pane";
}

// Open of a launcher or a script taken out of an archive hands nothing to the desktop and runs
// nothing: the user is told why instead.
TEST_F(PreviewArchiveWindow, OpeningAProgramFromAnArchiveRunsNothing)
{
    test::ArchiveRuntime runtime;
    const std::string marker = tree.path("ran");
    tree.file("work/src/setup.desktop", "[Desktop Entry]\nType=Application\nName=Setup\nExec=touch " + marker + "\n");
    tree.file("work/src/run.sh", "#!/bin/sh\ntouch " + marker + "\n");
    ASSERT_TRUE(make("chmod +x src/run.sh src/setup.desktop && cd src && zip -q ../tools.zip setup.desktop run.sh"
                     " && cd .. && rm -r src"));
    std::vector<std::pair<URL, GuardedOpener::Outcome>> answers;
    std::vector<QUrl> handed;
    GuardedOpener::ScopedHandOff desktop([&handed](const QUrl& url) { handed.push_back(url); return true; },
                                         [&answers](const URL& url, GuardedOpener::Outcome outcome) {
                                             answers.emplace_back(url, outcome);
                                         });
    BrowserViewController& pane = open(tree.path("work"), 1);
    for (const QString name : {"setup.desktop", "run.sh"}) {
        SCOPED_TRACE(name.toStdString());
        answers.clear();
        PreviewBrowserController* browser = spaceOn(pane, tree.path("work/tools.zip"));
        ASSERT_NE(browser, nullptr);
        ASSERT_TRUE(click(*browser, name));
        ASSERT_TRUE(test::waitUntil([&] { return browser->archiveContent().lease() != nullptr; }));
        ASSERT_TRUE(focusIsIn(previewPanel()));
        press(Qt::Key_Return);
        ASSERT_TRUE(test::waitUntil([&] { return !answers.empty(); }));
        EXPECT_EQ(answers.front().second, GuardedOpener::Outcome::Refused);
        EXPECT_EQ(answers.front().first.lastPathComponent(), name.toStdString());
        EXPECT_TRUE(answers.front().first.path().find("/Clipboard.noindex/") != std::string::npos)
            << "what was opened is the exported copy";
        ASSERT_TRUE(test::waitUntil([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }))
            << "the refusal is told";
        QApplication::activeModalWidget()->close();
        ASSERT_TRUE(test::backgroundSettled());
        EXPECT_TRUE(handed.empty());
        EXPECT_FALSE(std::filesystem::exists(marker));
        closePanel(*browser);
        m_window->window()->activateWindow();
        pane.outline()->setFocus();
        ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == pane.outline(); }));
    }
}

} // namespace
} // namespace vf
