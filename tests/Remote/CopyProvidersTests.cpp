/*
 * Exercises how a set of copy providers hands each item to the provider whose copy tree holds its
 * path, and how it answers for items nobody owns. Server items are fetched for real from the
 * fixture's backend, while container items go to a recorder that notes the requests and fetches
 * nothing. The fixture builds the usual set and then reassembles it, so that a test can put in its
 * own directory reader. The tests cover the order of fetching, the search for placeholders, names
 * and error messages, and the removal of staged files.
 */
#include "Connections/SFTPPackets.h"
#include "Containers/ContainerCopyProvider.h"
#include "Containers/ContainerFiles.h"
#include "Copies/CopyProviders.h"
#include "Remote/RemoteError.h"
#include "Remote/RemoteFilesFixture.h"
#include "Remote/ServerCopyProvider.h"
#include "TestSupport/RunTask.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace vf {
namespace {

using test::runTask;

// Container copies under "<root>/Containers": each folder directly below is one container's top,
// named after the container, of the engine "Podman".
class FolderContainerCopies final : public ContainerCopyStore {
public:
    explicit FolderContainerCopies(std::string root) : m_root(std::move(root)) {}
    // The path is standardized first, so that ".." can't make an outside path look contained. The
    // slash in the prefix keeps out a sibling such as "Containers2"; the root itself counts as
    // inside.
    bool contains(const URL& url) const override
    {
        const std::string path = url.lexicallyStandardized().path();
        return path == m_root || path.starts_with(m_root + "/");
    }
    // The root is contained but belongs to no single container, so it gives nothing here.
    std::optional<Copy> copy(const URL& containing) const override
    {
        const std::string path = containing.lexicallyStandardized().path();
        if (!path.starts_with(m_root + "/"))
            return std::nullopt;
        // Takes the first component below the root. With the root "/t/Containers" (13 characters)
        // and "/t/Containers/web/etc/hosts", the search from 14 finds the slash at 17, and 17 - 13
        // - 1 = 3 characters give "web". With no further slash, find returns npos and the still
        // huge length is cut at the end of the string.
        const std::string name = path.substr(m_root.size() + 1, path.find('/', m_root.size() + 1) - m_root.size() - 1);
        // A folder inside the root that no container owns, which the message tests need for an
        // item that is contained and yet has no copy.
        if (name == "engines")
            return std::nullopt;
        return Copy {{.engineName = QStringLiteral("Podman"), .name = QString::fromStdString(name)}, URL::fileURL(m_root + "/" + name, true)};
    }

private:
    std::string m_root;
};

// Container files that record what they were asked to fetch, and whether a given file was
// already readable (fetched) at that moment.
class RecordingContainerFiles final : public ContainerFiles {
public:
    using ContainerFiles::ContainerFiles;
    // Path to look at when fetch is called; a test must set it beforehand. Left empty, lstat fails
    // and the flag stays false.
    std::string watched;
    std::vector<std::vector<URL>> fetched;
    std::vector<std::vector<URL>> selected;
    // Overwritten by each fetch, so it describes the latest one.
    bool watchedWasFetched = false;

    QCoro::Task<void> fetch(std::vector<URL> items) override
    {
        struct stat facts {};
        // Sampled on being asked, which is what reveals whether an earlier provider had already
        // finished.
        watchedWasFetched = ::lstat(watched.c_str(), &facts) == 0 && (facts.st_mode & 0400) != 0;
        fetched.push_back(std::move(items));
        co_return;
    }
    // Kept apart from fetched, so a test can tell which of the two calls arrived. The limit is not
    // recorded.
    QCoro::Task<void> fetchSelection(std::vector<URL> items, std::int64_t limit) override
    {
        static_cast<void>(limit);
        selected.push_back(std::move(items));
        co_return;
    }
};

// Goes by the owner's read bit instead of opening the file: root can open a file of mode 0, which
// would make a placeholder look fetched.
bool readable(const URL& url)
{
    struct stat facts {};
    return ::lstat(url.path().c_str(), &facts) == 0 && (facts.st_mode & 0400) != 0;
}

class CopyProvidersTest : public test::RemoteFilesTest {
protected:
    CopyProvidersTest()
        : containerRoot(tree.folder("Containers"))
        , containerFiles(std::make_shared<FolderContainerCopies>(containerRoot))
        , files(make())
    {
    }
    CopyProviders providers(CopyProviders::ReadDirectory readDirectory = {})
    {
        // Providers, container copies and clipboard root are taken over from the usual set; the
        // directory reader is the one part that changes.
        const CopyProviders made = copyProviders(*files, containerFiles);
        return CopyProviders(made.providers(), containerFiles.copies(), made.clipboardRoot(), std::move(readDirectory));
    }
    // A placeholder as listings write it: a regular file without read or write bits.
    std::string placeholder(const std::string& relative)
    {
        // The file is created before its bits are removed, since an ordinary user couldn't open it
        // for writing afterwards.
        const std::string path = tree.file(relative);
        ::chmod(path.c_str(), 0);
        return path;
    }

