/*
 * Checks ContainerCopyStore against a temporary caches folder: the folders, modes and attributes
 * it writes, and what its lookups then answer. A test prepares an engine or container folder
 * first, asks about URLs below the store's root, and then compares with the disk. Some tests open
 * a second store on the same root; it has prepared nothing itself, so its answers rest on the
 * records the folders carry. The later tests cover removal, setting the whole tree aside, the
 * read-only check and a file system that cannot hold the records.
 */
#include "Containers/ContainerFolderSync.h"
#include "Containers/CopyTreeFixtures.h"
#include "Copies/ContainerCopyStore.h"
#include "Copies/CopyProviders.h"
#include "Platform/Error.h"
#include "TestSupport/AccessChecks.h"
#include "TestSupport/EnglishLocale.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/OwnMounts.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vf {
namespace {

using test::container;
using test::namesIn;

// Socket path, display name and API version, in that order; the JSON record checked below puts the
// version before the name.
const ContainerEngine kPodman {"/run/podman/podman.sock", QStringLiteral("Podman"), QStringLiteral("1.41")};
// SHA-256 of kPodman's socket path, first 8 bytes.
constexpr char kPodmanKey[] = "73e4449650a6abd8";

// A missing attribute, an empty one and a failed call all give an empty string, so the comparison
// with an expected record fails in its place. A value over 4096 bytes also counts as failed, since
// getxattr refuses a buffer that is too small.
std::string attribute(const std::string& path, const char* name)
{
    char buffer[4096] {};
    const ssize_t count = ::getxattr(path.c_str(), name, buffer, sizeof buffer);
    // An attribute value carries no terminating NUL, so the returned count sets the length.
    return count > 0 ? std::string(buffer, static_cast<std::size_t>(count)) : std::string();
}

// Members are initialised in the order they are declared and build on each other: tree makes
// caches, caches gives the store its root, and root and engineFolder come from the store.
// Reordering them would use a member before it is constructed.
class ContainerCopyStoreTest : public test::EnglishLocaleTest {
protected:
    test::TempTree tree;
    std::string caches = tree.folder("caches");
    ContainerCopyStore store {ContainerCopyStore::rootIn(URL::fileURL(caches, true)), CopyWriter::folderMarks()};
    // Asked of the store and not joined from caches by hand, because the store resolves links in
    // the path it is given.
    std::string root = store.rootPath();
    std::string engineFolder = root + "/" + kPodmanKey;

