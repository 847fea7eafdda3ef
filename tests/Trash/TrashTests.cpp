/*
 * Checks the trash through real files: items go in with moveIn and come out with moveOut or one of
 * the emptying calls, and the tests then read the resulting folders, record files and error codes
 * straight from the disk. The fixture cases work in a temporary tree that also holds a private
 * home trash, reached through the process's environment variables, so that environment is state
 * they share with the code under test. Trash folders on other disks need real mounts. For those,
 * one test starts a disabled one in a process with its own mount table.
 */
#include "Trash/Trash.h"

#include "Platform/Error.h"
#include "Support/MountPoints.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/OwnMountsProcess.h"
#include "TestSupport/PrivateTrash.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. The array ends with a null pointer.
extern char** environ;

namespace vf {
namespace {

using test::contentsOf;
using test::exists;
using test::namesIn;
using test::PrivateTrash;
using test::TempTree;
using namespace std::chrono_literals;

// googletest builds a new fixture object for each test, so no test sees items another one trashed.
class TrashTests : public ::testing::Test {
protected:
    // Must stay declared before the trash: members are built in this order and destroyed in
    // reverse, so the trash is made from a finished tree and goes while the tree still exists.
    TempTree tree;
    PrivateTrash trash {tree};

    // An item lies in this folder, while its record lies in the sibling info folder under the same
    // name plus ".trashinfo": "files/a" goes with "info/a.trashinfo".
    std::string files() const { return trash.trashRoot() + "/files"; }
    std::string info() const { return trash.trashRoot() + "/info"; }
};

// Walks the entries up to the closing null pointer. An environment that is itself null counts as
// zero.
std::size_t variableCount()
{
    std::size_t count = 0;
    for (char** entry = environ; entry && *entry; ++entry)
        ++count;
    return count;
}

// A private trash points HOME and XDG_DATA_HOME at the test's folders and back without adding or
// removing a variable: the C library moves the whole environment when one is added, and a thread
// reading it at that moment (the services of a whole-window test) crashes.
TEST(PrivateTrashEnvironment, OnlyValuesChange)
{
    TempTree tree;
    const std::size_t before = variableCount();
    {
        // The inner block ends this object's life before the last count, so the count is compared
        // both while the variables are redirected and after they are put back.
        const PrivateTrash trash(tree);
        EXPECT_EQ(variableCount(), before);
        const char* data = std::getenv("XDG_DATA_HOME");
        // Has to be an ASSERT: it leaves the test before a null pointer is compared as a string.
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data, trash.dataHome());
    }
    EXPECT_EQ(variableCount(), before);
}

TEST_F(TrashTests, RecognisesTheHomeTrashAndWhatLiesInIt)
{
    const std::string uid = std::to_string(::getuid());
    // Any number other than the caller's own will do. It shows that another user's trash folder on
    // the same mount is not taken for ours.
    const std::string other = std::to_string(::getuid() + 1);
    const auto mounts = MountPoints::current();
    // The last element is read through rbegin below, which is undefined on an empty set.
    ASSERT_FALSE(mounts.empty());
    // Any mount point will do: recognition only reads the mount table.
    std::string mount = *mounts.rbegin();
    // The paths below append "/.Trash-…" to this prefix. Keeping "/" would give
    // "//.Trash-1000/files" for uid 1000; an empty prefix gives "/.Trash-1000/files".
    if (mount == "/")
        mount.clear();

    // The three answers differ by depth. isTrash holds for the files folder itself, isInTrash for
    // what lies beneath the trash at any depth, and contains just for direct children of files. So
    // "files/a" is in the trash and contained, "files/a/b" is in the trash but not contained, and
    // "info/a.trashinfo" is likewise only in it.
    struct Case {
        std::string path;
        bool isTrash;
        bool isInTrash;
        bool contains;
    };
    const Case cases[] = {
        {files(), true, false, false},
        {files() + "/a", false, true, true},
        {files() + "/a/b", false, true, false},
        {info() + "/a.trashinfo", false, true, false},
        {trash.trashRoot() + "/directorysizes", false, true, false},
        {trash.dataHome() + "/trash/files", false, false, false},   // case-sensitive disk
        {trash.dataHome() + "/Trash/Files", false, true, false},
        {mount + "/.Trash-" + uid + "/files", true, false, false},
        {mount + "/.Trash-" + uid + "/files/x", false, true, true},
        {mount + "/.Trash-" + uid + "/info/x.trashinfo", false, true, false},
        {mount + "/.Trash/" + uid + "/files", true, false, false},
        {mount + "/.Trash/" + uid + "/files/x/y", false, true, false},
        {mount + "/.Trash-" + other + "/files", false, false, false},
        {mount + "/.Trash/" + other + "/files", false, false, false},
        {tree.path("not-a-mount/.Trash-" + uid + "/files"), false, false, false},
        {tree.path("not-a-mount/.Trash-" + uid + "/files/x"), false, false, false},
        {tree.path("plain/files"), false, false, false},
    };
    for (const Case& c : cases) {
        const URL url = URL::fileURL(c.path);
        EXPECT_EQ(Trash::isTrash(url), c.isTrash) << c.path;
        EXPECT_EQ(Trash::isInTrash(url), c.isInTrash) << c.path;
        EXPECT_EQ(Trash::contains(url), c.contains) << c.path;
    }
    // The folder has not been filled by this test, so the home trash's place is known from the
    // environment alone.
    EXPECT_EQ(Trash::home(), URL::fileURL(files(), true));
    EXPECT_FALSE(Trash::homeIgnoresCase());
}

TEST_F(TrashTests, AnItemTrashedHereIsListedByTrashCliWithItsOriginalPath)
{
    const std::string original = tree.file("docs/report.txt", "r");
    const Trash::Trashed trashed = Trash::moveIn(URL::fileURL(original));
    EXPECT_FALSE(exists(original));
    EXPECT_EQ(trashed.item.path(), files() + "/report.txt");
    EXPECT_EQ(trashed.info.path(), info() + "/report.txt.trashinfo");

    const std::string record = contentsOf(trashed.info.path());
    // Only the start is compared, as the date depends on when the test runs. The path is compared
    // in its encoded form because that is how the record stores it.
    EXPECT_TRUE(record.starts_with("[Trash Info]\nPath=" + Trash::encodePath(original) + "\nDeletionDate="));
    EXPECT_EQ(::access(trashed.info.path().c_str(), F_OK), 0);
    struct stat status {};
    ASSERT_EQ(::stat(trash.trashRoot().c_str(), &status), 0);
    // The mask drops the file type bits that st_mode also carries. What remains must be access for
    // the owner alone.
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    // An empty result means the tool gave nothing to compare, so only this last check is skipped;
    // the ones above have already counted.
    const auto listed = trash.run("trash-list", {});
    if (!listed)
        GTEST_SKIP() << "trash-list (trash-cli) is not installed";
    // The leading space is the one that separates the date from the path in a trash-list line, so
    // the path has to start right there.
    EXPECT_TRUE(listed->contains(" " + QString::fromStdString(original))) << listed->toStdString();
}

TEST_F(TrashTests, TheSameNameTwiceGetsDistinctTrashNamesAndRecords)
{
    const std::string first = tree.file("a/same name.txt", "1");
    const std::string second = tree.file("b/same name.txt", "2");
    const auto one = Trash::moveIn(URL::fileURL(first));
    // The name is taken by now, so a number is added at the very end, after the extension: "same
    // name.txt" becomes "same name.txt.2", and its record "same name.txt.2.trashinfo".
    const auto two = Trash::moveIn(URL::fileURL(second));
    EXPECT_NE(one.item, two.item);
    EXPECT_EQ(namesIn(files()), (std::vector<std::string> {"same name.txt", "same name.txt.2"}));
    // The order differs from the one in files because '2' sorts before 't': "same
    // name.txt.2.trashinfo" precedes "same name.txt.trashinfo".
    EXPECT_EQ(namesIn(info()), (std::vector<std::string> {"same name.txt.2.trashinfo", "same name.txt.trashinfo"}));
    EXPECT_EQ(contentsOf(two.item.path()), "2");

    // The empty second argument is the absent history, so both origins have to come from the
    // records.
    const auto origins = Trash::originalLocationsNow({one.item, two.item}, {});
    EXPECT_EQ(origins.at(one.item).path(), first);
    EXPECT_EQ(origins.at(two.item).path(), second);

    if (const auto listed = trash.run("trash-list", {})) {
        EXPECT_TRUE(listed->contains(QString::fromStdString(first)));
        EXPECT_TRUE(listed->contains(QString::fromStdString(second)));
    }
}

TEST_F(TrashTests, ItemsTrashedByOtherToolsAreListedAndTheirOriginsFound)
{
    struct Tool {
        QString program;
        QStringList arguments;
    };
    // The space and the "ü" make the other tool's record depend on decoding; a plain name would
    // read the same encoded or not.
    const std::string byGio = tree.file("gio/from gio ü.txt", "g");
    const std::string byCli = tree.file("cli/from cli.txt", "c");
    const Tool tools[] = {
        {"gio", {"trash", QString::fromStdString(byGio)}},
        {"trash-put", {QString::fromStdString(byCli)}},
    };
    const std::string originals[] = {byGio, byCli};
    for (std::size_t i = 0; i < std::size(tools); ++i) {
        if (!trash.run(tools[i].program, tools[i].arguments))
            GTEST_SKIP() << tools[i].program.toStdString() << " is not installed or failed";
        // Without this check a tool that reported success but left the file in place would only
        // show up later as a wrong count.
        ASSERT_FALSE(exists(originals[i])) << tools[i].program.toStdString();
    }

    EXPECT_EQ(Trash::folders().front(), Trash::home());
    const auto contents = test::runTask(Trash::contentsOf({Trash::home()}));
    ASSERT_FALSE(contents.empty());
    EXPECT_EQ(contents.front().folder, Trash::home());
    EXPECT_EQ(contents.front().count, 2);
    EXPECT_FALSE(Trash::isHomeEmpty());

    // Each tool picks its own names inside the trash, so the items are read from the folder and
    // only their origins are compared, as a set in which order does not matter.
    std::vector<URL> items;
    for (const std::string& name : namesIn(files()))
        items.push_back(URL::fileURL(files() + "/" + name));
    const auto origins = test::runTask(Trash::originalLocations(items, {}));
    std::set<std::string> found;
    for (const auto& [item, origin] : origins)
        found.insert(origin.path());
    EXPECT_EQ(found, (std::set<std::string>(std::begin(originals), std::end(originals))));
}

TEST_F(TrashTests, NamesThatAreNotUtf8SurviveTrashingAndPuttingBack)
{
    // The bytes 0xff and 0xfe occur nowhere in UTF-8, and 0x80 is a continuation byte with nothing
    // to continue. Any conversion through a text type on the way would change the name.
    const std::string name = std::string("bad-\xff\xfe-name\x80");
    const std::string original = tree.file("odd/" + name, "bytes");
    const auto trashed = Trash::moveIn(URL::fileURL(original));
    EXPECT_EQ(trashed.item.lastPathComponent(), name);
    const auto record = Trash::record(trashed.item);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->path, original);
    // Each such byte is written as a percent sign and two hex digits, 0xff as "%FF", so the exact
    // name can be rebuilt from the record.
    EXPECT_NE(contentsOf(trashed.info.path()).find("%FF%FE-name%80"), std::string::npos);

