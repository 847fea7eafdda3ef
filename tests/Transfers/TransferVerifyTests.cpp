/*
 * Checks that reading a copy back finds damage, and that pausing and cancelling end it properly.
 * Twins builds two equal trees and records the copy; a test then damages one side and expects the
 * matching report. Lower-level tests call compareFile and sha256 on single files. Where a call
 * could block, it runs on a second thread that shares the TransferControl and TransferProgress
 * with the test, which steers through the first and watches through the second. Such a thread has
 * to be joined through its future before the results are judged.
 */
#include "Transfers/TransferEngine+Verify.h"

#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <functional>
#include <future>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf {
namespace {

using namespace std::chrono_literals;
using TransferEngine::FileCheck;
using TransferEngine::Identities;
using TransferEngine::VerifyOutcome;

// 3,145,728 bytes, which is below the 8 MiB from which a copy is read beside its original.
constexpr std::size_t kThreeMiB = 3 * 1'048'576;

// The same count and seed give the same bytes on every call, which is how both sides of a
// comparison get equal content from separate calls. Each byte is the low eight bits of one
// generator output.
std::string randomBytes(std::size_t count, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator());
    return bytes;
}

// The same small tree twice: "original" and "copy", the copy's entries recorded as the copy run
// would have recorded them.
struct Twins {
    // Must stay the first member: members are initialised in declaration order, and both paths
    // below are taken from it.
    test::TempTree tree;
    std::string original = tree.path("original");
    std::string copy = tree.path("copy");
    Identities created;

    // The link targets are relative, so both sides store the same text and each link stays within
    // its own side. The snapshot is taken once the copy is complete; damage done later is
    // therefore always measured against the intact state.
    Twins()
    {
        for (const std::string side : {"original", "copy"}) {
            tree.file(side + "/big", randomBytes(kThreeMiB, 1));
            tree.file(side + "/empty", "");
            tree.file(side + "/folder/small", "small");
            tree.file(side + "/folder/deeper/note", "note");
            tree.symlink(side + "/link", "folder/small");
            tree.symlink(side + "/dangling", "nowhere");
        }
        created = TransferEngine::snapshotIdentities(URL::fileURL(copy));
    }

    // The caller owns control and progress, so it can pause, cancel or watch from another thread
    // while this runs. Paths in skipping are absolute and lie on the original's side.
    VerifyOutcome verify(TransferControl& control, TransferProgress& progress, const Identities& recorded,
                         const std::set<std::string>& skipping = {}) const
    {
        return TransferEngine::verify(URL::fileURL(original), URL::fileURL(copy), recorded, skipping, control, progress);
    }
    // For runs that nobody interrupts: a fresh control, and the records taken at construction.
    VerifyOutcome verify(TransferProgress& progress) const
    {
        TransferControl control;
        return verify(control, progress, created);
    }
};

// Changes content only; size, inode and birth time stay, so an identity check cannot notice it.
// XOR with 0x20 always alters the byte: the first letter of "note", 0x6e, becomes 0x4e and the
// file reads "Note". A failed ASSERT returns from this helper but does not stop the calling test.
void flipOneByte(const std::string& path, off_t at)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    char byte = 0;
    ASSERT_EQ(::pread(fd, &byte, 1, at), 1);
    byte = static_cast<char>(byte ^ 0x20);
    ASSERT_EQ(::pwrite(fd, &byte, 1, at), 1);
    ::close(fd);
}

TEST(TransferVerifyTest, AFaithfulCopyVerifiesAndOnlyTheOriginalsBytesCount)
{
    Twins twins;
    TransferProgress progress;
    const VerifyOutcome outcome = twins.verify(progress);
    EXPECT_TRUE(outcome.mismatches.empty());
    EXPECT_FALSE(outcome.cancelled);
    const auto after = progress.snapshot();
    // 3,145,728 bytes of big, 5 of "small" and 4 of "note" make 3,145,737. The empty file and the
    // links add nothing, and the copy's bytes are read but not counted.
    EXPECT_EQ(after.verifiedBytes, std::int64_t(kThreeMiB + 5 + 4));
    EXPECT_FALSE(after.isVerifying);
    // The last name stays after the run; only the verifying flag is cleared.
    EXPECT_TRUE(after.currentName.has_value());
}

