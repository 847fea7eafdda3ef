#include "Platform/ProgramFolder.h"

#include "TestSupport/ScopedVariable.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace vf {
namespace {

using ProgramFolder::Refusal;

struct stat statusOf(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status;
}

std::size_t entriesIn(const std::string& folder)
{
    std::error_code error;
    std::size_t count = 0;
    for (auto it = std::filesystem::directory_iterator(folder, error); !error && it != std::filesystem::directory_iterator();
         it.increment(error))
        ++count;
    return count;
}

std::string hostName()
{
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return host;
}

// Without XDG_RUNTIME_DIR the folder in the temporary one is the one every process of the user
// finds; whoever makes it first decides whose it is. Anything there that is not a real folder of
// this user is left alone, and a folder below the user's cache home is used instead.
TEST(ProgramFolderOwners, TheRuntimeFallbackAvoidsWhatAnotherUserMadeFirst)
{
    const struct {
        const char* name;
        std::function<void(const std::string& shared, test::TempTree& tree)> prepare;
        bool avoided;
        bool needsRoot;
    } cases[] = {
        {"nothing there yet", [](const std::string&, test::TempTree&) {}, false, false},
        {"a folder of this user", [](const std::string& shared, test::TempTree&) { ::mkdir(shared.c_str(), 0700); },
         false, false},
        {"another user's folder",
         [](const std::string& shared, test::TempTree&) {
             ::mkdir(shared.c_str(), 0700);
             [[maybe_unused]] const int changed = ::chown(shared.c_str(), 65534, 65534);
         },
         true, true},
        {"a link to a folder of this user",
         [](const std::string& shared, test::TempTree& tree) { ::symlink(tree.folder("mine").c_str(), shared.c_str()); },
         true, false},
        {"a file", [](const std::string& shared, test::TempTree&) { ::close(::creat(shared.c_str(), 0600)); }, true,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) {
            std::cout << "skipped \"" << c.name << "\": only root can give a folder to another user\n";
            continue;
        }
        test::TempTree tree;
        const std::string temporary = tree.folder("tmp");
        const std::string cache = tree.path("cache");
        const test::ScopedVariable cacheHome("XDG_CACHE_HOME", cache);
        const std::string shared = temporary + "/vellfiles-" + std::to_string(::geteuid());
        c.prepare(shared, tree);
        const std::string expected = c.avoided ? cache + "/vellfiles-runtime-" + hostName() : shared;
        const std::string folder = ProgramFolder::runtimeFallback(temporary);
        EXPECT_EQ(folder, expected);
        // It is made, private, and found again.
        ASSERT_TRUE(ProgramFolder::open(folder, folder, true)) << std::strerror(errno);
        EXPECT_EQ(statusOf(folder).st_uid, ::geteuid());
        EXPECT_EQ(statusOf(folder).st_mode & 07777, 0700u);
        EXPECT_EQ(ProgramFolder::runtimeFallback(temporary), folder);
        if (c.avoided && S_ISDIR(statusOf(shared).st_mode)) {
            EXPECT_EQ(entriesIn(shared), 0u) << "nothing is made in what was avoided";
        }
    }
}

// Run as root with a user's variables (sudo keeps them), the program would leave root's folders
// in that user's home, which the user's own runs then refuse. It makes none there; folders in its
// own and in root's folders (the shared temporary folder) are made as before.
TEST(ProgramFolderOwners, NoFolderIsMadeInsideAnotherUsersFolder)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another user";
    std::vector<Refusal> told;
    ProgramFolder::setRefusalHandler([&](const Refusal& refusal) { told.push_back(refusal); });
    const struct {
        const char* name;
        const char* existing;   // the part of the path that exists, made by the test
        uid_t owner;            // of the existing part's last folder
        bool made;
    } cases[] = {
        {"the user's config folder", "home/.config", 65534, false},
        {"the user's home without a config folder", "home", 65534, false},
        {"a folder of this user", "home/.config", ::geteuid(), true},
        {"a folder of root's, as the temporary folder is", "home/.config", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempTree tree;
        const std::string existing = tree.folder(c.existing);
        ASSERT_EQ(::chown(existing.c_str(), c.owner, c.owner), 0);
        const test::ScopedVariable config("XDG_CONFIG_HOME", tree.path("home/.config"));
        const std::string root = ProgramFolder::root(ProgramFolder::Store::settings);
        ASSERT_EQ(root, tree.path("home/.config/VellFiles"));
        told.clear();
        const FileDescriptor opened = ProgramFolder::open(root, true);
        if (c.made) {
            EXPECT_TRUE(opened);
            EXPECT_TRUE(told.empty());
            continue;
        }
        EXPECT_FALSE(opened);
        EXPECT_EQ(errno, EPERM);
        EXPECT_EQ(entriesIn(existing), 0u) << "nothing was made there";
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].reason, Refusal::Reason::insideOtherUsers);
        EXPECT_EQ(told[0].store, ProgramFolder::Store::settings);
        EXPECT_EQ(told[0].folder, std::string(existing + (std::string(c.existing) == "home" ? "/.config" : "/VellFiles")));
        const Alert alert = ProgramFolder::alert(told[0]);
        EXPECT_EQ(alert.informativeText.toStdString(),
                  "It would be made in a folder of another user, who could then not use it. Settings changed until "
                  "VellFiles quits aren’t kept.");
    }
    ProgramFolder::setRefusalHandler({});
}

} // namespace
} // namespace vf
