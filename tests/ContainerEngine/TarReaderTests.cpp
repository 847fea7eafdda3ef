/*
 * Checks TarReader against archives from real tar programs, hand-made streams and a Podman engine,
 * along with its number, pax record and time conversions. read() feeds a stream in pieces and
 * turns the begin, data and end events into a Seen value. Two Seen values can be compared whole,
 * so the same bytes cut at other places must give an equal result. The TarWriters fixture keeps
 * its archive in `bytes`, which expectTree() reads again for that comparison. TarFromPodman does
 * the same with archives fetched from a container.
 */
#include "ContainerEngine/ContainerAPI.h"
#include "ContainerEngine/TarReader.h"

#include "TestSupport/PodmanSuite.h"
#include "TestSupport/TarStreams.h"
#include "TestSupport/TempTree.h"

#include <QProcess>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <vector>

namespace vf {
namespace {

namespace T = test::TarStream;
using Kind = TarEntry::Kind;

// What a reader made of a stream: the entries begun, the order of begins and ends, the joined
// content of each entry and whether the end marker came.
struct Seen {
    std::vector<TarEntry> entries;
    std::string order;
    // Keyed by path, and a key appears only with the first data event. A missing key therefore
    // means that the entry had no content events, which the tests use for empty files and hard
    // links.
    std::map<std::string, QByteArray> content;
    bool finished = false;
    bool malformed = false;