    // The order of these declarations matters: containerFiles is constructed from containerRoot,
    // and members are initialised in declaration order.
    std::string containerRoot;
    RecordingContainerFiles containerFiles;
    Files files;
};

TEST_F(CopyProvidersTest, EachProviderFetchesItsOwnItemsInProviderOrderAndASelectionOnlyTheFirst)
{
    // Mode 0600 keeps the listing from fetching the bytes ahead, so the item is still a
    // placeholder, as asserted below.
    backend->put("/report.txt", "server bytes", 0600);
    const URL copy = top();
    runTask(files->refresh(copy));
    const URL serverItem = copy.appendingPathComponent("report.txt");
    ASSERT_TRUE(providers().isPlaceholder(serverItem));
    const URL containerItem = URL::fileURL(placeholder("Containers/web/etc/hosts"));
    const URL plainFile = URL::fileURL(tree.file("plain.txt", "local"));
    // Must be set before the fetch, because the recorder looks at this path at the moment it is
    // asked.
    containerFiles.watched = serverItem.path();

    // The container comes first in the list; the server is still asked first.
    runTask(CopyProviders::fetch(providers(), {containerItem, serverItem, plainFile}));
    EXPECT_TRUE(readable(serverItem));
    ASSERT_EQ(containerFiles.fetched.size(), 1u);
    EXPECT_TRUE(containerFiles.watchedWasFetched) << "the server item was fetched before the container was asked";
    EXPECT_EQ(containerFiles.fetched[0], std::vector<URL> {containerItem}) << "the plain file goes to nobody";

    backend->put("/second.txt", "more", 0600);
    // The folder was listed moments ago, so that listing is invalidated first; the refresh then
    // has to show second.txt.
    runTask(files->invalidate(copy));
    runTask(files->refresh(copy));
    const URL second = copy.appendingPathComponent("second.txt");
    // The container item again comes first in the list, yet the server's group is the one fetched:
    // "first" means the order of providers, not of items.
    runTask(CopyProviders::fetchSelection(providers(), {containerItem, second, plainFile}, 1'000'000));
    EXPECT_TRUE(readable(second));
    EXPECT_TRUE(containerFiles.selected.empty()) << "only the first provider's group is fetched";

    // Nothing held: nothing asked.
    runTask(CopyProviders::fetch(providers(), {}));
    runTask(CopyProviders::prepareForCopying(providers(), {plainFile}));
    runTask(CopyProviders::fetchSelection(providers(), {plainFile}, 10));
    // Still the single request from the start of the test: neither the empty list nor the plain
    // file reached the container side.
    EXPECT_EQ(containerFiles.fetched.size(), 1u);
    runTask(files->discard(server.id));
}

TEST_F(CopyProvidersTest, ThePlaceholderWalkStopsAtTheFirstPlaceholderAndNeverListsPlainFolders)
{
    const URL copy = top();
    // The trees are written straight into the server's copy folder, without a listing. An ordinary
    // file there counts as fetched, and a file without permission bits as a placeholder.
    tree.file("Servers.noindex/" + server.id.toStdString() + "/full/a.txt", "a");
    tree.file("Servers.noindex/" + server.id.toStdString() + "/deep/one/two/fetched.txt", "b");
    // One level below a fetched file, so the answer depends on the walk going on past files that
    // are already there.
    placeholder("Servers.noindex/" + server.id.toStdString() + "/deep/one/two/three/missing.bin");
    tree.file("plain/inner/file.txt", "plain");

    std::vector<std::string> listed;
    // Stands in for the directory reader and returns bare names, not paths. It holds a reference
    // to listed, which therefore has to outlive the providers made with it.
    const auto spy = [&listed](const URL& folder) {
        listed.push_back(folder.path());
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            names.push_back(entry.path().filename().string());
        return names;
    };
    const CopyProviders copies = providers(spy);

    const struct {
        const char* name;
        std::vector<URL> items;
        bool answer;
    } cases[] = {
        {"a placeholder deep in a fetched tree", {copy.appendingPathComponent("deep", true)}, true},
        {"a fully fetched folder", {copy.appendingPathComponent("full", true)}, false},
        {"a plain folder outside the copies", {URL::fileURL(tree.path("plain"), true)}, false},
        {"nothing", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so that folders listed for an earlier one don't count against it.
        listed.clear();
        EXPECT_EQ(copies.containsPlaceholder(c.items), c.answer);
        for (const std::string& folder : listed)
            EXPECT_FALSE(folder.starts_with(tree.path("plain"))) << folder << " was listed";
    }
    // Starting from the copy's top, the walk has to reach the placeholder under "deep" on its own.
    EXPECT_TRUE(runTask(CopyProviders::containsPlaceholderOffMain(copies, {copy})));

    try {
        // Nothing was ever created under this name. The failure line runs just when the call
        // returns normally, and being non-fatal it lets the check off the main thread run as well.
        copies.containsPlaceholder({copy.appendingPathComponent("deleted meanwhile")});
        ADD_FAILURE() << "a vanished item is an error";
    } catch (const PosixError& error) {
        EXPECT_EQ(error.code, ENOENT);
    }
    // Off the main thread the same failure reaches the caller rather than ending the program.
    try {
        runTask(CopyProviders::containsPlaceholderOffMain(copies, {copy.appendingPathComponent("deleted meanwhile")}));
        ADD_FAILURE() << "a vanished item is an error off the main thread too";
    } catch (const PosixError& error) {
        EXPECT_EQ(error.code, ENOENT);
    }
    // Cancelled before the walk begins. The same folder holds a placeholder and would otherwise
    // answer true, so the exception shows that the token is heeded before an answer is given.
    CancelSource cancelled;
    cancelled.cancel();
    EXPECT_THROW(copies.containsPlaceholder({copy}, cancelled.token()), Cancelled);
}

TEST_F(CopyProvidersTest, DescriptionsComeFromTheOwningProviderOrThePlainPath)
{
    const URL copy = top();
    const URL serverFolder = copy.appendingPathComponent("srv", true);
    // A fresh identifier that no saved server has: the path lies in the server copies, but there
    // is no server to name.
    const URL orphan = URL::fileURL(tree.folder("Servers.noindex/" + RemoteServer::newUUIDText().toStdString() + "/x"));
    const URL containerTop = URL::fileURL(tree.folder("Containers/web"), true);
    // Inside the container root, but the store above gives no copy for "engines".
    const URL engineFolder = URL::fileURL(tree.folder("Containers/engines"), true);
    const CopyProviders copies = providers();

    // What the clipboard gets differs by owner: host and path for a server item, the bare inner
    // path for a container item, the name for a container's top, and the local path for a plain
    // file, which needn't exist. An absent value means that no text can be given.
    const struct {
        const char* name;
        URL url;
        bool contained;
        std::optional<QString> source;
        std::optional<std::string> clipboard;
    } cases[] = {
        {"the server copy root", URL::fileURL(tree.path("Servers.noindex"), true), true, std::nullopt, std::nullopt},
        {"a server folder", serverFolder, true, QStringLiteral("Box"), "box.example:/srv"},
        {"an item of a deleted server", orphan, true, std::nullopt, std::nullopt},
        {"a container's top", containerTop, true, QStringLiteral("web"), "web"},
        {"an item in a container", containerTop.appendingPathComponent("etc/hosts"), true, QStringLiteral("web"), "/etc/hosts"},
        {"a plain file", URL::fileURL(tree.path("plain.txt")), false, std::nullopt, tree.path("plain.txt")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(copies.contains(c.url), c.contained);
        EXPECT_EQ(copies.sourceName(c.url), c.source);
        EXPECT_EQ(copies.clipboardPath(c.url), c.clipboard);
    }
    EXPECT_EQ(copies.displayPath(orphan), std::nullopt);
    // The display path puts the container's name in front, where the clipboard text for the same
    // item is "/etc/hosts" alone.
    EXPECT_EQ(copies.displayPath(containerTop.appendingPathComponent("etc/hosts")), QStringLiteral("web:/etc/hosts"));

    // A server's failure starts with a sentence of the program's naming the item (as named on
    // the server) and the server; what ssh or the server said follows, never alone.
    const struct {
        const char* name;
        // Held through the base class, so one table can mix SFTP errors with the program's own
        // remote errors.
        std::shared_ptr<const Error> error;
        URL item;
        // The wording depends on the item as well as the error. At the copy's top there is no item
        // name, so the sentence names the server; for a deleted server it falls back to "its
        // server". A status with text of its own shows that text, and one without gets the
        // program's wording.
        QString message;
    } serverCases[] = {
        {"ssh dropped the connection", std::make_shared<SFTPError>(SFTPError::disconnected("client_loop: send disconnect: Broken pipe")),
         serverFolder,
         QStringLiteral("“srv” couldn’t be read from “Box”. The connection to the server ended: client_loop: send "
                        "disconnect: Broken pipe")},
        {"the server refused a file", std::make_shared<SFTPError>(SFTPError::status(SFTPError::permissionDenied, {})),
         serverFolder.appendingPathComponent("notes.txt"),
         QStringLiteral("“notes.txt” couldn’t be read from “Box”. The server doesn’t allow that (permission denied).")},
        {"a status in the server's words", std::make_shared<SFTPError>(SFTPError::status(SFTPError::failure, "quota exceeded")),
         serverFolder.appendingPathComponent("big.iso"), QStringLiteral("“big.iso” couldn’t be read from “Box”. quota exceeded")},
        {"the server stopped answering at its top", std::make_shared<SFTPError>(SFTPError::stoppedAnswering()), copy,
         QStringLiteral("The server “Box” couldn’t be read. The server stopped answering, so VellFiles disconnected. "
                        "Reload the folder to connect again.")},
        {"an item of a deleted server", std::make_shared<RemoteError>(RemoteError::unknownServer()), orphan,
         QStringLiteral("“x” couldn’t be read from its server. That server isn’t saved in VellFiles anymore.")},
    };
    for (const auto& c : serverCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(copies.message(*c.error, c.item), c.message);
    }
    // One error, three places: inside a container's copy it becomes a sentence about that
    // container, while for the engines folder and a plain file the error's own message is passed
    // through.
    const ContainerAPIError gone(ContainerAPIError::Code::notFound);
    EXPECT_EQ(copies.message(gone, containerTop), QStringLiteral("“web” no longer exists, or this folder is gone from it."));
    // The engine's name comes from the copy that the store returned, so a refused connection can
    // be told as the engine not running.
    EXPECT_EQ(copies.message(PosixError(ECONNREFUSED), containerTop), QStringLiteral("Podman isn’t running."));
    EXPECT_EQ(copies.message(PosixError(EIO), containerTop), QStringLiteral("VellFiles couldn’t read this folder from “web”."));
    EXPECT_EQ(copies.message(gone, engineFolder), gone.message()) << "outside every container's copy";
    EXPECT_EQ(copies.message(gone, URL::fileURL(tree.path("plain.txt"))), gone.message());
}

TEST_F(CopyProvidersTest, TheClipboardStagingFolderIsKnownByPathAndRemovedWhole)
{
    const CopyProviders copies = providers();
    // Nothing exists on disk yet, so the answers rest on paths alone. ".." is resolved before
    // comparing, and the match ends at a separator: "Clipboard.noindexed" shares the prefix but is
    // another folder.
    const struct {
        std::string path;
        bool staging;
    } cases[] = {
        {tree.path("Clipboard.noindex"), true},
        {tree.path("Clipboard.noindex/uuid/item"), true},
        {tree.path("Clipboard.noindex/../Clipboard.noindex/x"), true},
        {tree.path("Clipboard.noindexed"), false},
        {tree.path("Clipboard.noindex 2/x"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(copies.isClipboardStaging(URL::fileURL(c.path)), c.staging) << c.path;
    EXPECT_EQ(copies.previewRoot()->path(), tree.path("Previews.noindex"));

    // Called first with no staging folder present, which must pass without an error.
    copies.removeClipboardStaging();
    tree.file("Clipboard.noindex/one/deep/file.txt", "x");
    tree.file("Clipboard.noindex/two/file.txt", "y");
    // Lies outside the staging folder and is the target of a link inside it; a removal that
    // followed links would delete it.
    tree.file("kept.txt", "z");
    ::symlink(tree.path("kept.txt").c_str(), tree.path("Clipboard.noindex/link").c_str());
    tree.file("Previews.noindex/A-LEASE/left by a crash.png", "p");
    copies.removeClipboardStaging();
    struct stat facts {};
    // lstat fails when nothing at all is left under the name, so even a dangling link there would
    // be noticed.
    EXPECT_NE(::lstat(tree.path("Clipboard.noindex").c_str(), &facts), 0);
    EXPECT_NE(::lstat(tree.path("Previews.noindex").c_str(), &facts), 0) << "previews serve one run too";
    EXPECT_EQ(::lstat(tree.path("kept.txt").c_str(), &facts), 0) << "a link is removed, not followed";
}

} // namespace
} // namespace vf
