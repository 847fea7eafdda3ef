/*
 * Checks, on made-up volumes and paths, which network shares a saved workspace records and which
 * remembered ones it keeps. No window is opened and nothing is mounted: both functions under test
 * get their paths and volumes as arguments, and each table row is one independent call.
 */
#include "WindowView/WorkspaceWindows.h"

#include "Places/Place.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

using Shares = std::map<QString, QString>;

// Without a remount address the place keeps its default one and plays the part of a local disk.
Place volume(const char* point, std::optional<const char*> remount = std::nullopt)
{
    Place place;
    place.url = URL::fileURL(point, true);
    if (remount)
        place.remountAddress = URL::fromString(QString::fromUtf8(*remount));
    return place;
}

TEST(WorkspaceCapture, TheInnermostNetworkVolumeHoldingAPaneIsRecordedWithoutItsPassword)
{
    // Team comes before Team/Sub, so taking the first match would fail the nested case. The NFS
    // point ends in a slash, yet its expected key is "/mnt/nfs".
    const std::vector<Place> volumes {
        volume("/media/me/Team", "smb://u:pw@nas/team"),
        volume("/media/me/Team/Sub", "smb://nas/sub"),
        volume("/media/me/USB"),
        volume("/run/user/1000/gvfs/dav:host=host,ssl=true", "davs://host/dav"),
        volume("/run/user/1000/gvfs/dav:host=plain", "dav://plain/x"),
        volume("/mnt/ssh", "sftp://me@box/home"),
        volume("/mnt/nfs/", "nfs://filer/export"),
    };
    const struct {
        const char* label;
        QStringList paths;
        // No value means that nothing was recorded, which differs from an empty map. In the
        // expected addresses the user name stays while the password goes, and davs and dav turn
        // into https and http.
        std::optional<Shares> expected;
    } cases[] = {
        {"nested mounts", {"/media/me/Team/Sub/Docs"}, Shares {{"/media/me/Team/Sub", "smb://nas/sub"}}},
        {"the password goes", {"/media/me/Team/Docs"}, Shares {{"/media/me/Team", "smb://u@nas/team"}}},
        {"the mount point itself", {"/media/me/Team"}, Shares {{"/media/me/Team", "smb://u@nas/team"}}},
        {"the prefix needs the slash", {"/media/me/TeamArchive"}, std::nullopt},
        {"a disk records nothing", {"/media/me/USB/x"}, std::nullopt},
        {"gvfs WebDAV over TLS", {"/run/user/1000/gvfs/dav:host=host,ssl=true/a"},
         Shares {{"/run/user/1000/gvfs/dav:host=host,ssl=true", "https://host/dav"}}},
        {"gvfs WebDAV", {"/run/user/1000/gvfs/dav:host=plain"}, Shares {{"/run/user/1000/gvfs/dav:host=plain", "http://plain/x"}}},
        {"another scheme records nothing", {"/mnt/ssh/src"}, std::nullopt},
        {"empty paths are skipped", {"", "/mnt/nfs/a"}, Shares {{"/mnt/nfs", "nfs://filer/export"}}},
        {"several panes", {"/media/me/Team/a", "/tmp", "/media/me/Team/Sub"},
         Shares {{"/media/me/Team", "smb://u@nas/team"}, {"/media/me/Team/Sub", "smb://nas/sub"}}},
    };
    for (const auto& row : cases)
        EXPECT_EQ(WorkspaceWindows::shares(row.paths, volumes), row.expected) << row.label;
}

// A remembered share is kept when a pane's path lies at or below its mount point and no current
// volume is mounted there.
TEST(WorkspaceCapture, ARememberedShareStaysWhileUnmountedAndStillUsed)
{
    // Two entries show that each is judged alone: with panes at Team/Docs and /tmp, Team stays and
    // Old is dropped.
    const Shares remembered {{"/media/me/Team", "smb://nas/team"}, {"/media/me/Old", "smb://nas/old"}};
    const struct {
        const char* label;
        QStringList paths;
        std::vector<Place> volumes;
        Shares expected;
    } cases[] = {
        {"unmounted and used", {"/media/me/Team/Docs", "/tmp"}, {}, {{"/media/me/Team", "smb://nas/team"}}},
        {"the mount point itself", {"/media/me/Old"}, {}, {{"/media/me/Old", "smb://nas/old"}}},
        {"mounted now", {"/media/me/Team/Docs"}, {volume("/media/me/Team", "smb://nas/team")}, {}},
        {"no pane there any more", {"/home/me"}, {}, {}},
        {"the prefix needs the slash", {"/media/me/TeamArchive"}, {}, {}},
    };
    // The result here is a plain map, so a row in which nothing is kept expects an empty one.
    for (const auto& row : cases)
        EXPECT_EQ(WorkspaceWindows::unread(remembered, row.paths, row.volumes), row.expected) << row.label;
}

} // namespace
} // namespace vf
