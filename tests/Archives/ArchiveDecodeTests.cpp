/*
 * Feeds hand-made worker answers to ArchiveReader and checks what it makes of them, without a
 * worker or an archive. A listing answer is "SAP1", then records, then an end byte; a survey
 * answer is "SAS1", then snapshots, then an end byte. num() and record() build the pieces, and the
 * tests join them, decode them and compare the end and the records kept. Records accepted before a
 * fault stay in the listing, so most tables state both.
 */
#include "Archives/ArchivePathNames.h"
#include "Archives/ArchiveReader.h"
#include "WorkerFormats/ArchiveFormats.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vf {
namespace {

using namespace std::string_literals;
using Code = ArchiveReadError::Code;

// Gives exactly `width` bytes. The byte order is left to ArchiveFormats::putNumber, so the tests
// don't fix one themselves.
std::string num(std::uint64_t value, int width)
{
    std::string out(std::size_t(width), '\0');
    ArchiveFormats::putNumber(reinterpret_cast<unsigned char*>(out.data()), value, width);
    return out;
}

// A record is a kind byte, a 4-byte path length, an 8-byte size, an 8-byte time and the path, so
// the path "a" makes 22 bytes. The length counts bytes, not letters: a composed é counts as 2. A
// size of -1 goes out as 64 one bits. Here kind 1 serves for files, 2 for folders and 3 for other
// entries.
std::string record(std::uint8_t kind, const std::string& path, std::int64_t size = 0, std::int64_t time = 0)
{
    return std::string(1, char(kind)) + num(path.size(), 4) + num(std::uint64_t(size), 8) + num(std::uint64_t(time), 8) + path;
}

// Turns a code into the type that also holds Complete and MoreEntries, so that one table column
// can state any of the three.
ArchiveReadListing::End stopped(Code code) { return code; }

TEST(ArchiveDecode, AnswersEndAsTheirMarksSay)
{
    struct Case {
        const char* name;
        std::string answer;
        ArchiveReadListing::End end;
        // How many records are kept, which leaves out the one that ended the listing.
        std::size_t records;
    };
    // The s suffix is needed because the answers hold zero bytes: as a plain C string, "SAP1\0"
    // would end after the magic. The byte after the last record decides the end: 0 is complete, 4
    // means more entries and 5 is a limit. "Header cut short" begins a record of kind 1 but has
    // only two of the twenty bytes that must follow the kind.
    const Case cases[] = {
        {"empty, complete", "SAP1\0"s, ArchiveReadListing::Complete{}, 0},
        {"empty, more entries", "SAP1\x04"s, ArchiveReadListing::MoreEntries{}, 0},
        {"magic alone", "SAP1"s, stopped(Code::unreadable), 0},
        {"no magic", "SAS1\0"s, stopped(Code::unreadable), 0},
        {"a byte after the end", "SAP1"s + record(1, "a") + "\0!"s, stopped(Code::unreadable), 1},
        {"mark 5", "SAP1\x05"s, stopped(Code::limit), 0},
        {"header cut short", "SAP1\x01\0\0"s, stopped(Code::unreadable), 0},
        {"path of 0 bytes", "SAP1"s + record(1, "") + "\0"s, stopped(Code::limit), 0},
        {"negative size", "SAP1"s + record(1, "a", -1) + "\0"s, stopped(Code::limit), 0},
        {"two slashes", "SAP1"s + record(1, "a//b") + "\0"s, stopped(Code::unsafe), 0},
        {"dot component", "SAP1"s + record(1, "a/./b") + "\0"s, stopped(Code::unsafe), 0},
        {"dot-dot component", "SAP1"s + record(1, "../b") + "\0"s, stopped(Code::unsafe), 0},
        {"leading slash", "SAP1"s + record(1, "/b") + "\0"s, stopped(Code::unsafe), 0},
        {"trailing slash", "SAP1"s + record(2, "b/") + "\0"s, stopped(Code::unsafe), 0},
        {"backslash", "SAP1"s + record(1, "a\\b") + "\0"s, stopped(Code::unsafe), 0},
        {"Latin-1 name", "SAP1"s + record(1, "\xe9.txt") + "\0"s, stopped(Code::unsafe), 0},
        {"format character", "SAP1"s + record(1, "a\u202Eb") + "\0"s, stopped(Code::unsafe), 0},
        {"file used as a folder", "SAP1"s + record(1, "a") + record(1, "a/b") + "\0"s, stopped(Code::unsafe), 1},
        {"folder after its contents", "SAP1"s + record(1, "a/b") + record(2, "a") + "\0"s, ArchiveReadListing::Complete{}, 2},
        {"folder twice", "SAP1"s + record(2, "a") + record(2, "a") + "\0"s, stopped(Code::unsafe), 1},
        {"two spellings of é", "SAP1"s + record(1, "\xc3\xa9") + record(1, "e\xcc\x81") + "\0"s, stopped(Code::unsafe), 1},
        {"letter case differs", "SAP1"s + record(1, "A") + record(1, "a") + "\0"s, ArchiveReadListing::Complete{}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a member path the answer is read as a listing of the whole archive.
        const ArchiveReadListing listing = ArchiveReader::decode(c.answer, std::nullopt, false);
        EXPECT_EQ(listing.end, c.end);
        EXPECT_EQ(listing.records.size(), c.records);
    }
}

// What the path checks and the path tree decide for each path, and the components each kept
// record carries: exactly the bytes sent (a decomposed name stays decomposed).
TEST(ArchiveDecode, PathVerdictsAndKeptComponents)
{
    using Records = std::vector<std::pair<std::uint8_t, std::string>>;
    struct Case {
        const char* name;
        Records records;
        ArchiveReadListing::End end;
        // The components of each kept record, in the order sent. A folder that is only implied by
        // a longer path gets no record: "a/x" alone gives one.
        std::vector<std::vector<std::string>> kept;
    };
    // The same letter in two spellings: U+00E9 in two bytes, and a plain e followed by the
    // combining accent U+0301 in three.
    const std::string composed = "\xc3\xa9", decomposed = "e\xcc\x81";
    const std::string long255(255, 'n'), accents128 = [] { std::string s; for (int i = 0; i < 128; ++i) s += "\xc3\xa9"; return s; }();
    // Together these show that the limit of 255 counts bytes and not letters. accents128 is 128
    // letters but 256 bytes, one too many. Dropping its first é leaves 254 bytes, and the "a"
    // makes 255, which still fits.
    const std::string accents127 = accents128.substr(2) + "a";
    std::string deep128 = "d", deep129;
    // Starts at 1 because the first "d" is already there: 127 times "/d" makes 128 components.
    for (int i = 1; i < 128; ++i)
        deep128 += "/d";
    deep129 = deep128 + "/d";
    const auto complete = ArchiveReadListing::End(ArchiveReadListing::Complete{});
    // Some literals are split, as in "a\x01" "b", because a hex escape takes in every hex digit
    // after it and b is one. Many faults appear twice, in plain ASCII and beside an é, so that a
    // path gets the same verdict whether or not it holds other letters. Where a good record "ok"
    // comes first, it must survive the refusal of the next.
    const Case cases[] = {
        {"ASCII tree, folder after its contents", {{2, "docs"}, {1, "docs/a.txt"}, {1, "docs/sub/b.txt"}, {2, "docs/sub"}, {1, "a.txt"}},
         complete, {{"docs"}, {"docs", "a.txt"}, {"docs", "sub", "b.txt"}, {"docs", "sub"}, {"a.txt"}}},
        {"one name under different folders", {{1, "a/x"}, {1, "b/x"}, {1, "x"}}, complete, {{"a", "x"}, {"b", "x"}, {"x"}}},
        {"letter case differs", {{1, "A"}, {1, "a"}}, complete, {{"A"}, {"a"}}},
        {"composed é beside decomposed é", {{1, composed}, {1, decomposed}}, stopped(Code::unsafe), {{composed}}},
        {"decomposed é beside composed é", {{1, "d/" + decomposed}, {1, "d/" + composed + "/x"}}, stopped(Code::unsafe), {{"d", decomposed}}},
        {"the two é in different folders", {{1, "a/" + composed}, {1, "b/" + decomposed}}, complete, {{"a", composed}, {"b", decomposed}}},
        {"a decomposed folder reused", {{2, decomposed}, {1, decomposed + "/f"}}, complete, {{decomposed}, {decomposed, "f"}}},
        {"Angstrom sign beside Å", {{1, "\xe2\x84\xab"}, {1, "\xc3\x85"}}, stopped(Code::unsafe), {{"\xe2\x84\xab"}}},
        {"control character", {{1, "ok"}, {1, "a\x01" "b"}}, stopped(Code::unsafe), {{"ok"}}},
        {"delete character", {{1, "a\x7f"}}, stopped(Code::unsafe), {}},
        {"C1 control character", {{1, "a\xc2\x85"}}, stopped(Code::unsafe), {}},
        {"zero-width space", {{1, "ok"}, {1, "a\xe2\x80\x8b" "b"}}, stopped(Code::unsafe), {{"ok"}}},
        // A byte-order mark is a format character like any other, also at the path's start.
        {"leading byte-order mark", {{1, "ok"}, {1, "\xef\xbb\xbf" "abc\xc3\xa9"}}, stopped(Code::unsafe), {{"ok"}}},
        {"backslash", {{1, "ok"}, {1, "a\\b"}}, stopped(Code::unsafe), {{"ok"}}},
        {"backslash beside an accent", {{1, composed + "\\b"}}, stopped(Code::unsafe), {}},
        {"control character beside an accent", {{1, composed + "\x1f"}}, stopped(Code::unsafe), {}},
        {"dot-dot beside an accent", {{1, composed + "/../b"}}, stopped(Code::unsafe), {}},
        {"absolute path with an accent", {{1, "/" + composed}}, stopped(Code::unsafe), {}},
        {"trailing slash with an accent", {{2, composed + "/"}}, stopped(Code::unsafe), {}},
        {"dot-dot component", {{1, "a/../b"}}, stopped(Code::unsafe), {}},
        {"dot-dot alone", {{2, ".."}}, stopped(Code::unsafe), {}},
        {"three dots and dotted names are names", {{1, "a/.../..b"}, {1, ".a"}}, complete, {{"a", "...", "..b"}, {".a"}}},
        {"absolute path", {{1, "/etc/x"}}, stopped(Code::unsafe), {}},
        {"empty component", {{1, "a//b"}}, stopped(Code::unsafe), {}},
        {"duplicate path", {{1, "a/b"}, {1, "a/b"}}, stopped(Code::unsafe), {{"a", "b"}}},
        {"implied folder listed twice", {{1, "a/b"}, {2, "a"}, {2, "a"}}, stopped(Code::unsafe), {{"a", "b"}, {"a"}}},
        {"file then folder of one name", {{1, "a"}, {2, "a"}}, stopped(Code::unsafe), {{"a"}}},
        {"other entry used as a folder", {{3, "l"}, {1, "l/x"}}, stopped(Code::unsafe), {{"l"}}},
        {"invalid UTF-8", {{1, "ok"}, {1, "a\xff" "b"}}, stopped(Code::unsafe), {{"ok"}}},
        {"overlong slash", {{1, "a\xc0\xaf" "b"}}, stopped(Code::unsafe), {}},
        {"UTF-16 surrogate", {{1, "a\xed\xa0\x80"}}, stopped(Code::unsafe), {}},
        {"sequence cut at the end", {{1, "a\xc3"}}, stopped(Code::unsafe), {}},
        {"component of 255 bytes", {{1, long255}, {1, accents127}}, complete, {{long255}, {accents127}}},
        {"component of 256 bytes", {{1, long255 + "n"}}, stopped(Code::unsafe), {}},
        {"128 two-byte letters", {{1, accents128}}, stopped(Code::unsafe), {}},
        {"128 components", {{1, deep128}}, complete, {std::vector<std::string>(128, "d")}},
        {"129 components", {{1, deep129}}, stopped(Code::unsafe), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string answer = "SAP1";
        for (const auto& [kind, path] : c.records)
            answer += record(kind, path);
        // A char is appended here because the string literal "\0" would add nothing, and the
        // answer would lack its end byte.
        answer += '\0';
        const ArchiveReadListing listing = ArchiveReader::decode(answer, std::nullopt, false);
        EXPECT_EQ(listing.end, c.end);
        // Stops the test on a mismatch, since the loop below uses the index of the expected
        // records for the decoded ones.
        ASSERT_EQ(listing.records.size(), c.kept.size());
        for (std::size_t i = 0; i < c.kept.size(); ++i) {
            std::vector<std::string> bytes;
            for (const QString& component : listing.records[i].path)
                bytes.push_back(component.toUtf8().toStdString());
            EXPECT_EQ(bytes, c.kept[i]) << "record " << i;
            EXPECT_EQ(listing.records[i].kind, c.records[i].first) << "record " << i;
        }
    }
}

// Three new nodes per record: the record that would make node 100,001 ends the listing.
TEST(ArchiveDecode, TheHundredThousandFirstPathNodeIsOverTheLimit)
{
    // With a limit of 100,000 this is 33,333 records, which take 99,999 nodes. The next record's
    // first folder is node 100,000 and its second is one too many, so that record is refused
    // whole.
    const int whole = ArchivePathNames::nodeLimit / 3;
    std::string answer = "SAP1";
    // Runs once more than `whole`, to send the record that goes over. The number in every
    // component keeps records from sharing folders, which would use fewer nodes.
    for (int i = 0; i <= whole; ++i) {
        const std::string n = std::to_string(i);
        answer += record(1, "d" + n + "/e" + n + "/f" + n);
    }
    answer += '\0';
    const ArchiveReadListing listing = ArchiveReader::decode(answer, std::nullopt, false);
    EXPECT_EQ(listing.end, stopped(Code::limit));
    EXPECT_EQ(listing.records.size(), std::size_t(whole));
}

TEST(ArchiveDecode, DatesOutsideYearsOneToNineThousandAreClamped)
{
    // The time lies far before year 1. Only the date is moved to the nearest allowed year; the
    // record is kept, and its size of 3 arrives unchanged.
    const auto listing = ArchiveReader::decode("SAP1"s + record(1, "a", 3, -1'000'000'000'000'000) + "\0"s, std::nullopt, false);
    ASSERT_EQ(listing.records.size(), 1u);
    EXPECT_EQ(listing.records[0].modified.date().year(), 1);
    EXPECT_EQ(listing.records[0].size, 3);
    // The same time in the answer for a single member, named by its path components, is refused
    // and not clamped.
    const auto member = ArchiveReader::decode("SAP1"s + record(1, "a", 0, -1'000'000'000'000'000) + "\0"s,
                                              QStringList{"a"}, false);
    EXPECT_EQ(member.end, stopped(Code::unreadable)) << "a member read is strict";
}

TEST(ArchiveDecode, TheFiftyThousandFirstRecordIsOverTheLimit)
{
    std::string answer = "SAP1";
    // The bound is inclusive, so one record more than the limit is sent. Each name is a single new
    // component, about 50,000 nodes in all, so the node limit isn't reached first.
    for (int i = 0; i <= ArchiveReader::recordLimit; ++i)
        answer += record(1, "f" + std::to_string(i));
    answer += '\0';
    const ArchiveReadListing listing = ArchiveReader::decode(answer, std::nullopt, false);
    EXPECT_EQ(listing.end, stopped(Code::limit));
    EXPECT_EQ(listing.records.size(), std::size_t(ArchiveReader::recordLimit));
}

TEST(ArchiveDecode, SurveysTakeTheLastWholeSnapshot)
{
    // A snapshot is 18 bytes: the letter S, two 8-byte counts and a byte that says whether
    // anything is encrypted.
    auto snapshot = [](std::uint64_t entries, std::uint64_t bytes, bool encrypted) {
        return "S"s + num(entries, 8) + num(bytes, 8) + std::string(1, encrypted ? '\1' : '\0');
    };
    struct Case {
        const char* name;
        std::string answer;
        ArchiveSurvey survey;
    };
    // A survey counts as finished, its fourth value, only with a single zero byte after the last
    // snapshot; otherwise the counts stay but the value is false. Cutting the second snapshot to
    // 10 bytes leaves the S, its entries and one byte of its size, so the first snapshot's 1000
    // and 5 stand. Counts too large for a signed 64-bit number become INT64_MAX instead of turning
    // negative.
    const Case cases[] = {
        {"empty archive", "SAS1"s + snapshot(0, 0, false) + "\0"s, {0, 0, false, true, false}},
        {"last snapshot cut", "SAS1"s + snapshot(1000, 5, false) + snapshot(2000, 9, true).substr(0, 10), {1000, 5, false, false, false}},
        {"top bit set", "SAS1"s + snapshot(~0ULL, 1ULL << 63, true) + "\0"s, {INT64_MAX, INT64_MAX, true, true, false}},
        {"no end byte", "SAS1"s + snapshot(3, 3, false), {3, 3, false, false, false}},
        {"bytes after the end", "SAS1"s + snapshot(3, 3, false) + "\0\0"s, {3, 3, false, false, false}},
        {"too short", "SAS1"s, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ArchiveReader::decodeSurvey(c.answer), c.survey);
    }
    // The two surveys differ in the last flag, which decides whether there is a lower bound; when
    // set, the bound is the byte count, here 7. The extra parentheses keep the macro from
    // splitting the braces at their commas.
    EXPECT_FALSE((ArchiveSurvey{1, 1, false, false, false}.lowerBound().has_value()));
    EXPECT_EQ((ArchiveSurvey{1, 7, false, false, true}.lowerBound()), 7);
}

TEST(ArchiveDecode, StatusesMapToReadErrors)
{
    using S = ArchiveService::Status;
    EXPECT_FALSE(ArchiveReader::error(S::success).has_value());
    // Several statuses share a code: a missing member, a worker without its sandbox and a stopped
    // one all read as unreadable, so the code alone can't tell them apart.
    const std::pair<S, Code> table[] = {
        {S::password, Code::password}, {S::limit, Code::limit}, {S::unsafe, Code::unsafe},
        {S::unreadable, Code::unreadable}, {S::missing, Code::unreadable}, {S::encryption, Code::encryption},
        {S::needsExtraction, Code::needsExtraction}, {S::unsandboxed, Code::unreadable}, {S::stopped, Code::unreadable},
    };
    for (const auto& [status, code] : table)
        EXPECT_EQ(ArchiveReader::error(status), code) << int(status);
}

} // namespace
} // namespace vf
