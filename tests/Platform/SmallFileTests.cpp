/*
 * Checks that SmallFile reads regular files up to a cap and refuses anything else with a reason,
 * without hanging on it or reading it all. A table of path makers is run through read and again
 * through readAt, which takes an open folder and a name. Further tests cover prefix, which cuts a
 * long file short instead of refusing it, and a file whose permissions forbid opening.
 */
#include "Platform/SmallFile.h"

#include "TestSupport/AccessChecks.h"
#include "TestSupport/HostileFiles.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf {
namespace {

using Reason = SmallFile::Failure::Reason;
using SmallFile::Links;

// A file of `size` bytes that are holes but for a short text at the start.
void sparse(const std::string& path, off_t size)
{
    // A failed ASSERT returns only from this helper; the calling test goes on.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "{\"a\": 1}", 8), 8);
    // Grows the file without writing data, so that 2 GB take hardly any disk space.
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

TEST(SmallFile, OnlyARegularFileWithinTheCapIsRead)
{
    // The cap itself is still allowed: 64 bytes are read, 65 are too large.
    constexpr std::int64_t cap = 64;
    struct Case {
        const char* name;
        std::function<std::string(test::TempTree&)> make;
        Links links;
        std::optional<Reason> refused;   // none: read whole
    };
    const auto regular = [](test::TempTree& tree) { return tree.file("regular", std::string(cap, 'x')); };
    const auto huge = [](test::TempTree& tree) {
        const std::string path = tree.path("huge");
        // The cast comes before the shift because 2 << 30 is 2147483648, one more than a 32-bit
        // int holds.
        sparse(path, off_t(2) << 30);
        return path;
    };
    // This device never reports an end and has a size of 0, so a check of the size alone would let
    // it through. Refused, the link is what is not regular; followed, the device is.
    const auto zero = [](test::TempTree& tree) { return tree.symlink("zero", "/dev/zero"); };
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here.
    const auto fifo = [](test::TempTree& tree) { return tree.fifo("fifo"); };
    const auto linked = [](test::TempTree& tree) {
        tree.file("target", "text");
        return tree.symlink("link", tree.path("target"));
    };
    // The last two cases fail differently in the system, with ENOENT and ENOTDIR, but both count
    // as missing.
    const Case cases[] = {
        {"regular at the cap", regular, Links::refuse, std::nullopt},
        {"one byte past the cap", [](test::TempTree& tree) { return tree.file("long", std::string(cap + 1, 'x')); },
         Links::refuse, Reason::tooLarge},
        {"2 GB of holes", huge, Links::refuse, Reason::tooLarge},
        {"link to /dev/zero, refused", zero, Links::refuse, Reason::notRegular},
        {"link to /dev/zero, followed", zero, Links::follow, Reason::notRegular},
        {"FIFO without a writer", fifo, Links::follow, Reason::notRegular},
        {"folder", [](test::TempTree& tree) { return tree.folder("folder"); }, Links::follow, Reason::notRegular},
        {"link to a file, refused", linked, Links::refuse, Reason::notRegular},
        {"link to a file, followed", linked, Links::follow, std::nullopt},
        {"missing", [](test::TempTree& tree) { return tree.path("missing"); }, Links::follow, Reason::missing},
        {"under a file", [](test::TempTree& tree) { return tree.file("plain") + "/inner"; }, Links::follow,
         Reason::missing},
    };
    for (const Case& c : cases) {
        test::TempTree tree;
        const std::string path = c.make(tree);
        const auto read = test::promptly([&] { return SmallFile::read(path, cap, c.links); });
        if (c.refused) {
            ASSERT_FALSE(read) << c.name;
            EXPECT_EQ(read.error().reason, *c.refused) << c.name << ": " << read.error().description().toStdString();
        } else {
            // The message is built only when the assertion fails, so error() is not asked for
            // after a successful read.
            ASSERT_TRUE(read) << c.name << ": " << read.error().description().toStdString();
            EXPECT_FALSE(read->isEmpty()) << c.name;
        }
        // The same through a folder descriptor.
        const std::size_t slash = path.rfind('/');
        // For "under a file" the part before the last slash is a file, so O_DIRECTORY makes the
        // open fail and readAt is left out for that case.
        const int folder = ::open(path.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            const auto at =
                test::promptly([&] { return SmallFile::readAt(folder, path.substr(slash + 1), cap, c.links); });
            ::close(folder);
            EXPECT_EQ(at.has_value(), !c.refused) << c.name;
            if (c.refused && !at) {
                EXPECT_EQ(at.error().reason, *c.refused) << c.name;
            }
        }
    }
}

TEST(SmallFile, APrefixOfAHugeFileReadsOnlyItsStart)
{
    test::TempTree tree;
    const std::string path = tree.path("huge");
    sparse(path, off_t(2) << 30);
    // The limit of 8 is just the length of the text that sparse writes, so the bytes must match it
    // exactly and the rest of the file shows only as isTruncated.
    const auto head = test::promptly([&] { return SmallFile::prefix(path, 8, Links::refuse); });
    ASSERT_TRUE(head);
    EXPECT_EQ(head->bytes, QByteArray("{\"a\": 1}"));
    EXPECT_TRUE(head->isTruncated);

    // Three bytes fit within 8, so the file comes back whole and not marked as cut.
    const std::string whole = tree.file("short", "abc");
    const auto all = SmallFile::prefix(whole, 8, Links::refuse);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->bytes, QByteArray("abc"));
    EXPECT_FALSE(all->isTruncated);

    const auto fifo = test::promptly([&] { return SmallFile::prefix(tree.fifo("fifo"), 8, Links::follow); });
    ASSERT_FALSE(fifo);
    EXPECT_EQ(fifo.error().reason, Reason::notRegular);
}

TEST(SmallFile, AFileThatCannotBeOpenedIsAnErrorWithItsReason)
{
    test::TempTree tree;
    const std::string path = tree.file("closed", "secret");
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    // Root may open a file of mode 0, so the checks have to be in force for this thread while it
    // reads; otherwise the test is skipped.
    test::AccessChecks checks;
    if (!checks.active())
        GTEST_SKIP() << "permission checks cannot be turned on for this thread";
    const auto read = SmallFile::read(path, 64, Links::refuse);
    ASSERT_FALSE(read);
    // The file exists, so it must not be reported as missing; the errno value is kept beside the
    // general reason.
    EXPECT_EQ(read.error().reason, Reason::error);
    EXPECT_EQ(read.error().error, EACCES);
}

} // namespace
} // namespace vf