    // Moving out deletes the record along with the item's place in files; a record left behind
    // would describe an item that is no longer there.
    Trash::moveOut(trashed.item, URL::fileURL(original));
    EXPECT_EQ(contentsOf(original), "bytes");
    EXPECT_FALSE(exists(trashed.item.path()));
    EXPECT_FALSE(exists(trashed.info.path()));
}

TEST_F(TrashTests, MovingOutNeverReplacesAndKeepsTheRecordOnFailure)
{
    const std::string original = tree.file("keep/item", "old");
    const auto trashed = Trash::moveIn(URL::fileURL(original));
    // Occupies the original place again, so the move out below collides with it.
    tree.file("keep/item", "new");
    try {
        Trash::moveOut(trashed.item, URL::fileURL(original));
        // Reached only if nothing was thrown. FAIL records the failure and returns from the test,
        // so the catch block cannot hide it.
        FAIL() << "moved over an existing item";
    } catch (const PosixError& error) {
        EXPECT_EQ(error.code, EEXIST);
    }
    // The contents tell the two files apart: "old" here would mean that the trashed item had
    // replaced the newer one.
    EXPECT_EQ(contentsOf(original), "new");
    EXPECT_TRUE(exists(trashed.item.path()));
    EXPECT_TRUE(exists(trashed.info.path()));
}

