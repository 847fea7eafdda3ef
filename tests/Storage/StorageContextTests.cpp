/*
 * Checks how a storage context prepares its folders, refuses links and folders of other users,
 * tells missing files from failed ones, and asks for its key. Most tests build a context on a
 * TempTree of their own and then inspect the disk with modeOf and exists. The StorageSelection
 * tests choose the storage for a whole process, which works only once, so each choice is made in a
 * death-test child. Those children share the parent's folder through environment variables and
 * report by exit code, error output or a file written there.
 */
#include "SealedTestSupport.h"

#include "Platform/Error.h"
#include "Platform/ThrowAwayStores.h"
#include "Storage/CipherError.h"
#include "Storage/SecureStorageFailure.h"
#include "Storage/SecureStorageWriter.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <latch>
#include <thread>

#include <sys/stat.h>

namespace vf::test {
namespace {

using SecureStorage::Context;

// Uses lstat, so a link at the end of the path gives its own mode, not its target's. The mask
// drops the file type: 040700 for a folder becomes 0700. A missing path gives 0, so comparing with
// 0700 also proves that the folder exists.
unsigned modeOf(const std::string& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return 0;
    return status.st_mode & 07777;
}

TEST(StorageContext, CreationPreparesBothFoldersPrivately)
{
    TempTree tree;
    ::chmod(tree.folder("data").c_str(), 0755);
    ::chmod(tree.folder("data/VellFiles").c_str(), 0755);
    // VellFiles is already there with mode 0755 and has to be tightened, while Caches has to be
    // made; both must end at 0700.
    const auto context = makeContext(tree.path("data/VellFiles"));
    EXPECT_EQ(modeOf(tree.path("data/VellFiles")), 0700u);
    EXPECT_EQ(modeOf(tree.path("data/VellFiles/Caches")), 0700u);
    // Ancestors keep their modes.
    EXPECT_EQ(modeOf(tree.path("data")), 0755u);
}

TEST(StorageContext, UrlPreparesOnlyFoldersBelowTheDirectory)
{
    TempTree tree;
    const auto context = makeContext(tree.path("store"));

    EXPECT_EQ(context->url("history.sealed").path(), tree.path("store/history.sealed"));
    EXPECT_FALSE(exists(tree.path("store/history.sealed")));

    // Two levels are missing here, and both a and a/b must come out private. The last component is
    // taken as a file and is not made.
    EXPECT_EQ(context->url("a/b/c.sealed").path(), tree.path("store/a/b/c.sealed"));
    EXPECT_EQ(modeOf(tree.path("store/a")), 0700u);
    EXPECT_EQ(modeOf(tree.path("store/a/b")), 0700u);
    EXPECT_FALSE(exists(tree.path("store/a/b/c.sealed")));

    // With true the last component is a folder as well, so it is made like the parents.
    const URL folder = context->url("semantic", true);
    EXPECT_TRUE(folder.hasDirectoryPath());
    EXPECT_EQ(modeOf(tree.path("store/semantic")), 0700u);
}

TEST(StorageContext, PreparationStopsAtASymbolicLink)
{
    TempTree tree;
    tree.folder("elsewhere");
    tree.symlink("store/link", tree.path("elsewhere"));
    const auto context = makeContext(tree.path("store"));
    // The link is reached by two routes, an absolute URL to makeFolder and a relative name to
    // url(). Neither throws; the stop shows only in that nothing appears behind the link.
    context->makeFolder(URL::fileURL(tree.path("store/link/inner/leaf"), true));
    EXPECT_TRUE(std::filesystem::is_empty(tree.path("elsewhere")));
    context->url("link/x/y.sealed");
    EXPECT_TRUE(std::filesystem::is_empty(tree.path("elsewhere")));
}

// Where /home or ~/.local is a link (common on managed and immutable systems), the folders above
// the context's own must be taken as they resolve, or nothing is ever saved.
TEST(StorageContext, FoldersAreMadeUnderALinkedHome)
{
    struct Case {
        const char* name;
        const char* home;                                   // below the tree
        std::vector<std::pair<const char*, const char*>> links;  // link -> target, below the tree
        const char* realData;                               // where the data folder must appear
    };
    // In the third case homes leads to real/homes, so the home is real/homes/ann, and its .local
    // leads on to other/local. The data folder therefore lands in other/local/share/VellFiles, two
    // links away from the path given to the context.
    const std::vector<Case> cases = {
        {"home below a linked folder", "homes/ann", {{"homes", "real/homes"}}, "real/homes/ann/.local/share/VellFiles"},
        {"~/.local is a link", "ann", {{"ann/.local", "elsewhere/local"}}, "elsewhere/local/share/VellFiles"},
        {"both", "homes/ann", {{"homes", "real/homes"}, {"real/homes/ann/.local", "other/local"}},
         "other/local/share/VellFiles"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        // Links are made before the home folder. The other way round, homes/ann would create homes
        // as a real folder, and the link could not take its name.
        for (const auto& [link, target] : c.links) {
            tree.folder(target);
            tree.symlink(link, tree.path(target));
        }
        tree.folder(c.home);
        const URL home = URL::fileURL(tree.path(c.home), true);
        const URL data = home.appendingPathComponent(".local/share/VellFiles", true);
        const URL caches = home.appendingPathComponent(".cache/VellFiles", true);
        Context context(data, caches, testKey());

        EXPECT_EQ(modeOf(tree.path(c.realData)), 0700u);
        // This path still runs through the linked home: lstat resolves links in the middle of a
        // path and spares only the last component.
        EXPECT_EQ(modeOf(tree.path(std::string(c.home) + "/.cache/VellFiles")), 0700u);
        const URL target = context.url("semantic/index.sealed");
        EXPECT_EQ(modeOf(tree.path(std::string(c.realData) + "/semantic")), 0700u);
        ASSERT_NO_THROW(context.write("state", target));
        const auto read = context.read(target);
        ASSERT_TRUE(read.hasValue());
        EXPECT_EQ(read.bytes, "state");
        EXPECT_TRUE(exists(tree.path(std::string(c.realData) + "/semantic/index.sealed")));
    }
}

// Resolving the folders above must not reach the context's own: those are never links.
TEST(StorageContext, OwnFolderThatIsALinkIsNotUsed)
{
    TempTree tree;
    tree.folder("elsewhere");
    tree.symlink("data/VellFiles", tree.path("elsewhere"));
    // Construction and url() both return normally. The refusal shows only in that not even Caches
    // turns up in elsewhere.
    const auto context = makeContext(tree.path("data/VellFiles"));
    context->url("a/b.sealed");
    EXPECT_TRUE(std::filesystem::is_empty(tree.path("elsewhere")));
}

// A link put in place of one of the program's folders must not lead a save or a read elsewhere.
TEST(StorageContext, ALinkPlantedAtAStorageFolderIsRefusedNotFollowed)
{
    struct Case {
        const char* name;
        const char* link;     // below the tree, pointing at "elsewhere"
        const char* target;   // the sealed file, below the tree
    };
    const Case cases[] = {
        {"subfolder", "store/semantic", "store/semantic/index.sealed"},
        {"deeper subfolder", "store/a/b", "store/a/b/c.sealed"},
        {"the storage folder itself", "store", "store/history.sealed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        tree.folder("elsewhere");
        const auto context = makeContext(tree.path("store"));
        // The context has already accepted a real store when the link takes a folder's place, so a
        // check made only at construction would not catch it. In the first two cases there is
        // nothing to remove yet.
        std::filesystem::remove_all(tree.path(c.link));
        tree.symlink(c.link, tree.path("elsewhere"));
        // Built directly and not through context->url(), so that no folder is prepared before the
        // write and the write itself has to refuse.
        const URL target = URL::fileURL(tree.path(c.target));
        try {
            context->write("state", target);
            FAIL() << "wrote through the link";
        } catch (const PosixError& error) {
            EXPECT_EQ(error.code, ELOOP);
        }
        // Must come before the planting below, which fills elsewhere.
        EXPECT_TRUE(std::filesystem::is_empty(tree.path("elsewhere")));

        // A sealed file that is there behind the link is not read either.
        const std::string behind = tree.path("elsewhere/" + URL::fileURL(tree.path(c.target)).lastPathComponent());
        // Sealed with the same test key and under the same file name, so the file would open if it
        // were reached. That leaves the link as the reason for the failure, which the ELOOP check
        // confirms.
        makeContext(tree.path("elsewhere"))->write("planted", URL::fileURL(behind));
        const auto read = context->read(target);
        // Unlike write, read does not throw; it hands the exception back in its result, and
        // rethrowing it is how its type and code are checked.
        ASSERT_TRUE(read.isFailed());
        try {
            std::rethrow_exception(read.error);
        } catch (const PosixError& error) {
            EXPECT_EQ(error.code, ELOOP);
        } catch (...) {
            ADD_FAILURE() << "not refused for the link";
        }
    }
}

TEST(StorageContext, TemporariesOfSavesThatNeverFinishedAreRemovedAtStart)
{
    TempTree tree;
    const std::string uuid = "0F6A1C52-3B7E-4D1A-9C2B-5E8F7A6B4C3D";
    const auto first = makeContext(tree.path("store"));
    first->write("kept", first->url("history.sealed"));
    // A save in progress in another process holds its temporary; it must survive.
    SecureStorage::Writer live(first->url("semantic/index.sealed"), *first);
    const std::string liveName = std::filesystem::path(live.temporary()).filename().string();
    struct Leftover {
        std::string name;
        bool removed;
    };
    // Age does not matter here, unlike in the sweep done by a save: fresh leftovers go as well.
    // What spares the live temporary is that its Writer still holds it, and the last two names do
    // not have the form of a temporary.
    const Leftover leftovers[] = {
        {"history.sealed." + uuid + ".tmp", true},      // just now: a killed save is not old
        {"semantic/index.sealed." + uuid + ".tmp", true},
        {"semantic/" + liveName, false},
        {"notes.tmp", false},
        {"history.sealed.keep", false},
    };
    for (const Leftover& leftover : leftovers) {
        // The live temporary already exists and must keep the Writer's own content, so it is not
        // overwritten.
        if (!exists(tree.path("store/" + leftover.name)))
            tree.file("store/" + leftover.name, "partial");
    }
    tree.folder("elsewhere");
    tree.file("elsewhere/linked.sealed." + uuid + ".tmp", "not ours");
    // The file behind this link has the name of a leftover, so it would be deleted if the cleaning
    // followed links into other folders.
    tree.symlink("store/linked", tree.path("elsewhere"));

    // Building a second context on the same folder is what triggers the cleaning; the first one
    // was made before the leftovers.
    const auto started = makeContext(tree.path("store"));
    for (const Leftover& leftover : leftovers)
        EXPECT_EQ(exists(tree.path("store/" + leftover.name)), !leftover.removed) << leftover.name;
    EXPECT_TRUE(exists(tree.path("elsewhere/linked.sealed." + uuid + ".tmp")));
    EXPECT_EQ(started->read(started->url("history.sealed")).bytes, "kept");
    live.write("index");
    // The commit renames the temporary, so it can succeed only if the cleaning left that file in
    // place. Both contexts use testKey(), which lets the second read what the first one's Writer
    // sealed.
    ASSERT_NO_THROW(live.commit());
    EXPECT_EQ(started->read(started->url("semantic/index.sealed")).bytes, "index");
}

TEST(StorageContext, OwnFolderOfAnotherUserIsNotUsed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make a folder that belongs to another user";
    TempTree tree;
    const std::string store = tree.folder("store");
    ASSERT_EQ(::chown(store.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(store.c_str(), 0755), 0);
    const auto context = makeContext(store);
    // A folder of the user's own would have been tightened to 0700, as in
    // CreationPreparesBothFoldersPrivately. An unchanged 0755 shows that the context left this one
    // alone.
    EXPECT_EQ(modeOf(store), 0755u);
    EXPECT_FALSE(exists(tree.path("store/Caches")));
    context->url("a/b.sealed");
    EXPECT_FALSE(exists(tree.path("store/a")));
}

TEST(StorageContext, RemoveLegacyDeletesTheFileAndItsTemporary)
{
    TempTree tree;
    tree.file("index.bin", "old");
    tree.file("index.bin.tmp", "old");
    // Shares the beginning of the name, so it would be lost if removal went by prefix and not by
    // the two exact names.
    tree.file("index.bin.other", "keep");
    SecureStorage::removeLegacy(URL::fileURL(tree.path("index.bin")));
    EXPECT_FALSE(exists(tree.path("index.bin")));
    EXPECT_FALSE(exists(tree.path("index.bin.tmp")));
    EXPECT_TRUE(exists(tree.path("index.bin.other")));
    SecureStorage::removeLegacy(URL::fileURL(tree.path("index.bin")));   // nothing there: no harm
}

TEST(StorageContext, ReadTellsMissingFromFailed)
{
    TempTree tree;
    const auto context = makeContext(tree.path("store"));
    const URL target = context->url("history.sealed");

    EXPECT_TRUE(context->read(target).isMissing());
    // A missing parent folder counts as missing too, not as a failure.
    EXPECT_TRUE(context->read(URL::fileURL(tree.path("store/none/history.sealed"))).isMissing());

    context->write("state", target);
    const auto value = context->read(target);
    ASSERT_TRUE(value.hasValue());
    EXPECT_EQ(value.bytes, "state");

    // A file that exists but cannot be read is "failed", never "missing": callers must not
    // overwrite it.
    const auto keyless = makeContext(tree.path("store"), std::nullopt);
    const auto noKey = keyless->read(target);
    EXPECT_TRUE(noKey.isFailed());
    EXPECT_THROW(std::rethrow_exception(noKey.error), SecureStorage::Failure);

    auto other = testKey();
    // Changes one bit of the last key byte: 0xA0 + 31 is 0xBF, and the flip makes it 0x3F. The
    // file must then fail with CipherError, while having no key at all gives Failure.
    other[31] ^= 0x80;
    const auto wrongKey = makeContext(tree.path("store"), other)->read(target);
    EXPECT_TRUE(wrongKey.isFailed());
    EXPECT_THROW(std::rethrow_exception(wrongKey.error), CipherError);

    // Root reads a mode-0 file all the same.
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(target.path().c_str(), 0), 0);
        const auto unreadable = context->read(target);
        EXPECT_TRUE(unreadable.isFailed());
        EXPECT_THROW(std::rethrow_exception(unreadable.error), PosixError);
        // Readable again, so that the check below can write over it.
        ASSERT_EQ(::chmod(target.path().c_str(), 0600), 0);
    }

    // These 17 bytes are shorter than even the 24-byte header, and the result must still be
    // failed, not missing, because a file is there.
    writeFile(target.path(), "not sealed at all");
    EXPECT_TRUE(context->read(target).isFailed());
}

TEST(StorageContext, KeyProviderIsAskedOncePerContext)
{
    TempTree tree;
    std::atomic<int> asked{0};
    const URL folder = URL::fileURL(tree.path("store"), true);
    Context context(folder, folder.appendingPathComponent("Caches", true), [&] {
        ++asked;
        return std::optional<SecureStorage::Key>();
    });
    // Holds the threads back until all eight have arrived, so that their calls to key() overlap as
    // far as possible.
    std::latch start(8);
    std::vector<std::jthread> threads;
    std::atomic<int> keys{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            start.arrive_and_wait();
            if (context.key())
                ++keys;
        });
    // Destroying a jthread joins it, so all eight calls are over before the counters are compared.
    threads.clear();
    EXPECT_EQ(asked.load(), 1);
    EXPECT_EQ(keys.load(), 0);
    // "No key" is kept too: the provider is not asked again in this context.
    EXPECT_FALSE(context.key());
    EXPECT_EQ(asked.load(), 1);
}

TEST(StorageContext, SharedWithoutSelectionIsOneTestContext)
{
    // The first call settles the storage for this process: a later useApplicationStorage() here
    // would stop it, as SecondSelectionStopsTheProcess shows. That is why the selection tests
    // below work in child processes.
    const auto first = Context::shared();
    const auto second = Context::shared();
    EXPECT_EQ(first.get(), second.get());
    EXPECT_TRUE(first->temporary());
    const std::string name = first->directory().lastPathComponent();
    EXPECT_TRUE(name.starts_with("vellfiles-tests-")) << name;
    EXPECT_EQ(modeOf(first->directory().path()), 0700u);
    EXPECT_EQ(first->caches().path(), first->directory().path() + "/Caches");
    first->write("x", first->url("history.sealed"));
    EXPECT_EQ(first->read(first->url("history.sealed")).bytes, "x");
}

// Death-test children run the test body again from the start (the selection is process-wide, so
// they must be fresh processes); they use the parent's folder, handed over in the environment.
class StorageSelection : public ::testing::Test {
protected:
    static constexpr char kRootVariable[] = "VF_STORAGE_SELECTION_ROOT";

