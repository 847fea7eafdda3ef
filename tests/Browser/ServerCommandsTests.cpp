/*
 * Tests the commands that act on server folders: delete, rename, move, upload, new file, new
 * folder and terminal. The commands work against a fake pane, which supplies the target folder and
 * collects refreshes, selections, uploads and the running task, and against fake operations that
 * log calls instead of reaching a server. A typical test starts a command, waits for the pane's
 * task, answers a sheet if one is shown, and checks the log and the pane. Several tests edit the
 * server's record midway, because a command must not act on a record that has changed since it was
 * given.
 */
#include "Browser/ServerCommands.h"
#include "Platform/Error.h"
#include "Remote/RemoteError.h"
#include "Support/Sounds.h"

#include "PaneHostFakes.h"
#include "TestSupport/FakeCopyStores.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace vf::test {
namespace {

// countBeep is a plain function without captures, so its count lives outside the fixture; SetUp
// sets it back to 0 for each test.
int g_beeps = 0;
void countBeep()
{
    ++g_beeps;
}

// The failure is thrown inside the coroutine, so it reaches the command when it awaits the task,
// not when it calls the operation.
template<class T>
QCoro::Task<T> answer(T value, std::exception_ptr failure)
{
    if (failure)
        std::rethrow_exception(failure);
    co_return value;
}

QCoro::Task<void> done(std::exception_ptr failure)
{
    if (failure)
        std::rethrow_exception(failure);
    co_return;
}

// A pane over the test's server copy tree that records what the commands asked of it.
class FakeServerPane final : public ServerCommandContext {
public:
    explicit FakeServerPane(const RemoteCopyStore& copies) : copies(copies) {}

    // Held by reference, so the store must outlive the pane.
    const RemoteCopyStore& copies;
    std::optional<URL> target;
    // Empty means no selection was asked for, which differs from being asked to select an empty
    // list.
    std::optional<std::vector<URL>> pendingSelection;
    std::shared_ptr<RecordingWindow> shownWindow = std::make_shared<RecordingWindow>();
    // When false, window() gives null, yet shownWindow stays there for the test to check that no
    // sheet reached it.
    bool hasWindow = true;
    int refreshes = 0;
    std::vector<std::pair<URL, URL>> renames;
    // Holds the latest task; a second command replaces it, so tests finish one before starting the
    // next.
    std::shared_ptr<PaneTask> work;
    QString extension = QStringLiteral("txt");
    std::vector<Upload> uploads;
    // The fake doesn't run these; a test calls one to play the end of an upload, with the URLs it
    // is said to have made.
    std::vector<std::function<void(std::vector<URL>)>> uploadEnds;

