/*
 * Pins the exact results of small value types: remote path splitting, error sentences, status
 * notices, size limits and the stop flag. The path tests run tables of input and expected text,
 * and the other tests check single values directly. No fixture is shared, so each test stands
 * alone.
 */
#include "Containers/ListedEntry.h"
#include "Containers/StopFlag.h"
#include "Remote/RemoteError.h"
#include "Remote/RemotePath.h"
#include "Remote/RemoteStatus.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

TEST(RemoteVocabularyTests, PathsAreTakenApartAsExactText)
{
    // A slash is added unless the parent is the root. A parent that already ends in one still gets
    // another: "/home/u/" and "a" give "/home/u//a", as paths are not normalised.
    const std::vector<std::tuple<QString, QString, QString>> joins {
        {"/", "a", "/a"}, {"/home/u", "a", "/home/u/a"}, {"/home/u/", "a", "/home/u//a"}};
    for (const auto& [parent, name, joined] : joins)
        EXPECT_EQ(RemotePath::join(parent, name), joined);

    // A trailing slash does not hide the last part, but text that is empty or nothing but slashes
    // comes back unchanged.
    const std::vector<std::pair<QString, QString>> names {
        {"/home/u/docs/", "docs"}, {"a", "a"}, {"/", "/"}, {"", ""}, {"//", "//"}, {"/a/b/", "b"}};
    for (const auto& [path, name] : names)
        EXPECT_EQ(RemotePath::name(path), name) << path.toStdString();

    // These results fit dropping a single trailing slash and then cutting at the last one left:
    // "/a//" becomes "/a/" and then "/a". With nothing before the cut, or no slash at all, the
    // parent is "/".
    const std::vector<std::pair<QString, QString>> parents {
        {"/home/u/docs", "/home/u"}, {"/home/u/docs/", "/home/u"}, {"/a", "/"}, {"a", "/"}, {"/", "/"},
        {"/a//", "/a"}, {"//a", "/"}, {"/a/b//", "/a/b"}, {"a/b", "a"}};
    for (const auto& [path, parent] : parents)
        EXPECT_EQ(RemotePath::parent(path), parent) << path.toStdString();
}

TEST(RemoteVocabularyTests, ErrorsAndTheirSentences)
{
    EXPECT_EQ(RemoteError::exists("Notes").message(), "“Notes” is already there.");
    // Equality covers the name carried as well as the kind of error, so the same kind with another
    // name differs.
    EXPECT_EQ(RemoteError::exists("a"), RemoteError::exists("a"));
    EXPECT_FALSE(RemoteError::exists("a") == RemoteError::exists("b"));
    EXPECT_FALSE(RemoteError::unknownServer() == RemoteError::noSecret());
    EXPECT_EQ(RemoteError::refused("As said.").message(), "As said.");
    EXPECT_EQ(RemoteError::unknownServer().message(), "That server isn’t saved in VellFiles anymore.");
    EXPECT_EQ(RemoteError::noSecret().message(),
              "There’s no secret key for this bucket in your keyring. Edit the server to add it.");
}

TEST(RemoteVocabularyTests, EveryStatusReportIsAnnounced)
{
    NotificationCenter center;
    RemoteStatus status(center);
    QObject receiver;
    std::vector<QVariantMap> heard;
    center.observe(RemoteStatus::remoteSessionsChanged, &receiver, [&](const Notification& n) {
        EXPECT_EQ(n.object, &status);
        heard.push_back(n.userInfo);
    });
    status.changed("A", true);
    status.changed("A", true);
    status.changed("B", false);
    EXPECT_EQ(status.connected(), QSet<QString> {"A"});
    ASSERT_EQ(heard.size(), 3u);
    // The notice names the server but not its new state, so a listener has to ask the status for
    // that.
    EXPECT_EQ(heard[2], (QVariantMap {{"serverID", "B"}}));
}

TEST(RemoteVocabularyTests, ListedEntriesAndStopFlags)
{
    EXPECT_EQ(ListedEntry::saneSize(-5), 0);
    EXPECT_EQ(ListedEntry::saneSize(0), 0);
    EXPECT_EQ(ListedEntry::saneSize(std::int64_t(1) << 44), std::int64_t(1) << 44);
    // Sizes are held between 0 and 2^44, both included: 2^50 comes back as 2^44, and -5 as 0.
    EXPECT_EQ(ListedEntry::saneSize(std::int64_t(1) << 50), std::int64_t(1) << 44);
    ListedEntry link {"l", ListedEntry::Kind::symlink};
    ListedEntry folderLink = link;
    folderLink.targetIsDirectory = true;
    // The two entries differ just in targetIsDirectory, so equality must take that field into
    // account.
    EXPECT_FALSE(link == folderLink);

    StopFlag flag;
    EXPECT_FALSE(flag.isSet());
    flag.set();
    // Setting the flag again is allowed and leaves it set.
    flag.set();
    EXPECT_TRUE(flag.isSet());
}

} // namespace
} // namespace vf
