/*
 * Checks what a browser pane makes of its commands: which are enabled, how they are titled and
 * checked, and what happens to rows, selection and disk when they run. Tests build a real folder
 * in the fixture's tree, load a pane on it, select items by URL, then compare a table of expected
 * states through check() or call the pane's parts directly. Reads, moves and cloud statuses arrive
 * asynchronously, so tests wait for a condition before they compare. Where a test counts reads or
 * signals, it takes its baseline or connects only once the pane has settled.
 */
#include "PaneViewFixtures.h"
#include "Browser/BrowserLoading.h"
#include "BrowserView/PaneCommandTopics.h"
#include "BrowserView/PaneNameEditor.h"
#include "BrowserView/PaneOpening.h"
#include "BrowserView/PaneReads.h"
#include "BrowserView/PaneRename.h"
#include "BrowserView/PaneSorting.h"
#include "TestSupport/BackgroundSettled.h"

#include "BrowserView/FileOutlineView.h"
#include "Cloud/CloudStore.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UndoManager.h"
#include "TestSupport/FakeCopyProvider.h"
#include "TestSupport/PrivateTrash.h"
#include "WindowSheets/SheetPresenter.h"

#include <QFileInfo>
#include <QLineEdit>

namespace vf {
namespace {

using test::waitUntil;

// One row of a validation table. Only the action and the enabled state must be given; a tag is
// needed for items that share one action, such as "sortBy:", where the tag picks the key. Without
// a value in checked, the check mark is not compared at all, whereas a missing title still demands
// that the title stayed untouched.
struct Expect {
    const char* action;
    bool enabled;
    std::optional<QString> title = std::nullopt;   // none: the item keeps its own
    int tag = 0;
    std::optional<bool> checked = std::nullopt;
};

// Validates each item as the menus do and compares what the pane left on it.
void check(BrowserViewController& pane, const std::vector<Expect>& table, const char* state)
{
    for (const Expect& row : table) {
        CommandItem item(QByteArray(row.action), row.tag);
        // A marker title no command would set. A row without a title then proves that the pane
        // left the title alone, and a row with one proves that the pane wrote it.
        item.title = QStringLiteral("(own)");
        pane.validateCommand(item);
        EXPECT_EQ(item.enabled, row.enabled) << state << ": " << row.action;
        EXPECT_EQ(item.title, row.title.value_or(QStringLiteral("(own)"))) << state << ": " << row.action;
        if (row.checked) {
            EXPECT_EQ(item.checked, *row.checked) << state << ": " << row.action << " checked";
        }
    }
}

// Fixture for the command tests. The tree, preferences, services and window come from the base
// class; this class adds ways to get a pane whose folder has been read to the end.
class PaneCommandsTest : public test::PaneViewTest {
protected:
    // Gives a pane showing the folder with its listing complete. Without services it uses the base
    // fixture's pane and a plain reader; with services it builds the pane on them, so that a test
    // can supply its own reader, undo manager, cloud store or copy providers. The services must
    // outlive the pane, which takes them by reference.
    std::unique_ptr<BrowserViewController> loaded(const std::string& folder, BrowserServices* using_ = nullptr)
    {
        auto p = using_ ? std::make_unique<BrowserViewController>(*using_, nullptr, test::kNoApplications)
                        : pane(DirectoryReader(CopyProviders()));
        if (using_) {
            // This branch builds the pane directly, so the window is attached here by hand, before
            // the load starts and can report anything to it.
            p->setDelegate(&window);
            QObject::connect(p.get(), &BrowserViewController::renameCommitted, [](const URL&, const std::string&) {});
        }
        p->reads().load(URL::fileURL(folder, true));
        BrowserViewController* shown = p.get();
        // Both conditions are needed: a folder read in batches can show rows while the listing is
        // still partial, and a test that selected then could miss items. It is an EXPECT because
        // an ASSERT cannot be used in a function that returns a value, so after a timeout the test
        // fails but the pane is still returned.
        EXPECT_TRUE(waitUntil([shown] { return shown->loading().isLoaded && !shown->loading().hasPartialListing; }));
        return p;
    }
    // A folder of 40 files read through a reader that finds every item read again gone; `going`
    // gets every fourth one from the second: ten runs of one row.
    std::unique_ptr<BrowserViewController> loadedWithTenGoing(std::vector<URL>& going);
};

// Takes one pane through five states: nothing selected, one file, two files, a name being edited,
// and a folder loading. Each table follows directly on the change of state, so validation has to
// work from the pane's present state.
TEST_F(PaneCommandsTest, ValidationFollowsTheSelectionTheFolderAndTheEdit)
{
    const std::string folder = tree.folder("docs");
    tree.file("docs/a.txt", "a");
    tree.file("docs/b.txt", "b");
    tree.folder("docs/sub");
    auto p = loaded(folder);
    const URL a = URL::fileURL(folder + "/a.txt");
    const URL b = URL::fileURL(folder + "/b.txt");

    // With nothing selected, commands that act on items are off, but those that act on the folder
    // stay on, such as New Folder, Reload and Copy Path. Titles fall back to the plain form
    // without a name or count.
    check(*p,
          {{"openSelection:", false}, {"moveToTrash:", false, "Move to Trash"}, {"renameSelection:", false, "Rename"},
           {"duplicate:", false}, {"copy:", false}, {"putBack:", false}, {"newFolder:", true}, {"newFile:", true},
           {"reloadFolder:", true}, {"compress:", false, "Compress"}, {"extract:", false, "Extract"},
           {"checkAppsForUpdates:", false, "Check for Updates…"}, {"editTags:", false}, {"copyPath:", true},
           {"openWithApplication:", true}, {"openStackWithApplication:", false}},
          "nothing selected");

    p->select({a}, false);
    check(*p,
          {{"openSelection:", true}, {"moveToTrash:", true, "Move to Trash"}, {"renameSelection:", true, "Rename"},
           {"duplicate:", true}, {"copy:", true}, {"cut:", true}, {"putBack:", false},
           {"compress:", true, "Compress “a.txt”"}, {"openArchiveAsFolder:", false},
           {"getInfo:", true},
           {"editTags:", true}, {"openStackWithApplication:", false}},
          "one file");

    // Several items are renamed in the batch rename sheet.
    p->select({a, b}, false);
    check(*p, {{"renameSelection:", true, "Rename 2 Items…"}, {"moveToTrash:", true, "Move to Trash"},
               {"compress:", true, "Compress 2 Items"}},
          "two files");

    // While a name is edited every file command is off; Reload is not one.
    p->select({a}, false);
    p->nameEditor().beginRename(a);
    // Without this stop, an edit that never began would show up below only as a puzzling list of
    // commands that are still enabled.
    ASSERT_TRUE(p->nameEditor().renaming().isEditing());
    check(*p,
          {{"openSelection:", false}, {"copy:", false}, {"moveToTrash:", false}, {"newFolder:", false},
           {"renameSelection:", false}, {"duplicate:", false}, {"reloadFolder:", true}},
          "editing a name");
    p->nameEditor().cancel();

    // The flag is set by hand with no read under way, so the loading state cannot end in the
    // middle of the checks. It is put back afterwards because nothing else would clear it.
    p->loading().isLoadingFolder = true;
    check(*p, {{"openSelection:", false}, {"newFolder:", false}, {"moveToTrash:", false}, {"reloadFolder:", true}},
          "loading");
    p->loading().isLoadingFolder = false;
}

TEST_F(PaneCommandsTest, ViewOptionsAreCheckedTitledAndBounded)
{
    auto p = loaded(tree.folder("docs"));
    // The preferences change after the pane has loaded, so the table passes only if validation
    // reads their current values and not ones kept from the load.
    prefs.setShowHidden(true);
    prefs.setFoldersFirst(false);
    prefs.setNameTextSize(16);
    p->sorting().applySort(SortKey::size, false, false);
    check(*p,
          {{"toggleHiddenFiles:", true, std::nullopt, 0, true},
           {"toggleFoldersFirst:", true, std::nullopt, 0, false},
           // Titled for the list, and bounded by the text sizes 11...16.
           {"biggerIcons:", false, "Bigger Text"},
           {"smallerIcons:", true, "Smaller Text"},
           {"sortBy:", true, std::nullopt, 4, true},
           {"sortBy:", true, std::nullopt, 0, false},
           {"sortBy:", true, std::nullopt, 9, false}},
          "size 16, sorted by size");
    // The other end of the range: at 11 smaller is off and bigger is on, the reverse of size 16
    // above.
    prefs.setNameTextSize(11);
    check(*p, {{"biggerIcons:", true, "Bigger Text"}, {"smallerIcons:", false, "Smaller Text"}}, "size 11");
}

TEST_F(PaneCommandsTest, InTheTrashMoveToTrashReadsPutBack)
{
    test::PrivateTrash trash(tree);
    // The tree takes paths relative to its root, while the trash gives an absolute one, so the
    // root and the slash after it are cut off. With a root of "/t/x" and a trash at "/t/x/bin",
    // substr(5) leaves "bin". This holds only while the trash lies inside the tree.
    const std::string files = tree.folder(trash.trashRoot().substr(tree.root().size() + 1) + "/files");
    tree.file(files.substr(tree.root().size() + 1) + "/old.txt", "x");
    tree.file(files.substr(tree.root().size() + 1) + "/older.txt", "y");
    auto p = loaded(files);
    p->select({URL::fileURL(files + "/old.txt"), URL::fileURL(files + "/older.txt")}, false);
    check(*p,
          {{"moveToTrash:", true, "Put Back"}, {"putBack:", true}, {"duplicate:", false}, {"newFolder:", false},
           {"paste:", false}},
          "all in the Trash");
    // A trashed item keeps the name its record is filed under.
    const URL old = URL::fileURL(files + "/old.txt");
    p->select({old}, false);
    check(*p, {{"renameSelection:", false, "Rename"}, {"moveToTrash:", true, "Put Back"}}, "one in the Trash");
    // Asks the editor directly, past the disabled menu item: the refusal has to hold in the editor
    // too, since an edit can be started without validating a command.
    p->nameEditor().beginRename(old);
    EXPECT_FALSE(p->nameEditor().renaming().isEditing());
}

// The live reader, counting the reads of a whole folder.
DirectoryReader countingWholeReads(std::shared_ptr<int> count)
{
    DirectoryReader reader {CopyProviders()};
    // The capture copies the reader's own function before the assignment replaces it, so the new
    // lambda calls the old function and not itself. Both whole-folder entry points are wrapped,
    // single and batched, so a whole read is counted by whichever path it comes. Reads of single
    // items are left unwrapped and do not count. The counter is shared because the reader is
    // handed on and used after this function returns.
    reader.read = [read = reader.read, count](URL folder, bool hidden, ApplicationsFolders applications,
                                              CancelToken token) {
        ++*count;
        return read(std::move(folder), hidden, std::move(applications), std::move(token));
    };
    reader.readBatches = [batches = reader.readBatches, count](URL folder, bool hidden,
                                                               ApplicationsFolders applications,
                                                               DirectoryLoader::Receive receive, CancelToken token) {
        ++*count;
        return batches(std::move(folder), hidden, std::move(applications), std::move(receive), std::move(token));
    };
    return reader;
}

// A command that knows what it changed reads those items, never the whole folder again: in a
// huge folder a whole read takes many seconds. The rows and the selection still follow.
TEST_F(PaneCommandsTest, TrashRenameAndNewFolderReadTheirItemsNotTheFolder)
{
    test::PrivateTrash trash(tree);
    for (const char* name : {"a", "b", "c", "d"})
        tree.file(std::string("shown/") + name, name);
    const std::string folder = tree.path("shown");
    const auto at = [&](const char* name) { return URL::fileURL(folder + "/" + name); };
    auto wholeReads = std::make_shared<int>(0);
    UndoManager undo;
    BrowserServices& made = services.make(countingWholeReads(wholeReads));
    made.setUndoManager(&undo);
    auto p = loaded(folder, &made);
    const int before = *wholeReads;
    // The first load must have been counted at least once. If the counter were not wired in, the
    // later comparisons would hold with zero on both sides and prove nothing.
    ASSERT_GE(before, 1);
    const auto selected = [&] {
        QStringList names;
        for (const URL& url : p->selectedURLs())
            names << QString::fromStdString(url.lastPathComponent());
        return names;
    };

    // Trashing b leaves a, c, d, and the selection passes to c, the row that followed the trashed
    // one. The wait covers rows and selection together, because either may change first.
    p->select({at("b")}, false);
    CommandItem trashItem {QByteArrayLiteral("moveToTrash:")};
    p->performCommand(trashItem);
    ASSERT_TRUE(waitUntil([&] { return names(*p) == QStringList {"a", "c", "d"} && selected() == QStringList {"c"}; }))
        << names(*p).join(',').toStdString() << " / " << selected().join(',').toStdString();

    // Renaming c to e also moves the row: e sorts after d, so the rows become a, d, e, and the
    // selection has to follow the item to its new place.
    p->rename().commitRename(at("c"), "e", &undo);
    ASSERT_TRUE(waitUntil([&] { return names(*p) == QStringList {"a", "d", "e"} && selected() == QStringList {"e"}; }))
        << names(*p).join(',').toStdString() << " / " << selected().join(',').toStdString();

    EXPECT_EQ(*wholeReads, before);

    // Undo of both brings the rows back, as the folder's watcher reports them.
    ASSERT_TRUE(undo.canUndo());
    // Undo runs backwards: the first call turns e back into c, the second brings b out of the
    // Trash. The check between them shows that each command registered a step of its own.
    undo.undo();
    ASSERT_TRUE(undo.canUndo());
    undo.undo();
    ASSERT_TRUE(waitUntil([&] { return names(*p) == QStringList {"a", "b", "c", "d"}; }))
        << names(*p).join(',').toStdString();

    // A new baseline, since the changes made by undo reach the pane through the watcher and their
    // reads are not bounded here. From this point on no further whole read is allowed.
    const int afterUndo = *wholeReads;
    const URL madeFolder = URL::fileURL(folder + "/new", true);
    tree.folder("shown/new");
    // The folder already exists on disk but may have no row yet. The call has to bring the row in,
    // select it and open its name for editing, and the wait ends only when the edit has begun.
    p->rename().renameWhenShown(madeFolder, URL::fileURL(folder, true));
    ASSERT_TRUE(waitUntil([&] { return p->nameEditor().renaming().isEditing(); }));
    EXPECT_EQ(selected(), QStringList {"new"});
    p->nameEditor().cancel();
    EXPECT_EQ(*wholeReads, afterUndo);
}

// Items read again are all found gone; the disk stays as it is, so no watcher reports a change.
QCoro::Task<std::vector<std::optional<FileEntry>>> readAsGone(std::vector<URL> items)
{
    // One empty optional per item asked for: the result matches the request by position, and an
    // empty entry means the item was not found. For three URLs it holds three empty entries.
    co_return std::vector<std::optional<FileEntry>>(items.size());
}

std::unique_ptr<BrowserViewController> PaneCommandsTest::loadedWithTenGoing(std::vector<URL>& going)
{
    // The names run from f100 to f139, all with three digits, so sorting by name keeps them in
    // number order. The remainder 1 picks f101, f105, f109 and so on to f137: ten files with three
    // staying rows between neighbours, so no two of them can be removed as one run.
    for (int i = 0; i < 40; ++i) {
        const std::string name = "f" + std::to_string(100 + i);
        tree.file("shown/" + name, name);
        if (i % 4 == 1)
            going.push_back(URL::fileURL(tree.path("shown/" + name)));
    }
    DirectoryReader reader {CopyProviders()};
    // Only the reading of single items is replaced. The first load still lists the real folder and
    // finds all 40 files; a file is found gone only when it is read again.
    reader.readItems = &readAsGone;
    return loaded(tree.path("shown"), &services.make(std::move(reader)));
}

// Selected rows that go (trashed, deleted) leave the selection as one change: announced run by
// run, each announcement weighed the whole selection, a second for 1,000 rows of a big folder.
TEST_F(PaneCommandsTest, SelectedRowsThatGoLeaveTheSelectionAsOneChange)
{
    std::vector<URL> going;
    auto p = loadedWithTenGoing(going);
    std::vector<URL> chosen = going;
    chosen.push_back(URL::fileURL(tree.path("shown/f100")));
    p->select(chosen, false);
    ASSERT_EQ(p->selectedURLs().size(), going.size() + 1);
    // Counting starts after the selection is made, so the change from select() itself is not
    // included.
    int changes = 0;
    QObject::connect(p->outline()->selectionModel(), &QItemSelectionModel::selectionChanged,
                     [&changes](const QItemSelection&, const QItemSelection&) { ++changes; });
    p->reads().readItemsAgain(going);
    ASSERT_TRUE(waitUntil([&] { return p->model().rowCount() == 30; }));
    // Ten separate runs of rows went, yet the selection may report only one change. f100 was
    // selected as well but not read again, so it has to be what remains.
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(p->selectedURLs().size(), 1u);
    EXPECT_EQ(p->selectedURLs().front().lastPathComponent(), "f100");
}

// The current row among rows that go moves before the rows go, where the removal would have put
// it: moved in the middle of a removal, the list laid out every row from the half-removed model.
TEST_F(PaneCommandsTest, TheCurrentRowLeavesRowsThatGoBeforeTheyGo)
{
    std::vector<URL> going;
    auto p = loadedWithTenGoing(going);
    // Looks the row up by name each time, because row numbers shift as rows go: f109 starts at row
    // 9, and its neighbour f108 ends at row 6 once f101 and f105 above it are gone.
    const auto rowOf = [&p](const std::string& name) {
        const auto& rows = p->model().rows();
        for (std::size_t r = 0; r < rows.size(); ++r)
            if (rows[r]->entry.name() == name)
                return int(r);
        return -1;
    };
    p->select(going, false);
    QItemSelectionModel* selection = p->outline()->selectionModel();
    // Inside the third run that goes, not the first.
    selection->setCurrentIndex(p->model().index(rowOf("f109"), 0), QItemSelectionModel::NoUpdate);
    // The order of what happens: c, the current row moved; r, a run of rows about to go.
    std::string happened;
    // Connected after the current row was set, so that placing it is not recorded. Both handlers
    // append to one string, which keeps the order between the two signals that separate counters
    // would lose.
    QObject::connect(&p->model(), &QAbstractItemModel::rowsAboutToBeRemoved, [&happened] { happened += 'r'; });
    QObject::connect(selection, &QItemSelectionModel::currentChanged, [&happened] { happened += 'c'; });
    p->reads().readItemsAgain(going);
    ASSERT_TRUE(waitUntil([&] { return p->model().rowCount() == 30; }));
    // One move of the current row, then ten removals. A "c" after any "r" would mean that the
    // current row moved while the model was already losing rows.
    EXPECT_EQ(happened, "c" + std::string(10, 'r'));
    ASSERT_TRUE(selection->currentIndex().isValid());
    EXPECT_EQ(selection->currentIndex().row(), rowOf("f108"));
    EXPECT_TRUE(p->selectedURLs().empty());
}

TEST_F(PaneCommandsTest, ACopyOfAServerOrContainerIsReadOnly)
{
    const std::string folder = tree.folder("copy");
    tree.file("copy/a.txt", "a");
    auto provider = std::make_shared<test::FakeCopyProvider>(folder);
    CopyProviders copies({provider}, std::make_shared<ContainerCopyStore>());
    test::PaneServices copyServices(prefs, tree.path("visits2"), copies);
    // This name hides the fixture's own services for the rest of the test. The reader and the
    // services are given the same providers, so both agree on which folder is a copy.
    BrowserServices& services = copyServices.make(DirectoryReader(copies));
    auto p = loaded(folder, &services);
    p->select({URL::fileURL(folder + "/a.txt")}, false);
    check(*p,
          {{"newFolder:", false}, {"cut:", false}, {"duplicate:", false}, {"renameSelection:", false},
           {"moveToTrash:", false, "Move to Trash"}, {"editTags:", false}, {"copy:", true}, {"openSelection:", true},
           {"share:", false}},
          "in a copy");
    // Its items keep their names, and nothing new is made in it.
    p->nameEditor().beginRename(URL::fileURL(folder + "/a.txt"));
    EXPECT_FALSE(p->nameEditor().renaming().isEditing());
    // Performed without validation, so the disk shows that the command itself refuses and does not
    // rely on the menu item being off.
    p->performCommand(CommandItem("newFolder:"));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folder + "/untitled folder")));
    const BrowserContextMenuFacts facts = p->topics().contextMenu.facts();
    EXPECT_TRUE(facts.isInsideArchive);
    EXPECT_TRUE(facts.isInContainerCopy);
    EXPECT_FALSE(facts.canTag);
}