    const RemoteCopyStore& serverCopies() const override { return copies; }
    std::optional<URL> targetDirectory() const override { return target; }
    void setPendingSelection(std::vector<URL> urls) override { pendingSelection = std::move(urls); }
    void refresh() override { ++refreshes; }
    void renameWhenShown(const URL& url, const URL& folder) override { renames.emplace_back(url, folder); }
    void setCommandWork(std::shared_ptr<PaneTask> task) override { work = std::move(task); }
    std::shared_ptr<AlertWindow> window() override { return hasWindow ? shownWindow : nullptr; }
    QString newFileExtension() const override { return extension; }
    void upload(Upload request, std::function<void(std::vector<URL>)> finished) override
    {
        uploads.push_back(std::move(request));
        uploadEnds.push_back(std::move(finished));
    }
};

// One call the commands made on the server.
struct Call {
    std::string operation;
    std::vector<URL> items;
    QString name;
    std::optional<URL> folder;
    // The server record the command went by, compared whole with the test's own; rename isn't
    // handed one, so it stays at its default there.
    ServerOperations::Expected expected;
    // Filled in by remove, whose items can belong to several servers; the key is the server's id.
    std::map<QString, RemoteServer> servers;
};

class ServerCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_beeps = 0;
        Sounds::useApplicationSounds(&countBeep);
        lab.id = RemoteServer::newUUIDText();
        lab.name = QStringLiteral("Lab");
        lab.host = QStringLiteral("fileserver");
        lab.user = QStringLiteral("me");
        lab.port = 2222;
        // The copy shares host, user and port with lab. Just the id and the name differ, so a
        // command that told servers apart by their address would mix the two up.
        other = lab;
        other.id = RemoteServer::newUUIDText();
        other.name = QStringLiteral("Other");
        servers.save(lab);
        servers.save(other);
        top = servers.store->top(lab.id);
        pane->target = top;
    }
    // Takes countBeep out again, so that beeps in later tests don't run into this counter.
    void TearDown() override { Sounds::useApplicationSounds(nullptr); }

    URL at(const std::string& path, bool folder = false) const
    {
        return URL::fileURL(top.path() + "/" + path, folder);
    }
    // The id stays the same, so the stored record is replaced. The test's own variable changes
    // with it, while a copy the command took earlier no longer matches.
    void edit(RemoteServer& server)
    {
        server.name += QStringLiteral(" (edited)");
        servers.save(server);
    }
    void finish()
    {
        // A failed ASSERT leaves this helper, not the test that called it.
        ASSERT_TRUE(pane->work);
        runTask(PaneTask::finished(pane->work));
    }

    // The lambdas hold the fixture's address and read failure and serverNames when they are
    // called, so a test can change either after the commands object has been built.
    ServerOperations operations()
    {
        ServerOperations made;
        made.names = [this](URL folder, ServerOperations::Expected expected) {
            calls.push_back({"names", {}, {}, folder, expected, {}});
            return answer(serverNames, failure);
        };
        made.makeFolder = [this](QString name, URL folder, ServerOperations::Expected expected) {
            calls.push_back({"makeFolder", {}, name, folder, expected, {}});
            // Answers with the URL the new item would have, which the commands then use for
            // renaming or selecting; no folder is made.
            return answer(folder.appendingPathComponent(name.toStdString(), true), failure);
        };
        made.makeFile = [this](QString name, URL folder, ServerOperations::Expected expected) {
            calls.push_back({"makeFile", {}, name, folder, expected, {}});
            return answer(folder.appendingPathComponent(name.toStdString()), failure);
        };
        made.rename = [this](URL item, QString name) {
            calls.push_back({"rename", {item}, name, {}, {}, {}});
            // The answer is a sibling of the item: "a/x" renamed to "y" gives "a/y".
            return answer(item.deletingLastPathComponent().appendingPathComponent(name.toStdString()), failure);
        };
        made.remove = [this](std::vector<URL> items, std::map<QString, RemoteServer> expected) {
            calls.push_back({"remove", items, {}, {}, {}, expected});
            return done(failure);
        };
        made.move = [this](std::vector<URL> items, URL folder, ServerOperations::Expected expected) {
            calls.push_back({"move", items, {}, folder, expected, {}});
            std::vector<URL> moved;
            for (const URL& item : items)
                moved.push_back(folder.appendingPathComponent(item.lastPathComponent()));
            return answer(moved, failure);
        };
        // Logged apart from the other calls and not subject to failure, so calls stays empty when
        // a terminal is opened.
        made.openCommandFile = [this](QString name, std::string body) {
            commandFiles.emplace_back(name, body);
            return answer(true, nullptr);
        };
        return made;
    }

    // The order of the members matters: the copies need a folder in the tree, the pane refers to
    // the copies' store, and the commands take the pane. They are destroyed in reverse, so what is
    // referred to goes last.
    TempTree tree;
    FakeServerCopies servers {tree.folder("Servers.noindex")};
    RemoteServer lab;
    RemoteServer other;
    URL top;
    std::shared_ptr<FakeServerPane> pane = std::make_shared<FakeServerPane>(*servers.store);
    std::vector<Call> calls;
    std::vector<std::string> serverNames;
    std::exception_ptr failure;
    std::vector<std::pair<QString, std::string>> commandFiles;
    // Built before SetUp runs, when the servers aren't saved yet and the pane has no target.
    ServerCommands commands {pane, operations()};
};

