/*
 * Checks the cache of unpacked archives: how an archive is given its entry, when a copy counts as
 * finished, how cached paths map back to the archive and how entries are removed. An entry is a
 * folder under the cache root with the copy in "contents" and, beside it, a "source" record naming
 * the archive. A test looks an archive up, creates the folder it is told and calls finish, which
 * writes the record; from then on lookups find the copy. The tests share one cache, so each one
 * empties it at its end. Removal may go on in the background, hence the waits before entries are
 * counted.
 */
#include "Places/ArchiveCache.h"
#include "Places/Places.h"

#include "Copies/CopyProviders.h"
#include "Places/FolderNames.h"
#include "Platform/Error.h"
#include "Platform/NotificationCenter.h"
#include "Storage/SecureStorageContext.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf {
namespace {

using test::TempTree;
using test::waitUntil;

// One cache for the whole run, as the program has: what it learnt of sources carries over.
const ArchiveCache& cache()
{
    // Never deleted, so no destructor runs at program exit, whatever order other statics are
    // destroyed in.
    static const ArchiveCache* const made = new ArchiveCache(SecureStorage::Context::shared());
    return *made;
}

class ArchiveCacheTest : public ::testing::Test {
protected:
    TempTree tree;

    void TearDown() override
    {
        // Every test starts from an empty cache.
        cache().prune(-1);
        // The negative age above makes even an entry touched this second too old. Folders may
        // still be being deleted when prune returns, so this waits for the root to be bare.
        ASSERT_TRUE(waitUntil([] { return entries().empty(); }));
    }

    // Reads the root directly and includes entries already renamed for removal, so an empty result
    // means their deletion is over. A root that does not exist yet also counts as empty.
    static std::vector<std::string> entries()
    {
        std::vector<std::string> names;
        const std::string root = cache().root().path();
        if (DIR* dir = ::opendir(root.c_str())) {
            while (const dirent* item = ::readdir(dir)) {
                const std::string name = item->d_name;
                if (name != "." && name != "..")
                    names.push_back(name);
            }
            ::closedir(dir);
        }
        return names;
    }

    // A finished copy of the archive, made the way the opener does it.
    URL unpack(const URL& archive)
    {
        const auto found = cache().lookup(archive);
        EXPECT_TRUE(found);
        // Fails when the same unchanged archive is unpacked twice in a test, as the second lookup
        // would find the first copy.
        EXPECT_FALSE(found->finished);
        makeFolders(found->folder.path());
        // The folder has to exist by now: finish records the source in the entry around it and
        // sets older entries of the same archive aside.
        cache().finish(found->folder, archive);
        return found->folder;
    }

    // Creates each level in turn, for /a/b first /a and then /a/b. The result of mkdir is ignored
    // because the upper levels usually exist already.
    static void makeFolders(const std::string& path)
    {
        std::string made;
        for (const auto& part : URL::fileURL(path).pathComponents()) {
            if (part == "/")
                continue;
            made += "/" + part;
            ::mkdir(made.c_str(), 0700);
        }
    }

    // Moves the modification time back and leaves the access time alone through UTIME_OMIT. The
    // entry's own folder must be passed, not its "contents", as the former carries the time of
    // last use.
    static void age(const URL& entry, int seconds)
    {
        const struct timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - seconds, 0}};
        ::utimensat(AT_FDCWD, entry.path().c_str(), times, 0);
    }

    static void writeFile(const std::string& path, const std::string& text)
    {
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before the next line runs. Existing content is replaced.
        std::ofstream(path, std::ios::binary) << text;
    }
};

TEST_F(ArchiveCacheTest, EntryKeysFollowTheArchiveNotTheWayToIt)
{
    const std::string archive = tree.file("a.zip", "zip");
    const URL link = URL::fileURL(tree.symlink("link.zip", archive));
    const auto direct = cache().folder(URL::fileURL(archive));
    ASSERT_TRUE(direct);
    // The link is resolved before the key is made, so both ways lead to one entry.
    EXPECT_EQ(direct, cache().folder(link));
    EXPECT_TRUE(std::regex_match(direct->deletingLastPathComponent().lastPathComponent(), std::regex("[0-9a-f]{24}")));
    EXPECT_EQ(direct->lastPathComponent(), "contents");
    EXPECT_TRUE(cache().contains(*direct));

    // Changes the modification time and nothing else; size and content stay, yet the archive must
    // get a different entry.
    const struct timespec later[2] = {{0, UTIME_OMIT}, {1'000'000, 5}};
    ASSERT_EQ(::utimensat(AT_FDCWD, archive.c_str(), later, 0), 0);
    EXPECT_NE(cache().folder(URL::fileURL(archive)), direct);
    // An archive that does not exist has no key, so the lookup gives no value.
    EXPECT_FALSE(cache().lookup(URL::fileURL(tree.path("gone.zip"))));
}

