// The command palette of a window: the rows it is opened with, their ranking hints, and what
// choosing a row does when the window moved on meanwhile.
#include "WindowView/BrowserWindowPalette.h"

#include "Browser/BrowserLoading.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/ListingModel.h"
#include "Desktop/GuardedOpener.h"
#include "Palette/CommandPalette.h"
#include "Places/PlaceChecks.h"
#include "Platform/Account.h"
#include "Platform/UndoManager.h"
#include "Prefs/Frecency.h"
#include "Prefs/SettingsCatalog.h"
#include "TestSupport/RunTask.h"
#include "WindowFixture.h"
#include "WindowView/Pane.h"
#include "WindowView/WindowDualPane.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLineEdit>
#include <QMessageBox>
#include <QListWidget>
#include <QTest>

#include <algorithm>
#include <span>

#include <sys/stat.h>

namespace vf {
namespace {

using test::waitUntil;

// Answers at once with as many hits as it is given, in the shape the palette's index lookup
// expects. The hits are taken by value, so they live in the coroutine and not in the caller.
QCoro::Task<std::optional<std::vector<BrowserWindowPalette::Hit>>> twoHits(std::vector<BrowserWindowPalette::Hit> hits)
{
    co_return hits;
}

// Passes on a weak pointer to the palette and owns its copy of the text, so nothing here refers to
// the caller's temporaries while the lookup runs.
QCoro::Task<std::vector<PaletteItem>> collect(QPointer<BrowserWindowPalette> palette, QString text)
{
    co_return co_await BrowserWindowPalette::indexItems(palette, std::move(text), CancelToken());
}

// Each test starts with a window already showing A, whose three rows are the folder sub and the
// files x.txt and y.txt.
class WindowPaletteTest : public test::WindowFixture {
protected:
    void SetUp() override
    {
        tree.folder("A/sub");
        tree.file("A/x.txt", "x");
        tree.file("A/y.txt", "y");
        a = folder("A");
        sub = folder("A/sub");
        x = URL::fileURL(tree.path("A/x.txt"));
        y = URL::fileURL(tree.path("A/y.txt"));
        window = open(a);
        ASSERT_TRUE(listed(window->pane(), a, 3));
    }

    // Asks for isLoaded as well as the row count, because some tests wait for a folder with 0
    // rows, and an empty model alone would not tell a finished listing from one that has not
    // begun.
    static bool listed(Pane& pane, const URL& folder, int rows)
    {
        return waitUntil([&] {
            BrowserViewController& browser = pane.browser();
            return browser.loading().isLoaded && browser.loading().directory == folder
                && browser.model().rowCount() == rows;
        });
    }
    BrowserWindowPalette& palette() { return window->palette(); }

    // Returns a pointer into the given rows, or null when no row has the command. It is good only
    // as long as that vector is neither changed nor destroyed, so look the row up again after rows
    // is assigned anew.
    static const PaletteItem* row(const std::vector<PaletteItem>& rows, const QString& commandID)
    {
        const auto found = std::find_if(rows.begin(), rows.end(),
                                        [&](const PaletteItem& item) { return item.commandID == commandID; });
        return found == rows.end() ? nullptr : &*found;
    }
    // Compares standardized paths and not the URLs themselves, so two rows that spell one path
    // differently are both found and a duplicate cannot hide. The pointers lead into the given
    // rows.
    static std::vector<const PaletteItem*> withURL(const std::vector<PaletteItem>& rows, const URL& url)
    {
        std::vector<const PaletteItem*> found;
        for (const PaletteItem& item : rows) {
            if (item.url && item.url->lexicallyStandardized().path() == url.lexicallyStandardized().path())
                found.push_back(&item);
        }
        return found;
    }