TEST_F(ServerCommandsTest, DeletionTargetsAreTheOutermostServerItemsBelowTheTop)
{
    struct Case {
        std::vector<std::string> selected;   // "" is the top folder, "/x" lies outside the copies
        std::vector<std::string> targets;
    };
    // In the first row the top folder is dropped without taking the items below it along, and
    // "a/x" goes because "a" covers it. The last row keeps all three in their order: "ab" merely
    // starts with the same letter as "a/b", and neither contains the other.
    const std::vector<Case> cases {
        {{"", "a", "a/x", "b"}, {"a", "b"}},
        {{"a/x", "a"}, {"a"}},
        {{""}, {}},
        {{"/x"}, {}},
        {{"b", "ab", "a/b"}, {"b", "ab", "a/b"}},
    };
    for (const Case& c : cases) {
        std::vector<URL> selected;
        for (const std::string& path : c.selected)
            selected.push_back(path.empty() ? top : path.starts_with('/') ? URL::fileURL(path) : at(path));
        std::vector<std::string> targets;
        // The extra 1 skips the slash, so the target "<top>/a" becomes "a". A target equal to the
        // top would make substr throw.
        for (const URL& target : ServerCommands::serverDeletionTargets(selected, *servers.store))
            targets.push_back(target.path().substr(top.path().size() + 1));
        EXPECT_EQ(targets, c.targets) << c.selected.size();
    }
    // The path is compared in normalised form, so "/./" at the end makes no difference. The folder
    // that holds the copies of all servers is not itself a server's top.
    EXPECT_TRUE(ServerCommands::isServerTop(URL::fileURL(top.path() + "/./", true), *servers.store));
    EXPECT_FALSE(ServerCommands::isServerTop(servers.store->root(), *servers.store));
}

TEST_F(ServerCommandsTest, ThePaneIsOnAServerOnlyWhenItsFolderAndEverySelectedItemAre)
{
    const URL local = URL::fileURL(tree.folder("local"), true);
    struct Case {
        std::optional<URL> target;
        std::vector<URL> selection;
        bool onServer;
    };
    // The selection may span servers, as in the second row, but one local item is enough for a no.
    // Without a target folder the answer is no even if a server item is selected.
    const std::vector<Case> cases {
        {top, {}, true},
        {at("a", true), {at("a/x"), servers.store->top(other.id)}, true},
        {top, {at("a"), local.appendingPathComponent("found")}, false},
        {local, {}, false},
        {std::nullopt, {at("a")}, false},
        {servers.store->root(), {}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ServerCommands::isOnServer(c.target, c.selection, *servers.store), c.onServer)
            << (c.target ? c.target->path() : "none");

    // Saved under the id of other, so it replaces that record, and the kind found for the same
    // folder changes to s3. lab doesn't set a kind, so the sftp expected for it is the default.
    RemoteServer bucket = other;
    bucket.kind = RemoteServer::Kind::s3;
    servers.save(bucket);
    EXPECT_EQ(ServerCommands::serverKind(at("a"), *servers.store), RemoteServer::Kind::sftp);
    EXPECT_EQ(ServerCommands::serverKind(servers.store->top(other.id), *servers.store), RemoteServer::Kind::s3);
    EXPECT_FALSE(ServerCommands::serverKind(local, *servers.store));
    EXPECT_FALSE(ServerCommands::serverKind(std::nullopt, *servers.store));
}

TEST_F(ServerCommandsTest, DeleteAsksOnceWithCancelForReturnAndDeletesOnTheServer)
{
    // Four URLs are selected but the prompt counts two: the top folder can't be deleted, and "a/x"
    // goes with "a".
    commands.remove({top, at("a", true), at("a/x"), at("b")});
    ASSERT_EQ(pane->shownWindow->sheets.size(), 1u);
    const Alert& alert = pane->shownWindow->sheets[0];
    EXPECT_EQ(alert.message, "Delete 2 items from “Lab”?");
    EXPECT_EQ(alert.informativeText, "There’s no Trash on a server: this can’t be undone.");
    EXPECT_EQ(alert.buttons, (QStringList {"Delete", "Cancel"}));
    EXPECT_EQ(alert.cancelButton, 1);
    EXPECT_EQ(alert.destructiveButton, 0);

    // The stored response can be called more than once, so one sheet serves for both answers:
    // first Cancel at index 1, which starts no task, then Delete at index 0.
    pane->shownWindow->responses[0](1);
    EXPECT_FALSE(pane->work);
    pane->shownWindow->responses[0](0);
    finish();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].operation, "remove");
    EXPECT_EQ(calls[0].items, (std::vector<URL> {at("a", true), at("b")}));
    // The records go along with the items, so that the deletion can be tied to the servers as they
    // were when the user was asked.
    EXPECT_EQ(calls[0].servers, (std::map<QString, RemoteServer> {{lab.id, lab}}));
    EXPECT_EQ(pane->refreshes, 1);
    EXPECT_FALSE(pane->pendingSelection);

    // One item, and items of two servers: the first item's server is named, both records go along.
    commands.remove({at("a/x")});
    EXPECT_EQ(pane->shownWindow->sheets.back().message, "Delete “x” from “Lab”?");
    const URL elsewhere = servers.store->top(other.id).appendingPathComponent("y");
    // The message takes its name from the first item, here on Other, although the second one lies
    // on Lab.
    commands.remove({elsewhere, at("b")});
    EXPECT_EQ(pane->shownWindow->sheets.back().message, "Delete 2 items from “Other”?");
    pane->shownWindow->responses.back()(0);
    finish();
    EXPECT_EQ(calls.back().servers, (std::map<QString, RemoteServer> {{lab.id, lab}, {other.id, other}}));
}