    // Compares entries, event order, joined content and both flags. Where the data events were cut
    // does not count, as their bytes are already joined here.
    bool operator==(const Seen&) const = default;
    const TarEntry* find(const std::string& path) const
    {
        const auto found = std::find_if(entries.begin(), entries.end(), [&](const TarEntry& e) { return e.path == path; });
        return found == entries.end() ? nullptr : &*found;
    }
};

// Feeds the stream in pieces of `piece` bytes (the whole stream when 0).
Seen read(const QByteArray& stream, qsizetype piece = 0)
{
    TarReader reader;
    Seen seen;
    const TarReader::Handler handler = [&](const TarReader::Event& event) {
        switch (event.kind) {
        case TarReader::Event::Kind::begin:
            seen.entries.push_back(event.entry);
            seen.order += 'b';
            break;
        case TarReader::Event::Kind::data:
            // The bytes are credited to the entry begun last, so a data event must follow a begin.
            // The view is copied into the joined content, as it points into memory the reader does
            // not own for longer than the call.
            seen.content[seen.entries.back().path] += event.data.toByteArray();
            break;
        case TarReader::Event::Kind::end:
            seen.order += 'e';
            break;
        }
    };
    try {
        const qsizetype step = piece > 0 ? piece : std::max<qsizetype>(stream.size(), 1);
        for (qsizetype at = 0; at < stream.size(); at += step)
            reader.feed(QByteArrayView(stream).sliced(at, std::min(step, stream.size() - at)), handler);
    } catch (const TarReader::Failure&) {
        // A failure ends the feeding, but what was seen before it stays in the result. Streams
        // refused at their first header thus give an empty order.
        seen.malformed = true;
    }
    seen.finished = reader.isFinished();
    return seen;
}

// The same stream fed whole, in 512-byte blocks and byte by byte.
void expectSameWhateverTheChunking(const QByteArray& stream, const Seen& whole)
{
    // Blocks of 512 bytes cut exactly at the tar block borders, and single bytes cut everywhere.
    // 7919 is 15 blocks and 239 bytes, so its cuts fall at shifting places inside headers, content
    // and padding.
    EXPECT_EQ(read(stream, 512), whole);
    EXPECT_EQ(read(stream, 1), whole);
    EXPECT_EQ(read(stream, 7919), whole);
}

// Returns what the program wrote to standard output. On a failed start, a time over 30 seconds, a
// crash or a nonzero exit code it returns an empty array and puts the program's error text in
// `why`.
QByteArray runTar(const QString& program, const QStringList& arguments, const std::string& folder, QString& why)
{
    QProcess process;
    process.setWorkingDirectory(QString::fromStdString(folder));
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        why = program + ": " + QString::fromUtf8(process.readAllStandardError());
        return {};
    }
    return process.readAllStandardOutput();
}

// A small tree with what each format writes differently: a path too long for the name field
// that ustar can still split, a long link target, a 1960 time, links and an empty file.
class TarWriters : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree.file("top/a.txt", "hello\n");
        tree.file("top/empty");
        tree.file(std::string("top/") + deep, "deep\n");
        tree.symlink("top/link", "a.txt");
        tree.symlink("top/far", farTarget);
        tree.file("top/old.txt", "1960\n");
        // The first value is the access time and the second the modification time; both are 3,653
        // days before 1970, the start of 1960. They are set after the file is written, since a
        // later write would renew the modification time.
        const timespec times[2] = {{-315619200, 0}, {-315619200, 0}};
        ::utimensat(AT_FDCWD, tree.path("top/old.txt").c_str(), times, 0);
        ::link(tree.path("top/a.txt").c_str(), tree.path("top/hard").c_str());
    }

    // `old` is the 1960 file's time as read: GNU's negative base-256 field is unreadable by rule.
    void expectTree(const Seen& seen, std::optional<std::int64_t> old, bool longTarget = true)
    {
        // Stops this helper on a malformed stream, because the lookups below use at(), which
        // throws when a path is missing.
        ASSERT_FALSE(seen.malformed);
        EXPECT_TRUE(seen.finished);
        const TarEntry* top = seen.find("top");
        ASSERT_NE(top, nullptr) << "a folder loses its trailing slash";
        EXPECT_EQ(top->kind, Kind::directory);
        EXPECT_EQ(seen.content.at("top/" + std::string(deep)), "deep\n") << "a long path whole";
        const TarEntry* empty = seen.find("top/empty");
        ASSERT_NE(empty, nullptr);
        EXPECT_EQ(empty->size, 0);
        EXPECT_FALSE(seen.content.contains("top/empty"));
        const TarEntry* link = seen.find("top/link");
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->kind, Kind::symlink);
        EXPECT_EQ(link->linkTarget, "a.txt");
        EXPECT_EQ(link->size, 0);
        // The ustar test removes top/far before archiving. find() would then return null, so the
        // target must not be looked up.
        if (longTarget) {
            EXPECT_EQ(seen.find("top/far")->linkTarget, farTarget);
        }
        // The old file may be absent too, in which case its time is not checked. For an unreadable
        // time, seconds() gives 0 for the empty value, which matches old.value_or(0).
        if (const TarEntry* stale = seen.find("top/old.txt")) {
            EXPECT_EQ(stale->modified.has_value(), old.has_value());
            EXPECT_EQ(ContainerTime::seconds(stale->modified), old.value_or(0));
        }
        // Both names belong to one file, and the order in which tar meets them in the folder is
        // not fixed. The checks therefore work out from the kinds which name carries the content
        // and which is the link.
        const TarEntry* a = seen.find("top/a.txt");
        const TarEntry* hard = seen.find("top/hard");
        ASSERT_TRUE(a && hard);
        // Whichever name came second is the hard link to the first.
        const TarEntry* second = a->kind == Kind::hardlink ? a : hard;
        const TarEntry* first = second == a ? hard : a;
        EXPECT_EQ(second->kind, Kind::hardlink);
        EXPECT_EQ(second->size, 0);
        EXPECT_EQ(second->linkTarget, first->path);
        EXPECT_EQ(seen.content.at(first->path), "hello\n");
        EXPECT_FALSE(seen.content.contains(second->path));
        // Reads `bytes` again, so a test must store the archive there before it passes in the Seen
        // made from it.
        expectSameWhateverTheChunking(bytes, seen);
    }

    QByteArray archive(const QString& program, const QString& format, const QStringList& more = {})
    {
        QString why;
        // The program runs in the tree's root and is given the relative name "top", so the stored
        // paths begin with "top" and not with the temporary folder. The dash sends the archive to
        // standard output.
        QByteArray made = runTar(program, QStringList {"--format=" + format} + more + QStringList {"-cf", "-", "top"}, tree.root(), why);
        EXPECT_FALSE(made.isEmpty()) << why.toStdString();
        return made;
    }

    static constexpr const char* deep = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/"
                                        "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.txt";
    // 90 + 1 + 60 characters make 151, more than the 100 bytes of a tar header's link field. The
    // gnu and pax formats have to carry it in an extra entry.
    static inline const std::string farTarget = std::string(90, 't') + "/" + std::string(60, 'u');
    test::TempTree tree;
    QByteArray bytes;
};

