/*
 * Checks how cloud states are worked out, how cloud folders are found, and how downloads and
 * removals of local copies treat items that are unsuitable or were replaced. Temporary trees stand
 * in for the home folder, and the requests to download or evict are mostly lambdas that record
 * what they were asked. The two actions share one pattern: an item is pinned first and acted on
 * later, so a file swapped in between is reported with ESTALE while the others go on. Errors
 * arrive either thrown or as stored exceptions, and two small helpers turn both into plain error
 * numbers for comparison.
 */
#include "Cloud/CloudActions.h"
#include "Cloud/CloudFolders.h"
#include "Cloud/CloudStatus.h"

#include "Files/ChosenFile.h"
#include "Platform/Error.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

#include <unistd.h>

namespace vf {
namespace {

using test::TempTree;
using DownloadingStatus = CloudStatuses::DownloadingStatus;

// Rethrows the stored exception to sort it by type: a PosixError gives its code, anything else
// gives -1. The pointer must not be null, since rethrowing a null one is undefined.
int codeOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const PosixError& posix) {
        return posix.code;
    } catch (...) {
        return -1;
    }
}

// Gives 0 when the call returns normally, so a missing exception shows up as a mismatch with the
// expected code.
template<class F>
int thrownCode(F&& call)
{
    try {
        call();
    } catch (...) {
        return codeOf(std::current_exception());
    }
    return 0;
}

TEST(CloudStatus, TheSyncedDriveRuleFirstMatchWins)
{
    struct Case {
        std::optional<bool> downloading, uploading;
        std::optional<DownloadingStatus> status;
        std::optional<bool> uploaded;
        CloudStatus expected;
    };
    // Each row leaves later facts set that would suit another answer. The first is downloading and
    // uploading at once and counts as downloading; the third is marked uploaded, yet not being
    // downloaded decides first and gives cloudOnly. With a current copy, an unknown upload state
    // gives local and a finished upload gives downloaded.
    const Case cases[] = {
        {true, true, DownloadingStatus::notDownloaded, true, CloudStatus::downloading},
        {false, true, DownloadingStatus::notDownloaded, std::nullopt, CloudStatus::uploading},
        {std::nullopt, false, DownloadingStatus::notDownloaded, true, CloudStatus::cloudOnly},
        {false, false, DownloadingStatus::current, std::nullopt, CloudStatus::local},
        {false, false, DownloadingStatus::current, true, CloudStatus::downloaded},
        {false, false, std::nullopt, false, CloudStatus::waitingToUpload},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CloudStatuses::ubiquitousStatus(c.downloading, c.uploading, c.status, c.uploaded), c.expected);
    // The extra low bit shows that the flag is tested as a bit among others, not compared with the
    // whole value.
    EXPECT_EQ(CloudStatuses::providerStatus(CloudStatuses::datalessFlag | 1), CloudStatus::providerOnly);
    EXPECT_EQ(CloudStatuses::providerStatus(1), CloudStatus::local);
}

TEST(CloudStatus, SymbolsLabelsAndKinds)
{
    // Labels and symbols do not split the states the same way: local and downloaded share a label
    // but differ in symbol, while uploading and waiting to upload share a symbol but differ in
    // label.
    EXPECT_EQ(CloudStatuses::label(CloudStatus::local), CloudStatuses::label(CloudStatus::downloaded));
    EXPECT_EQ(CloudStatuses::symbolName(CloudStatus::local), QStringLiteral("arrow.down.circle"));
    EXPECT_EQ(CloudStatuses::symbolName(CloudStatus::downloaded), QStringLiteral("checkmark.icloud"));
    EXPECT_EQ(CloudStatuses::symbolName(CloudStatus::uploading), CloudStatuses::symbolName(CloudStatus::waitingToUpload));
    EXPECT_NE(CloudStatuses::label(CloudStatus::uploading), CloudStatuses::label(CloudStatus::waitingToUpload));
    for (CloudStatus status : {CloudStatus::downloading, CloudStatus::uploading, CloudStatus::waitingToUpload})
        EXPECT_TRUE(CloudStatuses::isActive(status));
    for (CloudStatus status : {CloudStatus::cloudOnly, CloudStatus::providerOnly, CloudStatus::local,
                               CloudStatus::downloaded})
        EXPECT_FALSE(CloudStatuses::isActive(status));
    EXPECT_TRUE(CloudStatuses::isPlaceholder(CloudStatus::providerOnly));
    EXPECT_FALSE(CloudStatuses::isPlaceholder(CloudStatus::downloaded));
}