    // The threadsafe style starts the test program anew for each death test, so the child comes
    // through here too. It finds the root variable set and takes over the parent's folder; only
    // the parent, which finds it unset, creates a TempTree.
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        if (const char* inherited = std::getenv(kRootVariable)) {
            m_root = inherited;
        } else {
            m_tree.emplace();
            m_root = m_tree->root();
            ::setenv(kRootVariable, m_root.c_str(), 1);
        }
        ::setenv("XDG_DATA_HOME", path("data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", path("cache").c_str(), 1);
        // A child that dies never removes its test context folder: keep it in ours.
        if (const char* tmp = std::getenv("TMPDIR"))
            m_oldTmp = tmp;
        ::setenv("TMPDIR", m_root.c_str(), 1);
    }
    // The root variable has to go, or the next test's SetUp would take itself for a child and use
    // this test's folder. TMPDIR returns to its earlier value, or to being unset if it had none.
    void TearDown() override
    {
        ::unsetenv(kRootVariable);
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("XDG_CACHE_HOME");
        if (m_oldTmp)
            ::setenv("TMPDIR", m_oldTmp->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    std::string path(const std::string& relative) const { return m_root + "/" + relative; }

private:
    std::optional<TempTree> m_tree;
    std::string m_root;
    std::optional<std::string> m_oldTmp;
};

TEST_F(StorageSelection, TestContextFolderIsRemovedAtExit)
{
    // The child's variables are lost to the parent, so it leaves the folder's path in this file;
    // both compute the same name because they share the root. std::exit does not destroy the
    // child's local context, so the removal must work while a reference is still held.
    const std::string record = path("where");
    EXPECT_EXIT(
        {
            const auto context = Context::shared();
            context->write("x", context->url("a/history.sealed"));
            writeFile(record, context->directory().path());
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    const std::string folder = readFile(record);
    EXPECT_TRUE(folder.find("vellfiles-tests-") != std::string::npos) << folder;
    EXPECT_FALSE(exists(folder));
}

TEST_F(StorageSelection, ApplicationStorageUsesTheXdgFolders)
{
    // An EXPECT that fails in the child would not be counted in the parent, so the conditions are
    // gathered into one bool and passed out as exit code 0 or 1.
    EXPECT_EXIT(
        {
            SecureStorage::useApplicationStorage();
            const auto context = Context::shared();
            const bool right = context->directory().path() == path("data/VellFiles")
                && context->caches().path() == path("cache/VellFiles") && !context->temporary()
                && modeOf(path("data/VellFiles")) == 0700u && modeOf(path("cache/VellFiles")) == 0700u;
            std::exit(right ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(StorageSelection, ApplicationStorageIsMadeUnderALinkedHome)
{
    // The child runs this body again: make the layout only once.
    std::filesystem::create_directories(path("real/homes/ann"));
    std::error_code exists;
    // The error code takes up the failure in the child, where the link already exists; without it
    // the call would throw. create_directories accepts existing folders by itself.
    std::filesystem::create_directory_symlink(path("real/homes"), path("homes"), exists);
    // With both XDG variables unset in the child, the folders must be derived from HOME. The
    // context keeps the path as spelled through homes, while the modes are checked at the real
    // place under real/homes.
    EXPECT_EXIT(
        {
            ::unsetenv("XDG_DATA_HOME");
            ::unsetenv("XDG_CACHE_HOME");
            ::setenv("HOME", path("homes/ann").c_str(), 1);
            SecureStorage::useApplicationStorage();
            const auto context = Context::shared();
            const bool right = context->directory().path() == path("homes/ann/.local/share/VellFiles")
                && modeOf(path("real/homes/ann/.local/share/VellFiles")) == 0700u
                && modeOf(path("real/homes/ann/.cache/VellFiles")) == 0700u;
            std::exit(right ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The program selects its storage at start; a read before that must not quietly seal its state
// under a throw-away key in a folder removed at exit.
TEST_F(StorageSelection, SharedWithoutSelectionStopsTheProgram)
{
    // The pattern is a regular expression matched against the child's error output, hence the
    // escaped parentheses. allow(false) takes effect in the child alone, so other tests in this
    // process can still use throw-away stores.
    EXPECT_DEATH(
        {
            ThrowAwayStores::allow(false);
            Context::shared();
        },
        "Context::shared\\(\\) used before the storage was selected");
    // SetUp pointed TMPDIR at this root, so a test folder made before the stop would still be
    // lying here.
    for (const auto& entry : std::filesystem::directory_iterator(path("")))
        EXPECT_FALSE(entry.path().filename().string().starts_with("vellfiles-tests-")) << entry.path();
}

TEST_F(StorageSelection, SecondSelectionStopsTheProcess)
{
    // Covers both ways of having chosen already: an explicit selection, and a plain shared() that
    // settled on the test context. Each statement runs in its own child, so the first choice does
    // not carry over to the second check.
    EXPECT_DEATH(
        {
            SecureStorage::useApplicationStorage();
            SecureStorage::useApplicationStorage();
        },
        "already selected");
    EXPECT_DEATH(
        {
            Context::shared();
            SecureStorage::useApplicationStorage();
        },
        "already selected");
}

} // namespace
} // namespace vf::test
