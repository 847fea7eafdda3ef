#include "App/InstanceChannel.h"
#include "App/LaunchArguments.h"
#include "TestSupport/TempTree.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace vf {
namespace {

QByteArray number(quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    return QByteArray(bytes, 4);
}

TEST(InstanceChannel, RequestsKeepTheirBytes)
{
    const InstanceChannel::Request requests[] = {
        {},
        {{"/home/u/caf\xE9", "/tmp/a\nb/", "/"}},
        {{std::string("/x/") + std::string(300, '\xFF')}},
    };
    for (const InstanceChannel::Request& request : requests) {
        const QByteArray message = InstanceChannel::encode(request);
        ASSERT_GE(message.size(), 4);
        EXPECT_EQ(qFromBigEndian<quint32>(message.constData()), static_cast<quint32>(message.size() - 4));
        EXPECT_EQ(InstanceChannel::decode(QByteArrayView(message).sliced(4)), request);
    }
}

TEST(InstanceChannel, MalformedPayloadsAreRefused)
{
    const QByteArray open = number(1);
    const struct {
        const char* name;
        QByteArray payload;
    } cases[] = {
        {"empty", {}},
        {"unknown kind", number(99) + number(0)},
        {"no count", open},
        {"more paths than bytes", open + number(3) + number(2) + "/a"},
        {"a path longer than the rest", open + number(1) + number(50) + "/a"},
        {"an empty path", open + number(1) + number(0)},
        {"a relative path", open + number(1) + number(1) + "a"},
        {"a NUL in a path", open + number(1) + number(3) + QByteArray("/a\0b", 4).left(3)},
        {"bytes after the paths", open + number(1) + number(2) + "/a" + "x"},
        {"a huge count", open + number(0xFFFFFFFF) + number(2) + "/a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(InstanceChannel::decode(c.payload).has_value());
    }
}

mode_t modeOf(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

TEST(InstanceChannelFolder, IsMadePrivateInTheRuntimeFolderElseInTheTemporaryOne)
{
    test::TempTree tree;
    const std::string runtime = tree.folder("runtime");
    const std::string temporary = tree.folder("tmp");
    const std::string own = temporary + "/vellfiles-" + std::to_string(::geteuid());
    const struct {
        const char* name;
        std::optional<std::string> runtime;
        std::string expected;
    } cases[] = {
        {"runtime folder", runtime, runtime + "/vellfiles"},
        {"no runtime folder", std::nullopt, own},
        {"a relative runtime folder is ignored", std::string("relative/run"), own},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto folder = InstanceChannel::folder(c.runtime, temporary);
        ASSERT_TRUE(folder.has_value()) << folder.error().toStdString();
        EXPECT_EQ(*folder, c.expected);
        EXPECT_EQ(modeOf(*folder), 0700u);
        // Found again as it was left.
        EXPECT_EQ(InstanceChannel::folder(c.runtime, temporary), folder);
    }
}

TEST(InstanceChannelFolder, OneThatOthersCouldReachIsRefused)
{
    struct Case {
        const char* name;
        void (*prepare)(test::TempTree& tree, const std::string& folder);
        bool needsRoot;
    };
    const Case cases[] = {
        {"open to the group and others", [](test::TempTree&, const std::string& folder) {
             ::mkdir(folder.c_str(), 0700);
             ::chmod(folder.c_str(), 0755);
         }, false},
        {"a link to a private folder", [](test::TempTree& tree, const std::string& folder) {
             const std::string target = tree.folder("elsewhere");
             ::chmod(target.c_str(), 0700);
             ::symlink(target.c_str(), folder.c_str());
         }, false},
        {"a file", [](test::TempTree& tree, const std::string& folder) { tree.file(folder.substr(tree.root().size() + 1)); }, false},
        {"another user's", [](test::TempTree&, const std::string& folder) {
             ::mkdir(folder.c_str(), 0700);
             [[maybe_unused]] const int changed = ::chown(folder.c_str(), 65534, 65534);
         }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) {
            std::cout << "skipped \"" << c.name << "\": only root can give a folder to another user\n";
            continue;
        }
        test::TempTree tree;
        const std::string runtime = tree.folder("runtime");
        c.prepare(tree, runtime + "/vellfiles");
        const auto folder = InstanceChannel::folder(runtime, tree.folder("tmp"));
        EXPECT_FALSE(folder.has_value());
    }
}

TEST(LaunchArguments, PathsAndFileURLsBecomeFolderAndFileLocations)
{
    const struct {
        const char* name;
        std::vector<std::string_view> arguments;
        std::vector<URL> files;
        int skipped;
    } cases[] = {
        {"absolute path", {"/srv/data"}, {URL::fileURL("/srv/data")}, 0},
        {"trailing slash marks a folder", {"/srv/data/"}, {URL::fileURL("/srv/data", true)}, 0},
        {"relative path", {"docs/a.txt"}, {URL::fileURL("/work/docs/a.txt")}, 0},
        {"current folder", {"."}, {URL::fileURL("/work", true)}, 0},
        {"not UTF-8", {"/srv/caf\xE9"}, {URL::fileURL("/srv/caf\xE9")}, 0},
        {"file URL, escapes to bytes", {"file:///srv/caf%E9%20x"}, {URL::fileURL("/srv/caf\xE9 x")}, 0},
        {"file URL of localhost", {"FILE://localhost/srv/a%2Fb/"}, {URL::fileURL("/srv/a/b", true)}, 0},
        {"file URL without authority", {"file:/srv/a"}, {URL::fileURL("/srv/a")}, 0},
        {"file URL of another host", {"file://server/srv/a"}, {}, 1},
        {"file URL with NUL", {"file:///srv/a%00b"}, {}, 1},
        {"other scheme", {"sftp://host/x"}, {}, 1},
        {"unknown option", {"--frobnicate", "/a"}, {URL::fileURL("/a")}, 1},
        {"after --, a name starting with -", {"--", "-x"}, {URL::fileURL("/work/-x")}, 0},
        {"a relative name with a colon", {"notes:1"}, {}, 1},
        {"a relative name with a colon, spelled as a path", {"./notes:1"}, {URL::fileURL("/work/notes:1")}, 0},
        {"several, in order", {"/b", "/a"}, {URL::fileURL("/b"), URL::fileURL("/a")}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LaunchArguments::Parsed parsed = LaunchArguments::parse(c.arguments, "/work");
        EXPECT_EQ(parsed.files, c.files);
        EXPECT_EQ(parsed.skipped.size(), c.skipped);
    }
}

} // namespace
} // namespace vf