TEST_F(ArchiveCacheTest, LookupTellsFinishedCopiesApart)
{
    const URL archive = URL::fileURL(tree.file("a.zip", "zip"));
    const URL other = URL::fileURL(tree.file("b.zip", "zip"));
    const auto first = cache().lookup(archive);
    ASSERT_TRUE(first);
    makeFolders(first->folder.path());
    EXPECT_FALSE(cache().lookup(archive)->finished);   // no "source" yet

    // A record is not enough by itself: it has to name the archive that was looked up.
    writeFile(first->folder.deletingLastPathComponent().path() + "/source", other.path());
    EXPECT_FALSE(cache().lookup(archive)->finished);   // names another archive

    const URL entry = first->folder.deletingLastPathComponent();
    // 5000 seconds is far beyond the 60 allowed at the end, so the entry must have been touched
    // since.
    age(entry, 5000);
    cache().finish(first->folder, archive);
    const auto found = cache().lookup(archive);
    EXPECT_TRUE(found->finished);
    EXPECT_TRUE(cache().isFinished(found->folder));
    struct stat status {};
    ASSERT_EQ(::stat(entry.path().c_str(), &status), 0);
    EXPECT_LT(::time(nullptr) - status.st_mtime, 60);   // touched when looked up
}

TEST_F(ArchiveCacheTest, RecordsThatCannotBeTrustedCountAsNone)
{
    const URL archive = URL::fileURL(tree.file("a.zip", "zip"));
    const URL top = unpack(archive);
    const std::string record = top.deletingLastPathComponent().path() + "/source";
    // A relative path, a path of 4096 bytes and an empty record. The size printed on failure tells
    // them apart: 14, 4096 and 0.
    for (const std::string& text : {std::string("relative/a.zip"), "/" + std::string(4095, 'x'), std::string()}) {
        writeFile(record, text);
        EXPECT_FALSE(cache().existing(archive)) << text.size();
    }
    // With the right path back in the same file the copy counts again, so the refusals came from
    // the text alone.
    writeFile(record, archive.path());
    EXPECT_TRUE(cache().existing(archive));
}

