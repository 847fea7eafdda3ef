#include "Containers/ContainerListing.h"

#include "Platform/LosslessText.h"

#include "ContainerEngine/TarReader.h"
#include "Containers/ListedNames.h"
#include "TestSupport/FakeEngine.h"
#include "TestSupport/TarStreams.h"
#include "TestSupport/TempTree.h"

#include <QDateTime>
#include <QProcess>

#include <gtest/gtest.h>

#include <map>

namespace vf {
namespace {

using Kind = ListedEntry::Kind;
namespace T = test::TarStream;
using test::named;
using test::namesOf;

QByteArray record(const QByteArray& header, const QByteArray& name, const QByteArray& target = {})
{
    return header + "\n" + name + '\0' + target + '\0';
}

TEST(ParseShellTest, RecordsBecomeEntries)
{
    const struct {
        const char* name;
        QByteArray output;
        std::vector<ListedEntry> entries;
    } cases[] = {
        {"a file", record("81a4 12 1700000000 0", "a.txt"),
         {{"a.txt", Kind::file, 12, 0644, QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC), "", false}}},
        {"a link to a folder", record("a1ff 7 0 1", "lib", "usr/lib"),
         {{"lib", Kind::symlink, 0, 0777, QDateTime::fromSecsSinceEpoch(0, Qt::UTC), "usr/lib", true}}},
        {"a link to no folder", record("a1ff 7 0 0", "lib", "usr/lib"),
         {{"lib", Kind::symlink, 0, 0777, QDateTime::fromSecsSinceEpoch(0, Qt::UTC), "usr/lib", false}}},
        {"folders and devices have no size, nor a target", record("41ed 4096 0 1", "d", "x") + record("21b6 9 0", "tty"),
         {{"d", Kind::directory, 0, 0755, QDateTime::fromSecsSinceEpoch(0, Qt::UTC), "", false},
          {"tty", Kind::other, 0, 0666, QDateTime::fromSecsSinceEpoch(0, Qt::UTC), "", false}}},
        {"sizes clamped", record("81a4 0 0", "z") + record("81a4 -5 0", "n") + record("81a4 1125899906842624 0", "huge"),
         {{"z", Kind::file, 0, 0644, QDateTime::fromSecsSinceEpoch(0, Qt::UTC), "", false},
          {"n", Kind::file, 0, 0644, QDateTime::fromSecsSinceEpoch(0, Qt::UTC), "", false},
          {"huge", Kind::file, std::int64_t(1) << 44, 0644, QDateTime::fromSecsSinceEpoch(0, Qt::UTC), "", false}}},
        {"a name with a line feed, set-user-ID kept", record("89ed 1 -315619200", "line\nfeed"),
         {{"line\nfeed", Kind::file, 1, 04755, QDateTime::fromSecsSinceEpoch(-315'619'200, Qt::UTC), "", false}}},
        {"a time out of range has no date", record("81a4 1 100000000000", "far"),
         {{"far", Kind::file, 1, 0644, std::nullopt, "", false}}},
        {"a header of two pieces ends the parse", record("81a4 1 0", "a") + record("81a4 1", "b") + record("81a4 1 0", "c"),
         {{"a", Kind::file, 1, 0644, QDateTime::fromSecsSinceEpoch(0, Qt::UTC), "", false}}},
        {"a mode that is not hexadecimal ends the parse", record("81a4 1 0", "a") + record("81g4 1 0", "b"),
         {{"a", Kind::file, 1, 0644, QDateTime::fromSecsSinceEpoch(0, Qt::UTC), "", false}}},
        {"five pieces end the parse", record("81a4 1 0 0 0", "a"), {}},
        {"a record without its second NUL is dropped", record("81a4 1 0", "a") + "81a4 1 0\nb" + '\0' + "t",
         {{"a", Kind::file, 1, 0644, QDateTime::fromSecsSinceEpoch(0, Qt::UTC), "", false}}},
        {"no line feed", "81a4 1 0", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ContainerListing::parseShell(c.output), c.entries);
    }
}

TEST(ParseShellTest, NamesThatAreNotUtf8KeepTheirBytes)
{
    const std::vector<ListedEntry> entries =
        ContainerListing::parseShell(record("a1ff 1 0", "caf\xE9", "t\xFF") + record("81a4 1 0", "caf\xC3\xA9"));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(namesOf(entries), (std::vector<std::string> {"caf\xE9", "caf\xC3\xA9"}));
    EXPECT_EQ(bytesOfLossless(entries[0].linkTarget), "t\xFF");
    EXPECT_NE(entries[0].name, entries[1].name);
}

TEST(ParseShellTest, StopsAtTheEntryLimit)
{
    const QByteArray one = record("81a4 1 0", "f");
    EXPECT_EQ(ContainerListing::parseShell(one.repeated(150'000)).size(), std::size_t(ContainerListing::entryLimit));
}

struct ScriptRun {
    int exitCode = -1;
    QByteArray output;
};

// The listing script under the machine's /bin/sh, as an engine's exec would run it.
ScriptRun runScript(const std::string& folder, const QString& pathVariable = {})
{
    QProcess shell;
    if (!pathVariable.isNull()) {
        QProcessEnvironment environment;
        environment.insert("PATH", pathVariable);
        shell.setProcessEnvironment(environment);
    }
    shell.start("/bin/sh", {"-c", QString::fromUtf8(ContainerListing::script), "sh", QString::fromStdString(folder)});
    if (!shell.waitForFinished(30000))
        return {};
    return {shell.exitCode(), shell.readAllStandardOutput()};
}

TEST(ListingScriptTest, ListsEveryKindOfNameOneLevelDeep)
{
    test::TempTree tree;
    tree.file("d/-dash", "1");
    tree.file("d/a b#c%.txt", "12345");
    tree.file("d/line\nfeed");
    tree.file(std::string("d/caf\xE9"), "x");
    tree.file("d/.hidden");
    tree.file("d/..twodots");
    tree.file("d/sub/deeper");
    tree.symlink("d/to-sub", "sub");
    tree.symlink("d/to-file", "-dash");
    tree.symlink("d/dangling", "nowhere");
    const ScriptRun run = runScript(tree.path("d"));
    ASSERT_EQ(run.exitCode, 0) << "is stat on this machine's PATH?";
    std::map<std::string, ListedEntry> byName;
    for (const ListedEntry& entry : ContainerListing::parseShell(run.output))
        byName.emplace(bytesOfLossless(entry.name), entry);
    std::vector<std::string> names;
    for (const auto& [name, entry] : byName)
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string> {"-dash", "..twodots", ".hidden", "a b#c%.txt", "caf\xE9", "dangling",
                                                "line\nfeed", "sub", "to-file", "to-sub"}));
    EXPECT_EQ(byName.at("a b#c%.txt").size, 5);
    EXPECT_EQ(byName.at("sub").kind, Kind::directory);
    EXPECT_EQ(byName.at("to-sub").linkTarget, "sub");
    EXPECT_TRUE(byName.at("to-sub").targetIsDirectory);
    EXPECT_FALSE(byName.at("to-file").targetIsDirectory);
    EXPECT_EQ(byName.at("dangling").kind, Kind::symlink);
}

TEST(ListingScriptTest, WithoutStatItFailsAsAShellThatCannotRunAndAMissingFolderIsStatus3)
{
    test::TempTree tree;
    tree.file("d/a", "1");
    EXPECT_EQ(runScript(tree.path("d"), QString::fromStdString(tree.folder("empty-path"))).exitCode, 127);
    EXPECT_EQ(runScript(tree.path("missing")).exitCode, 3);
    EXPECT_EQ(runScript(tree.path("d/a")).exitCode, 3);
}


const QString id = QStringLiteral("0123456789abcdef").repeated(4);

// An engine whose every answer is the given tar archive.
ContainerListing::ArchiveListing archiveListing(const QByteArray& tar, const std::string& path = "/app")
{
    test::TempTree tree;
    test::FakeEngine fake(tree.path("e.sock"), test::FakeEngine::Script {test::FakeEngine::send(test::FakeEngine::ok(tar))});
    return ContainerListing::viaArchive(ContainerEngine {fake.socket(), "Fake", "1.41"}, id, path);
}

TEST(ViaArchiveTest, DirectChildrenWithLinksSettledAndSmallReadableContents)
{
    const QByteArray tar = T::folder("app") + T::folder("app/src") + T::file("app/src/x.c", "int x;\n")
        + T::file("app/a.txt", "hello\n") + T::symlink("app/link", "src") + T::symlink("app/abs", "/app/src")
        + T::symlink("app/etc", "/etc") + T::hardlink("app/b", "app/a.txt") + T::file("app/..", "hostile")
        + T::file("app/../../x", "hostile") + T::file("elsewhere", "x")
        + T::file("app/exact", QByteArray(1'048'576, 'e')) + T::file("app/big", QByteArray(1'048'577, 'b'))
        + T::file("app/private", "secret", 0640) + T::end() + T::file("app/after-the-end", "x");
    const ContainerListing::ArchiveListing listing = archiveListing(tar);
    EXPECT_EQ(namesOf(listing.entries),
              (std::vector<std::string> {"src", "a.txt", "link", "abs", "etc", "b", "exact", "big", "private"}));
    EXPECT_TRUE(named(listing.entries, "link").targetIsDirectory);
    EXPECT_TRUE(named(listing.entries, "abs").targetIsDirectory);
    EXPECT_FALSE(named(listing.entries, "etc").targetIsDirectory);
    EXPECT_EQ(named(listing.entries, "etc").linkTarget, "/etc");
    EXPECT_EQ(named(listing.entries, "b").kind, Kind::file);
    EXPECT_EQ(named(listing.entries, "b").size, 6);
    EXPECT_EQ(named(listing.entries, "src").kind, Kind::directory);
    std::vector<std::string> kept;
    for (const auto& [name, data] : listing.contents)
        kept.push_back(name);
    EXPECT_EQ(kept, (std::vector<std::string> {"a.txt", "exact"}));
    EXPECT_EQ(listing.contents.at("a.txt"), "hello\n");
    EXPECT_EQ(listing.contents.at("exact").size(), 1'048'576);
}

TEST(ViaArchiveTest, KeptContentsStayWithinTheirCountAndTotal)
{
    QByteArray many = T::folder("app");
    for (int i = 0; i < 2001; ++i)
        many += T::file("app/f" + std::to_string(i), "x");
    const ContainerListing::ArchiveListing counted = archiveListing(many + T::end());
    EXPECT_EQ(counted.entries.size(), 2001u);
    EXPECT_EQ(counted.contents.size(), 2000u);
    EXPECT_FALSE(counted.contents.contains("f2000"));

    const QByteArray mib(1'048'576, 'm');
    QByteArray heavy = T::folder("app");
    for (int i = 0; i < 63; ++i)
        heavy += T::file("app/m" + std::to_string(i), mib);
    heavy += T::file("app/almost", mib.first(1'048'576 - 100)) + T::file("app/over", mib) + T::file("app/fits", mib.first(100));
    const ContainerListing::ArchiveListing weighed = archiveListing(heavy + T::end());
    EXPECT_TRUE(weighed.contents.contains("almost"));
    EXPECT_FALSE(weighed.contents.contains("over"));
    EXPECT_TRUE(weighed.contents.contains("fits"));
}

TEST(ViaArchiveTest, AFileOrAnArchiveOfTheRootAndNamesThatAreNotUtf8)
{
    EXPECT_TRUE(archiveListing(T::file("a.txt", "x") + T::end(), "/a.txt").entries.empty());
    const QByteArray root = T::folder("/") + T::folder("/bin") + T::file("/bin/busybox", "elf") + T::symlink("/lib", "bin")
        + T::pax({{"path", "/caf\xE9"}}) + T::header({.name = "caf", .size = 1}) + T::padded("l") + T::end();
    const ContainerListing::ArchiveListing listing = archiveListing(root, "/");
    EXPECT_EQ(namesOf(listing.entries), (std::vector<std::string> {"bin", "lib", "caf\xE9"}));
    EXPECT_TRUE(named(listing.entries, "lib").targetIsDirectory);
    EXPECT_EQ(listing.contents.at("caf\xE9"), "l");
}

TEST(ViaArchiveTest, AMalformedArchiveIsThrown)
{
    EXPECT_THROW(archiveListing(T::folder("app") + T::member({.name = "app/x", .badChecksum = true}, "x") + T::end()),
                 TarReader::Failure);
    EXPECT_EQ(archiveListing(T::folder("app") + T::file("app/x", QByteArray(2000, 'x')).first(1000)).entries.size(), 1u)
        << "a cut stream lists what came";
}

} // namespace
} // namespace vf
