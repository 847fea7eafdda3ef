/*
 * Runs the container folder sync on a temporary copy store and checks what ends up on disk, in the
 * store's records and in the returned list. The fixture builds the store and one engine folder,
 * and its sync helper turns the returned URLs into sorted names relative to that folder. Most
 * tests sync twice on the same tree, because the second call has to reconcile its containers with
 * the folders the first one left. A name in the returned list means its folder no longer belongs
 * to a listed container. Tests that need to tell a moved folder from a new one compare inode
 * numbers.
 */
#include "Containers/ContainerFolderSync.h"
#include "Containers/CopyTreeFixtures.h"
#include "Platform/FileDescriptor.h"
#include "Platform/FileError.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf {
namespace {

using test::container;
using test::namesIn;

const ContainerEngine kEngine {"/run/podman/podman.sock", QStringLiteral("Podman"), QStringLiteral("1.41")};

// A rename keeps the inode number, so equal numbers before and after a sync prove that the folder
// was moved and not created afresh.
ino_t inodeOf(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_ino;
}

// Folding for the tests: "Web" and "web" both become "web". Going through QString lowers letters
// beyond ASCII too, which a bytewise tolower would not.
std::string lowered(const std::string& name)
{
    return QString::fromStdString(name).toLower().toStdString();
}

class ContainerFolderSyncTest : public ::testing::Test {
protected:
    // Declaration order matters from here on: members initialise top to bottom, and the root needs
    // the tree, the store needs the root, and the engine folder needs the store.
    test::TempTree tree;
    std::string root = tree.folder("Containers.noindex");
    ContainerCopyStore store {URL::fileURL(root, true), CopyWriter::folderMarks()};
    URL engineFolder = store.prepare(kEngine);
    std::string engine = engineFolder.path();

