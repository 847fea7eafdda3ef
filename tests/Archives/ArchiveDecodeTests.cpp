#include "Archives/ArchivePathNames.h"
#include "Archives/ArchiveReader.h"
#include "WorkerFormats/ArchiveFormats.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

using namespace std::string_literals;
using Code = ArchiveReadError::Code;

std::string num(std::uint64_t value, int width)
{
    std::string out(std::size_t(width), '\0');
    ArchiveFormats::putNumber(reinterpret_cast<unsigned char*>(out.data()), value, width);
    return out;
}

std::string record(std::uint8_t kind, const std::string& path, std::int64_t size = 0, std::int64_t time = 0)
{
    return std::string(1, char(kind)) + num(path.size(), 4) + num(std::uint64_t(size), 8) + num(std::uint64_t(time), 8) + path;
}

ArchiveReadListing::End stopped(Code code) { return code; }

TEST(ArchiveDecode, AnswersEndAsTheirMarksSay)
{
    struct Case {
        const char* name;
        std::string answer;
        ArchiveReadListing::End end;
        std::size_t records;
    };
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
        const ArchiveReadListing listing = ArchiveReader::decode(c.answer, std::nullopt, false);
        EXPECT_EQ(listing.end, c.end);
        EXPECT_EQ(listing.records.size(), c.records);
    }
}

TEST(ArchiveDecode, DatesOutsideYearsOneToNineThousandAreClamped)
{
    const auto listing = ArchiveReader::decode("SAP1"s + record(1, "a", 3, -1'000'000'000'000'000) + "\0"s, std::nullopt, false);
    ASSERT_EQ(listing.records.size(), 1u);
    EXPECT_EQ(listing.records[0].modified.date().year(), 1);
    EXPECT_EQ(listing.records[0].size, 3);
    const auto member = ArchiveReader::decode("SAP1"s + record(1, "a", 0, -1'000'000'000'000'000) + "\0"s,
                                              QStringList{"a"}, false);
    EXPECT_EQ(member.end, stopped(Code::unreadable)) << "a member read is strict";
}

TEST(ArchiveDecode, TheFiftyThousandFirstRecordIsOverTheLimit)
{
    std::string answer = "SAP1";
    for (int i = 0; i <= ArchiveReader::recordLimit; ++i)
        answer += record(1, "f" + std::to_string(i));
    answer += '\0';
    const ArchiveReadListing listing = ArchiveReader::decode(answer, std::nullopt, false);
    EXPECT_EQ(listing.end, stopped(Code::limit));
    EXPECT_EQ(listing.records.size(), std::size_t(ArchiveReader::recordLimit));
}

TEST(ArchiveDecode, SurveysTakeTheLastWholeSnapshot)
{
    auto snapshot = [](std::uint64_t entries, std::uint64_t bytes, bool encrypted) {
        return "S"s + num(entries, 8) + num(bytes, 8) + std::string(1, encrypted ? '\1' : '\0');
    };
    struct Case {
        const char* name;
        std::string answer;
        ArchiveSurvey survey;
    };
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
    EXPECT_FALSE((ArchiveSurvey{1, 1, false, false, false}.lowerBound().has_value()));
    EXPECT_EQ((ArchiveSurvey{1, 7, false, false, true}.lowerBound()), 7);
}

TEST(ArchiveDecode, StatusesMapToReadErrors)
{
    using S = ArchiveService::Status;
    EXPECT_FALSE(ArchiveReader::error(S::success).has_value());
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
