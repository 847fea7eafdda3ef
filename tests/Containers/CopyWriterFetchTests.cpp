/*
 * Runs CopyWriter's fetchFile and writeTree against a scripted engine, so that a test decides byte
 * by byte which archive arrives and when. A test builds a tar stream, wraps it in an HTTP answer,
 * starts the fake with it and then calls the fixture's fetch() or writeTree(), which connect to
 * the fake's socket; the fake must therefore exist before either call. Results are read back from
 * a temporary tree, and failures are compared as ContainerAPIError or FileError. The path test at
 * the end needs no engine.
 */
#include "ContainerEngine/ContainerAPIError.h"
#include "Containers/CopyWriter.h"
#include "Platform/FileDescriptor.h"
#include "Platform/FileError.h"
#include "TestSupport/FakeEngine.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TarStreams.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QProcess>

#include <algorithm>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vf {
namespace {

using test::contentsOf;
using test::namesIn;

using namespace std::chrono_literals;
namespace tar = test::TarStream;
using test::FakeEngine;

// As long as a full container id, 64 characters; no test here looks at which container a request
// names.
const QString kID(64, 'a');

// Stands apart from the body so that a test can announce more bytes than it sends. The length is
// that of the whole tar stream, its headers and end blocks included, not of the file inside.
QByteArray archiveHead(qsizetype length)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/x-tar\r\nContent-Length: " + QByteArray::number(length)
        + "\r\n\r\n";
}

// The announced length matches the body even when the tar stream in it is cut short. Such an
// answer is complete as HTTP, so only reading the tar can show that something is missing.
QByteArray archive(const QByteArray& body)
{
    return archiveHead(body.size()) + body;
}

// A file's bytes first go to a name with this prefix beside the target, so such a name means a
// write in progress, or one that left its temporary file behind. Only the folder's own names are
// looked at, not those in folders below it.
bool holdsFetchName(const std::string& folder)
{
    return std::ranges::any_of(namesIn(folder), [](const std::string& name) { return name.starts_with(CopyWriter::fetchPrefix); });
}

// A placeholder as a listing leaves it: no read or write bits, the listed length.
std::string placeholder(test::TempTree& tree, std::string_view relative, off_t size = 0)
{
    // The length has to be set before the mode: truncate() by path needs write permission, which
    // mode 0 takes away from an ordinary user.
    const std::string path = tree.file(relative);
    EXPECT_EQ(::truncate(path.c_str(), size), 0);
    EXPECT_EQ(::chmod(path.c_str(), 0), 0);
    return path;
}

// Holds one temporary tree, at most one running fake and the stop flag that both writers are
// given.
class CopyWriterFetch : public ::testing::Test {
protected:
    // emplace() destroys an earlier fake before it makes the new one, so the two never share the
    // socket path.
    void serve(FakeEngine::Script script) { fake.emplace(tree.path("engine.sock"), std::move(script)); }
    // Built anew for each call, because the socket belongs to the fake that runs now. Without a
    // fake this would dereference an empty optional.
    ContainerEngine engine() const { return {fake->socket(), QStringLiteral("Fake"), QStringLiteral("1.41")}; }
    void fetch(const std::string& containerPath, const std::string& path)
    {
        CopyWriter::fetchFile(engine(), kID, containerPath, URL::fileURL(path), stop);
    }
    void writeTree(const std::string& containerPath, const std::string& folder,
                   std::int64_t entryLimit = CopyWriter::treeEntryLimit)
    {
        CopyWriter::writeTree(engine(), kID, containerPath, URL::fileURL(folder, true), stop, entryLimit);
    }

    // Declared before the fake and so destroyed after it: the fake's socket path lies in this
    // tree.
    test::TempTree tree;
    std::optional<FakeEngine> fake;
    StopFlag stop;
};