TEST_F(TarWriters, GnuTarArchivesReadTheSameWhateverTheChunking)
{
    bytes = archive("tar", "gnu");
    expectTree(read(bytes), std::nullopt);
    bytes = archive("tar", "pax");
    // Pax writes the time as decimal text, where a minus sign is no trouble, so here the 1960 time
    // has to come back.
    expectTree(read(bytes), -315619200);
}

TEST_F(TarWriters, UstarPathsSplitIntoPrefixAndName)
{
    // ustar holds neither a 1960 time nor a long link target.
    ::unlink(tree.path("top/old.txt").c_str());
    ::unlink(tree.path("top/far").c_str());
    bytes = archive("tar", "ustar");
    // Makes sure that the archive really uses the prefix field. If the path stood in it in one
    // piece, the reader's joining of prefix and name would go untested.
    ASSERT_FALSE(bytes.contains(QByteArray("top/") + deep)) << "the long path is split between prefix and name";
    expectTree(read(bytes), std::nullopt, false);
}

TEST_F(TarWriters, BsdtarPaxArchiveReadsTheSame)
{
    bytes = archive("bsdtar", "pax");
    expectTree(read(bytes), -315619200);
}

TEST_F(TarWriters, GnuIncrementalHeadersGetNoPrefix)
{
    bytes = archive("tar", "gnu", {"--incremental"});
    const Seen seen = read(bytes);
    ASSERT_FALSE(seen.malformed);
    EXPECT_EQ(seen.content.at("top/" + std::string(deep)), "deep\n");
    // GNU headers use the place of the POSIX prefix for other data, such as times. Joined to the
    // name, it would give a path like "15307726003/top", which does not start with "top".
    for (const TarEntry& entry : seen.entries)
        EXPECT_TRUE(entry.path.starts_with("top")) << entry.path;
    // The dump-folder entry of the incremental format is of no kind the reader knows.
    EXPECT_EQ(seen.find("top")->kind, Kind::other);
    expectSameWhateverTheChunking(bytes, seen);
}

// What one hostile or unusual stream gives.
struct Case {
    const char* name;
    QByteArray stream;
    std::string order;        // begins and ends
    std::vector<std::string> paths;
    bool malformed = false;
    // Malformed and finished are separate answers. A stream cut short is neither: the reader has
    // found no error but has not met the end marker.
    bool finished = true;
};

