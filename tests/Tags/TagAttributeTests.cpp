/*
 * Checks how tags travel between the store and two extended attributes: a binary property list
 * with names and colours, and a plain mirror with names joined by commas. The first tests work on
 * bytes alone, through parse, encode and merge; later ones use a real file and command-line tools,
 * and skip where these are missing. The program defines setxattr and removexattr itself, so
 * attribute changes pass through one hook that logs them or ends the process. The crash test logs
 * a whole write first, then repeats it in forked children, ending one before each step in turn.
 */
#include "TagFixtures.h"

#include "Tags/TagPropertyList.h"
#include "TestSupport/TempTree.h"

#include <atomic>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

// Counts down the attribute writes and removals of this process; at zero the process ends there,
// as a crash between two writes would end it. Passes every write through when unset (-1).
std::atomic<int> g_writesBeforeCrash {-1};
// When set, the names of the attributes written or removed, in order.
std::vector<std::string>* g_writtenNames = nullptr;

// With the counter at 2, two writes pass and the process ends before the third is made. At -1
// neither branch applies.
void beforeAttributeWrite(const char* name)
{
    // _exit skips exit handlers and buffers copied from the test runner by fork. Status 86 lets
    // the parent tell this end from a finished write, which exits with 0.
    if (g_writesBeforeCrash.load() == 0)
        ::_exit(86);
    if (g_writesBeforeCrash.load() > 0)
        --g_writesBeforeCrash;
    if (g_writtenNames)
        g_writtenNames->push_back(name);
}

// A definition in the program itself takes the place of the C library's. It goes straight to the
// system call, since calling setxattr here would recurse; syscall sets errno and returns -1 on
// failure, as callers expect. Writes through fsetxattr or lsetxattr would bypass the hook.
extern "C" int setxattr(const char* path, const char* name, const void* value, size_t size, int flags)
{
    beforeAttributeWrite(name);
    return int(::syscall(SYS_setxattr, path, name, value, size, flags));
}

// Shares the counter and the log with setxattr, so one numbering covers writes and removals.
extern "C" int removexattr(const char* path, const char* name)
{
    beforeAttributeWrite(name);
    return int(::syscall(SYS_removexattr, path, name));
}