TEST_F(ServerCommandsTest, DeleteBeepsForNothingAndDoesNothingOnceTheServerWasEdited)
{
    // Once the top is dropped nothing is left to delete, which gives the first beep; the second
    // comes from having no window to ask in.
    commands.remove({top});
    pane->hasWindow = false;
    commands.remove({at("a")});
    EXPECT_EQ(g_beeps, 2);
    EXPECT_TRUE(pane->shownWindow->sheets.empty());

    pane->hasWindow = true;
    commands.remove({at("a")});
    // The edit falls between the question and the answer, so the record the prompt was made for is
    // no longer the stored one, and Delete starts no task.
    edit(lab);
    pane->shownWindow->responses.back()(0);
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(pane->work);
}

TEST_F(ServerCommandsTest, TheRunnerAlertsOnceAndRefreshesButIsSilentOnACancellation)
{
    struct Case {
        const char* name;
        std::exception_ptr failure;
        bool visible;
        bool sheetAttached;
        bool alerted;
        int refreshes;
    };
    // A failure refreshes the pane even when no alert can be shown, because the window is hidden
    // or already has a sheet. A cancellation neither alerts nor refreshes.
    const std::vector<Case> cases {
        {"refused", std::make_exception_ptr(RemoteError::refused("That name can’t be used.")), true, false, true, 1},
        {"cancelled", std::make_exception_ptr(Cancelled()), true, false, false, 0},
        {"hidden window", std::make_exception_ptr(RemoteError::exists("x")), false, false, false, 1},
        {"another sheet", std::make_exception_ptr(RemoteError::exists("x")), true, true, false, 1},
    };
    for (const Case& c : cases) {
        // The outcome comes from this value alone as far as the fake is concerned: its rename
        // doesn't look at the name.
        failure = c.failure;
        pane->refreshes = 0;
        // A new window for each case, so that its list of sheets starts empty.
        pane->shownWindow = std::make_shared<RecordingWindow>();
        pane->shownWindow->visible = c.visible;
        pane->shownWindow->sheetAttached = c.sheetAttached;
        commands.rename(at("a"), QStringLiteral("a/b"));
        finish();
        EXPECT_EQ(pane->refreshes, c.refreshes) << c.name;
        ASSERT_EQ(pane->shownWindow->sheets.size(), c.alerted ? 1u : 0u) << c.name;
        if (c.alerted) {
            EXPECT_EQ(pane->shownWindow->sheets[0].message, "“Lab” couldn’t make that change");
            EXPECT_EQ(pane->shownWindow->sheets[0].informativeText, "That name can’t be used.");
        }
        EXPECT_FALSE(pane->pendingSelection) << c.name;
    }

    // The record edited between the command and its task: the operation never runs.
    failure = nullptr;
    calls.clear();
    commands.rename(at("a"), QStringLiteral("b"));
    edit(lab);
    // The task still runs to its end; it finds the changed record and stops before it calls
    // rename.
    finish();
    EXPECT_TRUE(calls.empty());
}

