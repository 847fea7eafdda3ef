/*
 * Pins down the JSON text of a history entry and the rules for what an entry claims about the
 * paths it touched. The helpers supply one entry and one stored text with the same fixed id and
 * convert either form to the other, so tests compare exact text when writing and single members
 * when reading. Where a test goes through decodeAll, it reads a list of entries rather than a
 * single one. No log is opened and no sealed file is read here; real files appear just where an
 * identity is matched against the disk.
 */
#include "Files/FileIdentity.h"
#include "History/HistoryCoding.h"
#include "History/HistoryEntry.h"
#include "History/OperationLog.h"
#include "TestSupport/TempTree.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace vf::test {
namespace {

using namespace std::chrono;

// The same id stands as text in storedEntry and in the expected JSON below, so a change here has
// to be made there too.
const QUuid kId = QUuid::fromString(QStringLiteral("8D2A4F5E-0C3B-4E1A-9F00-1234567890AB"));

// An entry whose encoding is the same on each run: id and date are overwritten with fixed values,
// since the tests compare the whole text.
HistoryEntry plainEntry()
{
    // The six empty arguments are, in order, moves, created paths, replacements, containers,
    // container identities and file identities.
    HistoryEntry entry(QStringLiteral("Copy"), HistoryEntry::Kind::move, {}, {}, {}, {}, {}, {});
    entry.id = kId;
    entry.date = HistoryCoding::dateOfReferenceSeconds(0);
    return entry;
}

std::string json(const HistoryEntry& entry)
{
    return HistoryCoding::encode(entry).toStdString();
}

// Reads one entry from its text. QJsonDocument takes an object or an array, so the text is wrapped
// as a one-element list and the first value handed on. Text that does not parse gives an empty
// array, and at(0) then yields an undefined value, which decode is given instead of an object.
std::expected<HistoryEntry, QString> decode(const std::string& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString("[" + text + "]"));
    return HistoryCoding::decode(document.array().at(0));
}

// An entry object with every key, in which `replace` swaps one member's text for another.
std::string storedEntry(const std::string& member = {}, const std::string& replacement = {})
{
    // Each member's text occurs in a form that can be searched for exactly, without spaces. Only
    // the first match is replaced, so a caller has to name enough of the member to hit the right
    // place: "/b" alone would find the move's destination, not the key in "ownership".
    std::string text = R"({"id":"8D2A4F5E-0C3B-4E1A-9F00-1234567890AB","date":0,"name":"Move","kind":"move",)"
                       R"("moves":[{"from":"/a","to":"/b"}],"created":["/c"],"replacements":[],"containers":["/f"],)"
                       R"("ownership":{"/b":{"recorded":{"_0":"vol/1"}},"/c":{"unavailable":{}}},"undone":false})";
    if (!member.empty()) {
        const auto at = text.find(member);
        // A member that is not in the template must fail here; otherwise a mistyped case would go
        // on to test the unchanged entry.
        EXPECT_NE(at, std::string::npos) << member;
        text.replace(at, member.size(), replacement);
    }
    return text;
}

// The text is compared as a whole, so this fixes the order of the keys as well as their values.
// "changed" is left out while it is unset, rather than written as null.
TEST(HistoryEntryCoding, WritesTheKeysInOrderAndChangedOnlyWhenSet)
{
    HistoryEntry entry = plainEntry();
    EXPECT_EQ(json(entry), R"({"id":"8D2A4F5E-0C3B-4E1A-9F00-1234567890AB","date":0,"name":"Copy","kind":"move",)"
                           R"("moves":[],"created":[],"replacements":[],"containers":[],"ownership":{},"undone":false})");

    entry.kind = HistoryEntry::Kind::create;
    entry.moves = {HistoryMove("/a", "/b")};
    entry.created = {"/c"};
    entry.ownership.emplace("/b", HistoryIdentity::recorded("vol/7"));
    // An identity built from an empty string counts as having no key and is written as
    // "unavailable", unlike one read from a stored empty "recorded" key.
    entry.ownership.emplace("/c", HistoryIdentity(std::string()));
    entry.undone = true;
    // A date is written as plain seconds from the reference date, with a fraction where there is
    // one: 12.5 here, and 0 without a decimal point for the entry's date.
    entry.changed = HistoryCoding::dateOfReferenceSeconds(12.5);
    EXPECT_EQ(json(entry), R"({"id":"8D2A4F5E-0C3B-4E1A-9F00-1234567890AB","date":0,"name":"Copy","kind":"create",)"
                           R"("moves":[{"from":"/a","to":"/b"}],"created":["/c"],"replacements":[],"containers":[],)"
                           R"("ownership":{"/b":{"recorded":{"_0":"vol/7"}},"/c":{"unavailable":{}}},)"
                           R"("undone":true,"changed":12.5})");
}