TEST(CloudStatus, NoItemOrFolderIsInCloudStorageOnLinux)
{
    TempTree tree;
    const URL home = URL::fileURL(tree.root(), true);
    // The path has the shape of a provider's folder under this home, so the missing status comes
    // from the platform and not from the location. The link to the file gives the same result.
    const std::string file = tree.file("Library/CloudStorage/Drive/a.txt", "x");
    EXPECT_FALSE(CloudStatuses::read(URL::fileURL(file), home));
    EXPECT_FALSE(CloudStatuses::read(URL::fileURL(tree.symlink("link", file)), home));
    EXPECT_FALSE(CloudStatuses::isCloudFolder(URL::fileURL(tree.path("Library/CloudStorage/Drive"), true)));
}

TEST(CloudFolders, DiscoversTheDriveAndProviderFoldersButNoLinks)
{
    TempTree tree;
    const URL home = URL::fileURL(tree.root(), true);
    // A home without a Library folder gives an empty list, not an error.
    EXPECT_TRUE(CloudFolders::discover(home).empty());
    tree.folder("Library/Mobile Documents/com~apple~CloudDocs");
    tree.folder("Library/CloudStorage/Zed-Drive");
    tree.folder("Library/CloudStorage/Box 10");
    tree.folder("Library/CloudStorage/Box 9");
    tree.folder("Library/CloudStorage/.hidden");
    tree.file("Library/CloudStorage/.DS_Store");
    tree.file("Library/CloudStorage/file");
    tree.symlink("Library/CloudStorage/Linked", tree.folder("elsewhere"));
    std::vector<QString> titles;
    for (const CloudFolder& folder : CloudFolders::discover(home))
        titles.push_back(folder.title);
    // The order is by title, with numbers compared by value, so 9 comes before 10, and with case
    // ignored: by plain bytes the lower-case "com~apple~CloudDocs" would come after "Zed-Drive".
    // The hidden folder, the plain files and the link are left out.
    const std::vector<QString> expected = {QStringLiteral("Box 9"), QStringLiteral("Box 10"),
                                           QStringLiteral("com~apple~CloudDocs"), QStringLiteral("Zed-Drive")};
    EXPECT_EQ(titles, expected);
    // A linked storage folder lists nothing.
    TempTree other;
    // The link's target holds a Box folder that would be listed if the link were followed.
    other.folder("real/Box");
    other.folder("Library");
    other.symlink("Library/CloudStorage", other.path("real"));
    EXPECT_TRUE(CloudFolders::discover(URL::fileURL(other.root(), true)).empty());
    EXPECT_TRUE(test::runTask(CloudFolders::discover()).empty()) << "the user's own: none on Linux";
}

TEST(CloudFolders, ProviderRootsAndContainment)
{
    const URL home = URL::fileURL("/home/me", true);
    // The root is the first folder below CloudStorage, however deep the item lies: a/b/c.txt is
    // cut back to Box. Box is its own root, while CloudStorage itself has none.
    const auto root = CloudFolders::providerRoot(URL::fileURL("/home/me/Library/CloudStorage/Box/a/b/c.txt"), home);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->path(), "/home/me/Library/CloudStorage/Box");
    EXPECT_EQ(CloudFolders::providerRoot(URL::fileURL("/home/me/Library/CloudStorage/Box", true), home)->path(),
              "/home/me/Library/CloudStorage/Box");
    EXPECT_FALSE(CloudFolders::providerRoot(URL::fileURL("/home/me/Library/CloudStorage", true), home));
    EXPECT_FALSE(CloudFolders::providerRoot(URL::fileURL("/home/me/Documents/a"), home));
    const URL folder = URL::fileURL("/data/share", true);
    EXPECT_TRUE(CloudFolders::contains(folder, folder));
    EXPECT_TRUE(CloudFolders::contains(URL::fileURL("/data/share/x/y"), folder));
    // "/data/shared" starts with the text "/data/share", so containment has to compare whole path
    // components.
    EXPECT_FALSE(CloudFolders::contains(URL::fileURL("/data/shared"), folder));
}

TEST(CloudActions, DownloadsArePreparedOnlyForPlaceholders)
{
    TempTree tree;
    const URL file = URL::fileURL(tree.file("a.txt", "x"));
    const URL folder = URL::fileURL(tree.folder("dir"), true);
    // An unknown state is refused like the two states that already have a local copy: there is
    // nothing to download.
    for (const std::optional<CloudStatus> status :
         {std::optional<CloudStatus>(), std::optional(CloudStatus::downloaded), std::optional(CloudStatus::local)})
        EXPECT_EQ(thrownCode([&] { CloudActions::Download::prepare(file, status); }), EINVAL);
    // A folder is refused only for a provider's placeholder; the same folder is accepted as
    // cloudOnly. The provider flag records which of the two kinds was prepared.
    EXPECT_EQ(thrownCode([&] { CloudActions::Download::prepare(folder, CloudStatus::providerOnly); }), ENOTSUP);
    EXPECT_FALSE(CloudActions::Download::prepare(folder, CloudStatus::cloudOnly).provider);
    EXPECT_TRUE(CloudActions::Download::prepare(file, CloudStatus::providerOnly).provider);
}