TEST_F(ServerCommandsTest, UploadsAskAboutNamesTheServerSpellsTheSameWay)
{
    // Names are compared with regard to case: "A.txt" doesn't clash with "a.txt", nor "b" with
    // "B".
    serverNames = {"a.txt", "B"};
    const std::string local = tree.folder("local");
    const auto item = [&](const std::string& path) { return URL::fileURL(local + "/" + path); };
    struct Case {
        std::vector<URL> items;
        const char* message;   // none: no prompt
        int button;
        std::set<std::string> skipping;
    };
    // A single clash is named in the message and several are counted. In the second row two items
    // from different folders share the name "a.txt", so the count is 2 but the set of names to
    // skip holds one.
    const std::vector<Case> cases {
        {{item("a.txt"), item("A.txt"), item("b")}, "“a.txt” is already on “Lab”", 0, {}},
        {{item("a.txt"), item("x/a.txt")}, "2 of these items are already on “Lab”", 1, {"a.txt"}},
        {{item("A.txt"), item("b")}, nullptr, -1, {}},
    };
    for (const Case& c : cases) {
        pane->uploads.clear();
        // The responses are not cleared along with the sheets, so the current one has to be taken
        // with back().
        pane->shownWindow->sheets.clear();
        commands.copy(c.items, top, false);
        // The task lists the names on the server and then shows the sheet or queues the upload, so
        // it has to finish before either can be checked.
        finish();
        if (c.message) {
            ASSERT_EQ(pane->shownWindow->sheets.size(), 1u) << c.message;
            const Alert& alert = pane->shownWindow->sheets[0];
            EXPECT_EQ(alert.message, c.message);
            EXPECT_EQ(alert.informativeText, "Replacing them can’t be undone; a folder is merged with the one that’s there.");
            EXPECT_EQ(alert.buttons, (QStringList {"Replace", "Skip", "Cancel"}));
            EXPECT_FALSE(alert.destructiveButton);
            EXPECT_FALSE(alert.cancelButton);
            pane->shownWindow->responses.back()(c.button);
        }
        ASSERT_EQ(pane->uploads.size(), 1u);
        // The items are handed over in full even after Skip; the names to leave out travel
        // separately in skipping.
        EXPECT_EQ(pane->uploads[0].items, c.items);
        EXPECT_EQ(pane->uploads[0].skipping, c.skipping);
        EXPECT_EQ(pane->uploads[0].expected, lab);
    }
    EXPECT_EQ(calls.back().expected, lab);

    // Cancel uploads nothing; without a window the clashes are skipped unasked.
    pane->uploads.clear();
    commands.copy({item("a.txt")}, top, false);
    finish();
    // Cancel is the third button. The alert sets no cancelButton, so the command has to recognise
    // index 2 itself.
    pane->shownWindow->responses.back()(2);
    EXPECT_TRUE(pane->uploads.empty());
    pane->hasWindow = false;
    commands.copy({item("a.txt"), item("c")}, top, false);
    finish();
    ASSERT_EQ(pane->uploads.size(), 1u);
    // "c" has no clash, so the upload still goes ahead with just "a.txt" marked to be skipped.
    EXPECT_EQ(pane->uploads[0].skipping, std::set<std::string> {"a.txt"});
}