// Outside a copy the selection decides: files beside a copy's root leave it writable and are
// asked about by their folder, not one by one; the root itself selected makes it read-only.
TEST_F(PaneCommandsTest, TheSelectionIsInACopyOnlyWhereOneOfItsItemsIs)
{
    const std::string folder = tree.folder("outside");
    const std::string root = tree.folder("outside/copy");
    std::vector<URL> files;
    for (int i = 0; i < 200; ++i) {
        tree.file("outside/f" + std::to_string(i), "x");
        files.push_back(URL::fileURL(folder + "/f" + std::to_string(i)));
    }
    auto provider = std::make_shared<test::FakeCopyProvider>(root);
    CopyProviders copies({provider}, std::make_shared<ContainerCopyStore>());
    test::PaneServices copyServices(prefs, tree.path("visits2"), copies);
    auto p = loaded(folder, &copyServices.make(DirectoryReader(copies)));
    p->select(files, false);
    ASSERT_EQ(p->selectedURLs().size(), files.size());
    // Taken after the selection is made, so only the calls made by validation are counted. One
    // question per file would add 200; fewer than 10 leaves room for asking about the folder.
    const int before = provider->containsCalls;
    check(*p, {{"moveToTrash:", true, "Move to Trash"}}, "files beside a copy");
    EXPECT_LT(provider->containsCalls - before, 10);

    // The same 200 files plus the copy's root: a single item that belongs to a copy is enough to
    // turn Move to Trash off for the whole selection.
    std::vector<URL> withRoot = files;
    withRoot.push_back(URL::fileURL(root));
    p->select(withRoot, false);
    ASSERT_EQ(p->selectedURLs().size(), withRoot.size());
    check(*p, {{"moveToTrash:", false, "Move to Trash"}}, "with the copy's root");
}