    std::vector<std::string> sync(const std::vector<ContainerInfo>& containers, const CopyWriter::Folding& folded = {})
    {
        // Each URL is cut after the engine path and its slash, so "<engine>/web" becomes "web".
        // Sorting lets tests compare exact lists without depending on the order in which the sync
        // reports.
        std::vector<std::string> gone;
        for (const URL& url : CopyWriter::syncContainers(containers, kEngine, engineFolder, store, folded))
            gone.push_back(url.path().substr(engine.size() + 1));
        std::sort(gone.begin(), gone.end());
        return gone;
    }
    std::optional<QString> copyName(const std::string& relative) const
    {
        // The lookup asks for a path inside the container's folder. No "etc" has to exist there:
        // the tests don't create one.
        const auto copy = store.copy(URL::fileURL(engine + "/" + relative + "/etc", true));
        return copy ? std::optional(copy->source.name) : std::nullopt;
    }
};

TEST_F(ContainerFolderSyncTest, NamesThatFoldAlikeGetOneFolder)
{
    // Both names fold to "web", and the container listed first gets the folder.
    EXPECT_TRUE(sync({container(QStringLiteral("web"), 'a'), container(QStringLiteral("Web"), 'b')}, lowered).empty());
    EXPECT_EQ(namesIn(engine), (std::vector<std::string> {"web"}));
    EXPECT_EQ(copyName("web"), QStringLiteral("web"));

    // A project folding like a loose container is dissolved: its members show loose.
    const auto gone = sync({container(QStringLiteral("API"), 'c'), container(QStringLiteral("db"), 'd', QStringLiteral("api"))},
                           lowered);
    // "web" is reported because neither container of the second list has that name.
    EXPECT_EQ(gone, (std::vector<std::string> {"web"}));
    EXPECT_EQ(copyName("db"), QStringLiteral("db"));
    EXPECT_EQ(copyName("API"), QStringLiteral("API"));
}

TEST_F(ContainerFolderSyncTest, UnusableNamesGetNoFolderAndTheirFoldersAreGone)
{
    const std::string long129(129, 'n');
    tree.folder("Containers.noindex/" + engineFolder.lastPathComponent() + "/" + long129);
    tree.folder("Containers.noindex/" + engineFolder.lastPathComponent() + "/.hidden");
    // The third container's own name is usable, but its project is a dot followed by 129 letters,
    // so the container is placed directly in the engine folder.
    const auto gone = sync({container(QString::fromStdString(long129), 'a'), container(QStringLiteral(".hidden"), 'b'),
                            container(QStringLiteral("ok"), 'c', QString::fromStdString("." + long129))});
    EXPECT_EQ(gone, (std::vector<std::string> {".hidden", long129}));
    // The two reported folders are still on disk: the sync names them and leaves them in place.
    EXPECT_EQ(namesIn(engine), (std::vector<std::string> {".hidden", long129, "ok"}))
        << "a container whose project can't name a folder shows loose";
}

TEST_F(ContainerFolderSyncTest, AContainerJoiningAProjectKeepsItsFolder)
{
    EXPECT_TRUE(sync({container(QStringLiteral("db"), 'a')}).empty());
    // Content inside the folder shows whether the whole tree travels with the container when it
    // joins the project.
    const std::string fetched = tree.file("Containers.noindex/" + engineFolder.lastPathComponent() + "/db/data/a.txt", "hello\n");
    const ino_t before = inodeOf(engine + "/db");

    EXPECT_TRUE(sync({container(QStringLiteral("db"), 'a', QStringLiteral("shop")),
                      container(QStringLiteral("api"), 'b', QStringLiteral("shop"))})
                    .empty());
    EXPECT_EQ(namesIn(engine), (std::vector<std::string> {"shop"}));
    EXPECT_EQ(namesIn(engine + "/shop"), (std::vector<std::string> {"api", "db"}));
    EXPECT_EQ(inodeOf(engine + "/shop/db"), before);
    EXPECT_EQ(namesIn(engine + "/shop/db/data"), (std::vector<std::string> {"a.txt"}));
    EXPECT_EQ(copyName("shop/db"), QStringLiteral("db"));
    EXPECT_EQ(copyName("db"), std::nullopt) << "the old place is forgotten";
    EXPECT_TRUE(store.isStack(URL::fileURL(engine + "/shop", true)));

    // Leaving the project moves nothing back: the old folder is gone, a new one is recorded.
    EXPECT_EQ(sync({container(QStringLiteral("db"), 'a')}), (std::vector<std::string> {"shop"}));
}

// The folder "shop" has to become "shop/shop", and a directory can't be renamed into itself. It
// therefore goes from "shop" to a held name, then a new "shop" is made, then the held folder moves
// inside.
TEST_F(ContainerFolderSyncTest, AContainerNamedLikeItsProjectMovesInByAHeldName)
{
    EXPECT_TRUE(sync({container(QStringLiteral("shop"), 'a')}).empty());
    const ino_t before = inodeOf(engine + "/shop");
    // Non-blocking, so that a sync without any rename makes the later read fail at once instead of
    // hanging the test.
    const FileDescriptor watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ASSERT_TRUE(watch);
    // The watch must exist before the second sync. It covers only the engine folder itself and
    // only names that arrive there by rename, so creating "shop" or moving into "shop/shop" adds
    // no event.
    ASSERT_GE(::inotify_add_watch(watch.get(), engine.c_str(), IN_MOVED_TO), 0);

    EXPECT_TRUE(sync({container(QStringLiteral("shop"), 'a', QStringLiteral("shop"))}).empty());
    EXPECT_EQ(namesIn(engine), (std::vector<std::string> {"shop"}));
    EXPECT_EQ(namesIn(engine + "/shop"), (std::vector<std::string> {"shop"}));
    EXPECT_EQ(inodeOf(engine + "/shop/shop"), before);
    EXPECT_EQ(copyName("shop/shop"), QStringLiteral("shop"));

    alignas(inotify_event) char events[4096];
    const ssize_t count = ::read(watch.get(), events, sizeof events);
    ASSERT_GT(count, 0);
    // The first event is enough, since the held name has to appear before the project folder can
    // take its place.
    const auto* event = reinterpret_cast<const inotify_event*>(events);
    EXPECT_TRUE(std::string(event->name).starts_with(".hold-")) << event->name;
}

TEST_F(ContainerFolderSyncTest, FoldersOfOtherContainersAreGoneNotOverwritten)
{
    EXPECT_TRUE(sync({container(QStringLiteral("web"), 'a'), container(QStringLiteral("shop"), 'b')}).empty());
    tree.folder("Containers.noindex/" + engineFolder.lastPathComponent() + "/.hold-1234ABCD");
    tree.folder("Containers.noindex/" + engineFolder.lastPathComponent() + "/stray");

    // "web" is a new container now; "shop" is a project whose name a container still has.
    const auto gone = sync({container(QStringLiteral("web"), 'c'), container(QStringLiteral("api"), 'd', QStringLiteral("shop"))});
    // Everything unclaimed is reported, the leftover held folder included. "web" is listed
    // although a container of that name exists, because the folder was recorded for another id.
    EXPECT_EQ(gone, (std::vector<std::string> {".hold-1234ABCD", "shop", "stray", "web"}));
    // The record still carries the first container's id, so the new "web" took over neither the
    // folder nor its record.
    EXPECT_EQ(store.copy(URL::fileURL(engine + "/web", true))->source.id, QString(64, QLatin1Char('a')));
    EXPECT_EQ(copyName("api"), QStringLiteral("api")) << "the project's members wait loose";
}

TEST_F(ContainerFolderSyncTest, AnEngineFolderThatCannotBeOpenedIsRefused)
{
    const URL missing = URL::fileURL(root + "/0000000000000000", true);
    try {
        CopyWriter::syncContainers({container(QStringLiteral("web"), 'a')}, kEngine, missing, store);
        // Reached only when the sync returns normally. An exception of another type leaves the
        // test body and fails the test as well.
        ADD_FAILURE() << "no engine folder";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code, FileError::Code::noPermission);
    }
}

} // namespace
} // namespace vf
