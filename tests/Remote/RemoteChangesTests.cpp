/*
 * Drives RemoteFiles through name checks, creating, renaming, deleting, moving, uploading and
 * cancelling, against a fake backend held in memory. A test puts items into the fake, runs one
 * task to its end and then looks in three places: the failure it ended with, the fake's journal of
 * changes in order, and the local copy tree that listings fill. The fake's items, the journal and
 * the call counts live as long as the backend, so a later step in a test sees what earlier steps
 * left, and several tests take a count first and compare the difference. A separate test at the
 * end covers Counter's arithmetic.
 */
#include "Connections/SFTPPackets.h"
#include "Platform/Error.h"
#include "Platform/LosslessText.h"
#include "Remote/RemoteCopies.h"
#include "Remote/RemoteError.h"
#include "Remote/RemoteFilesFixture.h"
#include "TestSupport/AccessChecks.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScopedVariable.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>

#include <filesystem>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

namespace vf {
namespace {

using test::runTask;

// Runs the task to its end and hands back what it threw, so that a test can check a failure in
// several ways. Success gives a null pointer, which the helpers below accept. The result of a
// successful task is dropped.
std::exception_ptr failureOf(auto task)
{
    try {
        runTask(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return {};
}

// True only for Cancelled. An ordinary error gives false, so a test that expects cancellation also
// fails when the operation ended with a message to show.
bool isCancelled(const std::exception_ptr& failure)
{
    try {
        // Rethrowing a null exception_ptr is undefined, so success has to be told apart before the
        // rethrow; it falls through to false.
        if (failure)
            std::rethrow_exception(failure);
    } catch (const Cancelled&) {
        return true;
    } catch (...) {
    }
    return false;
}

QString messageOf(const std::exception_ptr& failure)
{
    return failure ? RemoteFiles::message(failure) : QStringLiteral("(no failure)");
}

// Builds the expected journal. A line is the verb followed by its paths, parted by single spaces,
// such as "rename /b /c".
std::vector<QString> journal(std::initializer_list<const char*> lines)
{
    std::vector<QString> result;
    for (const char* line : lines)
        result.push_back(QString::fromUtf8(line));
    return result;
}

// Looks at the local copy tree, not at the server. lstat does not follow links, so an entry counts
// whatever it points to; any lstat failure reads as absent.
bool exists(const URL& url)
{
    struct stat status {};
    return ::lstat(url.path().c_str(), &status) == 0;
}

const QString unusable = QStringLiteral("That name can’t be used.");

// Changes on a server held in memory: the copy tree of the fixture, the server's files in the fake.
class RemoteChangesTest : public test::RemoteFilesTest {
protected:
    // These folders are set up directly and leave no journal line: tests below expect an empty
    // journal although the constructor has run.
    RemoteChangesTest()
    {
        backend->makeFolderNow(QStringLiteral("/docs"));
        backend->makeFolderNow(QStringLiteral("/docs/old"));
        backend->makeFolderNow(QStringLiteral("/archive"));
    }
    // The local copy's URL for a server path. `folder` rebuilds it as a folder URL; callers pass
    // true where the item is used as a folder.
    URL at(const char* path, bool folder = false)
    {
        const URL url = RemoteCopies::url(path, top());
        return folder ? URL::fileURL(url.path(), true) : url;
    }
    // A second saved server, with its copy's top folder.
    URL otherServer()
    {
        // A copy of the fixture's record that differs in id and name. The id has to be new, since
        // `saved` is keyed by it and the first server's record would otherwise be replaced.
        // `other` stays empty until this has run, so tests that use its name or address call this
        // first.
        other = test::RemoteFilesTest::server;
        other.id = RemoteServer::newUUIDText();
        other.name = QStringLiteral("Other");
        saved[other.id] = other;
        return store().prepare(other);
    }
    // The record is copied into each target, while the URL and the top come from the fixture's
    // first server for either owner. Tests built on this should therefore tell targets apart by
    // server and path.
    std::vector<RemoteFiles::ItemTarget> targets(std::initializer_list<std::pair<const RemoteServer*, const char*>> items)
    {
        std::vector<RemoteFiles::ItemTarget> result;
        for (const auto& [owner, path] : items)
            result.push_back({RemoteCopies::url(path, top()), *owner, top(), QString::fromUtf8(path)});
        return result;
    }

    RemoteServer other;
};

// The limit on a name is 255 bytes of UTF-8, not 255 characters, and a refusal must come before
// any backend is asked for.
TEST_F(RemoteChangesTest, UnusableNamesAreRefusedBeforeAnyLookUp)
{
    const auto files = make();
    // Outside every copy: a look-up would fail with another error.
    const URL nowhere = URL::fileURL(tree.folder("elsewhere"), true);
    // The explicit length 3 keeps the NUL inside the name; without it the text would end at "a", a
    // usable name. The last entry has only 128 characters, but é takes two bytes in UTF-8, so it
    // is 256 bytes, one too many, like the 256 letters before it.
    const QString names[] = {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b"),
                             QString::fromUtf8("a\0b", 3), QString(256, u'n'), QString(128, QChar(0xE9))};
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(messageOf(failureOf(files->makeFolder(name, nowhere))), unusable);
        EXPECT_EQ(messageOf(failureOf(files->makeFile(name, nowhere))), unusable);
        EXPECT_EQ(messageOf(failureOf(files->rename(nowhere.appendingPathComponent("x"), name))), unusable);
    }
    // Every refusal above came without a backend, so a bad name costs no connection.
    EXPECT_EQ(backendCalls, 0);

    // 255 bytes are a name; the hidden upload of a new file still fits a name.
    const QString longest(255, u'l');
    EXPECT_EQ(runTask(files->makeFolder(longest, top())), top().appendingPathComponent(longest.toStdString(), true));
    // 125 two-byte letters and four plain ones make 254 bytes. The hidden form adds a leading dot,
    // ".vellfiles-" and eight hex digits, 20 bytes in all, which would give 274, so the name in it
    // has to be cut to fit.
    const QString file = QString(125, QChar(0xE9)) + QStringLiteral("txt2");
    ASSERT_EQ(file.toUtf8().size(), 254);
    runTask(files->makeFile(file, top()));
    EXPECT_TRUE(backend->item(u'/' + longest) && backend->item(u'/' + longest)->folder);
    EXPECT_TRUE(backend->item(u'/' + file));
    // Dropping the first word leaves the paths, and dropping each path's slash leaves the name, as
    // both items sit in the top folder. This covers the hidden upload's name as well as the final
    // ones.
    for (const QString& line : backend->journal()) {
        for (const QString& path : line.split(u' ').mid(1))
            EXPECT_LE(path.mid(1).toUtf8().size(), 255) << line.toStdString();
    }
}

// Covers a file, "x", and a folder, "old", each against both kinds of new item: the kind of the
// existing item makes no difference.
TEST_F(RemoteChangesTest, ANameAlreadyOnTheServerIsRefusedWithThatName)
{
    backend->put(QStringLiteral("/docs/x"), "there");
    const auto files = make();
    for (const char* name : {"x", "old"}) {
        SCOPED_TRACE(name);
        const QString text = QString::fromUtf8(name);
        const QString sentence = QStringLiteral("“%1” is already there.").arg(text);
        EXPECT_EQ(messageOf(failureOf(files->makeFolder(text, at("/docs", true)))), sentence);
        EXPECT_EQ(messageOf(failureOf(files->makeFile(text, at("/docs", true)))), sentence);
    }
    // No change was even attempted, so the refusal does not depend on the server turning down an
    // overwrite.
    EXPECT_TRUE(backend->journal().empty());
    EXPECT_EQ(backend->item(QStringLiteral("/docs/x"))->bytes, "there");
}

// A new file is uploaded under a hidden name and then renamed into place. The three cases end that
// sequence at different points, and none may leave the hidden file on the server or the empty
// local one behind.
TEST_F(RemoteChangesTest, ANewFileGoesUpHiddenAndItsLocalEmptyFileNeverStays)
{
    const std::string temporary = tree.folder("tmp");
    // TMPDIR leads to a fresh folder, so anything found in it afterwards was left by makeFile.
    const test::ScopedVariable tmpdir("TMPDIR", temporary);
    const QRegularExpression hidden(QStringLiteral("^\\.notes\\.txt\\.vellfiles-[0-9A-F]{8}$"));
    struct Case {
        const char* name;
        bool renameFails;
        bool uploadFails;
    };
    for (const Case& c : {Case {"made", false, false}, Case {"rename fails", true, false},
                          Case {"upload fails", false, true}}) {
        SCOPED_TRACE(c.name);
        // A fresh fake per case gives an empty journal and no failure carried over from the case
        // before. The constructor's folders went with the old one, so /docs is made again.
        backend = std::make_shared<test::FakeBackend>();
        backend->makeFolderNow(QStringLiteral("/docs"));
        if (c.renameFails)
            backend->failing("rename", RemoteError::refused(QStringLiteral("The rename was refused.")));
        if (c.uploadFails)
            backend->failing("upload", RemoteError::refused(QStringLiteral("The upload was refused.")));
        const auto files = make();
        const URL docs = at("/docs", true);
        const std::exception_ptr failure = failureOf(files->makeFile(QStringLiteral("notes.txt"), docs));
        const std::vector<QString> lines = backend->journal();
        ASSERT_FALSE(lines.empty());
        // The hidden name ends in varying digits, so it is read back from the journal: the second
        // word of "upload /docs/.notes.txt.vellfiles-…". Dropping the six characters of "/docs/"
        // then leaves the bare name for the pattern.
        const QString upload = lines[0].section(u' ', 1, 1);
        EXPECT_TRUE(lines[0].startsWith("upload /docs/."));
        EXPECT_TRUE(hidden.match(upload.mid(6)).hasMatch()) << upload.toStdString();
        EXPECT_FALSE(backend->item(upload)) << "no hidden upload stays on the server";
        EXPECT_TRUE(std::filesystem::is_empty(temporary)) << "the local empty file is gone";
        if (c.uploadFails) {
            EXPECT_EQ(messageOf(failure), QStringLiteral("The upload was refused."));
            // One line only: after a failed upload there is no rename, and no removal either.
            EXPECT_EQ(lines.size(), 1u);
        } else if (c.renameFails) {
            EXPECT_EQ(messageOf(failure), QStringLiteral("The rename was refused."));
            // The upload had succeeded by then, so the hidden file must be removed, and the user
            // still gets the rename's error rather than anything about the clean-up.
            EXPECT_EQ(lines.back(), "remove " + upload);
            EXPECT_FALSE(backend->item(QStringLiteral("/docs/notes.txt")));
        } else {
            EXPECT_FALSE(failure) << messageOf(failure).toStdString();
            // Exactly two lines in this order; the final name appears on the server only through
            // the rename.
            EXPECT_EQ(lines, (std::vector<QString> {lines[0], "rename " + upload + " /docs/notes.txt"}));
            EXPECT_EQ(backend->item(QStringLiteral("/docs/notes.txt"))->bytes, QByteArray());
            EXPECT_TRUE(exists(docs.appendingPathComponent("notes.txt"))) << "listed again: the pane shows it";
        }
    }
}

// The new name replaces only the last part of the path, both in a subfolder and directly under the
// top, where /b becomes /c and not //c.
TEST_F(RemoteChangesTest, RenamingKeepsTheFolderAndRefusesTheTopAndATakenName)
{
    backend->put(QStringLiteral("/docs/a.txt"), "a");
    backend->put(QStringLiteral("/docs/taken"), "t");
    backend->put(QStringLiteral("/b"), "b");
    const auto files = make();
    EXPECT_EQ(runTask(files->rename(at("/docs/a.txt"), QStringLiteral("c.txt"))), at("/docs/c.txt"));
    EXPECT_EQ(runTask(files->rename(at("/b"), QStringLiteral("c"))), at("/c"));
    EXPECT_EQ(backend->journal(), journal({"rename /docs/a.txt /docs/c.txt", "rename /b /c"}));
    // The local copy follows the rename without a refresh by the caller.
    EXPECT_TRUE(exists(at("/docs/c.txt")));
    EXPECT_FALSE(exists(at("/docs/a.txt")));

    EXPECT_EQ(messageOf(failureOf(files->rename(top(), QStringLiteral("new")))),
              QStringLiteral("The server’s top folder can’t be renamed."));
    // Renames above have already listed folders, so only the difference from here on tells whether
    // the refusal caused a listing.
    const int lists = backend->calls("list");
    EXPECT_EQ(messageOf(failureOf(files->rename(at("/docs/c.txt"), QStringLiteral("taken")))),
              QStringLiteral("“taken” is already there."));
    EXPECT_EQ(backend->calls("list"), lists) << "nothing changed: the folder is not listed again";
}

// Deletion works on the outermost items in the caller's order. A failure ends the run, but what
// was already removed must still disappear from the local copy.
TEST_F(RemoteChangesTest, DeletingRemovesOutermostItemsInOrderAndStopsAtTheFirstFailure)
{
    backend->put(QStringLiteral("/docs/old/inner.txt"), "i");
    backend->put(QStringLiteral("/docs/1"), "1");
    backend->put(QStringLiteral("/docs/2"), "2");
    backend->put(QStringLiteral("/docs/3"), "3");
    const auto files = make();
    // Fills the local copy first. Without it the later checks that an item is gone would pass for
    // items that had never been there.
    runTask(files->refresh(at("/docs", true)));
    ASSERT_TRUE(exists(at("/docs/1")));

    // A folder and a file inside it, with the top folder: one removal.
    runTask(files->deleteItems({at("/docs/old", true), at("/docs/old/inner.txt"), top()}));
    // The inner file goes with its folder, and the top folder is passed over rather than removed
    // or refused.
    EXPECT_EQ(backend->journal(), journal({"remove /docs/old"}));
    EXPECT_FALSE(exists(at("/docs/old")));

    // Only /docs/2 fails, so the removal before it succeeds and the one after it shows whether the
    // run went on.
    backend->failingAt("remove", QStringLiteral("/docs/2"), RemoteError::refused(QStringLiteral("Not this one.")));
    const int lists = backend->calls("list");
    const std::exception_ptr failure = failureOf(files->deleteItems({at("/docs/1"), at("/docs/2"), at("/docs/3")}));
    EXPECT_EQ(messageOf(failure), QStringLiteral("Not this one."));
    // The journal holds attempts: the failing removal of /docs/2 has its line although the item is
    // still there.
    EXPECT_EQ(backend->journal(), journal({"remove /docs/old", "remove /docs/1", "remove /docs/2"}));
    EXPECT_TRUE(backend->item(QStringLiteral("/docs/3"))) << "the third is never tried";
    // Listing happens despite the failure, and once for the folder rather than once per item; that
    // is how /docs/1 leaves the copy while /docs/2 stays.
    EXPECT_EQ(backend->calls("list"), lists + 1) << "the folder is listed once";
    EXPECT_FALSE(exists(at("/docs/1")));
    EXPECT_TRUE(exists(at("/docs/2")));
}

// A caller may pass the server record it believes it is acting on. When the saved record differs,
// the operation ends as Cancelled, before the backend is reached.
TEST_F(RemoteChangesTest, ExpectedRecordsGuardEveryChangeBeforeTheServerIsAsked)
{
    backend->put(QStringLiteral("/docs/a"), "a");
    const URL otherTop = otherServer();
    const auto files = make();
    // Only the user differs, while the id stays the same: matching ids are not enough.
    RemoteServer edited = server;
    edited.user = QStringLiteral("someone else");
    const auto stop = std::make_shared<StopFlag>();
    const std::string local = tree.file("local.txt", "local");

    // The map holds a matching record for the first server but none for the other. A missing
    // record cancels the whole deletion, including /docs/a, whose own record was right.
    EXPECT_TRUE(isCancelled(failureOf(files->deleteItems({at("/docs/a"), otherTop.appendingPathComponent("b")},
                                                         std::map<QString, RemoteServer> {{server.id, server}}))));
    EXPECT_TRUE(isCancelled(failureOf(files->names(at("/docs", true), edited))));
    EXPECT_TRUE(isCancelled(failureOf(files->makeFolder(QStringLiteral("n"), at("/docs", true), edited))));
    EXPECT_TRUE(isCancelled(failureOf(files->makeFile(QStringLiteral("n"), at("/docs", true), edited))));
    EXPECT_TRUE(isCancelled(failureOf(files->move({at("/docs/a")}, at("/archive", true), edited))));
    EXPECT_TRUE(isCancelled(failureOf(
        files->upload({URL::fileURL(local)}, at("/docs", true), {}, edited, stop, [](std::int64_t) {}))));
    // Holds for all six operations above, so a stale record never leads to a connection, let alone
    // a change.
    EXPECT_EQ(backendCalls, 0);
    EXPECT_TRUE(backend->journal().empty());

    // The record it names is the saved one: the names on the server, and the folder listed too.
    const std::set<QString> names = runTask(files->names(at("/docs", true), server));
    EXPECT_EQ(names, (std::set<QString> {QStringLiteral("a"), QStringLiteral("old")}));
    EXPECT_TRUE(exists(at("/docs/a")));
}

// Checks the filter on its own. An item is dropped when another item on the same server is a
// folder above it, or when it repeats one already kept.
TEST_F(RemoteChangesTest, OutermostTargetsKeepTheOutermostOnceInTheCallersOrder)
{
    otherServer();
    // Reduces each kept target to its server's name and path, the two things the cases compare.
    const auto paths = [](const std::vector<RemoteFiles::ItemTarget>& kept) {
        std::vector<std::pair<QString, QString>> result;
        for (const auto& item : kept)
            result.emplace_back(item.server.name, item.path);
        return result;
    };
    using Kept = std::vector<std::pair<QString, QString>>;
    const QString box = server.name;
    const QString two = other.name;
    struct Case {
        const char* name;
        std::vector<RemoteFiles::ItemTarget> input;
        Kept kept;
    };
    // "/ab" starts with the text "/a" but is not inside it, so containment has to end at a slash.
    // A top folder is an exception: it is kept, yet it does not swallow "/a". The last case shows
    // that paths are compared within one server only.
    const Case cases[] = {
        {"a sibling sharing a prefix stays", targets({{&server, "/a"}, {&server, "/a/b"}, {&server, "/ab"}}),
         {{box, "/a"}, {box, "/ab"}}},
        {"an inner item before its folder goes", targets({{&server, "/a/b"}, {&server, "/a"}}), {{box, "/a"}}},
        {"the caller's order stays", targets({{&server, "/c"}, {&server, "/a"}}), {{box, "/c"}, {box, "/a"}}},
        {"twice is once", targets({{&server, "/a"}, {&server, "/a"}}), {{box, "/a"}}},
        {"tops pass through", targets({{&server, "/"}, {&server, "/a"}}), {{box, "/"}, {box, "/a"}}},
        {"servers apart", targets({{&server, "/a"}, {&other, "/a/b"}}), {{box, "/a"}, {two, "/a/b"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(paths(RemoteFiles::outermostTargets(c.input)), c.kept);
    }
}

// Moves stop at the first item that cannot go, keep what has already moved, and bring both
// folders' local copies up to date.
TEST_F(RemoteChangesTest, MovingRenamesWithinOneServerAndRefreshesBothFolders)
{
    backend->put(QStringLiteral("/docs/1"), "1");
    backend->put(QStringLiteral("/docs/2"), "2");
    backend->put(QStringLiteral("/docs/3"), "3");
    backend->put(QStringLiteral("/archive/2"), "already");
    const URL otherTop = otherServer();
    const auto files = make();
    runTask(files->refresh(at("/docs", true)));
    runTask(files->refresh(at("/archive", true)));

    // One item from another server refuses the whole move; the empty journal checked below shows
    // that /docs/1 was not moved first.
    const std::exception_ptr twoServers =
        failureOf(files->move({at("/docs/1"), otherTop.appendingPathComponent("x")}, at("/archive", true)));
    EXPECT_EQ(messageOf(twoServers),
              QStringLiteral("Items can only be moved within one server. Copy them to this computer first."));

    // Into itself, below itself, the top, or where it already is: nothing to rename.
    EXPECT_TRUE(runTask(files->move({at("/docs", true), top()}, at("/docs/old", true))).empty());
    // An item already in the destination is skipped without an error, and the empty result says
    // that nothing got a new place.
    EXPECT_TRUE(runTask(files->move({at("/docs/1")}, at("/docs", true))).empty());
    EXPECT_TRUE(backend->journal().empty());

    const std::exception_ptr failure =
        failureOf(files->move({at("/docs/1"), at("/docs/2"), at("/docs/3")}, at("/archive", true)));
    EXPECT_EQ(messageOf(failure), QStringLiteral("“2” is already there."));
    // The rename of /docs/2 was attempted and is in the journal, while /docs/3 has no line. The
    // first move is not undone.
    EXPECT_EQ(backend->journal(), journal({"rename /docs/1 /archive/1", "rename /docs/2 /archive/2"}));
    EXPECT_TRUE(backend->item(QStringLiteral("/docs/3")));
    EXPECT_TRUE(exists(at("/archive/1"))) << "the destination is listed again";
    EXPECT_FALSE(exists(at("/docs/1"))) << "so is the folder the item left";

    // The items come from two different folders, and the new URLs are returned in the caller's
    // order.
    EXPECT_EQ(runTask(files->move({at("/docs/3"), at("/archive/1")}, top())), (std::vector {at("/3"), at("/1")}));
    EXPECT_TRUE(backend->item(QStringLiteral("/3")));
}

// Uploads go depth first: a folder is made before its contents, and its entries go in byte order,
// so "A" with everything in it comes before "a" and "b".
TEST_F(RemoteChangesTest, UploadingSendsFoldersInNameOrderWithARunningByteCount)
{
    tree.file("out/big", std::string(100, 'b'));
    tree.file("out/small", std::string(50, 's'));
    tree.file("out/tree/b", "b");
    tree.file("out/tree/A/inner", "A");
    tree.file("out/tree/a", "a");
    // The link is inside the uploaded folder, but no journal line below mentions it: it is neither
    // followed nor sent.
    tree.symlink("out/tree/link", "../big");
    tree.file("out/kept", "not sent");
    const auto files = make();
    // Guards `progress` against reports from another thread. The checks read it without the lock
    // because the upload has ended by then.
    std::mutex lock;
    std::vector<std::int64_t> progress;
    const auto report = [&](std::int64_t bytes) {
        const std::lock_guard hold(lock);
        progress.push_back(bytes);
    };
    const auto local = [&](const char* name) { return URL::fileURL(tree.path(std::string("out/") + name)); };
    const URL docs = at("/docs", true);
    const std::vector<URL> placed = runTask(files->upload(
        {local("big"), local("small"), local("tree"), local("kept"), local("gone")}, docs,
        {QStringLiteral("kept")}, std::nullopt, std::make_shared<StopFlag>(), report));

    // The result leaves out "kept", which the caller asked to skip, but includes "gone", which has
    // no local file and no line in the journal.
    EXPECT_EQ(placed, (std::vector {docs.appendingPathComponent("big"), docs.appendingPathComponent("small"),
                                    docs.appendingPathComponent("tree"), docs.appendingPathComponent("gone")}));
    EXPECT_EQ(backend->journal(),
              journal({"upload /docs/big", "upload /docs/small", "makeFolder /docs/tree", "makeFolder /docs/tree/A",
                       "upload /docs/tree/A/inner", "upload /docs/tree/a", "upload /docs/tree/b"}));
    // Relies on two reports for each of the first two files, so index 1 is the end of "big" at 100
    // and index 3 the end of "small" at 100 + 50 = 150.
    ASSERT_GE(progress.size(), 4u);
    EXPECT_EQ(progress[1], 100) << "after the first file";
    EXPECT_EQ(progress[3], 150) << "after the second";
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // The count runs across the whole call and into folders: 100 + 50 and three files of one byte
    // make 153.
    EXPECT_EQ(progress.back(), 153);
    EXPECT_TRUE(exists(docs.appendingPathComponent("tree"))) << "the destination is listed again";
}

// Each block uploads into the same /docs, so the blocks use different names to keep out of each
// other's way.
TEST_F(RemoteChangesTest, UploadFailuresEndTheUploadAndAreShown)
{
    backend->put(QStringLiteral("/docs/x"), "a file");
    tree.file("out/x/inside", "i");
    tree.file("out/1", "1");
    tree.file("out/2", "2");
    tree.file("out/3", "3");
    tree.file("out/bad/ok", "ok");
    tree.file("out/bad/\xff\xfe", "not text");
    const auto files = make();
    const URL docs = at("/docs", true);
    const auto local = [&](const char* name) { return URL::fileURL(tree.path(std::string("out/") + name)); };
    const auto nothing = [](std::int64_t) {};

    // Locally "x" is a folder, on the server a file. Merging into it is impossible, and the file
    // must not be replaced.
    const auto intoFile = failureOf(files->upload({local("x")}, docs, {}, std::nullopt, std::make_shared<StopFlag>(), nothing));
    EXPECT_EQ(messageOf(intoFile), QStringLiteral("“x” on the server isn’t a folder, so “x” can’t go into it."));

    // A name that is not text is a name of an SFTP server all the same, sent as its bytes; an S3
    // key is text, so there it is refused.
    server.kind = RemoteServer::Kind::s3;
    save();
    // The kind is read from the saved record, which is why each change of `server.kind` is
    // followed by save(). The record is set back to SFTP afterwards for the rest of the test.
    const auto notText = failureOf(files->upload({local("bad")}, docs, {}, std::nullopt, std::make_shared<StopFlag>(), nothing));
    EXPECT_EQ(messageOf(notText), unusable);
    server.kind = RemoteServer::Kind::sftp;
    save();
    runTask(files->upload({local("bad")}, docs, {}, std::nullopt, std::make_shared<StopFlag>(), nothing));
    // losslessText gives the two bytes, which are not valid UTF-8, the form under which the fake
    // holds the name.
    const auto sent = backend->item(QStringLiteral("/docs/bad/") + losslessText("\xff\xfe"));
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->bytes, "not text");

    // Stopped while the second of three is in transfer (its first byte is the second of the call).
    const auto stop = std::make_shared<StopFlag>();
    // Each file is one byte long. The first brings the count to 1, and the first byte of the
    // second makes it 2, which sets the flag in the middle of that transfer.
    const auto stopping = [&](std::int64_t bytes) {
        if (bytes >= 2)
            stop->set();
    };
    const auto stopped = failureOf(files->upload({local("1"), local("2"), local("3")}, docs, {}, std::nullopt, stop, stopping));
    // The stop flag ends in a message to show, unlike a cancelled token, which ends in Cancelled.
    EXPECT_EQ(messageOf(stopped), QStringLiteral("Stopped."));
    // A finished file stays on the server; stopping undoes nothing.
    EXPECT_TRUE(backend->item(QStringLiteral("/docs/1")));
    EXPECT_FALSE(backend->item(QStringLiteral("/docs/3"))) << "the third is never started";
    const std::vector<QString> lines = backend->journal();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), QStringLiteral("upload /docs/3")), 0);
}

// An unreadable folder must be an error and not pass for an empty one.
TEST_F(RemoteChangesTest, AnUnreadableLocalFolderFailsTheUpload)
{
    tree.file("out/locked/secret", "s");
    // Root reads a folder of mode 0 all the same, so the test means something only while the
    // permission checks apply to this thread.
    const test::AccessChecks checks;
    if (!checks.active())
        GTEST_SKIP() << "permission checks cannot be turned on for this thread";
    // Made under the checks, so the actor's thread meets them too.
    const auto files = make();
    ::chmod(tree.path("out/locked").c_str(), 0);
    // The mode is put back right after the run, before any expectation, so a failed check cannot
    // leave a locked folder in the tree.
    const auto failure = failureOf(files->upload({URL::fileURL(tree.path("out/locked"))}, at("/docs", true), {},
                                                 std::nullopt, std::make_shared<StopFlag>(), [](std::int64_t) {}));
    ::chmod(tree.path("out/locked").c_str(), 0700);
    // The rethrow gives access to the error code, not just a message. An exception of another type
    // leaves the test body and is reported by GoogleTest as a failure.
    try {
        if (failure)
            std::rethrow_exception(failure);
        ADD_FAILURE() << "an upload that could not read its folder reported success";
    } catch (const PosixError& error) {
        EXPECT_EQ(error.code, EACCES);
    }
    // The server's folder is made before the local one is read, and it stays there after the
    // failure.
    EXPECT_EQ(backend->journal(), journal({"makeFolder /docs/locked"}));
}

// Cancelling lets the change under way finish its step but starts no other. It also skips the
// listing that follows an ordinary failure.
TEST_F(RemoteChangesTest, ACallerThatGivesUpStopsAtTheNextCheckAndNothingIsListed)
{
    for (const char* name : {"1", "2", "3"})
        backend->put(QStringLiteral("/docs/") + name, "x");
    tree.file("out/1", "1");
    tree.file("out/2", "2");
    const auto files = make();
    const auto local = [&](const char* name) { return URL::fileURL(tree.path(std::string("out/") + name)); };
    const std::vector<URL> three {at("/docs/1"), at("/docs/2"), at("/docs/3")};
    struct Case {
        const char* name;
        std::function<QCoro::Task<void>(CancelToken)> run;
        const char* first;
    };
    // Awaits a task and drops its result, so that move and upload fit the same Task<void>
    // signature as deleteItems. The task is taken by value, so the coroutine's own frame keeps it
    // alive.
    const auto done = [](auto task) -> QCoro::Task<void> { co_await std::move(task); };
    const Case cases[] = {
        {"delete", [&](CancelToken token) { return files->deleteItems(three, std::nullopt, token); }, "remove /docs/1"},
        {"move", [&](CancelToken token) { return done(files->move(three, at("/archive", true), std::nullopt, token)); },
         "rename /docs/1 /archive/1"},
        {"upload",
         [&](CancelToken token) {
             return done(files->upload({local("1"), local("2")}, at("/archive", true), {}, std::nullopt,
                                       std::make_shared<StopFlag>(), [](std::int64_t) {}, token));
         },
         "upload /archive/1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CancelSource source;
        // The three cases share one backend, so only the lines from this point on belong to the
        // current one.
        const std::size_t before = backend->journal().size();
        // Cancels as soon as the first change is written to the journal, which puts the
        // cancellation between the first item and the second.
        backend->onJournal = [&](const QString&) { source.cancel(); };
        const int lists = backend->calls("list");
        EXPECT_TRUE(isCancelled(failureOf(c.run(source.token()))));
        // The hook refers to `source`, which ends with this pass of the loop, so it must not stay
        // in the backend.
        backend->onJournal = nullptr;
        const std::vector<QString> lines = backend->journal();
        EXPECT_EQ(std::vector<QString>(lines.begin() + std::ptrdiff_t(before), lines.end()), journal({c.first}));
        EXPECT_EQ(backend->calls("list"), lists);
    }
}

// Signed overflow is undefined in C++, so add() has to stop at the limits instead of wrapping: the
// largest value plus 1 stays the largest, and -5 plus the smallest stays the smallest.
TEST(CounterTest, AddsClampedAndSetsAnyTotal)
{
    constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    Counter counter;
    EXPECT_EQ(counter.value(), 0);
    counter.set(largest);
    counter.add(1);
    EXPECT_EQ(counter.value(), largest);
    counter.set(-5);
    counter.add(std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(counter.value(), std::numeric_limits<std::int64_t>::min());
    // A total that reached a limit is not stuck there: after set(7), adding 3 gives 10 as usual.
    counter.set(7);
    counter.add(3);
    EXPECT_EQ(counter.value(), 10);
}

} // namespace
} // namespace vf