TEST_F(ArchiveCacheTest, SettingAsideOnlyTakesDirectEntries)
{
    const URL archive = URL::fileURL(tree.file("a.zip", "zip"));
    const URL top = unpack(archive);
    // The "contents" folder lies one level too deep; what can be set aside is the entry directly
    // under the root.
    EXPECT_FALSE(cache().setAside(top));
    const auto moved = cache().setAside(top.deletingLastPathComponent());
    ASSERT_TRUE(moved);
    // The entry is renamed first, to a name with a fresh UUID. That takes it out of use at once,
    // while its files are deleted later.
    EXPECT_TRUE(std::regex_match(moved->lastPathComponent(),
                                 std::regex("removing-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
    EXPECT_FALSE(cache().isFinished(top));
    ASSERT_TRUE(waitUntil([] { return entries().empty(); }));
}

TEST_F(ArchiveCacheTest, FinishingSetsOlderEntriesOfTheArchiveAside)
{
    const std::string path = tree.file("a.zip", "zip");
    const URL older = unpack(URL::fileURL(path));
    // The text grows from 3 to 11 bytes, so the same path now stands for a different archive and
    // gets a new key.
    writeFile(path, "a newer zip");
    const URL newer = unpack(URL::fileURL(path));
    EXPECT_NE(older, newer);
    // The older entry is renamed and then deleted, so for a while there can still be two.
    ASSERT_TRUE(waitUntil([] { return entries().size() == 1; }));
    EXPECT_EQ(entries().front(), newer.deletingLastPathComponent().lastPathComponent());
}

TEST_F(ArchiveCacheTest, CachedItemsAreShownBelowTheArchive)
{
    const URL archive = URL::fileURL(tree.file("photos.zip", "zip"));
    const URL top = unpack(archive);
    // Neither "a" nor "b" is created on disk; the mapping works on the path alone.
    const URL inner = top.appendingPathComponent("a", true).appendingPathComponent("b");
    const auto found = cache().archive(inner);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->archive.path(), archive.path());
    EXPECT_EQ(found->top, top);
    // The part up to "contents" is replaced by the archive's path and the rest is kept, so
    // contents/a/b becomes photos.zip/a/b.
    EXPECT_EQ(cache().apparentURL(inner)->path(), archive.path() + "/a/b");
    EXPECT_EQ(cache().apparentURL(top)->path(), archive.path());
    // The entry's folder is above "contents" and so belongs to no archive.
    EXPECT_FALSE(cache().archive(top.deletingLastPathComponent()));

    // Places name the top folder after the archive and leave its subfolders to the fallback.
    FolderNames names(NotificationCenter::shared(), &FolderNames::read);
    EXPECT_EQ(Places::displayName(top, CopyProviders(), cache(), names), "photos.zip");
    EXPECT_EQ(Places::displayName(top.appendingPathComponent("a", true), CopyProviders(), cache(), names), "a");
}

TEST_F(ArchiveCacheTest, PruneByAgeByGoneArchivesAndBySize)
{
    const URL old = unpack(URL::fileURL(tree.file("old.zip", "1")));
    const URL orphan = unpack(URL::fileURL(tree.file("orphan.zip", "2")));
    const URL kept = unpack(URL::fileURL(tree.file("kept.zip", "3")));
    const URL fresh = unpack(URL::fileURL(tree.file("fresh.zip", "4")));
    // Looked up but never finished, so it has no record; entries like this have a shorter life
    // than finished ones.
    const auto unfinished = cache().lookup(URL::fileURL(tree.file("unfinished.zip", "5")));
    makeFolders(unfinished->folder.path());
    // Ages are set after unpacking, because writing the record into the entry's folder renews its
    // time. At 25 hours the old copy goes, while the one at 48 hours stays because it is on the
    // keep list. The unfinished one goes at 3601 seconds, and the orphan goes, though new, because
    // its archive is deleted below.
    age(old.deletingLastPathComponent(), 25 * 3600);
    age(kept.deletingLastPathComponent(), 48 * 3600);
    age(unfinished->folder.deletingLastPathComponent(), 3601);
    ::unlink(tree.path("orphan.zip").c_str());
    cache().prune(ArchiveCache::defaultAge, {kept.path()});
    std::vector<std::string> left = entries();
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected {kept.deletingLastPathComponent().lastPathComponent(),
                                       fresh.deletingLastPathComponent().lastPathComponent()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    // Marks the variable as used, since the orphan is checked through its absence from the list.
    static_cast<void>(orphan);

    // Over the limit: the least recently used go until the rest fit.
    const URL a = unpack(URL::fileURL(tree.file("sa.zip", "a")));
    const URL b = unpack(URL::fileURL(tree.file("sb.zip", "b")));
    writeFile(a.path() + "/data", std::string(64 * 1024, 'a'));
    writeFile(b.path() + "/data", std::string(64 * 1024, 'b'));
    writeFile(fresh.path() + "/data", std::string(64 * 1024, 'c'));
    // Makes fresh the least recently used of the three large entries, then a, then b.
    age(fresh.deletingLastPathComponent(), 300);
    age(a.deletingLastPathComponent(), 200);
    age(b.deletingLastPathComponent(), 100);
    const std::int64_t each = ArchiveCache::size(b.deletingLastPathComponent());
    ASSERT_GT(each, 64 * 1024 - 1);
    // The limit has room for two of the three large entries, so fresh goes and a and b stay. The
    // kept copy is older than all of them but is protected by the list.
    cache().prune(ArchiveCache::defaultAge, {kept.path()}, each * 2);
    left = entries();
    std::sort(left.begin(), left.end());
    expected = {kept.deletingLastPathComponent().lastPathComponent(), a.deletingLastPathComponent().lastPathComponent(),
                b.deletingLastPathComponent().lastPathComponent()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
}

TEST_F(ArchiveCacheTest, RemovalNeverFollowsLinksOutOfTheCache)
{
    const std::string outside = tree.file("outside/keep.txt", "keep");
    const URL top = unpack(URL::fileURL(tree.file("evil.zip", "x")));
    // The link sits inside the copy and points to a folder with a file that must survive.
    ASSERT_EQ(::symlink(tree.path("outside").c_str(), (top.path() + "/escape").c_str()), 0);
    EXPECT_LT(ArchiveCache::size(top.deletingLastPathComponent()), 64 * 1024);
    // Unlike setting aside, this has deleted the entry by the time it returns, so the next line
    // does not wait.
    cache().remove(top.deletingLastPathComponent());
    EXPECT_TRUE(entries().empty());
    struct stat status {};
    EXPECT_EQ(::stat(outside.c_str(), &status), 0);
}

// A link put in place of the entry's folder leads neither the record's write nor its read out of
// the cache.
TEST_F(ArchiveCacheTest, AnEntryFolderThatIsALinkIsRefusedNotFollowed)
{
    const URL archive = URL::fileURL(tree.file("a.zip", "zip"));
    const auto found = cache().lookup(archive);
    ASSERT_TRUE(found);
    const std::string entry = found->folder.deletingLastPathComponent().path();
    // The outside folder is made to look like a complete entry, with "contents" and a matching
    // record. Following the link would therefore find a finished copy.
    makeFolders(tree.path("outside/contents"));
    writeFile(tree.path("outside/source"), archive.path());
    // The root has to exist before the link can be put into it, as no entry has been created in
    // this test.
    makeFolders(cache().root().path());
    ASSERT_EQ(::symlink(tree.path("outside").c_str(), entry.c_str()), 0);

    EXPECT_FALSE(cache().existing(archive));
    EXPECT_THROW(cache().finish(found->folder, archive), PosixError);
    std::ifstream record(tree.path("outside/source"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(record), {}), archive.path());
    ::unlink(entry.c_str());
}

} // namespace
} // namespace vf