    URL a, sub, x, y;
    std::unique_ptr<BrowserWindowController> window;
};

TEST_F(WindowPaletteTest, ASubfolderThatIsAlsoTheMostVisitedIsListedOnceAsHere)
{
    // Five visits make sub the most visited folder and one visit makes A a visited folder too, so
    // both would qualify as visited rows if nothing kept them out.
    for (int i = 0; i < 5; ++i)
        visits.record(sub);
    visits.record(a);
    const std::vector<PaletteItem> rows = palette().paletteItems();
    const auto subs = withURL(rows, sub);
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_EQ(subs.front()->kind, PaletteItem::Kind::file);
    EXPECT_EQ(subs.front()->boost, 6);
    EXPECT_EQ(PaletteItem::label(subs.front()->kind), "Here");
    EXPECT_TRUE(withURL(rows, a).empty()) << "the shown folder is never a visited folder or place";
    // The order: the folder's items first, then the commands, then the settings.
    EXPECT_EQ(rows.front().kind, PaletteItem::Kind::file);
    EXPECT_EQ(rows.back().kind, PaletteItem::Kind::setting);
    // The settings fill the end of the list, so the row just before them must be the last command.
    // With 10 settings in 50 rows that is index 39.
    EXPECT_EQ(rows[rows.size() - palette().settingItems().size() - 1].kind, PaletteItem::Kind::action);
}

TEST(PaletteHintsTest, VisitedBoostsAndIndexLookupsFollowTheirRules)
{
    // The values fit 24 less half the position, rounded down: position 2 gives 23 and position 48
    // gives 0. Position 399 would come to -175 by that sum, so the last entries pin that the boost
    // stops at zero.
    const std::pair<std::size_t, int> boosts[] = {{0, 24}, {1, 24}, {2, 23}, {48, 0}, {49, 0}, {50, 0}, {399, 0}};
    for (const auto& [position, boost] : boosts)
        EXPECT_EQ(BrowserWindowPalette::visitedBoost(position), boost) << position;
    // A lookup needs at least two characters and text that is not a path; a space between words
    // does not rule it out.
    const std::pair<const char*, bool> lookups[] = {{"a", false}, {"ab", true}, {"/tmp", false}, {"~/x", false},
                                                    {"two words", true}};
    for (const auto& [text, looked] : lookups)
        EXPECT_EQ(BrowserWindowPalette::looksUpIndex(text), looked) << text;
}

TEST_F(WindowPaletteTest, IndexHitsBecomeRowsWithFixedScores)
{
    std::vector<BrowserWindowPalette::Hit> hits;
    for (int score : {1201, 1000, 12})
        hits.push_back({*FileEntry::fromURL(x), score});
    // The folder hit has the highest score but comes last, and it is still expected as the fourth
    // row: rows keep the order of the hits and are not sorted by score here.
    hits.push_back({*FileEntry::fromURL(sub), 5000});
    palette().understand = [hits](QString, int limit) {
        EXPECT_EQ(limit, 30);
        return twoHits(hits);
    };
    const std::vector<PaletteItem> rows = test::runTask(collect(QPointer(&palette()), "x.t more"));
    ASSERT_EQ(rows.size(), 4u);
    // The raw score 1201 becomes 108, while 1000 and 12 both end at 8, so hits that far down are
    // no longer told apart by their score.
    EXPECT_EQ(rows[0].fixedScore, 108);
    EXPECT_EQ(rows[1].fixedScore, 8);
    EXPECT_EQ(rows[2].fixedScore, 8);
    EXPECT_EQ(rows[0].kind, PaletteItem::Kind::match);
    EXPECT_EQ(rows[3].kind, PaletteItem::Kind::folder);
    EXPECT_FALSE(rows[0].titleMatches.empty()) << "the first word is highlighted";
    for (const char* text : {"x", "/x.t", "~/x"})
        EXPECT_TRUE(test::runTask(collect(QPointer(&palette()), text)).empty()) << text;

    // Choosing a file hit opens its folder with the file selected.
    window->go(Destination::folder(sub));
    ASSERT_TRUE(listed(window->pane(), sub, 0));
    rows[0].run();
    ASSERT_TRUE(listed(window->pane(), a, 3));
    EXPECT_TRUE(waitUntil([&] { return window->pane().browser().selectedURLs() == std::vector {x}; }));
}

TEST_F(WindowPaletteTest, LateRowsAreTypedPathRowsThenIndexRows)
{
    const URL acme = folder("A/sub/code/acme");
    services.visits().record(acme);
    services.places().refresh();
    // refresh() does not have its result ready on return, and the typed text below can only match
    // acme once the visited folders have been read.
    ASSERT_TRUE(waitUntil([&] { return !services.places().visited(10).empty(); }));
    std::vector<BrowserWindowPalette::Hit> hits {{*FileEntry::fromURL(x), 1201}};
    palette().understand = [hits](QString, int) { return twoHits(hits); };
    const auto late = [&](const char* text) {
        return test::runTask(BrowserWindowPalette::lateRows(QPointer(&palette()), text, CancelToken()));
    };
    // The text is no absolute path: it is the end of the visited folder's path, and that is what
    // brings up acme as the first row. The single index hit follows it.
    const std::vector<PaletteItem> rows = late("code/acme");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].url, acme);
    EXPECT_EQ(rows[0].kind, PaletteItem::Kind::folder);
    EXPECT_EQ(rows[1].url, x) << "the index rows after the typed-path rows";
    EXPECT_EQ(late("/tmp").size(), 0u) << "the ranker's own path row, not the window's";