TEST_F(TrashTests, AnExactTrashNameIsReservedOrRefused)
{
    const std::string first = tree.file("x/item", "1");
    const auto trashed = Trash::moveIn(URL::fileURL(first));
    Trash::moveOut(trashed.item, URL::fileURL(first));
    // A redo puts the item back under its earlier name.
    const auto again = Trash::moveIn(URL::fileURL(first), trashed.item);
    // The second argument asks for one exact name instead of the next free one. It succeeds here
    // because the move out before it freed both the name and its record.
    EXPECT_EQ(again.item, trashed.item);
    EXPECT_TRUE(exists(again.info.path()));

    const std::string second = tree.file("y/item", "2");
    try {
        Trash::moveIn(URL::fileURL(second), trashed.item);
        FAIL() << "the name was taken";
    } catch (const PosixError& error) {
        EXPECT_EQ(error.code, EEXIST);
    }
    EXPECT_EQ(contentsOf(second), "2");
    // The refused attempt must leave nothing behind, neither a numbered record such as
    // "item.2.trashinfo" nor a lost first one.
    EXPECT_EQ(namesIn(info()), (std::vector<std::string> {"item.trashinfo"}));
}

TEST_F(TrashTests, LongNamesGetATrashNameWhoseRecordFits)
{
    // 125 two-byte characters: 250 bytes.
    std::string name;
    // The name itself fits the usual limit of 255 bytes, but its record would not: 250 plus the 10
    // bytes of ".trashinfo" is 260. That leaves at most 245 bytes for the trash name, and since
    // 245 is odd, a plain cut there would split an "é". Hence the UTF-8 check below.
    for (int i = 0; i < 125; ++i)
        name += "é";
    const std::string a = tree.file("a/" + name, "a");
    const std::string b = tree.file("b/" + name, "b");
    const auto one = Trash::moveIn(URL::fileURL(a));
    const auto two = Trash::moveIn(URL::fileURL(b));
    for (const auto& trashed : {one, two}) {
        EXPECT_LE(trashed.info.lastPathComponent().size(), 255u);
        EXPECT_TRUE(isValidUTF8(trashed.item.lastPathComponent()));
        // Only the name in the trash is shortened; the record keeps all 250 bytes. The folders
        // "a/" and "b/" are equally long, so one expected length serves both items.
        EXPECT_EQ(Trash::record(trashed.item)->path.size(), tree.path("a/").size() + 250);
    }
    EXPECT_NE(one.item, two.item);
}