TEST_F(CopyWriterFetch, RunsOfZerosBecomeHolesAndTheFileKeepsItsLength)
{
    // 4 MiB of zeros, 4 bytes and 1 MiB of zeros make 5,242,884 bytes. The zeros at the end
    // matter: a writer that only skipped over them would leave the file ending after "tail", 1 MiB
    // short.
    const QByteArray content = QByteArray(4 << 20, '\0') + "tail" + QByteArray(1 << 20, '\0');
    serve({FakeEngine::send(archive(tar::file("big.bin", content) + tar::end()))});
    const std::string path = placeholder(tree, "copy/big.bin", content.size());
    fetch("/big.bin", path);
    EXPECT_EQ(contentsOf(path), content.toStdString());
    // st_size is the length the file claims, while st_blocks counts what is allocated, in units of
    // 512 bytes. The bound of 256 KiB leaves room for large file system blocks and is still far
    // below the 5 MiB of content.
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_size, content.size());
    // Only the block that holds "tail" takes room on the disk.
    EXPECT_LT(status.st_blocks * 512, 256 * 1024);
}

// Both writers look at the disk's free room before they write a byte of a file.
TEST_F(CopyWriterFetch, AFileLargerThanTheFreeRoomIsRefusedBeforeAnythingIsWritten)
{
    // 1 << 49 bytes are 512 TiB. The octal size field of a tar header ends just below 8 GiB, so
    // the size is written in base 256. Only 4096 bytes follow, as the refusal has to come from the
    // size in the header.
    const QByteArray huge = tar::header({.name = "copy/huge", .sizeField = tar::base256(std::uint64_t(1) << 49)}) + QByteArray(4096, 'x');
    struct Case {
        const char* what;
        QByteArray body;
        std::function<void()> write;
    };
    // Each lambda makes its target when its case runs, not when the table is built.
    const Case cases[] = {
        {"fetchFile", huge, [&] { fetch("/huge", placeholder(tree, "copy/huge")); }},
        {"writeTree", tar::folder("copy") + huge, [&] { writeTree("/copy", tree.folder("copy")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        serve({FakeEngine::send(archive(c.body))});
        try {
            c.write();
            ADD_FAILURE() << "no error";
        } catch (const FileError& error) {
            // An error of another type is not caught here and fails the test by leaving it.
            EXPECT_EQ(error.code, FileError::Code::writeOutOfSpace);
        }
        EXPECT_FALSE(holdsFetchName(tree.path("copy")));
        fake.reset();
    }
}

TEST_F(CopyWriterFetch, AStopDuringTheTransferEndsTheFetchAndLeavesNoTemporaryFile)
{
    // The head promises the header, 1 MiB of content and 1024 bytes of end marker, but only the
    // header and 4096 bytes are sent before the engine holds the connection. The transfer cannot
    // finish by itself, so only the stop can end it.
    const QByteArray header = tar::header({.name = "a.bin", .size = 1 << 20});
    serve({FakeEngine::send(archiveHead(header.size() + (1 << 20) + 1024) + header + QByteArray(4096, 'x')),
           FakeEngine::hold()});
    const std::string path = placeholder(tree, "copy/a.bin", 1 << 20);
    std::exception_ptr failure;
    // The exception is carried over to the test's thread, since one that leaves a thread's
    // function ends the whole program.
    std::thread fetching([&] {
        try {
            fetch("/a.bin", path);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    // The temporary name shows that content is being written, so the stop falls in the middle of
    // the transfer. The result is checked only after join(): an ASSERT that returned earlier would
    // destroy a thread still joinable, which also ends the program.
    const bool writing = test::waitUntil([&] { return holdsFetchName(tree.path("copy")); }, 20s);
    stop.set();
    fetching.join();
    ASSERT_TRUE(writing);
    ASSERT_TRUE(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const ContainerAPIError& error) {
        // A stop is reported as a transport error, and only the failure inside it tells it from a
        // lost connection.
        EXPECT_EQ(error.code, ContainerAPIError::Code::transport);
        EXPECT_EQ(error.failure, UnixHTTP::Failure(UnixHTTP::Failure::Code::stopped));
    }
    EXPECT_EQ(namesIn(tree.path("copy")), std::vector<std::string> {"a.bin"});
}

TEST_F(CopyWriterFetch, AnArchiveWithoutATopFolderOrWithoutItsEndChangesNothing)
{
    struct Case {
        const char* what;
        QByteArray body;
        ContainerAPIError expected;
    };
    // The first two bodies are whole archives that lack a folder at the top. The third has the
    // folder and a complete file but no end marker, and counts as a closed connection although
    // every announced byte came.
    const Case cases[] = {
        {"a single file", tar::file("w", "x") + tar::end(), ContainerAPIError(ContainerAPIError::Code::notFound)},
        {"nothing", tar::end(), ContainerAPIError(ContainerAPIError::Code::notFound)},
        {"cut before the end marker", tar::folder("w") + tar::file("w/new", "new"),
         ContainerAPIError::transport(UnixHTTP::Failure(UnixHTTP::Failure::Code::closed))},
    };
    // All the cases share this folder, so "old" has to outlast each of them.
    const std::string copy = tree.folder("copy");
    tree.file("copy/old", "old");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        serve({FakeEngine::send(archive(c.body))});
        try {
            writeTree("/w", copy);
            ADD_FAILURE() << "no error";
        } catch (const ContainerAPIError& error) {
            EXPECT_EQ(error, c.expected);
        }
        // Nothing is swept: what the archive did not bring stays.
        EXPECT_EQ(contentsOf(copy + "/old"), "old");
        EXPECT_FALSE(holdsFetchName(copy));
        fake.reset();
    }
}

// A tree copy takes at most its bound of entries: the archive of a folder with more (made by
// the real tar, as an engine makes it) stops the copy with its message, keeping what was written.
TEST_F(CopyWriterFetch, ATreeCopyPastItsEntryBoundStopsAndSaysWhy)
{
    tree.folder("source/top");
    for (int i = 0; i < 30; ++i)
        tree.file("source/top/f" + std::to_string(i), "x");
    QProcess tar;
    // With -C the names in the archive begin at "top" and not at the temporary folder's path,
    // which fits the "/top" asked for below.
    tar.start(QStringLiteral("tar"), {QStringLiteral("-c"), QStringLiteral("-C"), QString::fromStdString(tree.path("source")),
                                       QStringLiteral("top")});
    // waitForFinished() also returns false when the program could not be started, so a machine
    // without tar skips the test.
    if (!tar.waitForFinished(30'000) || tar.exitStatus() != QProcess::NormalExit || tar.exitCode() != 0)
        GTEST_SKIP() << "tar is not installed";
    const QByteArray body = tar.readAllStandardOutput();
    // The folder and its 30 files are 31 entries.
    const struct {
        // The top folder counts as an entry too. With a limit of 3, the folder and two files are
        // taken, the fourth entry stops the copy, and 3 - 1 = 2 names are left in it.
        std::int64_t limit;
        bool fits;
    } cases[] = {{31, true}, {30, false}, {3, false}};
    for (const auto& c : cases) {
        // Each limit gets a folder of its own, so that the names counted below come from this run
        // alone.
        const std::string copy = tree.folder("copy-" + std::to_string(c.limit));
        serve({FakeEngine::send(archive(body))});
        std::optional<ContainerAPIError> error;
        try {
            writeTree("/top", copy, c.limit);
        } catch (const ContainerAPIError& thrown) {
            error = thrown;
        }
        if (c.fits) {
            EXPECT_FALSE(error) << c.limit;
            EXPECT_EQ(namesIn(copy).size(), 30u);
            continue;
        }
        ASSERT_TRUE(error) << c.limit;
        EXPECT_EQ(*error, ContainerAPIError::beyond(ContainerAPIError::Code::tooManyEntries, c.limit));
        // The number is formatted by the default locale, so the expected text has to be built the
        // same way.
        EXPECT_EQ(error->message(), QStringLiteral("The folder holds more than %1 items, more than VellFiles copies out "
                                                   "of a container.")
                                        .arg(QLocale().toString(qlonglong(c.limit))));
        // What came before the bound is there; no half-written file is left.
        EXPECT_EQ(namesIn(copy).size(), std::size_t(c.limit - 1)) << c.limit;
        EXPECT_FALSE(holdsFetchName(copy));
    }
}

// Names that climb out, absolute names, a file that later is a folder and a link that later is a
// folder: whatever the archive says, nothing outside the copy folder changes.
TEST_F(CopyWriterFetch, AHostileArchiveWritesNothingOutsideTheCopy)
{
    // Lies beside the copy folder, just where "top/../sentinel" would lead once "top" is mapped to
    // the copy.
    const std::string sentinel = tree.file("sentinel", "keep");
    const std::string copy = tree.folder("copy");
    const QByteArray body = tar::folder("top") + tar::file("top/../sentinel", "evil") + tar::file("top/../../x", "evil")
        + tar::file(sentinel, "evil") + tar::file("top/a", "file") + tar::file("top/a/b", "below")
        + tar::symlink("top/l", tree.root()) + tar::file("top/l/sentinel", "evil") + tar::end();
    serve({FakeEngine::send(archive(body))});
    // Taken after the fake is started, because its socket path is in this folder as well.
    const std::vector<std::string> before = namesIn(tree.root());
    // The bad names must not make the copy fail: an exception here would fail the test, and the
    // good entries are expected to arrive.
    writeTree("/top", copy);
    EXPECT_EQ(contentsOf(sentinel), "keep");
    EXPECT_EQ(namesIn(tree.root()), before);
    EXPECT_EQ(namesIn(copy), (std::vector<std::string> {"a", "l"}));
    struct stat status {};
    // lstat() is needed here: stat() would follow a link left in place to the tree's root and
    // report a folder too.
    ASSERT_EQ(::lstat((copy + "/l").c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(contentsOf(copy + "/l/sentinel"), "evil");
    EXPECT_EQ(contentsOf(copy + "/a/b"), "below");
}

// The engine's answer comes after the placeholder was noted: what happens to it meanwhile decides
// whether the content lands. A fetch replaces only the very placeholder it began with.
TEST_F(CopyWriterFetch, OnlyThePlaceholderTheFetchBeganWithIsReplaced)
{
    // `before` prepares the path ahead of the fetch, and `meanwhile` runs while the engine
    // answers. With no names expected, contents and mode are not looked at.
    struct Case {
        const char* what;
        std::function<void(const std::string&)> before;
        std::function<void(const std::string&)> meanwhile;
        std::vector<std::string> names;
        std::string contents;
        mode_t mode;
    };
    // O_EXCL makes sure that the file is a new one. A failing ASSERT leaves only this lambda, not
    // the test.
    const auto makePlaceholder = [](const std::string& path) {
        const FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        ASSERT_TRUE(fd);
        ASSERT_EQ(::fchmod(fd.get(), 0), 0);
    };
    const auto nothing = [](const std::string&) {};
    const Case cases[] = {
        {"kept", makePlaceholder, nothing, {"a.txt"}, "hello\n", 0444},
        {"deleted meanwhile", makePlaceholder, [](const std::string& path) { ::unlink(path.c_str()); }, {}, "", 0},
        {"made again by a newer listing", makePlaceholder,
         [&](const std::string& path) {
             ::unlink(path.c_str());
             // The new file has the same name, length and mode as the first, so these cannot tell
             // the two apart.
             makePlaceholder(path);
         },
         {"a.txt"}, "", 0},
        {"already fetched",
         [](const std::string& path) {
             std::ofstream(path) << "old";
             ::chmod(path.c_str(), 0444);
         },
         nothing, {"a.txt"}, "old", 0444},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A tree apart from the one with the engine's socket, so that the names found are only
        // those the fetch left.
        test::TempTree folder;
        const std::string path = folder.path("a.txt");
        c.before(path);
        const QByteArray body = archive(tar::file("a.txt", "hello\n", 0644) + tar::end());
        // The handler runs once the request has arrived, between the noting of the placeholder and
        // the content. It refers to locals of this loop, so the fake is reset before they go.
        fake.emplace(tree.path("engine.sock"), [&](const FakeEngine::Request&) {
            c.meanwhile(path);
            return FakeEngine::Script {FakeEngine::send(body)};
        });
        // Returns without an error in every case, also when the content is not put in place.
        fetch("/a.txt", path);
        EXPECT_EQ(namesIn(folder.root()), c.names);
        if (!c.names.empty()) {
            EXPECT_EQ(contentsOf(path), c.contents);
            struct stat status {};
            ASSERT_EQ(::lstat(path.c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, c.mode);
        }
        fake.reset();
    }
}

// A hard link to a file this run did not bring (or by an absolute name) is fetched on its own; one
// to a name outside the folder is no item of the copy.
TEST_F(CopyWriterFetch, HardLinksWithoutTheirTargetInTheCopyAreFetchedOnTheirOwn)
{
    // "same" names a file that came earlier in this stream and can be linked. The target of
    // "absolute" has a leading slash, that of "missing" never comes, and that of "out" is not
    // below "w".
    const QByteArray folder = tar::folder("w") + tar::file("w/x", "x") + tar::hardlink("w/same", "w/x")
        + tar::hardlink("w/absolute", "/w/x") + tar::hardlink("w/missing", "w/gone") + tar::hardlink("w/out", "etc/passwd")
        + tar::end();
    fake.emplace(tree.path("engine.sock"), [&](const FakeEngine::Request& request) {
        // Takes everything after "path=", five characters, to the end of the request, so the
        // parameter has to come last. "path=%2Fw%2Fmissing" gives "/w/missing".
        const QByteArray path = QByteArray::fromPercentEncoding(request.path.mid(request.path.indexOf("path=") + 5));
        if (path == "/w")
            return FakeEngine::Script {FakeEngine::send(archive(folder))};
        // A file asked for alone gets "own " and its name as content, which tells it from a link
        // to "x".
        const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
        return FakeEngine::Script {FakeEngine::send(archive(tar::file(name.toStdString(), "own " + name) + tar::end()))};
    });
    const std::string copy = tree.folder("copy");
    writeTree("/w", copy);
    EXPECT_EQ(namesIn(copy), (std::vector<std::string> {"absolute", "missing", "same", "x"}));
    struct stat x {}, same {};
    ASSERT_EQ(::lstat((copy + "/x").c_str(), &x), 0);
    ASSERT_EQ(::lstat((copy + "/same").c_str(), &same), 0);
    // Equal inode numbers show one file with two names, not a second copy with the same content.
    EXPECT_EQ(same.st_ino, x.st_ino);
    EXPECT_EQ(contentsOf(copy + "/absolute"), "own absolute");
    EXPECT_EQ(contentsOf(copy + "/missing"), "own missing");
    std::vector<QByteArray> asked;
    for (const FakeEngine::Request& request : fake->requests())
        asked.push_back(QByteArray::fromPercentEncoding(request.path.mid(request.path.indexOf("path=") + 5)));
    // The tree is asked for first, then each file left over, in the order of the archive. Nothing
    // is asked for "same" or "out".
    EXPECT_EQ(asked, (std::vector<QByteArray> {"/w", "/w/absolute", "/w/missing"}));
}

// Leading slashes go, however many there are. A path lies in a base only at a whole component:
// "ab/c" is not in "a", a path is not inside itself, and an empty base leaves the path whole.
TEST(CopyWriterPaths, StreamNamesAndRelativePaths)
{
    EXPECT_EQ(CopyWriter::streamName("//a/b"), "a/b");
    EXPECT_EQ(CopyWriter::streamName("a/b"), "a/b");
    EXPECT_EQ(CopyWriter::streamName("/"), "");
    struct Case {
        const char* path;
        const char* base;
        std::optional<std::string_view> rest;
    };
    const Case cases[] = {
        {"a/b", "a", "b"}, {"a", "a", std::nullopt}, {"ab/c", "a", std::nullopt}, {"x/y", "", "x/y"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CopyWriter::relative(c.path, c.base), c.rest) << c.path << " in " << c.base;
}

} // namespace
} // namespace vf
