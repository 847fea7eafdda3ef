/*
 * Tests how names are taken from directory records, first on hand-built records and then on real
 * folders. The record tests set the length field and the bytes independently, which a real file
 * system would not allow. The folder tests pass open descriptors to the listing and compare whole
 * name lists or the errno value it returns.
 */
#include "Platform/DirectoryEntryName.h"
#include "Platform/FileDescriptor.h"

#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace vf;
using vf::test::TempTree;

namespace {

// A raw directory record: the name bytes at their offset, then `terminators` zero bytes, in a
// record of `recordLength` bytes (computed when 0).
struct Record {
    // The alignment makes the cast to dirent valid. Bytes after the name are already zero, so with
    // 0 terminators a zero still follows the name, but outside the record: only a check against
    // d_reclen can refuse it.
    alignas(dirent) unsigned char bytes[4096] = {};

    Record(const std::string& name, std::size_t terminators = 1, std::size_t recordLength = 0)
    {
        const std::size_t at = offsetof(dirent, d_name);
        std::memcpy(bytes + at, name.data(), name.size());
        // For "abc" with one terminator the record ends at the name offset + 4. Passing the offset
        // itself as recordLength leaves no room for even one name byte.
        const std::size_t length = recordLength ? recordLength : at + name.size() + terminators;
        auto* entry = reinterpret_cast<dirent*>(bytes);
        entry->d_reclen = static_cast<unsigned short>(length);
    }
    // Computed from this object's own bytes on each call, so it stays correct when a Record is
    // copied into the case table.
    const dirent* entry() const { return reinterpret_cast<const dirent*>(bytes); }
};

std::vector<std::string> sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(DirectoryEntryName, RecordsAreCheckedBeforeTheirNameIsTrusted)
{
    const std::size_t at = offsetof(dirent, d_name);
    const struct {
        const char* name;
        Record record;
        // The explicit length 5 in the "ab\0cd" case is needed, since a string built from the
        // literal alone would stop at the zero.
        std::optional<std::string> expected;
    } cases[] = {
        {"plain name", Record("a.txt"), "a.txt"},
        {"name that is not UTF-8", Record("caf\xE9\xFF"), "caf\xE9\xFF"},
        {"1,023 bytes", Record(std::string(1'023, 'n')), std::string(1'023, 'n')},
        {"1,024 bytes", Record(std::string(1'024, 'n')), std::nullopt},
        {"empty name", Record(""), std::nullopt},
        {"slash inside", Record("a/b"), std::nullopt},
        {"no terminating zero in the record", Record("abc", 0), std::nullopt},
        {"record too short for a name", Record("abc", 1, at), std::nullopt},
        {"zero ends the name early", Record(std::string("ab\0cd", 5)), "ab"},
        {"padding after the terminator", Record("abc", 5), "abc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DirectoryEntryName::read(c.record.entry()), c.expected) << c.name;
    EXPECT_EQ(DirectoryEntryName::read(nullptr), std::nullopt);
}

// Every legal Linux name is listed, including bytes that are not UTF-8: a copy built on the
// listing must not miss an item.
TEST(DirectoryEntryName, ListsEveryNameOnceWithoutDots)
{
    TempTree tree;
    const std::vector<std::string> names = {"plain", "caf\xE9", "\xFF\xFE", "new\nline", "-dash", ".hidden", "sub"};
    for (const auto& name : names) {
        if (name == "sub")
            tree.folder("dir/" + name);
        else
            tree.file("dir/" + name);
    }
    const FileDescriptor folder(::open(tree.path("dir").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(folder.get(), 0);

    const auto first = DirectoryEntryName::names(folder.get());
    ASSERT_TRUE(first.has_value());
    // Listing order is not defined, so both sides are sorted. Comparing vectors also catches a
    // repeated name or a stray "." entry.
    EXPECT_EQ(sorted(*first), sorted(names));

    // The listing shares the descriptor's position, which is now at the end: it starts over.
    const auto second = DirectoryEntryName::names(folder.get());
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(sorted(*second), sorted(names));
    EXPECT_NE(::fcntl(folder.get(), F_GETFD), -1) << "the caller's descriptor stays open";
}

TEST(DirectoryEntryName, ListingThatCannotBeMadeIsAnError)
{
    TempTree tree;
    // Opened without O_DIRECTORY so that the open succeeds and ENOTDIR has to come from the
    // listing.
    const FileDescriptor file(::open(tree.file("file").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(file.get(), 0);
    EXPECT_EQ(DirectoryEntryName::names(file.get()), std::unexpected(ENOTDIR));
    EXPECT_EQ(DirectoryEntryName::names(-1), std::unexpected(EBADF));

    // An empty folder is a success with no names, distinct from the errors above.
    const FileDescriptor empty(::open(tree.folder("empty").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_EQ(DirectoryEntryName::names(empty.get()), std::vector<std::string>());
}