TEST_F(PaneCommandsTest, TheContextMenuFactsComeFromThePane)
{
    const std::string folder = tree.folder("docs");
    tree.file("docs/a.txt", "a");
    tree.file("docs/b.txt", "b");
    auto p = loaded(folder);
    prefs.setShowHidden(true);
    BrowserContextMenuFacts none = p->topics().contextMenu.facts();
    EXPECT_TRUE(none.selection.empty());
    EXPECT_TRUE(none.showsHiddenFiles);
    EXPECT_FALSE(none.isShowingTrash || none.isOnServer || none.isInsideArchive || none.canTag);
    EXPECT_EQ(none.compressTitle, "Compress");

    p->select({URL::fileURL(folder + "/a.txt"), URL::fileURL(folder + "/b.txt")}, false);
    const BrowserContextMenuFacts two = p->topics().contextMenu.facts();
    ASSERT_EQ(two.selection.size(), 2u);
    EXPECT_EQ(two.selection[0].name(), "a.txt");
    EXPECT_TRUE(two.canTag);
    EXPECT_EQ(two.renameTitle, "Rename 2 Items…");
    EXPECT_EQ(two.compressTitle, "Compress 2 Items");
    EXPECT_EQ(two.extractTitle, "Extract");
    EXPECT_FALSE(two.hasArchives || two.hasApps || two.canDownload || two.opensAsFolder || two.folderIsStack);
    // The tags are a function, worked out when called and not along with the other facts. It is
    // tested first, since calling an empty std::function throws.
    ASSERT_TRUE(two.appliedTags);
    const std::map<QString, bool> tags = two.appliedTags();
    EXPECT_EQ(tags.size(), 7u);
    EXPECT_FALSE(tags.at("red"));

    // Past 300 items the circles show nothing.
    std::vector<URL> many(301, URL::fileURL(folder + "/a.txt"));
    // The limit goes by the number of URLs, so the same file repeated 301 times is enough to pass
    // it, and no such number of files has to be made.
    EXPECT_TRUE(p->topics().contextMenu.appliedStandardTags(many).empty());
}