std::vector<Case> cases()
{
    const std::string longName(300, 'n');
    // Exactly the size allowed for a metadata entry. A long name of 1,048,576 bytes becomes the
    // path of the next entry, and one more byte makes the stream malformed before an entry begins.
    const QByteArray mib(1'048'576, 'm');
    // Some rows depend on block arithmetic. The device's 700 bytes fill two 512-byte blocks, which
    // must be skipped or the 'z' bytes would be read as a header. A stream cut at 1,000 bytes
    // holds the header and 488 content bytes, so the entry begins but never ends. With a size of
    // 2^50 the end marker's zeros count as content, which leaves the stream unfinished. The pax
    // size 3 must replace the field's 0, or "abc" would be taken for the next header.
    std::vector<Case> all = {
        {"signed checksum", T::member({.name = "\xE9t\xE9", .signedChecksum = true}, "x") + T::end(), "be", {"\xE9t\xE9"}},
        {"bad checksum", T::member({.name = "a", .badChecksum = true}, "x") + T::end(), "", {}, true, false},
        {"one zero block then a header goes on", T::file("a", "1") + QByteArray(512, '\0') + T::file("b", "2") + T::end(),
         "bebe", {"a", "b"}},
        {"two zero blocks end, the rest is ignored", T::file("a", "1") + T::end() + T::file("b", "2") + "junk",
         "be", {"a"}},
        {"cut inside content", T::file("a", QByteArray(2000, 'x')).first(1000), "b", {"a"}, false, false},
        {"cut inside a header", T::file("a", "1") + T::folder("b").first(300), "be", {"a"}, false, false},
        {"long name for the next entry only", T::longName(longName) + T::file("short", "1") + T::file("next", "2") + T::end(),
         "bebe", {longName, "next"}},
        {"pax path beats long name and prefix",
         T::pax({{"path", "from/pax"}}) + T::longName("from/long") + T::member({.name = "name", .prefix = "pre"}, "1") + T::end(),
         "be", {"from/pax"}},
        {"long name beats prefix", T::longName("from/long") + T::member({.name = "name", .prefix = "pre"}, "1") + T::end(),
         "be", {"from/long"}},
        {"prefix with POSIX magic", T::member({.name = "doc", .type = '5', .prefix = "usr/share"}) + T::end(), "be",
         {"usr/share/doc"}},
        {"prefix without magic", T::member({.name = "doc", .type = '5', .prefix = "usr/share", .magic = "\0\0\0\0\0\0"}) + T::end(),
         "be", {"doc"}},
        {"prefix with GNU magic", T::member({.name = "doc", .type = '5', .prefix = "15307726003", .magic = QByteArray("ustar  \0", 8)}) + T::end(),
         "be", {"doc"}},
        {"trailing slashes dropped, / kept", T::folder("dir//") + T::folder("/") + T::end(), "bebe", {"dir", "/"}},
        {"a device's declared size is skipped", T::member({.name = "dev", .type = '3'}, QByteArray(700, 'z')) + T::file("b", "2") + T::end(),
         "bebe", {"dev", "b"}},
        {"a global header changes nothing", T::pax({{"path", "global"}}, 'g') + T::file("a", "1") + T::end(), "be", {"a"}},
        {"pax path cut at NUL", T::pax({{"path", QByteArray("safe\0../../x", 12)}}) + T::file("a", "1") + T::end(), "be", {"safe"}},
        {"21-digit pax length stops the records", T::member({.name = "P", .type = 'x'}, "000000000000000000018 path=bad\n") + T::file("a", "1") + T::end(),
         "be", {"a"}},
        {"metadata of exactly 1 MiB", T::member({.name = "L", .type = 'L'}, mib) + T::file("a", "1") + T::end(), "be",
         {std::string(1'048'576, 'm')}},
        {"metadata of 1 MiB + 1", T::member({.name = "L", .type = 'L'}, mib + "m") + T::end(), "", {}, true, false},
        {"size 2^50 + 1", T::header({.name = "big", .sizeField = T::base256((std::uint64_t(1) << 50) + 1)}) + T::end(), "", {}, true, false},
        {"size 2^50 is allowed", T::header({.name = "big", .sizeField = T::base256(std::uint64_t(1) << 50)}) + T::end(), "b", {"big"}, false, false},
        {"base-256 overflow", T::header({.name = "big", .sizeField = QByteArray("\x80\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff", 12)}) + T::end(),
         "", {}, true, false},
        {"negative base-256 size", T::header({.name = "neg", .sizeField = QByteArray("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff", 12)}) + T::end(),
         "", {}, true, false},
        {"pax size replaces the size field", T::pax({{"size", "3"}}) + T::header({.name = "a", .size = 0}) + T::padded("abc") + T::end(), "be", {"a"}},
    };
    return all;
}