TEST_F(ServerCommandsTest, MovesWithinAServerStayThereAndEverythingElseUploads)
{
    const URL into = at("dest", true);
    // Made on disk, unlike the server items, because its existence is checked further down.
    const URL local = URL::fileURL(tree.file("local/n", "n"));
    const URL ofOther = servers.store->top(other.id).appendingPathComponent("o");
    pane->target = into;
    // Both items lie on the same server as the destination, so they are moved there in one call,
    // and the server isn't asked for its names first. The last argument asks for a move.
    commands.copy({at("a"), at("b")}, into, true);
    finish();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].operation, "move");
    EXPECT_EQ(calls[0].expected, lab);
    EXPECT_TRUE(pane->shownWindow->sheets.empty());
    EXPECT_EQ(pane->pendingSelection, (std::vector<URL> {at("dest/a"), at("dest/b")}));
    EXPECT_EQ(pane->refreshes, 1);

    // One item from the disk or from another server turns the whole batch into an upload,
    // including "a", which could have been moved on its own.
    for (const URL& source : {local, ofOther}) {
        calls.clear();
        pane->uploads.clear();
        commands.copy({source, at("a")}, into, true);
        finish();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].operation, "names");
        ASSERT_EQ(pane->uploads.size(), 1u);
        EXPECT_EQ(pane->uploads[0].items, (std::vector<URL> {source, at("a")}));
    }
    // Although a move was asked for, the command itself leaves the local original in place.
    EXPECT_EQ(::access(local.path().c_str(), F_OK), 0);

    // The job's end selects what it made only while the pane still shows the folder.
    pane->refreshes = 0;
    pane->pendingSelection.reset();
    // The pane's target is still the destination folder, so the uploaded item gets selected.
    pane->uploadEnds.back()({at("dest/n")});
    EXPECT_EQ(pane->pendingSelection, std::vector<URL> {at("dest/n")});
    pane->pendingSelection.reset();
    pane->target = top;
    pane->uploadEnds.back()({at("dest/n")});
    EXPECT_FALSE(pane->pendingSelection);
    // Both ends refresh the pane; being elsewhere costs the second one its selection and nothing
    // more.
    EXPECT_EQ(pane->refreshes, 2);
}

TEST_F(ServerCommandsTest, AnEditWhileTheClashPromptIsOpenQueuesNothing)
{
    serverNames = {"a"};
    commands.copy({URL::fileURL(tree.file("local/a", "a"))}, top, false);
    finish();
    ASSERT_EQ(pane->shownWindow->sheets.size(), 1u);
    edit(lab);
    // Replace and Skip are both tried on the same sheet, since either would queue an upload if the
    // record still matched.
    pane->shownWindow->responses.back()(0);
    pane->shownWindow->responses.back()(1);
    EXPECT_TRUE(pane->uploads.empty());
}