    rows[0].run();
    EXPECT_TRUE(listed(window->pane(), acme, 0));
}

TEST_F(WindowPaletteTest, CommandRowsFollowTheSelectionAndTheState)
{
    std::vector<PaletteItem> rows = palette().paletteItems();
    for (const char* absent : {"toggleQuickLook:", "renameSelection:", "moveToTrash:", "undo:"})
        EXPECT_EQ(row(rows, absent), nullptr) << absent << " without a selection or anything to undo";

    services.preferences().setShowHidden(true);
    rows = palette().paletteItems();
    // The title names what the command would do in the state the rows were built in: hidden files
    // are shown, so it offers to hide them. Running it changes the preference but not this row,
    // which is why the rows are fetched again for the new title.
    const PaletteItem* hidden = row(rows, "toggleHiddenFiles:");
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(hidden->title, "Hide Hidden Files");
    hidden->run();
    EXPECT_FALSE(services.preferences().showHidden());
    EXPECT_EQ(row(palette().paletteItems(), "toggleHiddenFiles:")->title, "Show Hidden Files");

    window->pane().browser().select({x}, false);
    rows = palette().paletteItems();
    for (const char* present : {"toggleQuickLook:", "renameSelection:", "moveToTrash:"})
        EXPECT_NE(row(rows, present), nullptr) << present << " with a selection";
    EXPECT_EQ(row(rows, "toggleQuickLook:")->shortcut, "Space");
    const PaletteItem* toggle = row(rows, "toggleHiddenFiles:");
    // The row was made with x selected and is run with y selected. The preference is already
    // false, so a toggle that went through would turn it to true and be noticed.
    window->pane().browser().select({y}, false);
    toggle->run();
    EXPECT_FALSE(services.preferences().showHidden()) << "a pane command chosen after the selection changed";
}