TEST(TarReaderTest, HostileAndUnusualStreams)
{
    for (const Case& c : cases()) {
        // Names the row in failures raised inside expectSameWhateverTheChunking() as well, where
        // the row is not known.
        SCOPED_TRACE(c.name);
        const Seen seen = read(c.stream);
        EXPECT_EQ(seen.malformed, c.malformed);
        EXPECT_EQ(seen.finished, c.finished);
        EXPECT_EQ(seen.order, c.order);
        std::vector<std::string> paths;
        for (const TarEntry& entry : seen.entries)
            paths.push_back(entry.path);
        EXPECT_EQ(paths, c.paths);
        // Streams cut short are compared too: an entry left open must look the same whatever the
        // size of the pieces.
        if (!c.malformed)
            expectSameWhateverTheChunking(c.stream, seen);
    }
}

TEST(TarReaderTest, ContentPassesOnAsItArrivesAndNothingAfterTheEndIsKept)
{
    const QByteArray stream = T::file("big", QByteArray(1'048'576, 'b')) + T::end() + QByteArray(1'048'576, 'j');
    TarReader reader;
    qsizetype largest = 0;
    qsizetype total = 0;
    int pieces = 0;
    for (qsizetype at = 0; at < stream.size(); at += 4096) {
        reader.feed(QByteArrayView(stream).sliced(at, 4096), [&](const TarReader::Event& event) {
            if (event.kind != TarReader::Event::Kind::data)
                return;
            largest = std::max(largest, event.data.size());
            total += event.data.size();
            ++pieces;
        });
    }
    // Counts the 'b' bytes of the file. The 'j' bytes behind the end marker are as many again, so
    // passing them on as content would show up here.
    EXPECT_EQ(total, 1'048'576);
    EXPECT_LE(largest, 4096) << "content is handed on piece by piece, never gathered";
    // With no event above 4,096 bytes, 1,048,576 bytes need at least 256 events.
    EXPECT_GE(pieces, 256);
    EXPECT_TRUE(reader.isFinished());
}