TEST_F(PaneCommandsTest, ArchiveCommandsAreTitledAfterTheSelection)
{
    const std::string folder = tree.folder("work");
    tree.folder("work/Photos");
    tree.file("work/a.zip", "a");
    tree.file("work/b.tar.gz", "b");
    tree.file("work/notes.txt", "n");
    auto p = loaded(folder);
    // The two titles count different things: Compress counts every selected item, Extract only the
    // archives. Photos, a.zip and notes.txt give "Compress 3 Items" but a plain "Extract", as only
    // one of them is an archive; a number appears from two archives on.
    const struct {
        std::vector<std::string> selected;
        std::vector<Expect> expected;
    } cases[] = {
        {{"Photos"}, {{"compress:", true, QStringLiteral("Compress “Photos”")}, {"extract:", false, QStringLiteral("Extract")}}},
        {{"Photos", "a.zip", "notes.txt"},
         {{"compress:", true, QStringLiteral("Compress 3 Items")}, {"extract:", true, QStringLiteral("Extract")}}},
        {{"a.zip", "b.tar.gz"},
         {{"compress:", true, QStringLiteral("Compress 2 Items")}, {"extract:", true, QStringLiteral("Extract 2 Archives")}}},
    };
    for (const auto& c : cases) {
        std::vector<URL> urls;
        for (const std::string& name : c.selected)
            urls.push_back(URL::fileURL(folder + "/" + name));
        p->select(urls, false);
        check(*p, c.expected, c.selected.front().c_str());
    }
}