TEST_F(WindowPaletteTest, BackStillRunsAfterTheActivePaneSwitchedWhilePaneCommandsDoNot)
{
    // The second pane gets a history of its own: only the right one moves on to sub, so it has A
    // to go back to while the left one has nothing.
    window->dualPane().toggle();
    ASSERT_EQ(window->panes().size(), 2u);
    Pane& left = *window->panes()[0];
    Pane& right = *window->panes()[1];
    window->panes().activate(right);
    window->go(Destination::folder(sub));
    ASSERT_TRUE(listed(right, sub, 0));
    window->panes().activate(left);
    left.browser().select({x}, false);
    const std::vector<PaletteItem> rows = palette().paletteItems();
    const PaletteItem* back = row(rows, "goBack:");
    const PaletteItem* toggle = row(rows, "toggleHiddenFiles:");
    ASSERT_EQ(back, nullptr) << "the left pane has nothing to go back to";
    ASSERT_NE(toggle, nullptr);

    window->panes().activate(right);
    // These rows are built while the right pane is active and kept after the switch to the left,
    // so the toggle is run against another active pane than the one it was listed for and must do
    // nothing.
    const std::vector<PaletteItem> rightRows = palette().paletteItems();
    window->panes().activate(left);
    const PaletteItem* rightBack = row(rightRows, "goBack:");
    ASSERT_NE(rightBack, nullptr);
    const PaletteItem* rightToggle = row(rightRows, "toggleHiddenFiles:");
    rightToggle->run();
    EXPECT_FALSE(services.preferences().showHidden()) << "the active pane switched";

    // With the right pane active again its own Back row runs and takes that pane from sub to A.
    window->panes().activate(right);
    rightBack->run();
    EXPECT_EQ(right.destination(), Destination::folder(a));
}

TEST_F(WindowPaletteTest, UndoIsListedOnlyWithSomethingToUndo)
{
    UndoManager undo;
    services.setUndoManager(&undo);
    EXPECT_EQ(row(palette().paletteItems(), "undo:"), nullptr);
    int undone = 0;
    // The action is registered inside a group, and the group is closed before the rows are
    // fetched, so there is one finished step to undo.
    undo.beginUndoGrouping();
    undo.registerUndo(nullptr, [&undone](UndoManager&) { ++undone; });
    undo.endUndoGrouping();
    const std::vector<PaletteItem> rows = palette().paletteItems();
    const PaletteItem* item = row(rows, "undo:");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->shortcut, "Ctrl+Z");
    item->run();
    EXPECT_EQ(undone, 1);
    // The manager is a local of this test, so the services must let go of it before it is
    // destroyed.
    services.setUndoManager(nullptr);
}

// Takes the URLs the system would open, so that nothing is launched.
class OpenedURLs final : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    // Called by name through Qt's meta-object system, so it has to stay a slot of a Q_OBJECT
    // class, and its name must match the one given to setUrlHandler.
    void open(const QUrl& url) { urls.append(url); }
};

// A document row is handed to the system and selected; a program row is never run, and the
// window says why.
TEST_F(WindowPaletteTest, AFileRowOpensADocumentAndNeverRunsAProgram)
{
    const std::string program = tree.file("A/run.sh", "#!/bin/sh\n");
    ::chmod(program.c_str(), 0755);
    // The window was open before the program was written, so the listing has to pick up the fourth
    // entry before the palette can offer a row for it.
    ASSERT_TRUE(listed(window->pane(), a, 4));
    OpenedURLs system;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &system, "open");
    // Removes the handler in a destructor, so that it also happens when an ASSERT leaves the test
    // early. It is declared after system and is therefore destroyed first, while the receiver
    // still exists.
    struct Unset {
        ~Unset() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    } unset;
    // Counts every outcome reported, for opened and refused files alike. The waits below go by it,
    // so that the absence of a second URL is checked only after the program's row has been dealt
    // with.
    std::size_t answers = 0;
    GuardedOpener::ScopedHandOff desktop({}, [&answers](const URL&, GuardedOpener::Outcome) { ++answers; });
    const std::vector<PaletteItem> rows = palette().paletteItems();
    withURL(rows, x).front()->run();
    ASSERT_TRUE(waitUntil([&] { return answers == 1; }));
    EXPECT_EQ(system.urls, QList<QUrl> {x.toQUrl()});
    EXPECT_EQ(window->pane().browser().selectedURLs(), std::vector {x});

    withURL(rows, URL::fileURL(program)).front()->run();
    ASSERT_TRUE(waitUntil([&] { return answers == 2; }));
    EXPECT_EQ(system.urls.size(), 1) << "the program is not opened";
    QMessageBox* box = nullptr;
    // The assignment inside the condition is intended: each pass stores the active modal dialog,
    // and the wait ends once that is a message box.
    ASSERT_TRUE(waitUntil([&] { return (box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())); }));
    EXPECT_TRUE(box->text().startsWith(QStringLiteral("“run.sh” is a program."))) << box->text().toStdString();
    QTest::keyClick(box, Qt::Key_Return);
    // The dialog has to be gone before the test ends, or it would still be the active modal widget
    // for whatever runs next.
    ASSERT_TRUE(waitUntil([] { return QApplication::activeModalWidget() == nullptr; }));
}