TEST_F(TrashTests, TheSizeCacheFollowsFoldersInAndOut)
{
    // The two files hold 5001 bytes together. The check below is a lower bound, so it also holds
    // if the folders themselves add to the size.
    tree.file("folder/a", std::string(5000, 'x'));
    tree.file("folder/sub/b", "b");
    const std::string folder = tree.path("folder");
    const auto trashed = Trash::moveIn(URL::fileURL(folder, true));
    const std::string sizes = contentsOf(trash.trashRoot() + "/directorysizes");
    std::istringstream line(sizes);
    long long size = 0, mtime = 0;
    std::string encoded;
    // A line holds the size, a modification time and the encoded folder name. Splitting at white
    // space yields the whole name because the encoding leaves no blank in it.
    line >> size >> mtime >> encoded;
    EXPECT_GT(size, 5000);
    struct stat status {};
    ASSERT_EQ(::stat(trashed.info.path().c_str(), &status), 0);
    // The stored time is that of the folder's record file, which ties the cached size to this
    // particular deletion rather than to an earlier folder of the same name.
    EXPECT_EQ(mtime, status.st_mtime);
    EXPECT_EQ(encoded, "folder");

    Trash::moveOut(trashed.item, URL::fileURL(folder));
    // With its last entry gone the cache file itself is removed, not left empty.
    EXPECT_FALSE(exists(trash.trashRoot() + "/directorysizes"));
    EXPECT_TRUE(exists(folder + "/sub/b"));
}

TEST_F(TrashTests, EmptyingRemovesItemsWithTheirRecords)
{
    const std::string odd = std::string("odd\xff", 4);
    Trash::moveIn(URL::fileURL(tree.file("one", "1")));
    Trash::moveIn(URL::fileURL(tree.folder("two/inner/deeper"), true));
    Trash::moveIn(URL::fileURL(tree.file(odd, "3")));
    const std::string locked = tree.folder("locked");
    tree.file("locked/f", "f");
    Trash::moveIn(URL::fileURL(locked, true));
    // Deleting "f" needs write permission on the folder around it, so for an ordinary user
    // emptying has to open the folder up first. The mode is set only after the move, because Linux
    // also wants write permission on a folder that changes its parent.
    ASSERT_EQ(::chmod((files() + "/locked").c_str(), 0500), 0);
    ASSERT_TRUE(exists(trash.trashRoot() + "/directorysizes"));

    // Only this test's trash: the machine's other disks keep theirs.
    const auto emptied = test::runTask(Trash::empty({Trash::home()}));
    // Counts the four things trashed above, not what lies inside them: "two" folders deep or not,
    // a trashed item is one.
    EXPECT_EQ(emptied.removed, 4);
    EXPECT_TRUE(emptied.failures.empty());
    EXPECT_TRUE(namesIn(files()).empty());
    EXPECT_TRUE(namesIn(info()).empty());
    EXPECT_FALSE(exists(trash.trashRoot() + "/directorysizes"));
    EXPECT_TRUE(Trash::isHomeEmpty());
    EXPECT_EQ(test::runTask(Trash::homeSymbol()), "trash");
}

