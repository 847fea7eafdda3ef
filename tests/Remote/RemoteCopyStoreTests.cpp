/*
 * Checks the local copy tree, in which a saved server has a folder named by its ID below one root.
 * The first tests compare paths and names: which server a path belongs to, how server paths map to
 * local ones and back, and how a location is displayed. The later ones work on disk, where
 * prepare() creates the root and a server's top folder, and removal first renames the whole root
 * and deletes it afterwards. The store finds servers through a lookup into the fixture's map, so
 * an ID that is not in there has no server even if its path lies inside the root.
 */
#include "Platform/FileError.h"
#include "Remote/RemoteCopies.h"
#include "Remote/RemoteCopyStore.h"
#include "Remote/RemoteError.h"
#include "TestSupport/TempTree.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <map>

#include <sys/stat.h>
#include <unistd.h>

namespace vf {
namespace {

// A copy tree in the test's folder over saved records of its own: an SFTP server with a user,
// one without, and an S3 bucket.
class CopyStoreTest : public ::testing::Test {
protected:
    CopyStoreTest()
    {
        box = record("0F5B6C6A-1111-4B7E-9C1D-2D3E4F506172", RemoteServer::Kind::sftp);
        box.user = QStringLiteral("me");
        plain = record("1F5B6C6A-1111-4B7E-9C1D-2D3E4F506172", RemoteServer::Kind::sftp);
        bucket = record("2F5B6C6A-1111-4B7E-9C1D-2D3E4F506172", RemoteServer::Kind::s3);
        bucket.bucket = QStringLiteral("photos");
        // record() has already stored copies, but the user and the bucket were set after that.
        // Without this second pass the store would look up records that lack them.
        for (const RemoteServer* server : {&box, &plain, &bucket})
            saved[server->id] = *server;
    }
    RemoteServer record(const char* id, RemoteServer::Kind kind)
    {
        // The three records share a name and a host, so their display paths differ only through
        // kind, user and bucket.
        RemoteServer server {QString::fromLatin1(id), kind, QStringLiteral("n"), QStringLiteral("host.example")};
        saved[server.id] = server;
        return server;
    }
    URL url(const std::string& relative, bool folder = false) const { return URL::fileURL(root + relative, folder); }