// The settings come last, one row per catalogue entry; a row of another page than View Options
// asks the container to show its setting, from the window it was made in only while it is open.
TEST_F(WindowPaletteTest, SettingRowsComeLastInCatalogueOrderAndAskTheContainerForTheirSetting)
{
    std::vector<SettingID> asked;
    // This test needs its own set of services, because the showSetting callback is part of what
    // they are built from. The list it writes to is declared first and so outlives both the
    // services and the window.
    BrowserServices::Parts p = test::assembled(parts());
    p.showSetting = [&asked](SettingID id) { asked.push_back(id); };
    BrowserServices recording(std::move(p));
    std::unique_ptr<BrowserWindowController> shown = test::openWindow(a, recording);
    ASSERT_TRUE(listed(shown->pane(), a, 3));

    const std::vector<PaletteItem> rows = shown->palette().paletteItems();
    const std::span<const SettingEntry> catalogue = SettingsCatalog::entries();
    // Stepping back from the end by the size of the catalogue is only valid if there are at least
    // that many rows, so this has to stop the test before the iterator is formed.
    ASSERT_GE(rows.size(), catalogue.size());
    const auto settings = rows.end() - std::ptrdiff_t(catalogue.size());
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        const PaletteItem& item = settings[std::ptrdiff_t(i)];
        const SettingEntry& entry = catalogue[i];
        SCOPED_TRACE(entry.title.toStdString());
        EXPECT_EQ(item.kind, PaletteItem::Kind::setting);
        EXPECT_EQ(item.title, entry.title);
        EXPECT_EQ(item.subtitle, SettingsPages::title(entry.page));
        EXPECT_EQ(item.settingID, entry.id);
        EXPECT_EQ(item.keywords, entry.keywords);
        EXPECT_EQ(item.boost, 8);
        EXPECT_FALSE(item.commandID);
    }
    // Together with the loop this proves the count: the last rows match the catalogue one to one,
    // and the row before them is no setting, so no entry is listed twice.
    EXPECT_NE(rows[rows.size() - catalogue.size() - 1].kind, PaletteItem::Kind::setting) << "one row per entry";

    // Returns a copy of the row, which can be run after the window it came from has closed. The id
    // must be one that the catalogue contains.
    const auto rowOf = [&](SettingID id) {
        return *std::find_if(settings, rows.end(),
                             [&](const PaletteItem& item) { return item.settingID == id; });
    };
    rowOf(SettingID::hiddenFiles).run();
    rowOf(SettingID::rebuildIndex).run();
    EXPECT_EQ(asked, (std::vector {SettingID::hiddenFiles, SettingID::rebuildIndex}));

    const PaletteItem general = rowOf(SettingID::terminalApp);
    shown->close();
    general.run();
    EXPECT_EQ(asked.size(), 2u) << "nothing once its window closed";
}