    URL at(const std::string& relative) const { return URL::fileURL(root + "/" + relative, true); }
};

TEST_F(ContainerCopyStoreTest, TheRootIsPrivateAndEachSocketHasItsOwnEngineFolder)
{
    const URL folder = store.prepare(kPodman);
    // Both sides are standardized, so the place is compared and not the spelling of the URL.
    EXPECT_EQ(folder.lexicallyStandardized().path(), URL::fileURL(engineFolder, true).lexicallyStandardized().path());
    struct stat status {};
    ASSERT_EQ(::stat(root.c_str(), &status), 0);
    // The mask drops the file type but keeps the set-id and sticky bits, so a root of mode 02700
    // would fail as well.
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    // Compared byte for byte, so the order of the keys and the absence of spaces are fixed here
    // too.
    EXPECT_EQ(attribute(engineFolder, ContainerCopyStore::engineAttribute),
              R"({"socket":"/run/podman/podman.sock","apiVersion":"1.41","name":"Podman"})");
    EXPECT_EQ(store.engineFolder(folder), kPodman);

    // Same name, another socket: another folder; the same socket again: the same one.
    const ContainerEngine other {"/var/run/docker.sock", QStringLiteral("Podman"), QStringLiteral("1.43")};
    store.prepare(other);
    // Preparing an engine a second time must find its folder again: two names are expected below
    // for three calls.
    store.prepare(kPodman);
    EXPECT_EQ(namesIn(root), (std::vector<std::string> {"71329c4cc6e32171", kPodmanKey}));
    // A store made afresh reads the record from the disk.
    const ContainerCopyStore fresh(URL::fileURL(root, true));
    EXPECT_EQ(fresh.engineFolder(at("71329c4cc6e32171")), other);
}

TEST_F(ContainerCopyStoreTest, TheRootIsTheRealPathOfALinkedCachesFolder)
{
    const std::string link = tree.symlink("linked", caches);
    const ContainerCopyStore linked(ContainerCopyStore::rootIn(URL::fileURL(link, true)));
    EXPECT_EQ(linked.rootPath(), root);
    // Prepared through the link, looked up by the real path: both spellings have to reach the same
    // records.
    linked.prepare(container(QStringLiteral("web")), kPodman);
    EXPECT_TRUE(linked.copy(at(std::string(kPodmanKey) + "/web/etc")).has_value());
}

TEST_F(ContainerCopyStoreTest, ComposeMembersGoIntoTheirProjectsFolder)
{
    // The letter fills the 64 characters of the container's id, as the expected source below
    // shows; the third argument is its compose project.
    const URL api = store.prepare(container(QStringLiteral("api"), 'a', QStringLiteral("shop")), kPodman);
    const URL web = store.prepare(container(QStringLiteral("web"), 'b'), kPodman);
    // A project's member lies one level deeper than a container without a project: shop/api
    // against web.
    EXPECT_EQ(api.path(), engineFolder + "/shop/api");
    EXPECT_TRUE(api.hasDirectoryPath());
    EXPECT_EQ(namesIn(engineFolder), (std::vector<std::string> {"shop", "web"}));

    const URL shop = URL::fileURL(engineFolder + "/shop", true);
    EXPECT_TRUE(store.isStack(shop));
    EXPECT_FALSE(store.isContainerTop(shop));
    EXPECT_TRUE(store.isContainerTop(api));
    EXPECT_FALSE(store.isStack(web));
    // The lookup starts from a path inside the copy and has to climb to the container's folder:
    // for shop/api/etc/hosts the top is shop/api, not shop.
    const auto copy = store.copy(api.appendingPathComponent("etc").appendingPathComponent("hosts"));
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(copy->top.path(), api.path());
    EXPECT_EQ(copy->source, (ContainerSource {kPodman.socket, QStringLiteral("1.41"), QStringLiteral("Podman"),
                                              QString(64, QLatin1Char('a')), QStringLiteral("api")}));

    // Everything up to the container's top is replaced by its name and a colon. The top itself
    // becomes web:/, and a project folder has no such path because it stands for no single
    // container.
    EXPECT_EQ(store.apparentPath(web.appendingPathComponent("etc").appendingPathComponent("nginx", true)),
              QStringLiteral("web:/etc/nginx"));
    EXPECT_EQ(store.apparentPath(web), QStringLiteral("web:/"));
    EXPECT_EQ(store.apparentPath(shop), std::nullopt);
}

TEST_F(ContainerCopyStoreTest, AProjectNamedLikeAFlatContainerPlacesItsMembersBesideIt)
{
    store.prepare(container(QStringLiteral("shop")), kPodman);
    // The order matters: the flat container shop already holds the name. Placing the member at
    // shop/api would put it inside that container's copy, so it goes directly into the engine's
    // folder.
    const URL api = store.prepare(container(QStringLiteral("api"), 'b', QStringLiteral("shop")), kPodman);
    EXPECT_EQ(api.path(), engineFolder + "/api");
    EXPECT_TRUE(store.isContainerTop(URL::fileURL(engineFolder + "/shop", true)));
}

TEST_F(ContainerCopyStoreTest, NamesNoFolderMayHaveAreRefused)
{
    // One character more than the 128 accepted below, a leading dot, and a slash that would split
    // the name into two path components.
    for (const QString& name : {QString(129, QLatin1Char('n')), QStringLiteral(".hidden"), QStringLiteral("a/b")}) {
        try {
            store.prepare(container(name), kPodman);
            // Reached only if nothing was thrown. ADD_FAILURE does not end the test, so the
            // remaining names are still tried.
            ADD_FAILURE() << name.toStdString();
        } catch (const PosixError& error) {
            EXPECT_EQ(error.code, EINVAL) << name.toStdString();
        }
    }
    EXPECT_NO_THROW(store.prepare(container(QString(128, QLatin1Char('n'))), kPodman));
    // The single folder also shows that the refused names left nothing behind.
    EXPECT_EQ(namesIn(engineFolder), (std::vector<std::string> {std::string(128, 'n')}));
}

TEST_F(ContainerCopyStoreTest, LookupsTrustOnlyValidRecordsInTheirPlace)
{
    store.prepare(container(QStringLiteral("web")), kPodman);
    const ContainerCopyStore fresh(URL::fileURL(root, true));
    // The root itself, and a hidden first component, are in the tree but nothing more.
    EXPECT_TRUE(fresh.contains(URL::fileURL(root, true)));
    EXPECT_FALSE(fresh.engineFolder(URL::fileURL(root, true)).has_value());
    EXPECT_FALSE(fresh.copy(URL::fileURL(root, true)).has_value());
    EXPECT_FALSE(fresh.isPlaceholder(URL::fileURL(root, true)));
    ::rename(engineFolder.c_str(), (root + "/.vellfiles-fetch-x").c_str());
    // Extended attributes stay with a folder when it is renamed, so the records are still there;
    // it is the hidden name that must make these lookups fail.
    EXPECT_TRUE(fresh.contains(at(".vellfiles-fetch-x/web")));
    EXPECT_FALSE(fresh.engineFolder(at(".vellfiles-fetch-x")).has_value());
    EXPECT_FALSE(fresh.copy(at(".vellfiles-fetch-x/web/etc")).has_value());
    EXPECT_FALSE(fresh.containersFolder(at(".vellfiles-fetch-x/web")).has_value());
    ::rename((root + "/.vellfiles-fetch-x").c_str(), engineFolder.c_str());
    EXPECT_FALSE(fresh.contains(URL::fileURL(root + "x/a", true))) << "a sibling whose name begins with the root's";

    // A top folder renamed by hand is no copy any more.
    ::rename((engineFolder + "/web").c_str(), (engineFolder + "/www").c_str());
    // The record moved along and still belongs to web while the folder is now www, so a lookup has
    // to compare the two.
    EXPECT_FALSE(fresh.copy(at(std::string(kPodmanKey) + "/www/etc")).has_value());
    EXPECT_FALSE(fresh.isContainerTop(at(std::string(kPodmanKey) + "/www")));

    // A relative socket, a refused API version, a missing member: no engine folder.
    const std::string bad[] = {R"({"socket":"run/podman.sock","apiVersion":"1.41","name":"Podman"})",
                               R"({"socket":"/run/podman.sock","apiVersion":"v1","name":"Podman"})",
                               R"({"socket":"/run/podman.sock","apiVersion":"1.41"})"};
    for (const std::string& value : bad) {
        // Sixteen hex digits, the form of a real engine key. The folder is the same in each round,
        // and setxattr with flags 0 replaces the value of the round before.
        const std::string folder = tree.folder("caches/Containers.noindex/0123456789abcdef");
        ASSERT_EQ(::setxattr(folder.c_str(), ContainerCopyStore::engineAttribute, value.data(), value.size(), 0), 0);
        EXPECT_FALSE(fresh.engineFolder(URL::fileURL(folder, true)).has_value()) << value.substr(0, 80);
    }
}

TEST_F(ContainerCopyStoreTest, PlaceholdersAreFilesWithoutReadOrWriteBits)
{
    const std::string top = store.prepare(container(QStringLiteral("web")), kPodman).path();
    // Execute bits do not count: 0111 is still a placeholder, while the single read bit of 0400
    // already makes an ordinary file.
    const struct {
        mode_t mode;
        bool placeholder;
    } cases[] = {{0, true}, {0100, true}, {0111, true}, {0400, false}, {0644, false}};
    for (const auto& c : cases) {
        // Made anew in each round and unlinked at its end, since a file left at mode 0 could not
        // be opened for writing again by an ordinary user.
        const std::string file = tree.file("caches/Containers.noindex/" + std::string(kPodmanKey) + "/web/f", "x");
        ::chmod(file.c_str(), c.mode);
        EXPECT_EQ(store.isPlaceholder(URL::fileURL(file)), c.placeholder) << std::oct << c.mode;
        ::unlink(file.c_str());
    }
    const std::string outside = tree.file("elsewhere/f");
    ::chmod(outside.c_str(), 0);
    // The mode alone is not enough: a file outside the tree is no placeholder, and neither is the
    // container's own folder.
    EXPECT_FALSE(store.isPlaceholder(URL::fileURL(outside)));
    EXPECT_FALSE(store.isPlaceholder(URL::fileURL(top, true)));
}

TEST_F(ContainerCopyStoreTest, RemovalTakesOnlyCopyFolders)
{
    store.prepare(container(QStringLiteral("web")), kPodman);
    store.prepare(container(QStringLiteral("api"), 'b', QStringLiteral("shop")), kPodman);
    const std::string deep = tree.file("caches/Containers.noindex/" + std::string(kPodmanKey) + "/shop/api/etc/x", "x");
    const std::string inside = tree.folder("caches/Containers.noindex/" + std::string(kPodmanKey) + "/web/etc");
    // For a path inside a copy, remove returns without an error and without deleting, so only the
    // disk can show the refusal.
    store.remove(URL::fileURL(deep));
    store.remove(URL::fileURL(inside, true));
    EXPECT_EQ(::access(deep.c_str(), F_OK), 0) << "four levels down";
    EXPECT_EQ(::access(inside.c_str(), F_OK), 0) << "three levels down in a flat copy";

    const URL web = at(std::string(kPodmanKey) + "/web");
    store.remove(web);
    EXPECT_EQ(namesIn(engineFolder), (std::vector<std::string> {"shop"}));
    // The store that prepared this copy must forget it together with the folder.
    EXPECT_FALSE(store.copy(web).has_value());
    // A project folder may be removed as a whole and takes its member api with it.
    store.remove(at(std::string(kPodmanKey) + "/shop"));
    EXPECT_TRUE(namesIn(engineFolder).empty());
}

TEST_F(ContainerCopyStoreTest, TheTreeIsSetAsideWholeAndRemovedEvenWhereItIsUnreadable)
{
    const ContainerCopyStore none(URL::fileURL(root, true));
    // Nothing has been prepared, so there is no root yet; the call has to return quietly and
    // create nothing.
    none.setAsideForRemoval();
    EXPECT_TRUE(namesIn(caches).empty()) << "nothing to set aside";

    const URL web = store.prepare(container(QStringLiteral("web")), kPodman);
    tree.file("caches/Containers.noindex/" + std::string(kPodmanKey) + "/web/data/locked/a", "a");
    // This folder loses its permissions before its parent does: once data is at mode 0, an
    // ordinary user can no longer reach locked by its path.
    const std::string locked = root + "/" + kPodmanKey + "/web/data/locked";
    ::chmod(locked.c_str(), 0);
    ::chmod((root + "/" + kPodmanKey + "/web/data").c_str(), 0);
    // A neighbour with the same ending, which must survive both the setting aside and the removal.
    tree.file("caches/Keep.noindex/kept", "kept");

    // Setting aside only gives the tree another name within the caches folder; the deleting is
    // left to removeSetAside.
    store.setAsideForRemoval();
    const std::vector<std::string> names = namesIn(caches);
    // An assertion, because both names are indexed next; the set-aside tree is expected before
    // Keep.noindex.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1], "Keep.noindex");
    // The name carries a UUID in upper case, which keeps trees set aside at different times apart.
    const QRegularExpression aside(
        QStringLiteral("^Containers-removed-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.noindex$"));
    EXPECT_TRUE(aside.match(QString::fromStdString(names[0])).hasMatch()) << names[0];
    EXPECT_FALSE(store.copy(web).has_value()) << "the caches are emptied";

    {
        // Permissions count even for root, or a tree without them would go anyway.
        const test::AccessChecks checks;
        if (!checks.active())
            GTEST_SKIP() << "file permission checks cannot be turned on";
        store.removeSetAside();
    }
    EXPECT_EQ(namesIn(caches), (std::vector<std::string> {"Keep.noindex"}));
}

TEST_F(ContainerCopyStoreTest, ReadOnlyCopiesHoldTheCopyRootsAndTheClipboardStaging)
{
    const auto containers = std::make_shared<const ContainerCopyStore>(URL::fileURL(root, true));
    const std::string clipboard = caches + "/" + CopyProviders::clipboardName;
    const CopyProviders copies({}, containers, URL::fileURL(clipboard, true));
    // The old root shares the root's spelling as a prefix yet lies outside it, and caches is the
    // parent of both read-only folders; neither may count as read-only.
    const struct {
        std::string path;
        bool readOnly;
    } cases[] = {{root, true},
                 {root + "/" + kPodmanKey + "/web/etc/hosts", true},
                 {clipboard, true},
                 {clipboard + "/a.txt", true},
                 {root + "-old/a", false},
                 {caches, false},
                 {tree.path("elsewhere"), false}};
    for (const auto& c : cases)
        EXPECT_EQ(ReadOnlyCopies::contains(URL::fileURL(c.path), copies), c.readOnly) << c.path;
}

TEST_F(ContainerCopyStoreTest, CachesWithoutUserAttributesSaySoOnce)
{
    const std::string mounted = tree.folder("ramfs");
    // The body reports by number: 0 for the expected message, 2 for another message, 3 for another
    // exception, 4 for none at all. kNoOwnMounts means the mount was refused, which skips the
    // test.
    const int status = test::withOwnMounts([&mounted] {
        // ramfs keeps no user attributes, so the engine's record cannot be written there.
        if (::mount("none", mounted.c_str(), "ramfs", 0, nullptr) != 0)
            return test::kNoOwnMounts;
        const ContainerCopyStore plain(ContainerCopyStore::rootIn(URL::fileURL(mounted + "/caches", true)));
        try {
            plain.prepare(kPodman);
        } catch (const MarksUnsupported& error) {
            return error.message()
                           == QStringLiteral("The caches folder can’t store the marks VellFiles needs for container copies.")
                       ? 0
                       : 2;
        } catch (...) {
            return 3;
        }
        return 4;
    });
    if (status == test::kNoOwnMounts)
        GTEST_SKIP() << "no mount namespace of our own for a file system without user attributes";
    EXPECT_EQ(status, 0);
}

} // namespace
} // namespace vf