// Open With hands the whole selection, folders too, to the opener with the application.
// Statuses by path, as a cloud provider would report them; counts the reads.
QCoro::Task<std::optional<CloudStore::ReadResult>> reportStatuses(std::map<std::string, CloudStatus> statuses,
                                                                  std::shared_ptr<int> reads,
                                                                  std::vector<std::string> paths)
{
    ++*reads;
    // The result names every path asked for but holds a status only for those in the map, so a
    // path can be read and still have no status. The parameters are taken by value because a
    // coroutine may run on after its caller's arguments are gone.
    CloudStore::ReadResult result {paths, {}};
    for (const std::string& path : paths) {
        if (const auto found = statuses.find(path); found != statuses.end())
            result.statuses.emplace(path, found->second);
    }
    co_return result;
}

TEST_F(PaneCommandsTest, CloudCommandsFollowTheKnownStatuses)
{
    const std::string folder = tree.folder("cloud");
    const std::string only = tree.file("cloud/only.txt", "");
    const std::string here = tree.file("cloud/here.txt", "x");
    const std::string box = tree.folder("cloud/box");
    const std::string unread = tree.file("cloud/unread.txt", "");
    // unread.txt is left out on purpose, to stand for an item whose status is not known.
    const std::map<std::string, CloudStatus> statuses = {
        {only, CloudStatus::cloudOnly}, {here, CloudStatus::downloaded}, {box, CloudStatus::providerOnly}};
    auto reads = std::make_shared<int>(0);
    NotificationCenter centre;
    CloudStore store(centre, [statuses, reads](std::vector<std::string> paths, std::string, CancelToken) {
        return reportStatuses(statuses, reads, std::move(paths));
    });
    BrowserServices::Parts parts;
    parts.cloud = &store;
    BrowserServices& withCloud = services.make(DirectoryReader(CopyProviders()), std::move(parts));
    auto p = loaded(folder, &withCloud);
    p->view()->resize(600, 300);
    p->view()->show();
    store.load({only, here, box, unread}, URL::fileURL(folder, true));
    ASSERT_TRUE(waitUntil([&] { return store.runningReads() == 0 && store.status(URL::fileURL(only)); }));

    struct Case {
        std::vector<std::string> selected;
        bool canDownload;
        bool canRemoveDownload;
    };
    // One fitting item is enough for each command: in the last case only.txt allows the download
    // and here.txt the removal, while box adds to neither.
    const Case cases[] = {
        {{only}, true, false},
        {{here}, false, true},
        {{box}, false, false},   // a provider's folder is never downloaded
        {{unread}, false, false},   // no status read: neither
        {{box, only, here}, true, true},
    };
    for (const Case& c : cases) {
        std::vector<URL> urls;
        for (const std::string& path : c.selected)
            urls.push_back(URL::fileURL(path));
        p->select(urls, false);
        const BrowserContextMenuFacts facts = p->topics().contextMenu.facts();
        EXPECT_EQ(facts.canDownload, c.canDownload) << c.selected.front();
        EXPECT_EQ(facts.canRemoveDownload, c.canRemoveDownload) << c.selected.front();
    }
    // In the order of the list's rows.
    EXPECT_EQ(p->topics().cloud.selectedStatuses(),
              (std::vector<CloudStatus> {CloudStatus::providerOnly, CloudStatus::downloaded, CloudStatus::cloudOnly}));

    // Here no provider takes the request: one alert names the item, and the folder is read again.
    std::vector<QString> alerts;
    // Answers each alert at once with choice 0 while this object lives, so no sheet waits for a
    // click, and keeps the message for comparison.
    SheetPresenter::ScopedAnswerer answerer([&alerts](const Alert& alert, SheetPresenter::Presentation) {
        alerts.push_back(alert.message);
        return std::optional<int>(0);
    });
    p->select({URL::fileURL(only)}, false);
    const int before = *reads;
    p->performCommand(CommandItem("downloadNow:"));
    ASSERT_TRUE(waitUntil([&] { return *reads > before; }));
    EXPECT_EQ(alerts, std::vector<QString> {QStringLiteral("“only.txt” couldn’t be downloaded.")});

    // Nothing downloadable: nothing happens, not even a read.
    p->select({URL::fileURL(unread)}, false);
    // The read started by the failed download may still be running. Counting before it ends would
    // blame its late arrival on the call below.
    ASSERT_TRUE(waitUntil([&] { return store.runningReads() == 0; }));
    const int settled = *reads;
    p->topics().cloud.downloadNow();
    EXPECT_EQ(store.runningReads(), 0u);
    EXPECT_EQ(*reads, settled);
}