TEST(CloudActions, ASwappedItemFailsAndTheOthersProceed)
{
    TempTree tree;
    const std::string a = tree.file("a.txt", "x");
    const std::string b = tree.file("b.txt", "x");
    // Preparing must come before the rename below, because the swap is noticed by comparing with
    // the file as it was at this moment.
    std::vector<CloudActions::Download> downloads = {
        CloudActions::Download::prepare(URL::fileURL(a), CloudStatus::cloudOnly),
        CloudActions::Download::prepare(URL::fileURL(b), CloudStatus::providerOnly),
    };
    // Made before the old one goes, so it cannot get the old one's inode.
    ::rename(tree.file("a.new", "other").c_str(), a.c_str());
    // The list is shared with the request lambda, which holds its own reference while the task
    // runs.
    auto asked = std::make_shared<std::vector<std::string>>();
    const auto failures = test::runTask(CloudActions::download(
        downloads, [asked](const ChosenFile& chosen, bool) { asked->push_back(chosen.url().path()); }));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].url.path(), a);
    EXPECT_EQ(codeOf(failures[0].error), ESTALE);
    // Only b was requested: the swapped file is stopped before the request is made, and its
    // failure does not end the run.
    EXPECT_EQ(*asked, std::vector<std::string> {b});
    // The platform's own request is not supported here.
    const auto live = test::runTask(CloudActions::download(
        {CloudActions::Download::prepare(URL::fileURL(b), CloudStatus::cloudOnly)}));
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(codeOf(live[0].error), ENOTSUP);
}

TEST(CloudActions, RemovalChoosesDownloadedItemsOnceAndPinsAllFirst)
{
    TempTree tree;
    const URL a = URL::fileURL(tree.file("a.txt", "x"));
    const URL b = URL::fileURL(tree.file("b.txt", "x"));
    const URL link = URL::fileURL(tree.symlink("link", tree.path("a.txt")));
    const URL missing = URL::fileURL(tree.path("gone"));
    const URL waiting = URL::fileURL(tree.file("w.txt", "x"));
    // A second spelling of a.txt, to show that one file named twice is chosen once.
    const URL again = URL::fileURL(tree.root() + "/./a.txt");
    std::map<URL, CloudStatus> known = {{a, CloudStatus::downloaded}, {b, CloudStatus::downloaded},
                                        {link, CloudStatus::downloaded}, {missing, CloudStatus::downloaded},
                                        {waiting, CloudStatus::waitingToUpload}, {again, CloudStatus::downloaded}};
    // All but one of these are marked downloaded, so state alone cannot explain the result. The
    // link, the missing file and the second spelling drop out for what they are on disk, w.txt for
    // its state, and the rest keep the order given. The lookup throws for a URL not in the map.
    const auto chosen = CloudActions::removable({a, link, missing, waiting, again, b}, [&known](const URL& url) {
        return std::optional(known.at(url));
    });
    EXPECT_EQ(chosen, (std::vector<URL> {a, b}));

    // Evicting a replaces b: b was pinned before, so it fails as swapped and is not evicted.
    std::vector<std::string> evicted;
    known[b] = CloudStatus::downloaded;
    const auto failures = CloudActions::removeDownload(
        {a, b, waiting}, [&known](const URL& url) { return std::optional(known.at(url)); },
        [&](const URL& url) {
            // The call is recorded before the swap, so the list shows every eviction that was
            // attempted.
            evicted.push_back(url.path());
            if (url == a) {
                ::rename(tree.file("b.new", "new").c_str(), b.path().c_str());
            }
        });
    EXPECT_EQ(evicted, std::vector<std::string> {a.path()});
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0].url, b);
    EXPECT_EQ(codeOf(failures[0].error), ESTALE);
    // An item still waiting to upload is refused with EPERM and never reaches the evicting call.
    // The failures come in the order of the items given.
    EXPECT_EQ(failures[1].url, waiting);
    EXPECT_EQ(codeOf(failures[1].error), EPERM);

    // Choosing nothing is a normal result: the two files are neither listed as chosen nor reported
    // as failures.
    const CloudActions::Removal none = test::runTask(CloudActions::removeDownloads({a, b}, {}));
    EXPECT_TRUE(none.chosen.empty());
    EXPECT_TRUE(none.failures.empty());
}

} // namespace
} // namespace vf