TEST_F(TrashTests, EmptyingAlsoRemovesRecordsWhoseItemIsGone)
{
    Trash::moveIn(URL::fileURL(tree.file("real", "1")));
    // A put back cut short left a record behind; another one is being written with its item.
    const std::string ghost = tree.file("home/.local/share/Trash/info/ghost.trashinfo", "[Trash Info]\nPath=/x/ghost\n");
    // The first entry leaves the access time alone, the second sets the modification time 120
    // seconds back. That age is what separates the two records: a fresh one may belong to an item
    // whose move has yet to happen, since the record is written before the item arrives.
    const timespec old[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 120, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, ghost.c_str(), old, 0), 0);
    tree.file("home/.local/share/Trash/info/arriving.trashinfo", "[Trash Info]\nPath=/x/arriving\n");

    const auto emptied = Trash::emptyNow({Trash::home()});
    // Only "real" counts. Clearing away the leftover record is neither a removed item nor a
    // failure.
    EXPECT_EQ(emptied.removed, 1);
    EXPECT_TRUE(emptied.failures.empty());
    EXPECT_TRUE(namesIn(files()).empty());
    EXPECT_EQ(namesIn(info()), std::vector<std::string> {"arriving.trashinfo"});
}

TEST_F(TrashTests, ATrashWhoseMoveFailsLeavesNoRecord)
{
    // Lets the end of the test show that the folder is still in place with its contents.
    tree.file("home/.local/share/kept", "k");
    // The folder holding the Trash cannot move into it: the record is written, the move fails.
    try {
        Trash::moveIn(URL::fileURL(trash.dataHome(), true));
        FAIL() << "a folder moved into itself";
    } catch (const PosixError& error) {
        // This is rename's own answer when a folder is to move beneath itself.
        EXPECT_EQ(error.code, EINVAL);
    }
    // The record is written before the move, so a failed move has to take it back; otherwise the
    // trash would list an item it does not hold.
    EXPECT_TRUE(namesIn(info()).empty());
    EXPECT_TRUE(namesIn(files()).empty());
    EXPECT_EQ(contentsOf(trash.dataHome() + "/kept"), "k");
}

TEST_F(TrashTests, AnItemGoneBeforeItsTurnIsNeitherCountedNorReported)
{
    Trash::moveIn(URL::fileURL(tree.file("real", "1")));
    // Replaces the reading of the files folder with one that also names an item that does not
    // exist, as if it had been deleted between listing and removal. The rest of the emptying runs
    // as usual.
    const Trash::Listing listing = [](int folder) -> std::expected<std::vector<std::string>, int> {
        std::vector<std::string> names = {"vanished"};
        // closedir closes the descriptor it works on, and this one belongs to the caller, so a
        // duplicate is used. Duplicates share one read position, hence the rewind before reading.
        if (DIR* dir = ::fdopendir(::dup(folder))) {
            ::rewinddir(dir);
            while (const dirent* entry = ::readdir(dir)) {
                if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                    names.push_back(entry->d_name);
            }
            ::closedir(dir);
        }
        return names;
    };
    const auto emptied = Trash::emptyNow({Trash::home()}, listing);
    // "vanished" comes first in the list, so its absence must not stop the work on "real" either.
    EXPECT_EQ(emptied.removed, 1);
    EXPECT_TRUE(emptied.failures.empty());
}

TEST_F(TrashTests, EmptyingReportsWhatItCannotRemove)
{
    // A chain whose last folder is level 127 (the top item is level 0): its file is at level 128
    // and removed, the folder at level 128 is never entered.
    std::string deep = "chain";
    for (int level = 1; level <= 127; ++level)
        deep += "/d";
    tree.file(deep + "/file", "x");
    // Creates the folder at level 128 that is not entered. This file lies one level further down
    // and must therefore survive.
    tree.file(deep + "/d/inner", "kept");
    Trash::moveIn(URL::fileURL(tree.path("chain"), true));
    // Proves that the whole chain arrived in the trash, so that the file's absence later is the
    // work of emptying.
    ASSERT_TRUE(exists(files() + "/" + deep + "/file"));

    // A trash folder that is a link is not emptied through the link.
    TempTree other;
    const std::string target = other.folder("elsewhere");
    other.file("elsewhere/precious", "p");
    const std::string linkedRoot = tree.folder("linked-root");
    ASSERT_EQ(::symlink(target.c_str(), (linkedRoot + "/files").c_str()), 0);

    const auto emptied = Trash::emptyNow({Trash::home(), URL::fileURL(linkedRoot + "/files", true)});
    // The chain lost a file but is still there, so it does not count as removed.
    EXPECT_EQ(emptied.removed, 0);
    ASSERT_EQ(emptied.failures.size(), 2u);
    // The failure names the trashed item, not the folder deep inside where the descent stopped.
    // Failures follow the order of the folders passed in, so the home trash's comes first.
    EXPECT_EQ(emptied.failures[0], (Trash::Failure {URL::fileURL(files() + "/chain"), ELOOP}));
    EXPECT_EQ(emptied.failures[1].url, URL::fileURL(linkedRoot + "/files", true));
    EXPECT_TRUE(exists(target + "/precious"));
    EXPECT_FALSE(exists(files() + "/" + deep + "/file"));
    EXPECT_TRUE(exists(files() + "/" + deep + "/d/inner"));
    // An item that could not be removed completely keeps its record, so its origin stays known.
    EXPECT_TRUE(exists(info() + "/chain.trashinfo"));
}