// One change to the copy after it landed, and the one mismatch it must give.
TEST(TransferVerifyTest, EachKindOfDamageGivesItsOneMismatch)
{
    struct Case {
        const char* what;
        std::function<void(Twins&)> damage;
        bool recorded;          // verify against the copy run's records, or with none
        const char* entry;      // relative path of the reported entry
        const char* sentence;
    };
    // With records, a replaced item is caught by its identity even where content agrees: one empty
    // file swapped for another is still a mismatch. Without records only the kind of entry and its
    // content can speak, so a pipe or link in place of a file is reported as unreadable. That a
    // removed folder gives one report, not one for each entry below it, is checked by the count
    // after the run.
    const Case cases[] = {
        {"one byte flipped", [](Twins& t) { flipOneByte(t.copy + "/big", 1'500'000); }, true, "big",
         "The copy doesn’t match the original"},
        {"a file removed", [](Twins& t) { ::unlink((t.copy + "/folder/small").c_str()); }, true, "folder/small",
         "The copy can’t be read back"},
        {"a folder removed, its content not visited",
         [](Twins& t) { std::filesystem::remove_all(t.copy + "/folder"); }, true, "folder",
         "The copy can’t be read back"},
        {"a file replaced", [](Twins& t) { ::unlink((t.copy + "/empty").c_str()); t.tree.file("copy/empty", ""); },
         true, "empty", "The copy doesn’t match the original"},
        {"a file replaced by a pipe",
         [](Twins& t) { ::unlink((t.copy + "/empty").c_str()); t.tree.fifo("copy/empty"); }, true, "empty",
         "The copy doesn’t match the original"},
        {"a file replaced by a pipe, nothing recorded",
         [](Twins& t) { ::unlink((t.copy + "/big").c_str()); t.tree.fifo("copy/big"); }, false, "big",
         "The copy can’t be read back"},
        {"a file replaced by a link, nothing recorded",
         [](Twins& t) { ::unlink((t.copy + "/big").c_str()); t.tree.symlink("copy/big", t.original + "/big"); }, false,
         "big", "The copy can’t be read back"},
        {"a link pointing elsewhere, nothing recorded",
         [](Twins& t) { ::unlink((t.copy + "/link").c_str()); t.tree.symlink("copy/link", "folder/deeper/note"); },
         false, "link", "The copied alias points somewhere else"},
        // Targets are compared whole and as bytes: neither invalid UTF-8 nor length hides a change.
        {"a link target differing in a byte that is not UTF-8",
         [](Twins& t) {
             ::unlink((t.original + "/dangling").c_str());
             ::unlink((t.copy + "/dangling").c_str());
             // Decoded as UTF-8, 0xff and 0xfe would both become the replacement character and the
             // two targets would look equal.
             t.tree.symlink("original/dangling", "name\xff");
             t.tree.symlink("copy/dangling", "name\xfe");
         },
         false, "dangling", "The copied alias points somewhere else"},
        {"a long link target differing after its first 1,024 bytes",
         [](Twins& t) {
             ::unlink((t.original + "/dangling").c_str());
             ::unlink((t.copy + "/dangling").c_str());
             // 2,001 bytes on each side with only the last one different, so a fixed buffer of
             // 1,024 bytes would see two equal targets.
             t.tree.symlink("original/dangling", std::string(2000, 'x') + "a");
             t.tree.symlink("copy/dangling", std::string(2000, 'x') + "b");
         },
         false, "dangling", "The copied alias points somewhere else"},
        {"a link turned into a file, nothing recorded",
         [](Twins& t) { ::unlink((t.copy + "/dangling").c_str()); t.tree.file("copy/dangling", "nowhere"); }, false,
         "dangling", "The copied alias points somewhere else"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new pair for every case, so no damage carries over into the next one.
        Twins twins;
        c.damage(twins);
        TransferControl control;
        TransferProgress progress;
        // A pipe that a plain open would wait on for ever: the verification runs beside the test,
        // which gives it a generous deadline and then unblocks it so the process can end.
        auto running = std::async(std::launch::async, [&] { return twins.verify(control, progress, c.recorded ? twins.created : Identities{}); });
        // The future's destructor waits for the task, so merely leaving the scope would not get
        // past a hang; the reader has to be released first.
        if (running.wait_for(60s) != std::future_status::ready) {
            ADD_FAILURE() << "verification hung";
            // Opening a pipe's write end lets a reader blocked in open go on, and closing it gives
            // that reader end of file. O_NONBLOCK makes the open fail at once when no reader is
            // waiting, so the test thread cannot get stuck here itself. On a regular file the open
            // and close change nothing.
            for (const char* name : {"/big", "/empty"})
                ::close(::open((twins.copy + name).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        }
        const VerifyOutcome outcome = running.get();
        // Has to be an ASSERT, since front() on an empty list is undefined.
        ASSERT_EQ(outcome.mismatches.size(), 1u);
        const auto& mismatch = outcome.mismatches.front();
        EXPECT_EQ(mismatch.source, twins.original + "/" + c.entry);
        EXPECT_EQ(mismatch.destination, twins.copy + "/" + c.entry);
        EXPECT_EQ(mismatch.message, QString::fromUtf8(c.sentence));
        // The report carries the recorded identity where there is one, even if the file has since
        // gone or been replaced; without records it carries what stands at the path now.
        if (c.recorded)
            EXPECT_EQ(mismatch.identity, twins.created.at(mismatch.destination));
        else
            EXPECT_EQ(mismatch.identity, FileIdentity::read(mismatch.destination));
        EXPECT_FALSE(outcome.cancelled);
    }
}

TEST(TransferVerifyTest, SkippedFoldersAreNotVisited)
{
    Twins twins;
    flipOneByte(twins.copy + "/folder/deeper/note", 0);
    TransferControl control;
    TransferProgress progress;
    // The same flipped byte is there in both runs. Skipping the folder that holds it gives no
    // mismatch, and skipping an unrelated path leaves the one.
    EXPECT_EQ(twins.verify(control, progress, twins.created, {twins.original + "/folder/deeper"}).mismatches.size(), 0u);
    EXPECT_EQ(twins.verify(control, progress, twins.created, {twins.original + "/folder/other"}).mismatches.size(), 1u);
}

TEST(TransferVerifyTest, AnEmptyFileMatchesItsEmptyCopyAndAnUnreadableOriginalIsReported)
{
    test::TempTree tree;
    const std::string empty = tree.file("empty", "");
    const std::string emptyCopy = tree.file("emptyCopy", "");
    const std::string pipe = tree.fifo("pipe");
    TransferControl control;
    TransferProgress progress;
    TransferEngine::VerifyBuffers buffers;
    // The third argument is the identity the copy must have; the calls below pass nullopt, which
    // leaves that check out.
    EXPECT_EQ(TransferEngine::compareFile(empty, emptyCopy, FileIdentity::read(emptyCopy), buffers, control, progress).kind,
              FileCheck::Kind::same);
    // Runs on the test thread with no deadline, so a pipe given as the original must be refused
    // and not waited on.
    const FileCheck fromPipe = TransferEngine::compareFile(pipe, emptyCopy, std::nullopt, buffers, control, progress);
    EXPECT_EQ(fromPipe.kind, FileCheck::Kind::mismatch);
    EXPECT_EQ(fromPipe.message, QString::fromUtf8("The original can’t be read"));
    const FileCheck missing = TransferEngine::compareFile(tree.path("gone"), emptyCopy, std::nullopt, buffers, control, progress);
    EXPECT_EQ(missing.message, QString::fromUtf8("The original can’t be read"));
}

TEST(TransferVerifyTest, TheDigestIsSha256sumsAndRefusesWhatIsNotTheExpectedFile)
{
    test::TempTree tree;
    // The 17 extra bytes keep the length from being a multiple of SHA-256's 64-byte block, so the
    // digest has to deal with a partial last block.
    const std::string file = tree.file("data", randomBytes(kThreeMiB + 17, 7));
    TransferControl control;
    TransferEngine::VerifyBuffers buffers;
    std::int64_t read = 0;
    // The callback is told the size of each piece read; together they must come to the file's
    // length, with no piece left out or counted twice.
    const auto digest = TransferEngine::sha256(file, FileIdentity::read(file), buffers.original.span(), control,
                                               [&](std::int64_t count) { read += count; });
    ASSERT_TRUE(digest);
    EXPECT_EQ(read, std::int64_t(kThreeMiB + 17));

    const std::string command = "sha256sum '" + file + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    // sha256sum prints the 64 hex digits before the file name, so only those are read; the 65th
    // place keeps the array terminated.
    char line[65] = {};
    ASSERT_EQ(std::fread(line, 1, 64, pipe), 64u);
    ::pclose(pipe);
    EXPECT_EQ(Sha256::hex(*digest), std::string(line, 64));

    // The file is the one just hashed; only the expected inode is off by one, and that alone must
    // refuse it.
    FileIdentity other = *FileIdentity::read(file);
    other.inode += 1;
    EXPECT_FALSE(TransferEngine::sha256(file, other, buffers.original.span(), control));
    // With nullopt no identity is compared, so these refusals come from the kind of entry: the
    // link leads to the very file that hashed correctly above, and the pipe must not block.
    EXPECT_FALSE(TransferEngine::sha256(tree.symlink("link", file), std::nullopt, buffers.original.span(), control));
    EXPECT_FALSE(TransferEngine::sha256(tree.fifo("pipe"), std::nullopt, buffers.original.span(), control));
}

TEST(TransferVerifyTest, CancellingDuringAFileStopsAtTheNextRead)
{
    test::TempTree tree;
    const std::string file = tree.file("data", randomBytes(kThreeMiB, 3));
    TransferControl control;
    TransferEngine::VerifyBuffers buffers;
    int pieces = 0;
    // Cancels from inside the first progress call. No second piece may be reported, and the part
    // already hashed must not come back as a digest.
    const auto digest = TransferEngine::sha256(file, std::nullopt, buffers.original.span(), control, [&](std::int64_t) {
        ++pieces;
        control.cancel();
    });
    EXPECT_FALSE(digest);
    EXPECT_EQ(pieces, 1);
}

// Files from 8 MiB have their copy read back beside the original; smaller ones one after the
// other. Both ways must judge alike, the last byte included, and the copy's identity still holds.
TEST(TransferVerifyTest, LargeAndSmallFilesAreJudgedAlike)
{
    struct Case {
        const char* what;
        // Gets the tree as well as the path, so that a case can put a new file beside the copy.
        std::function<void(test::TempTree&, const std::string& copy, std::size_t size)> damage;
        bool checkIdentity;
        FileCheck::Kind kind;
        const char* sentence;
    };
    const Case cases[] = {
        {"a faithful copy", [](test::TempTree&, const std::string&, std::size_t) {}, true, FileCheck::Kind::same, ""},
        {"the last byte flipped",
         [](test::TempTree&, const std::string& copy, std::size_t size) { flipOneByte(copy, off_t(size - 1)); }, true,
         FileCheck::Kind::mismatch, "The copy doesn’t match the original"},
        {"the copy one byte short",
         [](test::TempTree&, const std::string& copy, std::size_t size) {
             ASSERT_EQ(::truncate(copy.c_str(), off_t(size - 1)), 0);
         },
         true, FileCheck::Kind::mismatch, "The copy doesn’t match the original"},
        {"the copy replaced after it was recorded",
         [](test::TempTree& tree, const std::string& copy, std::size_t size) {
             // Made beside it first, so it cannot take the old inode.
             const std::string other = tree.file("other", randomBytes(size, 11));
             // The new file was made with the same size and seed as the copy, so its bytes are
             // identical and only the identity can give it away.
             ASSERT_EQ(::rename(other.c_str(), copy.c_str()), 0);
         },
         true, FileCheck::Kind::mismatch, "The copy can’t be read back"},
    };
    // 3 MiB takes the one-after-the-other way, and 9 MiB + 3, which is 9,437,187 bytes, the
    // side-by-side way. The 3 odd bytes leave a short last piece.
    for (const std::size_t size : {std::size_t(3 * 1'048'576), std::size_t(9 * 1'048'576 + 3)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " of " + std::to_string(size) + " bytes");
            test::TempTree tree;
            const std::string bytes = randomBytes(size, 11);
            const std::string original = tree.file("original", bytes);
            const std::string copy = tree.file("copy", bytes);
            // Read before the damage, so it names the copy as it was first made.
            const auto recorded = FileIdentity::read(copy);
            c.damage(tree, copy, size);
            TransferControl control;
            TransferProgress progress;
            TransferEngine::VerifyBuffers buffers;
            const FileCheck check = TransferEngine::compareFile(
                original, copy, c.checkIdentity ? recorded : std::nullopt, buffers, control, progress);
            EXPECT_EQ(check.kind, c.kind);
            EXPECT_EQ(check.message, QString::fromUtf8(c.sentence));
            // The whole original counts in every case, also when the copy is short or is refused
            // for its identity.
            EXPECT_EQ(progress.snapshot().verifiedBytes, std::int64_t(size));
        }
    }
}

// Both readers of a large file wait while paused; cancelling ends both, and neither counts.
TEST(TransferVerifyTest, CancellingAPausedLargeFileEndsBothReaders)
{
    test::TempTree tree;
    const std::string bytes = randomBytes(9 * 1'048'576, 5);
    const std::string original = tree.file("original", bytes);
    const std::string copy = tree.file("copy", bytes);
    TransferControl control;
    TransferProgress progress;
    TransferEngine::VerifyBuffers buffers;
    // Paused before the task starts, so no reader can get through a piece first.
    control.pause();
    auto running = std::async(std::launch::async, [&] {
        return TransferEngine::compareFile(original, copy, std::nullopt, buffers, control, progress);
    });
    // Cancelling must release paused readers by itself, as nothing calls for a resume. It follows
    // the launch at once and may land before the readers have begun; either order has to give
    // cancelled and no counted bytes.
    control.cancel();
    EXPECT_EQ(running.get().kind, FileCheck::Kind::cancelled);
    EXPECT_EQ(progress.snapshot().verifiedBytes, 0);
}

TEST(TransferVerifyTest, CancellingAPausedVerificationEndsItAndClearsTheFlag)
{
    Twins twins;
    TransferControl control;
    TransferProgress progress;
    control.pause();
    auto running = std::async(std::launch::async, [&] { return twins.verify(control, progress, twins.created); });
    // Paused at its first read: it is verifying and has read nothing yet.
    EXPECT_TRUE(test::waitUntil([&] { return progress.snapshot().isVerifying; }, 60s));
    EXPECT_EQ(progress.snapshot().verifiedBytes, 0);
    control.cancel();
    // Joins the task, so the flag and the byte count read below are final.
    const VerifyOutcome outcome = running.get();
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_FALSE(progress.snapshot().isVerifying);
    // big alone is 3 MiB, so a lower count shows that it was not read through after the cancel.
    EXPECT_LT(progress.snapshot().verifiedBytes, std::int64_t(kThreeMiB));
}

} // namespace
} // namespace vf