TEST(TarReaderTest, EntryFieldsAndKinds)
{
    // Type '3' is a device, '0' has the older spelling of a zero byte, and '7' is read as a plain
    // file too. Mode 0106755 also carries file type bits, of which the entry keeps nothing: 06755
    // is expected.
    const QByteArray stream = T::symlink("l", "target") + T::member({.name = "dev", .type = '3'}, "zz")
        + T::member({.name = "f", .mode = 0106755, .mtime = 1'700'000'000}, "abc") + T::member({.name = "z", .type = '\0'})
        + T::member({.name = "c", .type = '7'}, "c") + T::hardlink("h", "f") + T::end();
    const Seen seen = read(stream);
    ASSERT_EQ(seen.entries.size(), 6u);
    EXPECT_EQ(seen.order, "bebebebebebe");
    EXPECT_EQ(seen.entries[0], (TarEntry {"l", Kind::symlink, 0, 0777, ContainerTime::date(1'700'000'000), "target"}));
    EXPECT_EQ(seen.entries[1].kind, Kind::other);
    // The header declares two bytes, but an entry of kind other reports size 0, and its "zz" must
    // not turn up in the content map below.
    EXPECT_EQ(seen.entries[1].size, 0);
    EXPECT_EQ(seen.entries[2], (TarEntry {"f", Kind::file, 3, 06755, ContainerTime::date(1'700'000'000), ""}));
    EXPECT_EQ(seen.entries[3].kind, Kind::file);
    EXPECT_EQ(seen.entries[4].kind, Kind::file);
    EXPECT_EQ(seen.entries[5].kind, Kind::hardlink);
    EXPECT_EQ(seen.entries[5].linkTarget, "f");
    // Three of the six entries that have no content here are links or the device, and "z" is an
    // empty file. The map must hold just the two files with bytes.
    EXPECT_EQ(seen.content, (std::map<std::string, QByteArray> {{"c", "c"}, {"f", "abc"}}));
}

TEST(TarReaderTest, TimesFromHeadersAndPaxRecords)
{
    // A pax time takes the place of the header's, but "soon" is no number and leaves the header's
    // 42 seconds in force. A time of 1e11 is out of range and gives no time at all. The fraction
    // .505559895 is cut to 505 milliseconds. Header time 0 is a real time, not a missing one. The
    // padded field "1750" is octal: 512 + 448 + 40 = 1,000 seconds.
    const struct {
        QByteArray stream;
        std::optional<std::int64_t> milliseconds;
    } table[] = {
        {T::pax({{"mtime", "-315619200"}}) + T::file("a", "1"), -315'619'200'000},
        {T::pax({{"mtime", "1797237763.505559895"}}) + T::file("a", "1"), 1'797'237'763'505},
        {T::pax({{"mtime", "1e11"}}) + T::file("a", "1"), std::nullopt},
        {T::pax({{"mtime", "soon"}}) + T::member({.name = "a", .mtime = 42}, "1"), 42'000},
        {T::member({.name = "a", .mtime = 0}, "1"), 0},
        {T::member({.name = "a", .mtimeField = T::base256(100'000'000'000)}, "1"), std::nullopt},
        {T::member({.name = "a", .mtimeField = QByteArray("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x00", 12)}, "1"), std::nullopt},
        {T::member({.name = "a", .mtimeField = QByteArray("  1750 \0\0\0\0\0", 12)}, "1"), 1000'000},
    };
    for (const auto& row : table) {
        const Seen seen = read(row.stream + T::end());
        ASSERT_EQ(seen.entries.size(), 1u);
        const std::optional<QDateTime>& modified = seen.entries[0].modified;
        EXPECT_EQ(modified.has_value(), row.milliseconds.has_value());
        // The check before this one lets the test go on, so both values must be present before
        // they are read.
        if (modified && row.milliseconds) {
            EXPECT_EQ(modified->toMSecsSinceEpoch(), *row.milliseconds);
        }
    }
}

TEST(TarReaderTest, NumbersAndPaxRecords)
{
    // Plain fields are octal text that may be padded with spaces and NULs. A field of padding
    // alone counts as 0, while an empty view and the digit 9 give no value.
    EXPECT_EQ(TarReader::number(QByteArrayView("0000644 \0", 9)), 0644);
    EXPECT_EQ(TarReader::number(QByteArrayView("  \0\0", 4)), 0);
    EXPECT_EQ(TarReader::number(QByteArrayView("0009", 4)), std::nullopt);
    EXPECT_EQ(TarReader::number(QByteArrayView()), std::nullopt);
    // A first byte of 0x80 marks a binary number, highest byte first: the rest, 00 01 00, is 256.
    EXPECT_EQ(TarReader::number(QByteArrayView("\x80\x00\x01\x00", 4)), 256);
    EXPECT_EQ(TarReader::number(T::base256(std::uint64_t(1) << 60)), std::int64_t(1) << 60);
    // Twenty-two octal sevens need 66 bits, more than a signed 64-bit number can hold.
    EXPECT_EQ(TarReader::number(QByteArrayView("7777777777777777777777", 22)), std::nullopt) << "octal overflow";

    // A record's length counts its own digits, the space and the line feed: "8 a=one" and its line
    // feed are 8 bytes. The record without an equals sign is skipped and parsing goes on. "7
    // a=two" uses up its length without a line feed, so its value must keep the last letter, and
    // it replaces "one". The last record claims 9 bytes where 6 are left.
    const auto records = TarReader::paxRecords("8 a=one\n" "12 path=x=y\n" "7 noeq\n" "7 a=two" "9 b=3\n");
    EXPECT_EQ(records.at("a"), "two");
    EXPECT_EQ(records.at("path"), "x=y");
    EXPECT_FALSE(records.contains("b")) << "a length reaching past the data stops the parse";
    // A length of 0 could never move the parser forward, so it ends the parse, as does a length
    // that is not a number.
    EXPECT_EQ(TarReader::paxRecords("0 a=b\n").size(), 0u);
    EXPECT_EQ(TarReader::paxRecords("x a=b\n").size(), 0u);
}

TEST(ContainerTimeTest, BoundedConversions)
{
    // Seconds are rounded down and not towards zero: -1.5 becomes -2, while 1.5 becomes 1.
    EXPECT_EQ(ContainerTime::seconds(ContainerTime::date(-1.5)), -2);
    EXPECT_EQ(ContainerTime::seconds(ContainerTime::date(1.5)), 1);
    EXPECT_EQ(ContainerTime::seconds(std::nullopt), 0);
    // The bound of 1e11 seconds is itself excluded on both sides, and 99,999,999,999 still passes.
    // NaN and infinity give no date either.
    EXPECT_FALSE(ContainerTime::date(1e11));
    EXPECT_FALSE(ContainerTime::date(-1e11));
    EXPECT_FALSE(ContainerTime::date(std::nan("")));
    EXPECT_FALSE(ContainerTime::date(INFINITY));
    EXPECT_TRUE(ContainerTime::date(99'999'999'999.0));
    // seconds() applies the bound as well: a date made without date(), at 200,000,000,000 seconds,
    // comes back as 0.
    EXPECT_EQ(ContainerTime::seconds(QDateTime::fromSecsSinceEpoch(200'000'000'000, Qt::UTC)), 0);
}

// Archives the engine itself writes: pax paths for names that are not UTF-8 or are long, pax
// link targets, a 1960 time and a hard link named from the archive's root.
class TarFromPodman : public test::PodmanSuite<TarFromPodman> {
protected:
    void SetUp() override
    {
        PodmanSuite::SetUp();
        // A skip inside the base SetUp() returns from that function alone, so this one has to ask
        // before it talks to the engine.
        if (IsSkipped())
            return;
        for (const ContainerInfo& info : ContainerAPI::containers(engine))
            if (info.name == "web")
                web = info.id;
    }
    QByteArray archived(const std::string& path) const
    {
        // The pieces are joined first, because the tests cut the stream again themselves through
        // read().
        QByteArray tar;
        ContainerAPI::archive(engine, web, path, 10, 30, {}, [&](QByteArrayView piece) {
            tar += piece;
            return true;
        });
        return tar;
    }

    QString web;
};

TEST_F(TarFromPodman, EngineArchivesReadTheSameWhateverTheChunking)
{
    const QByteArray data = archived("/data");
    const Seen seen = read(data);
    ASSERT_FALSE(seen.malformed);
    EXPECT_TRUE(seen.finished);
    // The path asked for is "/data", but the archive names its entries from the last part of that
    // path on.
    EXPECT_EQ(seen.entries.front().path, "data");
    EXPECT_EQ(seen.content.at("data/a.txt"), "hello\n");
    EXPECT_EQ(seen.content.at("data/caf\xE9"), "latin\n") << "the name's bytes come through";
    EXPECT_EQ(seen.content.at("data/line\nfeed"), "lf\n");
    EXPECT_EQ(seen.content.at("data/" + std::string(120, 'n')), "long\n");
    EXPECT_EQ(seen.find("data/far")->linkTarget, std::string(151, 't'));
    expectSameWhateverTheChunking(data, seen);

    const Seen w = read(archived("/w"));
    const TarEntry* hard = w.find("w/hard");
    const TarEntry* x = w.find("w/d/x");
    ASSERT_TRUE(hard && x);
    // Which of the two names was archived as the link is left open. The target must be the other
    // name in full, from "w/" on, and not relative to the link's folder.
    const TarEntry* second = hard->kind == Kind::hardlink ? hard : x;
    EXPECT_EQ(second->kind, Kind::hardlink);
    EXPECT_EQ(second->linkTarget, second == hard ? "w/d/x" : "w/hard");

    const Seen top = read(archived("/"));
    ASSERT_FALSE(top.entries.empty());
    // For the root folder the slash is the whole name, so dropping trailing slashes must not leave
    // an empty path.
    EXPECT_EQ(top.entries.front().path, "/");
    EXPECT_EQ(top.entries.front().kind, Kind::directory);
}

} // namespace
} // namespace vf
