/*
 * Checks how a sealed file is replaced on disk: content goes to a private temporary beside the
 * target, is flushed and renamed over the target, and then the folder is flushed. The fixture puts
 * one context on a fresh folder, and tests save through context->write or hold a Writer
 * themselves. Failures come from a flush hook that returns an errno value, or from folders placed
 * or left out on purpose. Results are judged mostly by the names left in the folder and by reading
 * the target back.
 */
#include "FsyncProbe.h"
#include "SealedTestSupport.h"

#include "Storage/SecureStorageFailure.h"
#include "Storage/SecureStorageReader.h"
#include "Storage/SecureStorageWriter.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <cerrno>
#include <filesystem>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>

namespace vf::test {
namespace {

using SecureStorage::Context;
using SecureStorage::Failure;
using SecureStorage::Writer;

std::set<std::string> namesIn(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Sets access and modification time to that many seconds ago; 660 makes a file 11 minutes old. A
// failed ASSERT leaves only this helper, so the calling test runs on with the old times.
void setAge(const std::string& path, int seconds)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const timespec times[2] = {{now.tv_sec - seconds, 0}, {now.tv_sec - seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

bool isRegularFile(int fd)
{
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

// Members are built in this order, and later ones lean on earlier ones: the context needs the
// tree, targetURL needs target. The context exists before a test body runs, so files the body
// plants were not there when it started.
class SealedWriter : public ::testing::Test {
protected:
    TempTree tree;
    std::shared_ptr<Context> context = makeContext(tree.path("store"));
    std::string folder = tree.path("store");
    std::string target = tree.path("store/history.sealed");
    URL targetURL = URL::fileURL(target);

    // Runs even after an early return or an exception in the body; a hook left set could refer to
    // locals that are gone and reach into the next test.
    void TearDown() override { setFsyncHook({}); }

    Bytes stored() const
    {
        return context->read(targetURL).bytes.toStdString();
    }
};

TEST_F(SealedWriter, TemporaryIsNamedAfterTheTargetAndPrivate)
{
    Writer writer(targetURL, *context);
    static const QRegularExpression uuid(QStringLiteral(
        "^history\\.sealed\\.[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.tmp$"));
    const std::string name = std::filesystem::path(writer.temporary()).filename().string();
    EXPECT_TRUE(uuid.match(QString::fromStdString(name)).hasMatch()) << name;
    struct stat status {};
    ASSERT_EQ(::lstat(writer.temporary().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

TEST_F(SealedWriter, DroppedWithoutCommitLeavesNoTemporaryAndTheTargetUnchanged)
{
    context->write("before", targetURL);
    {
        // The end of the block drops the Writer uncommitted. Its destructor has to remove the
        // temporary, so the count of three is taken inside.
        Writer writer(targetURL, *context);
        writer.write(Bytes(3 * 1024 * 1024, 'x'));
        EXPECT_EQ(namesIn(folder).size(), 3u);   // target, temporary, Caches
    }
    EXPECT_EQ(namesIn(folder), (std::set<std::string>{"Caches", "history.sealed"}));
    EXPECT_EQ(stored(), "before");
}

TEST_F(SealedWriter, SweepRemovesOnlyStaleTemporariesOfItsTarget)
{
    const std::string uuid = "0F6A1C52-3B7E-4D1A-9C2B-5E8F7A6B4C3D";
    struct Leftover {
        std::string name;
        int age;
        bool swept;
    };
    // 11 minutes is swept and 9 is not, so the age limit lies between. The hour-old ones show that
    // age alone is not enough. The third name turns 0F6A into 1F6A, or it would be the first file
    // again with a new age.
    const Leftover leftovers[] = {
        {"history.sealed." + uuid + ".tmp", 11 * 60, true},
        {"history.sealed.tmp", 11 * 60, true},
        {"history.sealed.1" + uuid.substr(1) + ".tmp", 9 * 60, false},
        {"index.sealed." + uuid + ".tmp", 60 * 60, false},
        {"history.sealed.keep", 60 * 60, false},
    };
    for (const auto& leftover : leftovers) {
        tree.file("store/" + leftover.name, "partial");
        setAge(tree.path("store/" + leftover.name), leftover.age);
    }
    context->write("now", targetURL);
    const auto names = namesIn(folder);
    for (const auto& leftover : leftovers)
        EXPECT_EQ(names.count(leftover.name), leftover.swept ? 0u : 1u) << leftover.name;
    EXPECT_EQ(stored(), "now");
}

TEST_F(SealedWriter, FileIsFlushedBeforeTheRenameAndTheFolderAfter)
{
    context->write("old", targetURL);
    std::vector<std::string> seen;   // what the target held at each flush
    setFsyncHook([&](int fd) {
        seen.push_back((isRegularFile(fd) ? "file:" : "folder:") + readFile(target));
        return 0;
    });
    Bytes fresh = "new";
    context->write(QByteArrayView(fresh.data(), 3), targetURL);
    setFsyncHook({});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].substr(0, 5), "file:");
    EXPECT_EQ(seen[1].substr(0, 7), "folder:");
    // The file flush saw the old target, the folder flush the renamed new one.
    EXPECT_NE(seen[0].substr(5), seen[1].substr(7));
    EXPECT_EQ(seen[1].substr(7), readFile(target));
    EXPECT_EQ(stored(), "new");
}

TEST_F(SealedWriter, FailedFileFlushFailsTheCommitAndKeepsTheTarget)
{
    context->write("old", targetURL);
    setFsyncHook([](int fd) { return isRegularFile(fd) ? EIO : 0; });
    EXPECT_THROW(context->write("new", targetURL), Failure);
    setFsyncHook({});
    EXPECT_EQ(namesIn(folder), (std::set<std::string>{"Caches", "history.sealed"}));
    EXPECT_EQ(stored(), "old");
}

TEST_F(SealedWriter, FailedFolderFlushFailsTheCommit)
{
    // This flush comes after the rename, so the commit throws although history.sealed is already
    // in place; no earlier save was made here. A Failure therefore does not prove that the target
    // is unchanged.
    setFsyncHook([](int fd) { return isRegularFile(fd) ? 0 : EIO; });
    EXPECT_THROW(context->write("new", targetURL), Failure);
    setFsyncHook({});
    EXPECT_EQ(namesIn(folder), (std::set<std::string>{"Caches", "history.sealed"}));
}

TEST_F(SealedWriter, FailedRenameIsAPosixErrorAndRemovesTheTemporary)
{
    // The name still listed at the end is this folder, which rename cannot replace with a file.
    tree.folder("store/history.sealed/occupied");
    try {
        context->write("x", targetURL);
        FAIL() << "renamed over a folder";
    } catch (const PosixError& error) {
        EXPECT_TRUE(error.code == EISDIR || error.code == ENOTEMPTY || error.code == EEXIST) << error.code;
    }
    EXPECT_EQ(namesIn(folder), (std::set<std::string>{"Caches", "history.sealed"}));
}

TEST_F(SealedWriter, TemporaryThatCannotBeMadeIsAPosixError)
{
    try {
        Writer writer(URL::fileURL(tree.path("store/missing/history.sealed")), *context);
        FAIL();
    } catch (const PosixError& error) {
        EXPECT_EQ(error.code, ENOENT);
    }
}

TEST_F(SealedWriter, SecondCommitFails)
{
    Writer writer(targetURL, *context);
    writer.commit();
    EXPECT_THROW(writer.commit(), Failure);
    EXPECT_EQ(stored(), "");
}

} // namespace
} // namespace vf::test