namespace vf {
namespace {

using test::TempTree;
using test::bplist;
using test::englishLabels;
using Tags = TagStore::Tags;

// Takes entries in their stored form, name, line feed, colour, without going through
// TagStore::encode, so malformed entries can be tried too.
QByteArray listOf(const std::vector<QString>& entries)
{
    return TagPropertyList::writeStrings(entries);
}

struct ParseCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* label;
    std::vector<QString> entries;
    Tags expected;
};

class TagParsing : public ::testing::TestWithParam<ParseCase> {};

TEST_P(TagParsing, EntriesBecomeTags)
{
    const ParseCase& c = GetParam();
    EXPECT_EQ(TagStore::parse(listOf(c.entries), englishLabels()), c.expected);
}

// The colour is what follows the last line feed: "A\nB\n2" gives the name "A\nB" with colour 2. If
// that part is no valid colour, as in "Red\n9", the whole entry becomes the name with colour 0. An
// entry without a line feed takes the colour of a label matching in any case, so "red" gets 6.
// Names differing only in case are duplicates, and the first one stays with its colour.
INSTANTIATE_TEST_SUITE_P(
    Entries, TagParsing,
    ::testing::Values(
        ParseCase {"colour", {"Red\n6"}, {{"Red", 6}}},
        ParseCase {"lastLineFeed", {"A\nB\n2"}, {{"A\nB", 2}}},
        ParseCase {"outOfRange", {"Red\n9"}, {{"Red\n9", 0}}},
        ParseCase {"nothingAfter", {"Red\n"}, {{"Red\n", 0}}},
        ParseCase {"labelColour", {"red"}, {{"red", 6}}},
        ParseCase {"noLabel", {"Projects"}, {{"Projects", 0}}},
        ParseCase {"plusSign", {"Work\n+6"}, {{"Work", 6}}},
        ParseCase {"minusZero", {"Work\n-0"}, {{"Work", 0}}},
        ParseCase {"minusOne", {"Work\n-1"}, {{"Work\n-1", 0}}},
        ParseCase {"spaceInNumber", {"Work\n 6"}, {{"Work\n 6", 0}}},
        ParseCase {"firstSpellingWins", {"Work\n0", "work\n2"}, {{"Work", 0}}},
        ParseCase {"emptyNameSkipped", {"\n3", "", "Home\n4"}, {{"Home", 4}}},
        ParseCase {"unicode", {QString::fromUtf8("Ünïcødé ✓\n5")}, {{QString::fromUtf8("Ünïcødé ✓"), 5}}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(TagAttribute, KeepsTheFirstHundredNames)
{
    std::vector<QString> entries;
    for (int i = 0; i < 150; ++i)
        entries.push_back(QStringLiteral("tag%1").arg(i));
    // All 150 names differ, so the cut to 100 comes from the limit and not from dropping
    // duplicates.
    const Tags tags = TagStore::parse(listOf(entries), englishLabels());
    ASSERT_EQ(tags.size(), 100u);
    EXPECT_EQ(tags.front().name, "tag0");
    EXPECT_EQ(tags.back().name, "tag99");
}

TEST(TagAttribute, OtherShapesGiveNoTags)
{
    // One entry of the wrong kind spoils the whole list: "number among texts" gives no tags
    // although it also holds a valid Red. The array holding itself would trap a reader that
    // follows references without a check.
    const std::vector<std::pair<const char*, QByteArray>> cases {
        {"dictionary root", bplist({QByteArray("\xD1\x01\x02", 3), QByteArray("\x51" "a"), QByteArray("\x51" "b")})},
        {"number among texts", bplist({QByteArray("\xA2\x01\x02", 3), QByteArray("\x55Red\n6"), QByteArray("\x10\x05", 2)})},
        {"array holding itself", bplist({QByteArray("\xA1\x00", 2)})},
        {"XML list", QByteArray("<?xml version=\"1.0\"?><plist><array><string>Red</string></array></plist>")},
        {"empty", QByteArray()},
    };
    for (const auto& [label, bytes] : cases)
        EXPECT_TRUE(TagStore::parse(bytes, englishLabels()).empty()) << label;
    // The hand-made lists are well formed: a text array made the same way is read.
    EXPECT_EQ(TagStore::parse(bplist({QByteArray("\xA1\x01", 2), QByteArray("\x55Red\n6")}), englishLabels()),
              (Tags {{"Red", 6}}));
}

TEST(TagAttribute, WritesTheBinaryListOfNamesAndColours)
{
    // The offsets follow from the lengths: the header takes 8 bytes, so the array starts at 8; it
    // takes 3, so the first text starts at 11 (0b); that takes 7, so the second starts at 18 (12).
    // It takes 6, so the offset table starts at 24 (18), the last number of the trailer. The
    // trailer also gives 3 objects, with object 0 as the root.
    const QByteArray expected = QByteArray::fromHex("62706c6973743030"   // bplist00
                                                    "a20102"             // array of objects 1 and 2
                                                    "56576f726b0a30"     // "Work\n0"
                                                    "555265640a36"       // "Red\n6"
                                                    "080b12"             // offsets
                                                    "000000000000" "01" "01"
                                                    "0000000000000003" "0000000000000000" "0000000000000018");
    EXPECT_EQ(TagStore::encode({{"Work", 0}, {"Red", 6}}).toHex(), expected.toHex());
    // An empty list is still a complete file: one object, the empty array at 8, and its offset
    // table at 9.
    EXPECT_EQ(TagStore::encode({}).toHex(), QByteArray::fromHex("62706c6973743030a008000000000000010100000000000000"
                                                                  "0100000000000000000000000000000009")
                                                  .toHex());
}

TEST(TagAttribute, LongListsAndTextsRoundTrip)
{
    std::vector<QString> entries;
    // The sizes go past the short forms of the format: 301 objects do not fit one-byte references,
    // and counts of 15 or more are stored separately. Texts alternate between plain ASCII and ß,
    // which needs the two-byte form.
    for (int i = 0; i < 300; ++i)
        entries.push_back(QString(i % 40 + 1, QChar(i % 2 ? u'x' : u'ß')) + QString::number(i));
    const auto read = TagPropertyList::readStrings(TagPropertyList::writeStrings(entries));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, entries);
}

// Every single-byte change and every truncation of a sample list: the reader never crashes
// and never yields more than the store keeps.
TEST(TagAttribute, DamagedListsNeverCrashTheReader)
{
    // The Ä brings in a two-byte text and the 20-letter name a separately stored length, so the
    // damage reaches those paths of the reader as well.
    const QByteArray sample = TagStore::encode({{"Work", 0}, {"Red", 6}, {QString::fromUtf8("Ärger"), 5},
                                                {QString(20, u'n'), 2}});
    // Counts the damaged lists that still gave tags; without it, a reader refusing everything
    // would pass.
    std::size_t read = 0;
    for (qsizetype at = 0; at < sample.size(); ++at) {
        for (int value = 0; value < 256; ++value) {
            QByteArray damaged = sample;
            damaged[at] = char(value);
            const Tags tags = TagStore::parse(damaged, englishLabels());
            // The sample holds four tags, so a damaged count must not conjure up more.
            EXPECT_LE(tags.size(), 4u);
            read += tags.empty() ? 0 : 1;
        }
    }
    // The format is read from the trailer in its last 32 bytes, which every cut destroys. The
    // uncut length is left out.
    for (qsizetype length = 0; length < sample.size(); ++length)
        EXPECT_TRUE(TagStore::parse(sample.left(length), englishLabels()).empty()) << length;
    EXPECT_GT(read, 0u);   // changes inside a text leave a list that is read
}

// An absent value means the file lacks that attribute. That differs from an empty mirror, which
// says that all names were cleared.
struct MergeCase {
    const char* label;
    std::optional<Tags> attribute;
    std::optional<QByteArray> mirror;
    Tags expected;
    std::optional<QByteArray> staleMirror = std::nullopt;
};

TEST(TagAttribute, TheMirrorWinsOnlyWhenAnotherProgramChangedIt)
{
    const Tags stored {{"Work", 0}, {"Red", 6}, {"a,b", 3}};
    // The stored tags mirror as "Work,Red", as "a,b" cannot be carried. A mirror with just these
    // names therefore counts as unchanged, and "a,b" survives. "Red,Travel" differs, so its names
    // win: Red keeps colour 6 from the attribute, Travel gets 0, and Work and "a,b" go. Blue is
    // new and takes 4 from the labels. A mirror equal to the stale mark is ignored as long as the
    // attribute exists.
    const std::vector<MergeCase> cases {
        {"no mirror", stored, std::nullopt, stored},
        {"mirror as written", stored, "Work,Red", stored},
        {"names changed elsewhere", stored, "Red,Travel", {{"Red", 6}, {"Travel", 0}}},
        {"colour kept for a name that matches", stored, "work,Blue", {{"work", 0}, {"Blue", 4}}},
        {"mirror only", std::nullopt, "Work,Red", {{"Work", 0}, {"Red", 6}}},
        {"spaces and empty names", std::nullopt, " Work , ,Red,", {{"Work", 0}, {"Red", 6}}},
        {"cleared elsewhere", stored, "", {}},
        // A write stopped between the attribute and the mirror marked the mirror's old bytes.
        {"mirror marked stale", stored, "Old,Names", stored, "Old,Names"},
        {"changed elsewhere after the mark", stored, "Red,Travel", {{"Red", 6}, {"Travel", 0}}, "Old,Names"},
        {"a mark without the attribute", std::nullopt, "Work,Red", {{"Work", 0}, {"Red", 6}}, "Work,Red"},
    };
    for (const MergeCase& c : cases) {
        // merge takes raw attribute bytes, so the tags are encoded first; an absent attribute
        // stays absent.
        const std::optional<QByteArray> bytes = c.attribute ? std::optional(TagStore::encode(*c.attribute)) : std::nullopt;
        EXPECT_EQ(TagStore::merge(bytes, c.mirror, englishLabels(), c.staleMirror), c.expected) << c.label;
    }
    EXPECT_EQ(TagStore::mirror(stored), "Work,Red");
}

// --- On disk, with the tools of other programs ---------------------------------------------------

class TagFiles : public ::testing::Test {
protected:
    // A skip raised here also keeps the test's body from running.
    void SetUp() override
    {
        file = tree.file("notes.txt", "x");
        if (!test::keepsUserAttributes(file))
            GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
    }

    // Returns void because the ASSERT macros leave with a plain return. A failed one ends this
    // helper but not the calling test.
    void writeTags(const Tags& tags)
    {
        // O_PATH gives a handle to the file without opening its contents, and O_NOFOLLOW makes it
        // refer to a link itself rather than its target.
        const int fd = ::open(file.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        TagStore::write(tags, fd);
        ::close(fd);
    }

    TempTree tree;
    std::string file;
};

TEST_F(TagFiles, OtherToolsReadWhatIsWritten)
{
    // The name with a comma is missing from the mirror, yet read must return it from the property
    // list.
    writeTags({{"Work", 0}, {"Red", 6}, {"a,b", 3}});
    EXPECT_EQ(TagStore::read(file, englishLabels()), (Tags {{"Work", 0}, {"Red", 6}, {"a,b", 3}}));

    // --only-values prints the bare bytes without the name and quoting, so they can be compared
    // and piped on.
    const auto plist = test::toolOutput("getfattr", {"--only-values", "-n", TagStore::attribute, QString::fromStdString(file)});
    const auto names = test::toolOutput("getfattr", {"--only-values", "-n", TagStore::mirrorAttribute, QString::fromStdString(file)});
    if (!plist || !names)
        GTEST_SKIP() << "getfattr is not installed";
    EXPECT_EQ(*names, "Work,Red");
    EXPECT_TRUE(plist->startsWith("bplist00"));
    // Python's own property-list reader takes it as a list of three texts.
    const auto decoded = test::toolOutput(
        "python3", {"-c", "import plistlib,sys; print(plistlib.loads(sys.stdin.buffer.read(), fmt=plistlib.FMT_BINARY))"},
        *plist);
    if (!decoded)
        GTEST_SKIP() << "python3 is not installed";
    // Python prints a line feed inside a text as a backslash and an n, hence the doubled
    // backslashes.
    EXPECT_EQ(decoded->trimmed(), "['Work\\n0', 'Red\\n6', 'a,b\\n3']");
}

TEST_F(TagFiles, TagsSetByAnotherProgramShow)
{
    // The file has no tag attribute yet, so names come from the mirror alone, and Red gets its
    // colour from the labels.
    if (!test::toolOutput("setfattr", {"-n", TagStore::mirrorAttribute, "-v", "Work,Red", QString::fromStdString(file)}))
        GTEST_SKIP() << "setfattr is not installed";
    EXPECT_EQ(TagStore::read(file, englishLabels()), (Tags {{"Work", 0}, {"Red", 6}}));

    writeTags({{"Work", 0}, {"Red", 6}, {"a,b", 3}});
    // Now both attributes exist and disagree. Red keeps its colour, Home arrives without one, and
    // "a,b" goes with the old list.
    ASSERT_TRUE(test::toolOutput("setfattr", {"-n", TagStore::mirrorAttribute, "-v", "Red,Home", QString::fromStdString(file)}));
    EXPECT_EQ(TagStore::read(file, englishLabels()), (Tags {{"Red", 6}, {"Home", 0}}));
}

// ext4 keeps all attributes of a file in one 4 KiB block: a long list fits once but not twice.
TEST_F(TagFiles, AMirrorThatCannotBeWrittenLeavesTheTagsAsTheyWere)
{
    writeTags({{"Old", 2}});
    const auto before = test::attributeOf(file, TagStore::attribute);
    Tags many;
    // The 30 names have 81 or 82 letters and digits, together 2450 bytes. One copy fits in 4096
    // bytes, but the list and its mirror together do not.
    for (int i = 0; i < 30; ++i)
        many.push_back({QString(80, QChar(u'a' + i % 26)) + QString::number(i), 0});
    const int fd = ::open(file.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::optional<int> failure;
    // The error is caught and kept so that the descriptor is closed before the checks begin.
    try {
        TagStore::write(many, fd);
    } catch (const PosixError& error) {
        failure = error.code;
    }
    ::close(fd);
    if (!failure)
        GTEST_SKIP() << "this file system holds both copies of a long list";
    EXPECT_EQ(*failure, ENOSPC);
    // Compares the raw bytes, so the old list must be back unchanged and not merely read as the
    // same tags.
    EXPECT_EQ(test::attributeOf(file, TagStore::attribute), before);
    EXPECT_EQ(test::attributeOf(file, TagStore::mirrorAttribute), QByteArray("Old"));
    EXPECT_EQ(TagStore::read(file, englishLabels()), (Tags {{"Old", 2}}));
}

// A crash anywhere in a write leaves the tags as they were or, once the attribute is written, as
// they were to be: added and removed tags, a changed colour, a name with a comma (which the mirror
// cannot carry), never the old state over the new one nor a mix of the two.
TEST_F(TagFiles, ACrashBetweenTheTwoWritesKeepsTheChange)
{
    struct Case {
        const char* label;
        Tags before;
        Tags after;
    };
    const Case cases[] = {
        {"a tag added", {{"Old", 2}}, {{"Old", 2}, {"Red", 6}}},
        {"a tag removed", {{"Old", 2}, {"Red", 6}}, {{"Red", 6}}},
        {"all removed", {{"Old", 2}}, {}},
        {"a colour changed", {{"Old", 2}, {"Work", 0}}, {{"Old", 5}, {"Work", 0}}},
        {"a name with a comma added", {{"Old", 2}}, {{"Old", 2}, {"a,b", 3}}},
        {"a name with a comma removed", {{"Old", 2}, {"a,b", 3}}, {{"Old", 2}}},
        {"a new tag with its colour", {{"Old", 2}}, {{"Old", 2}, {"Plans", 4}}},
        {"renamed with a comma and recoloured", {{"Old", 2}, {"x", 1}}, {{"Old", 7}, {"x,y", 1}}},
        {"tags on an untagged file", {}, {{"Work", 3}, {"a,b", 1}}},
    };
    for (const Case& each : cases) {
        // The writes as they happen when nothing crashes.
        ::removexattr(file.c_str(), TagStore::attribute);
        ::removexattr(file.c_str(), TagStore::mirrorAttribute);
        // An empty starting state means a file without the attributes, not one holding an empty
        // list.
        if (!each.before.empty())
            writeTags(each.before);
        std::vector<std::string> names;
        // Logging is on for this one write. The pointer must be cleared afterwards, as the list it
        // points to ends with this pass of the loop.
        g_writtenNames = &names;
        writeTags(each.after);
        g_writtenNames = nullptr;
        ASSERT_EQ(TagStore::read(file, englishLabels()), each.after) << each.label;
        const auto attributeAt = std::ranges::find(names, std::string(TagStore::attribute));
        ASSERT_NE(attributeAt, names.end()) << each.label;
        // done is the number of writes let through before the crash. The file is put back to its
        // starting state each time, with the stale mark removed as well, since a crashed run may
        // leave one behind.
        for (std::size_t done = 0; done < names.size(); ++done) {
            ::removexattr(file.c_str(), TagStore::attribute);
            ::removexattr(file.c_str(), TagStore::mirrorAttribute);
            ::removexattr(file.c_str(), TagStore::staleMirrorAttribute);
            if (!each.before.empty())
                writeTags(each.before);
            const int fd = ::open(file.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            // The crash has to end a whole process, so it happens in a child. The counter set
            // there is the child's own copy; the parent's stays at -1 and its later writes pass.
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                g_writesBeforeCrash = int(done);
                TagStore::write(each.after, fd);
                ::_exit(0);
            }
            ::close(fd);
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            // Status 0 would mean that the child finished its write without reaching the chosen
            // step.
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 86) << each.label << ": the crash came after every write";
            // If the property list is the second write, at index 1, a crash after 1 write comes
            // just before it and the old tags must show. After 2 writes it is on disk and the new
            // ones must.
            const bool written = done > std::size_t(attributeAt - names.begin());
            EXPECT_EQ(TagStore::read(file, englishLabels()), written ? each.after : each.before)
                << each.label << ", crashed after " << done << " of " << names.size() << " writes";
        }
    }
}

TEST_F(TagFiles, EmptyListKeepsTheAttribute)
{
    writeTags({{"Work", 0}});
    writeTags({});
    const auto kept = test::attributeOf(file, TagStore::attribute);
    ASSERT_TRUE(kept);
    // Removing the last tag leaves a readable list of no entries, not a missing attribute; the
    // mirror likewise stays, empty.
    EXPECT_EQ(TagPropertyList::readStrings(*kept), std::vector<QString> {});
    EXPECT_EQ(test::attributeOf(file, TagStore::mirrorAttribute), QByteArray(""));
    EXPECT_TRUE(TagStore::read(file, englishLabels()).empty());
}

TEST(FinderTagTests, StandardTagsFollowTheDesktopOrder)
{
    // Turns the tags into pairs, which can be compared and printed by the test library.
    const auto names = [](const std::vector<FinderTag>& tags) {
        std::vector<std::pair<QString, std::int64_t>> out;
        for (const auto& t : tags)
            out.emplace_back(t.name, t.color);
        return out;
    };
    // The order is fixed and does not follow the colour numbers, which start here with 6, 7, 5.
    EXPECT_EQ(names(FinderTag::standard(englishLabels())),
              (std::vector<std::pair<QString, std::int64_t>> {
                  {"Red", 6}, {"Orange", 7}, {"Yellow", 5}, {"Green", 2}, {"Blue", 4}, {"Purple", 3}, {"Gray", 1}}));
    // A label's position is its colour number: Gray is 1 and Blue 4. With five labels, the colours
    // from 5 up have none and are left out, while the rest keep their order from the full list.
    EXPECT_EQ(names(FinderTag::standard({"None", "Gray", "Green", "Purple", "Blue"})),
              (std::vector<std::pair<QString, std::int64_t>> {{"Green", 2}, {"Blue", 4}, {"Purple", 3}, {"Gray", 1}}));
    // Colour 0 means no colour, and 8 lies outside the range; neither gives anything to display.
    EXPECT_FALSE((FinderTag {"x", 0}).displayColor());
    EXPECT_FALSE((FinderTag {"x", 8}).displayColor());
    EXPECT_TRUE((FinderTag {"x", 6}).displayColor());
}

} // namespace
} // namespace vf
