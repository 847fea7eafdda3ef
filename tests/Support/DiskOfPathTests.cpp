/*
 * Checks two things: that a path is mapped to the key of the disk holding it, and that the
 * kernel's mount table is parsed into the mount points and types such a mapping needs. Most cases
 * hand in their own mount sets or table text, so their results do not depend on the machine. Two
 * tests also read the live table and assert only what holds wherever /proc is mounted.
 */
#include "Support/DiskOfPath.h"
#include "Support/MountPoints.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <thread>

using namespace vf;

TEST(DiskOfPath, LongestContainingMountPointWins)
{
    // "/home/me/mnt/inner/y" lies under "/", "/home/me/mnt" and "/home/me/mnt/inner", and the
    // longest is its key. "/srv/mnt" holds none of the paths and must not be picked. A relative
    // path falls back to "/".
    const std::set<std::string> mounts = {"/", "/srv/mnt", "/home/me/mnt", "/home/me/mnt/inner"};
    const struct {
        const char* path;
        const char* key;
    } cases[] = {
        {"/home/me/mnt/x", "/home/me/mnt"},
        {"/home/me/mnt", "/home/me/mnt"},
        {"/home/me/mntx", "/"},   // a name that only starts like the mount point
        {"/home/me/mnt/inner/y", "/home/me/mnt/inner"},
        {"/home/me/doc", "/"},
        {"relative/path", "/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DiskOfPath::of(c.path, "/home/me", mounts), c.key) << c.path;
}

TEST(DiskOfPath, RemovableVolumesAreKeyedByTheirFolder)
{
    const auto& roots = DiskOfPath::removableRoots();
    // With no roots the loop below would pass without checking anything.
    ASSERT_FALSE(roots.empty());
    for (const auto& root : roots) {
        // Each root ends in a slash, so a volume's name is appended directly. The key stops after
        // that one component, however deep the path goes.
        EXPECT_EQ(DiskOfPath::volume(root + "Backup/Photos/a.jpg"), root + "Backup");
        EXPECT_EQ(DiskOfPath::of(root + "Backup/Photos/a.jpg", "/home/me", {"/", root + "Backup"}), root + "Backup");
        // The root itself names no volume, with its trailing slash or without it.
        EXPECT_EQ(DiskOfPath::volume(root), std::nullopt);
        EXPECT_EQ(DiskOfPath::volume(root.substr(0, root.size() - 1)), std::nullopt);
    }
}

TEST(DiskOfPath, CloudFoldersUseTheGivenHome)
{
    // A home given with a trailing slash must work like one without. Under CloudStorage the key
    // goes one folder deeper, to the provider, while Mobile Documents is a key itself.
    EXPECT_EQ(DiskOfPath::of("/home/me/Library/CloudStorage/ProviderA/a", "/home/me/"),
              "/home/me/Library/CloudStorage/ProviderA");
    EXPECT_EQ(DiskOfPath::of("/home/me/Library/Mobile Documents/x", "/home/me"), "/home/me/Library/Mobile Documents");
}

TEST(MountPoints, DecodesTheTablesEscapes)
{
    // The fifth field is the mount point, with special characters written as a backslash and three
    // octal digits: \040 is a space, \011 a tab, \134 a backslash. "\04" has only two digits and
    // stays as it is. The line without the fields is skipped.
    const std::string table =
        "22 1 0:21 / /proc rw,nosuid shared:12 - proc proc rw\n"
        "40 22 8:1 / /media/me/My\\040Disk rw - ext4 /dev/sdb1 rw\n"
        "41 22 8:2 / /mnt/tab\\011and\\134slash rw - ext4 /dev/sdb2 rw\n"
        "42 22 8:3 / /mnt/odd\\04 rw - ext4 /dev/sdb3 rw\n"
        "malformed line\n";
    const auto points = MountPoints::parseMountInfo(table);
    EXPECT_EQ(points, (std::set<std::string>{"/proc", "/media/me/My Disk", "/mnt/tab\tand\\slash", "/mnt/odd\\04"}));
}

TEST(MountPoints, TheRealTableIsReadOncePerSecond)
{
    // "/" need not be listed: in a chroot the root is seldom a mount point. The table is read
    // from /proc, so that is one.
    const auto points = MountPoints::current();
    EXPECT_TRUE(points.contains("/proc"));
    for (const auto& point : points)
        EXPECT_TRUE(point.starts_with('/')) << point;
    // This call may read the table, so the count is taken only after it; the next two calls must
    // then be answered without another read.
    MountPoints::recent();
    const auto before = MountPoints::tableReads();
    MountPoints::recent();
    MountPoints::recent();
    EXPECT_EQ(MountPoints::tableReads(), before);
}

TEST(MountPoints, TypesOfTheTableAndWhichAreLocal)
{
    // The optional fields before the lone "-" vary from none to two here, so the type has to be
    // found from that separator and not at a fixed position. "/tmp" is listed twice: the later
    // mount covers the earlier one, so its type is overlay.
    const std::string table = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                              "30 22 0:50 / /home/a/net rw shared:9 master:2 - nfs4 srv:/export rw,vers=4.2\n"
                              "31 22 0:51 / /mnt/share\\040drive rw - cifs //srv/share rw\n"
                              "32 22 0:52 / /home/a/remote rw,nosuid - fuse.sshfs a@host: rw\n"
                              "33 22 0:53 / /proc rw - proc proc rw\n"
                              "34 22 0:54 / /tmp rw - tmpfs tmpfs rw\n"
                              "35 34 0:55 / /tmp rw - overlay overlay rw\n"
                              "broken line\n";
    const auto types = MountPoints::parseMountTypes(table);
    const std::map<std::string, std::string> expected {{"/", "ext4"},          {"/home/a/net", "nfs4"},
                                                       {"/mnt/share drive", "cifs"}, {"/home/a/remote", "fuse.sshfs"},
                                                       {"/proc", "proc"},     {"/tmp", "overlay"}};
    EXPECT_EQ(types, expected);
    for (const auto& [type, local] : std::map<std::string, bool> {{"ext4", true},   {"btrfs", true},  {"tmpfs", true},
                                                                  {"overlay", true}, {"nfs4", false}, {"cifs", false},
                                                                  {"fuse.sshfs", false}, {"proc", false}})
        EXPECT_EQ(MountPoints::isLocalType(type), local) << type;

    // Longest holder by whole components; nothing holds a path when "/" is not listed.
    const std::map<std::string, std::string> chroot {{"/proc", "proc"}, {"/tmp", "tmpfs"}, {"/tmp/net", "nfs4"}};
    // "/tmp/network" begins with the text "/tmp/net" but is not inside it, so "/tmp" holds it and
    // the answer is tmpfs. "/tmpx" is in neither, and without "/" in the map there is no answer.
    for (const auto& [path, type] : std::map<std::string, std::optional<std::string>> {
             {"/proc/self/status", "proc"}, {"/tmp", "tmpfs"}, {"/tmp/a", "tmpfs"}, {"/tmp/net/a", "nfs4"},
             {"/tmp/network", "tmpfs"}, {"/tmpx", std::nullopt}, {"/home/a/file", std::nullopt}, {"/", std::nullopt}})
        EXPECT_EQ(MountPoints::typeAt(path, chroot), type) << path;
    EXPECT_EQ(MountPoints::typeAt("/home/a/file", expected), "ext4");
    EXPECT_EQ(MountPoints::typeAt("/home/a/net/x", expected), "nfs4");

    // The live table: a kernel interface is never counted as a disk.
    EXPECT_FALSE(MountPoints::isLocal("/proc/self/status"));
}
