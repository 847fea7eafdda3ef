/*
 * Checks the pieces by which a later start of the program passes its request to a running one: the
 * bytes of a request, the private folder they meet in, the reading of command line arguments, and
 * the program's own addresses. Most tests walk a table of named cases, and SCOPED_TRACE puts the
 * case's name into a failure. Expected payloads are built by hand from two small helpers, so the
 * decoder is held to a fixed byte layout and not just to its own encoder. The folder tests work on
 * real folders in a temporary tree and read back their modes. Paths are compared as raw bytes
 * throughout, with names that are not valid UTF-8 among the cases.
 */
#include "App/InstanceChannel.h"
#include "App/LaunchArguments.h"
#include "App/SchemeAddress.h"
#include "Platform/DesktopEntry.h"
#include "Platform/ProgramFolder.h"
#include "TestSupport/TempTree.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace vf {
namespace {

// Gives a number as four bytes, most significant first: 1 becomes 00 00 00 01. The size is passed
// to QByteArray because small numbers hold zero bytes, at which a plain C string would end.
QByteArray number(quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    return QByteArray(bytes, 4);
}

// Puts the length before the value, as the payload does for the working folder, the arguments and
// the token: "/w" becomes 00 00 00 02 2F 77.
QByteArray bytes(const QByteArray& value)
{
    return number(static_cast<quint32>(value.size())) + value;
}

TEST(InstanceChannel, RequestsKeepTheirBytes)
{
    using Kind = InstanceChannel::Kind;
    // The values are ones that a text conversion or a separator would damage: a byte that is not
    // UTF-8, a newline inside a name, a name starting with "-". The reveal argument is 3 + 300 =
    // 303 bytes, 0x012F, so its length needs more than the lowest byte of the prefix.
    const InstanceChannel::Request requests[] = {
        {Kind::reopen, "/", {}, {}},
        {Kind::open, "/home/u", {"caf\xE9", "/tmp/a\nb/", "vellfiles://search?q=a%20b", "-x"}, {}},
        {Kind::reveal, "/srv/\xFF", {std::string("/x/") + std::string(300, '\xFF')}, {}},
        {Kind::search, "/", {"foo bar"}, "startup-1_TIME42"},
        {Kind::search, "/w", {}, {}},
        {Kind::newWindow, "/", {}, "token"},
        {Kind::recents, "/", {}, {}},
    };
    for (const InstanceChannel::Request& request : requests) {
        const QByteArray message = InstanceChannel::encode(request);
        // An ASSERT, since the next two lines read the first four bytes and cut them off.
        ASSERT_GE(message.size(), 4);
        // The prefix counts what follows it, not itself: a message of 20 bytes starts with 16.
        EXPECT_EQ(qFromBigEndian<quint32>(message.constData()), static_cast<quint32>(message.size() - 4));
        // decode() takes the payload without the length prefix, so the prefix is cut off first.
        EXPECT_EQ(InstanceChannel::decode(QByteArrayView(message).sliced(4)), request);
    }
}

TEST(InstanceChannel, MalformedPayloadsAreRefused)
{
    // The kind is the payload's first number. The cases below use 1 for open, 2 reopen, 3 reveal,
    // 4 search, 5 new window and 6 recents, so 0, 7 and 99 lie outside the range.
    const QByteArray open = number(1);
    const QByteArray here = bytes("/w");
    // A payload is the kind, the working folder, a count, that many arguments and, if there is
    // one, an activation token. A request without a token simply ends after its arguments, which
    // is why a token of length 0 is refused. Lengths and counts are held against the bytes
    // present: number(50) before "/a" claims 50 bytes where 2 are left. The values with a NUL are
    // given their size, or they would be cut at it and the case would test nothing.
    const struct {
        const char* name;
        QByteArray payload;
    } cases[] = {
        {"empty", {}},
        {"unknown kind", number(99) + here + number(0)},
        {"kind zero", number(0) + here + number(0)},
        {"no working folder", open},
        {"a relative working folder", open + bytes("w") + number(1) + bytes("a")},
        {"an empty working folder", open + number(0) + number(1) + bytes("a")},
        {"a NUL in the working folder", open + bytes(QByteArray("/w\0x", 4)) + number(1) + bytes("a")},
        {"no count", open + here},
        {"open with nothing to open", open + here + number(0)},
        {"reveal with nothing to show", number(3) + here + number(0)},
        {"reopen with arguments", number(2) + here + number(1) + bytes("a")},
        {"more arguments than bytes", open + here + number(3) + bytes("/a")},
        {"an argument longer than the rest", open + here + number(1) + number(50) + "/a"},
        {"an empty argument", open + here + number(1) + number(0)},
        {"a NUL in an argument", open + here + number(1) + bytes(QByteArray("/a\0b", 4))},
        {"bytes after the arguments", open + here + number(1) + bytes("/a") + "x"},
        {"a huge count", open + here + number(0xFFFFFFFF) + bytes("/a")},
        {"a kind past the last", number(7) + here + number(0)},
        {"a search with two texts", number(4) + here + number(2) + bytes("a") + bytes("b")},
        {"a new window with an argument", number(5) + here + number(1) + bytes("/a")},
        {"recents with an argument", number(6) + here + number(1) + bytes("/a")},
        {"an empty activation token", number(5) + here + number(0) + number(0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(InstanceChannel::decode(c.payload).has_value());
    }
}

// Gives the permission bits of the path itself: lstat() does not follow a link. A path that can't
// be read gives 0, which fails a comparison with 0700.
mode_t modeOf(const std::string& path)
{
    // The word struct is needed here, as stat is also the name of a function.
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// The cases share one tree on purpose. The second makes the folder in the temporary one, and the
// third, whose relative runtime folder is ignored, must find and accept that same folder.
TEST(InstanceChannelFolder, IsMadePrivateInTheRuntimeFolderElseInTheTemporaryOne)
{
    test::TempTree tree;
    const std::string runtime = tree.folder("runtime");
    const std::string temporary = tree.folder("tmp");
    // The user's number is part of the name, as a temporary folder may be shared between users:
    // for user 1000 it is "vellfiles-1000".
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
    // One of ours that others may only read (an older version's) is made private and used.
    ::chmod((runtime + "/vellfiles").c_str(), 0755);
    EXPECT_EQ(InstanceChannel::folder(runtime, temporary), runtime + "/vellfiles");
    EXPECT_EQ(modeOf(runtime + "/vellfiles"), 0700u);
}

TEST(InstanceChannelFolder, OneThatOthersCouldReachIsRefused)
{
    // prepare is a plain function pointer, so the lambdas can capture nothing and get the tree and
    // the folder's path passed in.
    struct Case {
        const char* name;
        void (*prepare)(test::TempTree& tree, const std::string& folder);
        bool needsRoot;
    };
    // The first case calls chmod() after mkdir() because the umask would take bits off a mode
    // given to mkdir(). Its 0777 is refused where the 0755 of the test above is repaired: the
    // difference is that others could write. The file case cuts the root and its slash off the
    // path, as TempTree takes names relative to its root.
    const Case cases[] = {
        {"open to the group and others to write", [](test::TempTree&, const std::string& folder) {
             ::mkdir(folder.c_str(), 0700);
             ::chmod(folder.c_str(), 0777);
         }, false},
        {"a link to a private folder", [](test::TempTree& tree, const std::string& folder) {
             // The target is private and the user's own, so being a link is the one thing left to
             // refuse.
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
    // Each refusal is told here, not left waiting for the next window of this process.
    std::vector<std::string> told;
    // The handler holds a reference to told and stays set after this test's body unless replaced,
    // so the empty one at the end must be set before told is gone. The loop uses EXPECT and not
    // ASSERT for that reason too: an ASSERT would return before the reset.
    ProgramFolder::setRefusalHandler([&told](const ProgramFolder::Refusal& refusal) { told.push_back(refusal.folder); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) {
            std::cout << "skipped \"" << c.name << "\": only root can give a folder to another user\n";
            // Passes over this one case; GTEST_SKIP would end the whole test along with the
            // handler's reset.
            continue;
        }
        // A new tree per case, so that what one case left at the folder's path can't decide the
        // next.
        test::TempTree tree;
        const std::string runtime = tree.folder("runtime");
        c.prepare(tree, runtime + "/vellfiles");
        told.clear();
        // A usable temporary folder is offered as well: a refused folder in the runtime folder
        // must give an error and not a quiet move to the other place.
        const auto folder = InstanceChannel::folder(runtime, tree.folder("tmp"));
        EXPECT_FALSE(folder.has_value());
        // Comparing the whole list also checks that the refusal is told once and not twice.
        EXPECT_EQ(told, std::vector<std::string> {runtime + "/vellfiles"});
    }
    ProgramFolder::setRefusalHandler({});
}

TEST(LaunchArguments, PathsAndFileURLsBecomeFolderAndFileLocations)
{
    // A trailing slash or "." gives a URL marked as a folder, the second argument of fileURL().
    // Escapes turn into single bytes, so %E9 becomes the byte E9 and %2F a real slash. "notes:1"
    // reads as an address with the scheme "notes" and is skipped; "./notes:1" can't be read so and
    // is a path. The program's own address counts neither as a file nor as skipped.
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
        {"the program's own address is no file", {"vellfiles://open?path=/a"}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LaunchArguments::Parsed parsed = LaunchArguments::parse(c.arguments, "/work");
        EXPECT_EQ(parsed.files, c.files);
        EXPECT_EQ(parsed.skipped.size(), c.skipped);
    }
}

// What a later start hands over: the arguments it took, as given, and what it asks with them.
TEST(LaunchArguments, TakenArgumentsAndAddressesAreKeptForTheRunningProgram)
{
    // taken keeps the spelling given, not the resolved path: "docs/a" stays relative, which is why
    // a request carries its working folder. An address of the program is in both taken and
    // addresses. Options are in neither; --select shows up as reveal.
    const struct {
        const char* name;
        std::vector<std::string_view> arguments;
        std::vector<std::string> taken;
        std::vector<std::string> addresses;
        bool reveal;
    } cases[] = {
        {"nothing", {}, {}, {}, false},
        {"only an unknown option", {"--frobnicate"}, {}, {}, false},
        {"paths as given", {"docs/a", "/b", "caf\xE9"}, {"docs/a", "/b", "caf\xE9"}, {}, false},
        {"addresses in order, any case of the scheme", {"vellfiles://recents", "/a", "VellFiles:x"},
         {"vellfiles://recents", "/a", "VellFiles:x"}, {"vellfiles://recents", "VellFiles:x"}, false},
        {"another scheme is not taken", {"sftp://h/x", "/a"}, {"/a"}, {}, false},
        {"select", {"--select", "/a/b"}, {"/a/b"}, {}, true},
        {"select after -- is a name", {"--", "--select"}, {"--select"}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LaunchArguments::Parsed parsed = LaunchArguments::parse(c.arguments, "/work");
        EXPECT_EQ(parsed.taken, c.taken);
        EXPECT_EQ(parsed.addresses, c.addresses);
        EXPECT_EQ(parsed.reveal, c.reveal);
    }
    // Handed over, the arguments hold no options: the running program takes each as a path.
    const std::vector<std::string_view> handed {"--select", "-x"};
    // The false turns option reading off. The case "select after -- is a name" shows why it is
    // needed: its taken list holds a bare "--select" without the "--" that made it a name, and
    // reading options again would turn it into one.
    const LaunchArguments::Parsed parsed = LaunchArguments::parse(handed, "/w", false);
    EXPECT_EQ(parsed.files, (std::vector<URL> {URL::fileURL("/w/--select"), URL::fileURL("/w/-x")}));
    EXPECT_FALSE(parsed.reveal);
}

// The session bus starts the program with an option per name; it is no path, and after "--" it
// is one.
TEST(LaunchArguments, TheBusesStartOptionIsTakenOnlyAsAnOption)
{
    // Pairs an option with the member of Parsed it sets, so the loop can check that it sets its
    // own flag and leaves the other one unset.
    const struct {
        std::string_view option;
        bool LaunchArguments::Parsed::* flag;
    } options[] = {
        {LaunchArguments::fileManagerServiceOption, &LaunchArguments::Parsed::fileManagerService},
        {LaunchArguments::searchProviderOption, &LaunchArguments::Parsed::searchProvider},
    };
    // The loop below uses the constants and would pass with any spelling, so the spellings are
    // pinned here.
    EXPECT_EQ(options[0].option, "--file-manager-service");
    EXPECT_EQ(options[1].option, "--search-provider");
    for (const auto& o : options) {
        const std::vector<std::string_view> started {o.option};
        const LaunchArguments::Parsed parsed = LaunchArguments::parse(started, "/w");
        EXPECT_TRUE(parsed.*o.flag) << o.option;
        for (const auto& other : options)
            EXPECT_EQ(parsed.*other.flag, other.flag == o.flag) << o.option;
        // Not taken, so the option is not among the arguments handed to a running program.
        EXPECT_TRUE(parsed.taken.empty()) << o.option;
        EXPECT_TRUE(parsed.skipped.isEmpty()) << o.option;
        const std::vector<std::string_view> named {"--", o.option};
        const LaunchArguments::Parsed name = LaunchArguments::parse(named, "/w");
        EXPECT_FALSE(name.*o.flag) << o.option;
        EXPECT_EQ(name.files, (std::vector<URL> {URL::fileURL("/w/" + std::string(o.option))})) << o.option;
    }
}

// A restart's new start names the process it replaces; anything but a process number is said
// to be wrong and never taken as a path.
TEST(LaunchArguments, TheRestartOptionTakesTheProcessNumberAfterIt)
{
    // The option uses up the argument after it, good or bad: "7" is not also opened as a file, and
    // "12x" gives one skipped entry, not two. The text must be a number to its end and above zero.
    const struct {
        const char* name;
        std::vector<std::string_view> arguments;
        std::optional<int> pid;
        qsizetype skipped;
        std::vector<URL> files;
    } cases[] = {
        {"a number", {"--wait-for-pid", "4242"}, 4242, 0, {}},
        {"then a folder", {"--wait-for-pid", "7", "/a/"}, 7, 0, {URL::fileURL("/a", true)}},
        {"not a number", {"--wait-for-pid", "12x"}, std::nullopt, 1, {}},
        {"a negative one", {"--wait-for-pid", "-5"}, std::nullopt, 1, {}},
        {"zero", {"--wait-for-pid", "0"}, std::nullopt, 1, {}},
        {"nothing after it", {"--wait-for-pid"}, std::nullopt, 1, {}},
        {"after --, a path", {"--", "--wait-for-pid", "7"}, std::nullopt, 0,
         {URL::fileURL("/w/--wait-for-pid"), URL::fileURL("/w/7")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LaunchArguments::Parsed parsed = LaunchArguments::parse(c.arguments, "/w");
        EXPECT_EQ(parsed.waitForPid, c.pid);
        EXPECT_EQ(parsed.skipped.size(), c.skipped);
        EXPECT_EQ(parsed.files, c.files);
    }
}

// The desktop starts the program for folders and its addresses with their URIs; what it passes
// comes back as the same bytes.
TEST(LaunchArguments, TheDesktopEntryHandsFoldersAndAddressesOver)
{
    const std::optional<DesktopEntry> entry = DesktopEntry::read(VF_DESKTOP_ENTRY);
    ASSERT_TRUE(entry.has_value());
    EXPECT_TRUE(entry->mimeTypes.contains(QStringLiteral("inode/directory")));
    EXPECT_TRUE(entry->mimeTypes.contains(QStringLiteral("x-scheme-handler/vellfiles")));
    // The first name holds a byte that is not UTF-8, a space and a "#", which a URI must escape; a
    // bare "#" would start a fragment and cut the name. One URL is marked as a folder and the
    // other is not, and the mark has to survive too.
    const std::vector<URL> folders {URL::fileURL("/srv/caf\xE9 #1", true), URL::fileURL("/srv/b")};
    const auto commands = entry->commands(folders);
    ASSERT_TRUE(commands.has_value());
    // Both folders must go into a single start: one command of three parts, the program and two
    // URIs.
    ASSERT_EQ(commands->size(), 1u);
    const std::vector<std::string>& command = commands->front();
    ASSERT_EQ(command.size(), 3u);
    EXPECT_EQ(command.front(), "vellfiles");
    // Leaves out the program's name, which parse() would take for a path. The views point into
    // command, so commands has to outlive them.
    const std::vector<std::string_view> arguments(command.begin() + 1, command.end());
    EXPECT_EQ(LaunchArguments::parse(arguments, "/").files, folders);
}

TEST(SchemeAddress, ReadsHostAndQueryItemsAsTheirBytes)
{
    using Item = SchemeAddress::Item;
    // Two differences are kept apart: no authority gives no host while "///" gives an empty one,
    // and "q" has no value while "q=" has an empty one. Items are split before escapes are
    // resolved, so "x%26y" stays one value, "x&y". One bad escape or a bare space refuses the
    // whole address.
    const struct {
        const char* name;
        std::string_view address;
        std::optional<SchemeAddress> expected;
    } cases[] = {
        {"host and items", "vellfiles://search?q=report&in=/tmp/x",
         SchemeAddress {"search", {Item {"q", "report"}, Item {"in", "/tmp/x"}}}},
        {"an item without = has no value", "vellfiles://search?q", SchemeAddress {"search", {Item {"q", std::nullopt}}}},
        {"an item with = has an empty value", "vellfiles://search?q=", SchemeAddress {"search", {Item {"q", ""}}}},
        {"escapes become bytes, + stays", "vellfiles://open?path=~/caf%E9+x%26y",
         SchemeAddress {"open", {Item {"path", "~/caf\xE9+x&y"}}}},
        {"the host keeps its case", "VELLFILES://Recents/", SchemeAddress {"Recents", {}}},
        {"no authority, no host", "vellfiles:open?path=/a", SchemeAddress {std::nullopt, {Item {"path", "/a"}}}},
        {"empty host", "vellfiles:///x", SchemeAddress {"", {}}},
        {"a fragment is not a query item", "vellfiles://recents?a=1#b=2", SchemeAddress {"recents", {Item {"a", "1"}}}},
        {"a broken escape", "vellfiles://open?path=%G1", std::nullopt},
        {"a cut escape", "vellfiles://open?path=%4", std::nullopt},
        {"a space", "vellfiles://open?path=a b", std::nullopt},
        {"another scheme", "file:///tmp", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SchemeAddress::parse(c.address), c.expected);
    }
    const std::optional<SchemeAddress> repeated = SchemeAddress::parse("vellfiles://search?q&q=second&in=");
    ASSERT_TRUE(repeated.has_value());
    // The first item of a name counts, even without a value.
    EXPECT_EQ(repeated->value("q"), std::nullopt);
    // The optional is spelled out to tell an empty value from none.
    EXPECT_EQ(repeated->value("in"), std::optional<std::string>(""));
    // Names are compared with their case. An absent name gives the same answer as an item without
    // a value, so value() alone can't tell these two apart.
    EXPECT_EQ(repeated->value("Q"), std::nullopt);
}

} // namespace
} // namespace vf