    test::TempTree tree;
    std::string caches = tree.folder("caches");
    // Only the parent folder exists at this point. The root is left to prepare(), and one test
    // puts a link in its place first.
    std::string root = caches + "/Servers.noindex";
    std::map<QString, RemoteServer> saved;
    RemoteServer box, plain, bucket;
    // Searches the map on each call, so the store sees its current contents. `saved` is declared
    // earlier and therefore outlives the store.
    RemoteCopyStore store {URL::fileURL(root, true), [this](const QString& id) {
                               const auto found = saved.find(id);
                               return found == saved.end() ? std::nullopt : std::optional<RemoteServer>(found->second);
                           }};
};

TEST_F(CopyStoreTest, ContainmentAndServersAreJudgedOnStandardPaths)
{
    const std::string id = box.id.toStdString();
    // Paths are reduced before they are judged: "x/../ID/./a" becomes "ID/a" and belongs to the
    // box. "Servers.noindexx" begins with the root's text but lies outside it. An ID in lower case
    // or one that is not saved is inside the root without belonging to a server.
    const struct {
        std::string path;
        bool contained;
        std::optional<QString> server;
    } cases[] = {
        {root, true, std::nullopt},
        {root + "/" + id, true, box.id},
        {root + "/" + id + "/a/b", true, box.id},
        {root + "/x/../" + id + "/./a", true, box.id},
        {root + "/loose-file", true, std::nullopt},
        {root + "/" + box.id.toLower().toStdString(), true, std::nullopt},
        {root + "/3F5B6C6A-1111-4B7E-9C1D-2D3E4F506172", true, std::nullopt},
        {root + "x", false, std::nullopt},
        {caches + "/Servers.noindexx/" + id, false, std::nullopt},
        {caches, false, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(store.contains(URL::fileURL(c.path)), c.contained) << c.path;
        const auto copy = store.server(URL::fileURL(c.path));
        EXPECT_EQ(copy ? std::optional<QString>(copy->server.id) : std::nullopt, c.server) << c.path;
        if (copy) {
            EXPECT_EQ(copy->top.path(), root + "/" + id);
        }
    }
}

TEST_F(CopyStoreTest, ServerPathsMapIntoTheCopyAndBack)
{
    const URL top = store.top(box.id);
    // A ".." at the top stays there, so a server path cannot leave its copy. For "/a/../../b", the
    // first ".." returns to the top, the second has no effect, and "b" ends up directly below.
    const struct {
        const char* remote;
        std::string local;
    } down[] = {
        {"", top.path()}, {"/", top.path()}, {"..", top.path()}, {"/a/../../b", top.path() + "/b"},
        {"a//b/./c", top.path() + "/a/b/c"}, {"/a/b/", top.path() + "/a/b"},
    };
    for (const auto& c : down)
        EXPECT_EQ(RemoteCopies::url(c.remote, top).path(), c.local) << c.remote;
    EXPECT_EQ(RemoteCopies::remotePath(top, top), "/");
    EXPECT_EQ(RemoteCopies::remotePath(top.appendingPathComponent("a", true).appendingPathComponent("b"), top), "/a/b");
    // A sibling whose name merely begins like the top folder has no server path.
    EXPECT_EQ(RemoteCopies::remotePath(URL::fileURL(top.path() + "X/a"), top), std::nullopt);
}

TEST_F(CopyStoreTest, DisplayPathsNameTheServer)
{
    // A bucket is named by its scheme and bucket, without the host. An SFTP server shows its host,
    // preceded by the user if the record has one, and its top ends in "/" while the bucket's does
    // not.
    const auto shown = [&](const RemoteServer& server, const std::string& below) {
        return store.displayPath(URL::fileURL(root + "/" + server.id.toStdString() + below));
    };
    EXPECT_EQ(shown(bucket, ""), QStringLiteral("s3://photos"));
    EXPECT_EQ(shown(bucket, "/a/b"), QStringLiteral("s3://photos/a/b"));
    EXPECT_EQ(shown(plain, "/a"), QStringLiteral("host.example:/a"));
    EXPECT_EQ(shown(plain, ""), QStringLiteral("host.example:/"));
    EXPECT_EQ(shown(box, "/a"), QStringLiteral("me@host.example:/a"));
    EXPECT_EQ(store.displayPath(URL::fileURL(root)), std::nullopt);
}

TEST_F(CopyStoreTest, PrepareMakesPrivateTopsAndRefusesWhatIsNotAFolder)
{
    const URL first = store.prepare(box);
    EXPECT_EQ(store.prepare(box), first);
    struct stat status {};
    ASSERT_EQ(::stat(first.path().c_str(), &status), 0);
    // The mask includes the special bits, so the mode has to be exactly 0700: nobody but the owner
    // may look into the copies.
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat(root.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);

    // This server has not been prepared yet, so its place is free for a plain file. prepare() must
    // report it and not replace it.
    tree.file("caches/Servers.noindex/" + plain.id.toStdString(), "not a folder");
    try {
        store.prepare(plain);
        FAIL() << "a file was taken for a top folder";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code, FileError::Code::writeNoPermission);
    }
    RemoteServer lower = box;
    // IDs are matched by exact case. This one is refused with a different error type, although the
    // box's folder already exists.
    lower.id = box.id.toLower();
    EXPECT_THROW(store.prepare(lower), RemoteError);
}

TEST_F(CopyStoreTest, ARootThatIsALinkIsRefused)
{
    const std::string elsewhere = tree.folder("elsewhere");
    tree.symlink("caches/Servers.noindex", elsewhere);
    try {
        store.prepare(box);
        FAIL() << "prepared through a link";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code, FileError::Code::writeNoPermission);
    }
    // The link's target must still be empty: the refusal has to come before a folder is created
    // through the link.
    EXPECT_TRUE(QDir(QString::fromStdString(elsewhere)).isEmpty());
}

TEST_F(CopyStoreTest, PlaceholdersAreRegularFilesWithoutReadOrWriteBits)
{
    const URL top = store.prepare(box);
    const std::string base = top.path();
    const auto made = [&](const std::string& name, mode_t mode, bool folder = false) {
        // TempTree takes paths relative to its root, so the root and the slash after it are cut
        // off, hence the + 1.
        const std::string path = folder ? tree.folder(base.substr(tree.root().size() + 1) + "/" + name)
                                        : tree.file(base.substr(tree.root().size() + 1) + "/" + name);
        ::chmod(path.c_str(), mode);
        return path;
    };
    // What counts is a regular file with neither read nor write bits: 0100 qualifies, 0400 does
    // not. The link is judged itself and not by its target, which is a placeholder.
    const struct {
        std::string path;
        bool placeholder;
    } cases[] = {
        {made("none", 0000), true},
        {made("execute", 0100), true},
        {made("readable", 0400), false},
        {made("folder", 0000, true), false},
        {tree.symlink(base.substr(tree.root().size() + 1) + "/link", base + "/none"), false},
        {base + "/missing", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(store.isPlaceholder(URL::fileURL(c.path)), c.placeholder) << c.path;
    ::chmod((base + "/folder").c_str(), 0700);
    // Outside the root a file of mode 0000 is nobody's placeholder.
    const std::string outside = tree.file("outside");
    ::chmod(outside.c_str(), 0000);
    EXPECT_FALSE(store.isPlaceholder(URL::fileURL(outside)));
}

TEST_F(CopyStoreTest, SetAsideTreesAreRemovedWithoutFollowingLinks)
{
    store.setAsideForRemoval();
    EXPECT_TRUE(QDir(QString::fromStdString(caches)).isEmpty()) << "nothing to set aside";
    const URL top = store.prepare(box);
    const std::string kept = tree.file("kept/precious", "mine");
    tree.symlink(top.path().substr(tree.root().size() + 1) + "/link", tree.path("kept"));
    store.setAsideForRemoval();
    // The root has been renamed within the same parent, so one entry remains, under its new name.
    const QStringList names = QDir(QString::fromStdString(caches)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    ASSERT_EQ(names.size(), 1);
    const QString aside = names.front();
    EXPECT_TRUE(aside.startsWith(QStringLiteral("Servers-removed-")) && aside.endsWith(QStringLiteral(".noindex")));
    // "Servers-removed-" has 16 characters and the ID after it 36, so this cuts out the ID between
    // the prefix and ".noindex".
    EXPECT_TRUE(RemoteServer::isValidID(aside.mid(16, 36))) << aside.toStdString();
    // A fresh root can be made at once.
    EXPECT_EQ(store.prepare(box), top);

    // Deletes what was set aside but leaves the freshly made root alone. The old tree held a link
    // to "kept"; the link goes, and the file behind it has to survive.
    store.removeSetAside();
    EXPECT_EQ(QDir(QString::fromStdString(caches)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList {QStringLiteral("Servers.noindex")});
    EXPECT_TRUE(QFile::exists(QString::fromStdString(kept)));

    // An ID in lower case removes nothing, even where the file system itself would ignore case.
    store.remove(box.id.toLower());
    EXPECT_TRUE(QFile::exists(QString::fromStdString(top.path())));
    store.remove(box.id);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(top.path())));
}

} // namespace
} // namespace vf