TEST(HistoryEntryCoding, APartlyUndoneMarkIsWrittenOnlyWhenSetAndReadBack)
{
    // The mark comes after "changed", at the end of the object. Leaving the key out when the mark
    // is false keeps the text of an ordinary entry the same as in the test above.
    HistoryEntry entry = plainEntry();
    entry.partlyUndone = true;
    entry.changed = HistoryCoding::dateOfReferenceSeconds(3);
    const std::string written = json(entry);
    EXPECT_TRUE(written.ends_with(R"("undone":false,"changed":3,"partlyUndone":true})")) << written;
    const auto read = HistoryCoding::decodeAll(QByteArray::fromStdString("[" + written + "]"));
    ASSERT_TRUE(read && read->entries.size() == 1u);
    // Compares the whole entry, so the mark, the change date and the fixed id all have to survive
    // the trip.
    EXPECT_EQ(read->entries.front(), entry);
    entry.partlyUndone = false;
    EXPECT_EQ(json(entry).find("partlyUndone"), std::string::npos);
}

TEST(HistoryEntryCoding, DateZeroIsTheFirstSecondOf2001)
{
    const HistoryDate start = sys_days(year(2001) / January / 1);
    // From 1970 to 2001 there are 31 years with 8 leap days, 11323 days in all, and 11323 * 86400
    // = 978307200 seconds between the system clock's epoch and the stored zero.
    EXPECT_EQ(duration_cast<seconds>(start.time_since_epoch()).count(), 978307200);
    EXPECT_EQ(HistoryCoding::dateOfReferenceSeconds(0), start);
    EXPECT_EQ(HistoryCoding::referenceSeconds(start), 0.0);

    // A present-day time to the microsecond survives the stored double.
    HistoryEntry entry = plainEntry();
    // Stored as 1765000000.123457 - 978307200 = 786692800.123457 seconds. Doubles of that size lie
    // about 0.12 microseconds apart, so the nearest one still identifies the microsecond, but a
    // conversion back that cut off instead of rounding could land one microsecond low.
    entry.date = HistoryDate(microseconds(1'765'000'000'123'457));
    entry.changed = HistoryDate(microseconds(1'765'000'001'999'999));
    const auto back = decode(json(entry));
    ASSERT_TRUE(back) << back.error().toStdString();
    EXPECT_EQ(back->date, entry.date);
    EXPECT_EQ(back->changed, entry.changed);
}

TEST(HistoryEntryCoding, ReadsOrDropsStoredEntries)
{
    // One stored text and what reading it must give. Three outcomes are told apart by `error`:
    // empty for an entry that is read, the marker below for a refusal with any message, and other
    // text for a refusal with exactly that message.
    struct Case {
        const char* what;
        std::string text;
        QString error;   // empty: readable
    };
    // Marks refusals whose wording is not fixed by this test. It must differ from each message
    // that is checked.
    const QString generic = QStringLiteral("*");
    // Unknown keys, other key orders, a lower-case id and a null "changed" are accepted; a missing
    // or wrongly typed member is not. The braced id has 10 digits in its last group instead of 12,
    // which makes it 36 characters long with its braces, just like a plain UUID, so checking the
    // length alone would let it through.
    const std::vector<Case> cases = {
        {"complete", storedEntry(), {}},
        {"keys in another order, unknown keys",
         R"({"undone":false,"extra":[1],"ownership":{},"containers":[],"replacements":[],"created":[],"moves":[],)"
         R"("kind":"create","name":"New Folder","date":3.25,"id":"8d2a4f5e-0c3b-4e1a-9f00-1234567890ab"})",
         {}},
        {"changed null", storedEntry(R"("undone":false)", R"("undone":false,"changed":null)"), {}},
        {"empty recorded key", storedEntry(R"({"unavailable":{}})", R"({"recorded":{"_0":""}})"), {}},
        {"empty from", storedEntry(R"("from":"/a")", R"("from":"")"),
         QStringLiteral("History needs a source and destination for each move.")},
        {"empty to", storedEntry(R"("to":"/b")", R"("to":"")"),
         QStringLiteral("History needs a source and destination for each move.")},
        {"empty created path", storedEntry(R"(["/c"])", R"([""])"), QStringLiteral("History paths cannot be empty.")},
        {"empty container path", storedEntry(R"(["/f"])", R"(["/f",""])"),
         QStringLiteral("History paths cannot be empty.")},
        {"identity with two members", storedEntry(R"({"unavailable":{}})", R"({"unavailable":{},"recorded":{"_0":"k"}})"),
         QStringLiteral("Invalid number of keys found, expected one.")},
        {"identity with no member", storedEntry(R"({"unavailable":{}})", R"({})"),
         QStringLiteral("Invalid number of keys found, expected one.")},
        {"recorded without _0", storedEntry(R"({"recorded":{"_0":"vol/1"}})", R"({"recorded":{"key":"vol/1"}})"), generic},
        {"no undone", storedEntry(R"(,"undone":false)", ""), generic},
        {"no moves", storedEntry(R"("moves":[{"from":"/a","to":"/b"}],)", ""), generic},
        {"kind unknown", storedEntry(R"("kind":"move")", R"("kind":"copy")"), generic},
        {"id not a UUID", storedEntry(R"("8D2A4F5E-0C3B-4E1A-9F00-1234567890AB")", R"("8D2A4F5E")"), generic},
        {"id in braces", storedEntry(R"("8D2A4F5E-0C3B-4E1A-9F00-1234567890AB")",
                                     R"("{8D2A4F5E-0C3B-4E1A-9F00-123456789A}")"), generic},
        {"date as text", storedEntry(R"("date":0)", R"("date":"0")"), generic},
        {"changed as text", storedEntry(R"("undone":false)", R"("undone":false,"changed":"now")"), generic},
        {"undone as number", storedEntry(R"("undone":false)", R"("undone":0)"), generic},
    };
    for (const Case& c : cases) {
        const auto entry = decode(c.text);
        if (c.error.isEmpty()) {
            EXPECT_TRUE(entry) << c.what << ": " << (entry ? "" : entry.error().toStdString());
        } else {
            // The error may be read only from a failed result, so a case that was wrongly accepted
            // ends the test here.
            ASSERT_FALSE(entry) << c.what;
            if (c.error != generic) {
                EXPECT_EQ(entry.error(), c.error) << c.what;
            }
        }
    }

    // Being accepted says nothing about the content, so the unmodified text is also checked member
    // by member.
    const auto complete = decode(storedEntry());
    ASSERT_TRUE(complete);
    EXPECT_EQ(complete->id, kId);
    EXPECT_EQ(complete->name, QStringLiteral("Move"));
    EXPECT_EQ(complete->moves, (std::vector<HistoryMove>{HistoryMove("/a", "/b")}));
    EXPECT_EQ(complete->expectation("/b").key(), std::optional<std::string>("vol/1"));
    EXPECT_EQ(complete->expectation("/c"), HistoryIdentity::unavailable());
    EXPECT_FALSE(complete->changed);
}

TEST(HistoryEntryCoding, AnEmptyRecordedKeyMatchesNothing)
{
    // "Recorded with an empty key" is a state of its own: it keeps its case, so that it is written
    // back unchanged, but offers no key. Matching therefore has to fail even though the file
    // exists, or an undo could take any item at that path for its own.
    TempTree tree;
    const std::string file = tree.file("item");
    const auto entry = decode(storedEntry(R"("/c":{"unavailable":{}})", R"("/c":{"recorded":{"_0":""}})"));
    ASSERT_TRUE(entry);
    const HistoryIdentity identity = entry->expectation("/c");
    EXPECT_EQ(identity.which(), HistoryIdentity::Case::recorded);
    EXPECT_FALSE(identity.key());
    EXPECT_FALSE(identity.matches(file));
    EXPECT_FALSE(HistoryIdentity::unavailable().matches(file));

    // Written back as it was read.
    EXPECT_NE(json(*entry).find(R"("/c":{"recorded":{"_0":""}})"), std::string::npos);

    // The counterpart: a key taken from the real file matches that file and not another one in the
    // same folder, so the refusals above are not just a match that fails for everything.
    const auto key = FileIdentity::currentHistoryKey(file);
    ASSERT_TRUE(key);
    EXPECT_TRUE(HistoryIdentity(key).matches(file));
    EXPECT_FALSE(HistoryIdentity(key).matches(tree.file("other")));
}

TEST(HistoryEntryCoding, PathsKeepTheirBytes)
{
    // Latin-1 "é", an encoded surrogate, a stray continuation byte, a valid "é", quotes and a newline.
    const std::vector<std::string> paths = {
        "/tmp/caf\xE9",
        "/tmp/\xED\xB3\xA9",
        "/tmp/\x80x",
        "/tmp/caf\xC3\xA9 \"quoted\"\n\\",
        "/tmp/\xF0\x9F\x93\x81 folder",
    };
    // The paths are spread over moves, created paths and identity keys, because each of these is
    // written by way of text and has to bring back the same bytes.
    HistoryEntry entry(QStringLiteral("Copy"), HistoryEntry::Kind::create, {HistoryMove(paths[0], paths[1])},
                       {paths[2], paths[3], paths[4]}, {}, {}, {}, {{paths[1], "vol/1"}, {paths[3], "vol/3"}});
    const QByteArray stored = HistoryCoding::encode(std::vector<HistoryEntry>{entry});
    EXPECT_TRUE(stored.contains("caf\\udce9")) << stored.toStdString();
    EXPECT_TRUE(QJsonDocument::fromJson(stored).isArray());

    const auto read = HistoryCoding::decodeAll(stored);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->entries.size(), 1u);
    EXPECT_EQ(read->entries[0], entry);
    EXPECT_EQ(read->entries[0].moves[0].from, paths[0]);
    EXPECT_EQ(read->entries[0].expectation(paths[1]).key(), std::optional<std::string>("vol/1"));

    for (const std::string& path : paths)
        EXPECT_EQ(HistoryCoding::bytesOfText(HistoryCoding::textOfBytes(path)), path);
    // A lone surrogate that stands for no byte is not a path.
    EXPECT_FALSE(HistoryCoding::bytesOfText(QString(QChar(char16_t(0xDC41)))));
    // DC41 would stand for byte 41, the letter A, which is valid by itself and is never escaped;
    // D800 lies outside the escape range. Accepting either would give one path two spellings.
    EXPECT_FALSE(HistoryCoding::bytesOfText(QString(QChar(char16_t(0xD800)))));
}

TEST(HistoryEntryCoding, CanonicallyEquivalentNamesAreTwoPaths)
{
    // Both names show as "café": one has é as a single character, the other an e followed by a
    // combining accent. Linux file systems compare names by bytes, so normalizing them anywhere
    // would merge two files and lose one identity.
    const std::string composed = "/tmp/caf\xC3\xA9";
    const std::string decomposed = "/tmp/cafe\xCC\x81";
    HistoryEntry entry(QStringLiteral("New File"), HistoryEntry::Kind::create, {}, {composed, decomposed}, {}, {}, {},
                       {{composed, "vol/1"}, {decomposed, "vol/2"}});
    ASSERT_EQ(entry.ownership.size(), 2u);
    EXPECT_EQ(entry.expectation(composed).key(), std::optional<std::string>("vol/1"));
    EXPECT_EQ(entry.expectation(decomposed).key(), std::optional<std::string>("vol/2"));

    const auto read = HistoryCoding::decodeAll(HistoryCoding::encode(std::vector<HistoryEntry>{entry}));
    ASSERT_TRUE(read);
    ASSERT_EQ(read->entries.size(), 1u);
    EXPECT_EQ(read->entries[0].ownership.size(), 2u);
    EXPECT_EQ(read->entries[0].identityKeys(), (HistoryKeys{{composed, "vol/1"}, {decomposed, "vol/2"}}));
}

TEST(HistoryEntryOwnership, HoldsWhatTheChangeLeftBehind)
{
    // Ownership covers the paths where something now lies: destinations of moves, created paths,
    // containers and the places replaced items went to. Sources such as "/a" get no record, and
    // identities given for paths outside the entry ("/stray", "/unrelated") are ignored.
    const HistoryEntry entry(
        QStringLiteral("Copy"), HistoryEntry::Kind::create,
        {HistoryMove("/a", "/b"), HistoryMove("/x", "/dup")},
        {"/c", "/box", "/dup"},
        {HistoryMove("/old", "/Trash/old")},
        {"/box", "/folder", "/empty"},
        {{"/box", "c-box"}, {"/folder", "c-folder"}, {"/empty", ""}, {"/stray", "c-stray"}},
        {{"/b", "f-b"}, {"/dup", "f-dup"}, {"/Trash/old", "f-old"}, {"/unrelated", "f-unrelated"}, {"/c", ""}});

    const std::map<std::string, HistoryIdentity> expected = {
        {"/b", HistoryIdentity::recorded("f-b")},
        {"/dup", HistoryIdentity::recorded("f-dup")},
        {"/c", HistoryIdentity::unavailable()},           // an empty key is no key
        {"/box", HistoryIdentity::unavailable()},         // created as well: the file identities win
        {"/folder", HistoryIdentity::recorded("c-folder")},
        {"/empty", HistoryIdentity::unavailable()},
        {"/Trash/old", HistoryIdentity::recorded("f-old")},
    };
    EXPECT_EQ(entry.ownership, expected);
    // Paths without a usable key are left out here, so 7 owned paths give 4 keys.
    EXPECT_EQ(entry.identityKeys(), (HistoryKeys{{"/b", "f-b"}, {"/dup", "f-dup"}, {"/folder", "c-folder"},
                                                {"/Trash/old", "f-old"}}));
    EXPECT_EQ(entry.expectation("/unrelated"), HistoryIdentity::unavailable());
}

TEST(HistoryEntryOwnership, SameItemsIgnoresNameDatesAndMarks)
{
    const HistoryEntry first(QStringLiteral("Move"), HistoryEntry::Kind::move,
                             {HistoryMove("/a", "/b"), HistoryMove("/c", "/d")}, {}, {}, {}, {}, {{"/b", "k"}});
    // Changes each member that describes the record rather than the items; the id and the kind are
    // among them.
    HistoryEntry other = first;
    other.id = QUuid::createUuid();
    other.name = QStringLiteral("Rename");
    other.kind = HistoryEntry::Kind::create;
    other.date += hours(1);
    other.undone = true;
    other.changed = historyNow();
    EXPECT_TRUE(first.sameItems(other));

    // The order of moves counts, so the same two moves swapped are not the same items.
    HistoryEntry reordered = first;
    std::swap(reordered.moves[0], reordered.moves[1]);
    EXPECT_FALSE(first.sameItems(reordered));

    HistoryEntry rekeyed = first;
    rekeyed.ownership["/b"] = HistoryIdentity::recorded("other");
    EXPECT_FALSE(first.sameItems(rekeyed));
}

TEST(HistoryEntryNames, KnownNamesAreLookedUpOthersStay)
{
    // None of these names may come out changed, including "Undo Copy", which is built from a known
    // name.
    EXPECT_EQ(OperationLog::displayName(QStringLiteral("Copy")), QStringLiteral("Copy"));
    EXPECT_EQ(OperationLog::displayName(QStringLiteral("AI Move to Trash")), QStringLiteral("AI Move to Trash"));
    EXPECT_EQ(OperationLog::displayName(QStringLiteral("Undo Copy")), QStringLiteral("Undo Copy"));
    EXPECT_EQ(plainEntry().displayName(), QStringLiteral("Copy"));
}

} // namespace
} // namespace vf::test