TEST_F(TrashTests, TheSymbolShowsAHiddenItem)
{
    EXPECT_EQ(test::runTask(Trash::homeSymbol()), "trash");
    // Placed directly in files without a record: the symbol depends on the folder's contents
    // alone, and names starting with a dot count.
    tree.file("home/.local/share/Trash/files/.hidden", "h");
    EXPECT_EQ(test::runTask(Trash::homeSymbol()), "trash.fill");
}

TEST_F(TrashTests, PutBackValidatesTheRecordedPlace)
{
    const std::string item = files() + "/item.txt";
    tree.file("home/.local/share/Trash/files/item.txt", "i");
    tree.folder("exists/deeper");
    const std::string link = tree.symlink("link", tree.path("exists"));
    const URL trashItem = URL::fileURL(item);
    // Builds the record in memory without a date, so only the path decides the outcome.
    const auto recordFor = [](std::string path) { return Trash::Record {std::move(path), std::nullopt}; };

    struct Case {
        std::string recorded;
        std::optional<std::string> expected;
    };
    // A missing folder is accepted, and so is a name that differs from the one in the trash.
    // Refused are "." and ".." steps even where they lead to an existing folder, a link on the
    // way, another disk, a place inside the trash and a path ending in a slash. The last row needs
    // its explicit length of 4: a plain literal would end at the null byte and become "/a".
    const Case cases[] = {
        {tree.path("exists/item.txt"), tree.path("exists/item.txt")},
        {tree.path("exists/deeper/ITEM.TXT"), tree.path("exists/deeper/ITEM.TXT")},
        {tree.path("gone/folder/item.txt"), tree.path("gone/folder/item.txt")},   // made again on put back
        {tree.path("exists/../exists/item.txt"), std::nullopt},
        {tree.path("exists/./item.txt"), std::nullopt},
        {tree.path("link/item.txt"), std::nullopt},
        {"/proc/item.txt", std::nullopt},   // another disk on the way
        {files() + "/inside/item.txt", std::nullopt},
        {tree.path("exists/"), std::nullopt},
        {std::string("/a\0b", 4), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto found = Trash::location(recordFor(c.recorded), trashItem, Trash::home());
        EXPECT_EQ(found ? std::optional(found->path()) : std::nullopt, c.expected) << c.recorded;
    }
    // Relative records of the home trash start at the data folder.
    const auto relative = Trash::location(recordFor("some/thing"), trashItem, Trash::home());
    ASSERT_TRUE(relative);
    // The start is the folder that holds the Trash, not the Trash itself: "some/thing" lies beside
    // it.
    EXPECT_EQ(relative->path(), trash.dataHome() + "/some/thing");
}

TEST_F(TrashTests, HistoryComesFirstUnlessItPredatesTheDeletion)
{
    const std::string original = tree.file("from-record/item", "x");
    const auto trashed = Trash::moveIn(URL::fileURL(original));
    // Differs from the recorded place, so each result below shows which of the two sources was
    // used.
    const URL fromHistory = URL::fileURL(tree.path("from-history/item"));
    // Trashed a day ago, as its record says; the item's status-change time is today's.
    const std::time_t dayAgo = std::time(nullptr) - 24 * 60 * 60;
    std::tm parts {};
    ::localtime_r(&dayAgo, &parts);
    char deletion[32];
    // Local time without a zone, as the record's date is written. The text takes 19 characters and
    // a null, which fits the 32 bytes.
    std::strftime(deletion, sizeof deletion, "%Y-%m-%dT%H:%M:%S", &parts);
    // The unnamed stream is closed at the end of this statement. That matters for the next step: a
    // later flush would reset the modification time set there.
    std::ofstream(trashed.info.path()) << "[Trash Info]\nPath=" << Trash::encodePath(original) << "\nDeletionDate=" << deletion
                                       << "\n";
    const timespec then[2] = {{dayAgo, 0}, {dayAgo, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, trashed.info.path().c_str(), then, 0), 0);
    // Changes the item's status-change time to now, whatever its mode was. If that time were taken
    // for the deletion, a history entry from a day ago would seem too old and the first check
    // below would fail.
    ASSERT_EQ(::chmod(trashed.item.path().c_str(), 0600), 0);
    const auto record = Trash::record(trashed.item);
    ASSERT_TRUE(record && record->deletionDate);
    const Trash::Date deleted = *record->deletionDate;

    const auto historyAt = [&](Trash::Date date) {
        // Copies what it uses, because the date is a parameter of the outer function and is gone
        // once this lookup has been returned.
        return [=](const std::vector<URL>& items) {
            std::map<std::string, std::pair<URL, Trash::Date>> result;
            for (const URL& item : items)
                result[item.path()] = {fromHistory, date};
            return result;
        };
    };
    // An entry with the very date of the deletion counts, and so does a later one; only an earlier
    // one gives way to the record.
    EXPECT_EQ(Trash::originalLocationsNow({trashed.item}, historyAt(deleted)).at(trashed.item), fromHistory);
    EXPECT_EQ(Trash::originalLocationsNow({trashed.item}, historyAt(deleted + 1h)).at(trashed.item), fromHistory);
    // Ten seconds before the item went: another item's entry; the record decides.
    EXPECT_EQ(Trash::originalLocationsNow({trashed.item}, historyAt(deleted - 10s)).at(trashed.item).path(), original);
    EXPECT_EQ(Trash::originalLocationsNow({trashed.item}, {}).at(trashed.item).path(), original);
    // A history origin inside a trash is never used.
    const auto inTrash = [&](const std::vector<URL>& items) {
        std::map<std::string, std::pair<URL, Trash::Date>> result;
        for (const URL& item : items)
            result[item.path()] = {URL::fileURL(files() + "/elsewhere"), deleted};
        return result;
    };
    EXPECT_EQ(Trash::originalLocationsNow({trashed.item}, inTrash).at(trashed.item).path(), original);
    // Items not directly in a trash are ignored.
    EXPECT_TRUE(Trash::originalLocationsNow({URL::fileURL(tree.file("loose", "l"))}, historyAt(deleted)).empty());
    // Without a record nothing but the history knows the item.
    ASSERT_EQ(::unlink(trashed.info.path().c_str()), 0);
    // The same entry, ten seconds early, lost to the record above. With the record gone there is
    // no deletion date to hold against it.
    EXPECT_EQ(Trash::originalLocationsNow({trashed.item}, historyAt(deleted - 10s)).at(trashed.item), fromHistory);
    // An item of unknown origin is left out of the result, so callers have to look before using
    // at().
    EXPECT_TRUE(Trash::originalLocationsNow({trashed.item}, {}).empty());
}

TEST_F(TrashTests, AMountedDiskTopIsRefused)
{
    const auto mounts = MountPoints::current();
    if (!mounts.contains("/proc"))
        GTEST_SKIP() << "no /proc mount";
    try {
        Trash::moveIn(URL::fileURL("/proc", true));
        FAIL() << "a disk's top went to the Trash";
    } catch (const PosixError& error) {
        // /proc is where a disk is mounted, so it cannot be moved like a folder.
        EXPECT_EQ(error.code, EBUSY);
    }
}

} // namespace
} // namespace vf