TEST_F(ServerCommandsTest, NewItemsTakeTheFirstFreeNameOfTheCopyIgnoringCase)
{
    // Numbering starts at 2, and a number that is taken is passed over: with the plain name and 2
    // in use, the result is 3.
    EXPECT_EQ(ServerCommands::freeFolderName("untitled folder", {"untitled folder"}), "untitled folder 2");
    EXPECT_EQ(ServerCommands::freeFolderName("untitled folder", {"untitled folder", "untitled folder 2"}),
              "untitled folder 3");
    struct Case {
        std::string extension;
        std::set<QString> taken;
        const char* name;
    };
    // The number goes before the extension, and an empty extension leaves no dot behind.
    const std::vector<Case> cases {
        {"md", {}, "untitled.md"},
        {"md", {"untitled.md"}, "untitled 2.md"},
        {"", {"untitled"}, "untitled 2"},
        {"txt", {"untitled.txt", "untitled 2.txt"}, "untitled 3.txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ServerCommands::freeFileName(c.extension, c.taken), c.name) << c.name;

    // Against the copy folder itself, with the record the runner compared passed along.
    tree.folder("Servers.noindex/" + lab.id.toStdString() + "/Untitled Folder");
    tree.file("Servers.noindex/" + lab.id.toStdString() + "/UNTITLED.md", "");
    // Both existing names differ in case from the ones the commands would try first, so a
    // comparison by exact spelling would give "untitled folder" and "untitled.md" here.
    pane->extension = QStringLiteral("md");
    commands.newFolder(top);
    finish();
    commands.newFile(top);
    finish();
    // One call for each new item: the free names are worked out from the copy folder, without
    // asking the server for its names.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "untitled folder 2");
    EXPECT_EQ(calls[1].name, "untitled 2.md");
    EXPECT_EQ(calls[0].expected, lab);
    ASSERT_EQ(pane->renames.size(), 2u);
    // The pane is told to start renaming the new item, using the URL the operation answered with
    // and the folder it was made in.
    EXPECT_EQ(pane->renames[1], std::make_pair(top.appendingPathComponent("untitled 2.md"), top));
}

TEST_F(ServerCommandsTest, RenameSelectsTheNewNameOnlyWhereThePaneStillIs)
{
    // A server's top folder can't be renamed this way: the command beeps and starts no task.
    commands.rename(top, QStringLiteral("x"));
    EXPECT_EQ(g_beeps, 1);
    EXPECT_FALSE(pane->work);

    // The doubled slash checks that the pane's folder and the item's parent are compared as
    // normalised paths, not as plain text.
    pane->target = URL::fileURL(top.path() + "//", true);
    commands.rename(at("a"), QStringLiteral("b"));
    finish();
    EXPECT_EQ(pane->pendingSelection, std::vector<URL> {at("b")});
    pane->pendingSelection.reset();
    pane->target = at("elsewhere", true);
    commands.rename(at("a"), QStringLiteral("c"));
    finish();
    EXPECT_FALSE(pane->pendingSelection);
    // One refresh for each rename, so the second one refreshed the pane even though it selected
    // nothing.
    EXPECT_EQ(pane->refreshes, 2);

    // A closed pane makes nothing.
    pane.reset();
    // The commands don't keep the pane alive, so dropping the fixture's pointer closes it; the
    // count stays at the two renames from before.
    commands.newFile(top);
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(ServerCommandsTest, TerminalOpensSshOnSftpServersOnlyEvenThroughALinkedCachesFolder)
{
    // False means the folder isn't on a server and the caller may deal with it; no beep is heard
    // for these two.
    EXPECT_FALSE(commands.openTerminal(std::nullopt));
    EXPECT_FALSE(commands.openTerminal(URL::fileURL(tree.folder("local"), true)));

    RemoteServer bucket = other;
    bucket.kind = RemoteServer::Kind::s3;
    servers.save(bucket);
    // True although no terminal opens: the folder is on a server, so the command has handled the
    // request, with a beep, because this kind offers no shell.
    EXPECT_TRUE(commands.openTerminal(servers.store->top(other.id)));
    EXPECT_EQ(g_beeps, 1);
    EXPECT_TRUE(commandFiles.empty());

    // The copies reached through a link: the folder resolves to the real tree, the top as well.
    tree.folder("Servers.noindex/" + lab.id.toStdString() + "/srv/data");
    ASSERT_EQ(::symlink(tree.path("Servers.noindex").c_str(), tree.path("linked").c_str()), 0);
    FakeServerCopies linked {tree.path("linked")};
    linked.save(lab);
    // Kept in a variable because the commands alone wouldn't keep the pane alive.
    auto linkedPane = std::make_shared<FakeServerPane>(*linked.store);
    ServerCommands throughLink(linkedPane, operations());
    const URL folder = URL::fileURL(tree.path("linked") + "/" + lab.id.toStdString() + "/srv/data", true);
    ASSERT_TRUE(throughLink.openTerminal(folder));
    // openTerminal answers before the command file is handed over and leaves no task to wait for
    // here, so the test polls.
    ASSERT_TRUE(waitUntil([&] { return !commandFiles.empty(); }));
    EXPECT_EQ(commandFiles[0].first, "Lab — Terminal");
    // The script gets the path on the server: with the copy's top removed, "<top>/srv/data"
    // becomes "/srv/data". That needs the folder and the top resolved alike, or the link would
    // keep them from matching.
    EXPECT_EQ(commandFiles[0].second, lab.terminalScript(QStringLiteral("/srv/data")));
    // The remote command is quoted twice, once for the local shell and once for the server's, so
    // each inner quote is written as '\''. The "--" ends ssh's options, so a host name can't be
    // read as one. The semicolon after cd lets the login shell start even if the folder is gone.
    EXPECT_TRUE(QString::fromStdString(commandFiles[0].second)
                    .endsWith("exec '/usr/bin/ssh' '-t' '-o' 'ForwardAgent=no' '-o' 'ForwardX11=no' '-o' "
                              "'ClearAllForwardings=yes' '-p' '2222' '-l' 'me' '--' 'fileserver' "
                              "'cd '\\''/srv/data'\\'' 2>/dev/null; exec $SHELL -l'\n"))
        << commandFiles[0].second;
    // Still the one beep from the s3 server, so opening the terminal added none.
    EXPECT_EQ(g_beeps, 1);
}

} // namespace
} // namespace vf::test