TEST_F(PaneCommandsTest, OpenWithHandsTheSelectionToTheApplication)
{
    const std::string folder = tree.folder("docs");
    tree.file("docs/a.txt", "a");
    tree.folder("docs/sub");
    auto p = loaded(folder);
    const URL app = URL::fileURL("/apps/viewer.desktop");
    std::vector<std::pair<std::vector<URL>, URL>> opened;
    const auto opener = [&opened](const std::vector<URL>& urls, const URL& application) {
        opened.emplace_back(urls, application);
    };
    // Nothing is selected yet, so this call must not reach the opener. The later count of exactly
    // one call covers it, as only the second call has items to hand over.
    p->opening().open(p->selectedURLs(), app, opener);
    const std::vector<URL> both {URL::fileURL(folder + "/a.txt"), URL::fileURL(folder + "/sub", true)};
    p->select(both, false);
    p->opening().open(p->selectedURLs(), app, opener);
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 1; }));
    EXPECT_EQ(opened.front().first.size(), 2u);
    EXPECT_EQ(opened.front().second, app);

    // From a menu item without an application, nothing.
    p->opening().openWithApplication(QVariant(QStringLiteral("/apps/viewer.desktop")));
    p->opening().openWithApplication(QVariant());
    // Lets background work finish before the last count, so a call of the opener that came late
    // would still be seen.
    ASSERT_TRUE(test::backgroundSettled());
    EXPECT_EQ(opened.size(), 1u);
}

} // namespace
} // namespace vf