// The palette over the window: typed into, chosen with Return, toggled by its command.
TEST_F(WindowPaletteTest, TypingHidAndReturnShowsHiddenFilesAndTheCommandToggles)
{
    // Hidden files start out hidden, so the command's title is "Show Hidden Files" and choosing it
    // has an effect that can be seen in the preference.
    services.preferences().setShowHidden(false);
    // With the sidebar shown, "Hide Sidebar" ranks first for "hid": a title that starts with the text.
    window->split().toggleSidebar();
    CommandPalette& shown = palette().commandPalette();
    palette().showCommandPalette();
    ASSERT_TRUE(shown.isVisible());
    // The key events are meant for the text field, so typing starts only when it has the focus.
    ASSERT_TRUE(waitUntil([&] { return shown.field()->hasFocus(); }));
    QTest::keyClicks(shown.field(), "hid");
    // Rows follow the text once the typing pause has passed.
    ASSERT_TRUE(waitUntil([&] { return shown.ranker().query == "hid" && shown.model()->rowCount() > 1; }));
    // The General setting of the same name ranks first (settings are boosted), the command next.
    EXPECT_EQ(shown.model()->index(0, 0).data().toString(), "Show hidden files");
    EXPECT_EQ(shown.model()->index(1, 0).data().toString(), "Show Hidden Files");
    // The first row is the current one when the list appears, so a single Down reaches the command
    // in the second row and Return runs that instead of the setting.
    QTest::keyClick(shown.field(), Qt::Key_Down);
    QTest::keyClick(shown.field(), Qt::Key_Return);
    EXPECT_FALSE(shown.isVisible());
    EXPECT_TRUE(services.preferences().showHidden());

    palette().showCommandPalette();
    EXPECT_TRUE(shown.isVisible());
    EXPECT_TRUE(shown.field()->text().isEmpty()) << "opened afresh";
    palette().showCommandPalette();
    EXPECT_FALSE(shown.isVisible()) << "the command closes a shown palette";
    palette().showCommandPalette();
    QTest::keyClick(shown.field(), Qt::Key_Escape);
    EXPECT_FALSE(shown.isVisible());
}

TEST_F(WindowPaletteTest, ATypedPathOpensItsFolderSelectingWhatExists)
{
    struct Case {
        URL typed;
        URL folder;
        std::vector<URL> selected;
    };
    // A folder opens itself with nothing selected, a file opens its parent with the file selected,
    // and a missing file still opens the parent but has nothing to select.
    const Case cases[] = {
        {sub, sub, {}},
        {x, a, {x}},
        {URL::fileURL(tree.path("A/missing.txt")), a, {}},
    };
    for (const Case& c : cases) {
        // Puts the pane back on the top folder before each case. Two of the cases end in A, and
        // without this step the second could pass on what the first had left behind.
        window->go(Destination::folder(URL::fileURL(tree.path(""), true)));
        palette().go(c.typed);
        EXPECT_TRUE(waitUntil([&] { return window->pane().browser().loading().directory == c.folder; }))
            << c.typed.path();
        EXPECT_TRUE(waitUntil([&] { return window->pane().browser().selectedURLs() == c.selected; })) << c.typed.path();
    }
    // A typed path dropped when the pane moved on meanwhile.
    const URL root = URL::fileURL(tree.path(""), true);
    // The window moves on right after the path is entered, so the answer for sub finds the pane
    // somewhere else and must be dropped.
    palette().go(sub);
    window->go(Destination::folder(root));
    ASSERT_TRUE(waitUntil([&] { return window->pane().browser().loading().directory == root; }));
    palette().go(x);
    ASSERT_TRUE(waitUntil([&] { return window->pane().browser().selectedURLs() == std::vector {x}; }));
    EXPECT_EQ(window->pane().destination(), Destination::folder(a));
    const auto& back = window->pane().history.back;
    // The first case opened sub and the next move pushed it to back once. Had the dropped path
    // been opened after all, leaving sub again would have made the count 2.
    EXPECT_EQ(std::count(back.begin(), back.end(), Destination::folder(sub)), 1) << "sub was opened once, above";
    // The ranker expands a leading tilde to the account's home folder, with or without something
    // after it, and gives no path for text that does not look like one.
    EXPECT_EQ(PaletteRanker::typedPath("~/x")->path(), Account::homeFolder() + "/x");
    EXPECT_EQ(PaletteRanker::typedPath("~")->path(), URL::fileURL(Account::homeFolder()).path());
    EXPECT_EQ(PaletteRanker::typedPath("notapath"), std::nullopt);
}

} // namespace
} // namespace vf

#include "WindowPaletteTests.moc"