namespace vf {
namespace {

std::string uidText()
{
    return std::to_string(::getuid());
}

// Unmounts before the tree that holds the mount point goes.
struct Unmount {
    std::vector<std::string> points;
    // Detaching works even while something still uses the mount. The results are ignored: a
    // destructor has nobody to report to, and the remaining points still get their turn.
    ~Unmount()
    {
        for (const std::string& point : points)
            ::umount2(point.c_str(), MNT_DETACH);
    }
};

TEST(TrashOwnDiskTests, TrashFoldersOfAnotherDisk)
{
    // googletest passes over names starting with DISABLED_ in a normal run, so the test is started
    // here by its full name in the other process.
    const auto run = test::runWithOwnMounts("TrashOwnDiskTests.DISABLED_OnATmpfs");
    if (!run)
        GTEST_SKIP() << "a tmpfs of its own needs root and unshare -m";
    EXPECT_TRUE(run->passed()) << run->output.toStdString();
}

// Runs only inside runWithOwnMounts.
TEST(TrashOwnDiskTests, DISABLED_OnATmpfs)
{
    // Disabled tests can also be asked for on the command line. This keeps such a run from
    // mounting anything in the system's own mount table.
    if (!test::mountsOwned())
        GTEST_SKIP();
    TempTree tree;
    PrivateTrash trash(tree);
    // Declared after the tree so that it is destroyed first; the tree could not delete a folder
    // that is still a mount point.
    Unmount unmount;
    const std::string disk = tree.folder("disk");
    ASSERT_EQ(::mount("tmpfs", disk.c_str(), "tmpfs", 0, "mode=0755"), 0);
    // Noted only once the mount has succeeded, since the ASSERT above returns otherwise.
    unmount.points.push_back(disk);
    const std::string perUser = disk + "/.Trash-" + uidText();

    // No shared folder: ".Trash-$uid", made private, with a record relative to the disk's top.
    const std::string first = tree.file("disk/sub/item.txt", "1");
    const auto one = Trash::moveIn(URL::fileURL(first));
    EXPECT_EQ(one.item.path(), perUser + "/files/item.txt");
    // The line breaks on both sides pin the whole value, so an absolute path that merely ends in
    // "sub/item.txt" would not match.
    EXPECT_NE(contentsOf(one.info.path()).find("\nPath=sub/item.txt\n"), std::string::npos);
    struct stat status {};
    ASSERT_EQ(::stat(perUser.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    const URL folder = URL::fileURL(perUser + "/files", true);
    EXPECT_TRUE(Trash::isTrash(folder));
    EXPECT_TRUE(Trash::contains(one.item));
    const auto listed = Trash::folders();
    EXPECT_NE(std::find(listed.begin(), listed.end(), folder), listed.end());
    EXPECT_EQ(Trash::originalLocationsNow({one.item}, {}).at(one.item).path(), first);

    // A shared ".Trash" counts only with the sticky bit and never through a link.
    const std::string shared = disk + "/.Trash";
    ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
    // mkdir's mode is reduced by the umask, for instance to 0755 with 022. Setting it again makes
    // the folder writable for everyone, with only the sticky bit missing.
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
    const auto loose = Trash::moveIn(URL::fileURL(tree.file("disk/loose", "2")));
    EXPECT_EQ(loose.item.path(), perUser + "/files/loose");
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string second = tree.file("disk/a/b/second", "3");
    const auto sticky = Trash::moveIn(URL::fileURL(second));
    // Within the shared folder each user has a subfolder named by the uid, and the record is still
    // relative to the disk's top, not to the shared folder.
    EXPECT_EQ(sticky.item.path(), shared + "/" + uidText() + "/files/second");
    EXPECT_NE(contentsOf(sticky.info.path()).find("\nPath=a/b/second\n"), std::string::npos);
    EXPECT_EQ(Trash::originalLocationsNow({sticky.item}, {}).at(sticky.item).path(), second);
    // The renamed folder keeps its sticky bit and the link leads to it, so being a link is the
    // only reason left to turn it down.
    ASSERT_EQ(::rename(shared.c_str(), (disk + "/elsewhere").c_str()), 0);
    ASSERT_EQ(::symlink("elsewhere", shared.c_str()), 0);
    const auto viaLink = Trash::moveIn(URL::fileURL(tree.file("disk/third", "4")));
    EXPECT_EQ(viaLink.item.path(), perUser + "/files/third");

    // The disk's top itself is refused and nothing moves.
    try {
        Trash::moveIn(URL::fileURL(disk, true));
        ADD_FAILURE() << "the disk's top went to the Trash";
    } catch (const PosixError& error) {
        EXPECT_EQ(error.code, EBUSY);
    }
    EXPECT_TRUE(exists(disk + "/sub"));

    const auto emptied = Trash::emptyNow({folder});
    // The three are "item.txt", "loose" and "third". "second" went to the shared folder, which is
    // not among those emptied here.
    EXPECT_EQ(emptied.removed, 3);
    EXPECT_TRUE(namesIn(perUser + "/files").empty());
    EXPECT_TRUE(namesIn(perUser + "/info").empty());

    // A read-only disk without a trash has none to offer.
    const std::string closed = tree.folder("closed");
    ASSERT_EQ(::mount("tmpfs", closed.c_str(), "tmpfs", 0, "mode=0755"), 0);
    unmount.points.push_back(closed);
    tree.file("closed/item", "5");
    // Turned read-only only now, because the item had to be written first. A remount changes the
    // flags of the existing mount and needs neither source nor type.
    ASSERT_EQ(::mount(nullptr, closed.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    // A type of its own lets callers tell a disk that offers no trash from a move that failed with
    // an error code.
    EXPECT_THROW(Trash::moveIn(URL::fileURL(closed + "/item")), Trash::Unavailable);
    EXPECT_TRUE(exists(closed + "/item"));
}

} // namespace
} // namespace vf
