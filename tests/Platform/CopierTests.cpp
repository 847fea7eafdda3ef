/*
 * Copies small trees with Copier::copy and checks three things against each other: the result, the
 * stream of callback reports, and what is on disk afterwards. A Recorder turns each callback into
 * a Report and may answer it through `react`, which is how a test skips, quits, or plants a rival
 * file in the middle of a copy. copyNow joins the two and turns the result into 0 or an errno
 * value. Tests that need a certain file system are split in two: an ordinary test starts a
 * DISABLED_ one by name, and that one does the work on a disk of its own.
 */
#include "Platform/Copier.h"
#include "TestSupport/AccessChecks.h"
#include "TestSupport/FidelityTree.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/LoopDisks.h"
#include "TestSupport/TempTree.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vf::test {
namespace {

using Platform::Copier;
using What = Copier::What;
using Stage = Copier::Stage;
using Answer = Copier::Answer;

// One callback call, flattened into values that can still be compared after the copy has ended.
// The descriptor numbers are kept for comparison with -1; what they refer to is worked out during
// the call and stored in the flags below.
struct Report {
    What what;
    Stage stage;
    std::string source;
    std::string destination;
    int code = 0;
    // -1 stands for no descriptor. Tests rely on it to tell "nothing of ours is there" from "this
    // is the entry we made".
    int sourceFd = -1;
    int destinationFd = -1;
    // True when the source was opened with O_PATH, which names an item without giving access to
    // its content.
    bool sourceIsPathOnly = false;
    bool sourceIsTheEntry = false;        // the descriptor is the item at the source path
    bool destinationIsTheEntry = false;   // the descriptor is the item now at the destination path
};

// Device and inode together identify an item, since inode numbers repeat between file systems.
// lstat looks at a link itself rather than its target, so a descriptor of the target does not
// match the link. A negative descriptor or a failed stat counts as no match.
bool sameItem(int fd, const std::string& path)
{
    struct stat byFd {};
    struct stat byPath {};
    return fd >= 0 && ::fstat(fd, &byFd) == 0 && ::lstat(path.c_str(), &byPath) == 0 && byFd.st_dev == byPath.st_dev
           && byFd.st_ino == byPath.st_ino;
}

// Records every report with paths relative to the tree; `react` may act on a report and answer.
struct Recorder {
    explicit Recorder(std::string root) : root(std::move(root)) {}

    // Has no slash at its end, because relative() adds one before it compares.
    std::string root;
    // May be left empty, in which case every report is answered with proceed. It runs after the
    // report has been stored, so `reports` already holds the one it is given.
    std::function<Answer(const Report&)> react;
    std::vector<Report> reports;

    // The returned function holds a pointer to this Recorder, so the Recorder has to stay in place
    // for as long as the copy runs.
    Copier::Callback callback()
    {
        return [this](What what, Stage stage, const Copier::State* state, const char* source, const char* destination,
                      int code) {
            Report report {what, stage, relative(source), relative(destination), code, state->sourceFd,
                           state->destinationFd};
            // The descriptors are examined here, inside the call, because a number kept for later
            // could by then be closed or belong to another file.
            report.sourceIsPathOnly = state->sourceFd >= 0 && (::fcntl(state->sourceFd, F_GETFL) & O_PATH);
            report.sourceIsTheEntry = sameItem(state->sourceFd, source);
            report.destinationIsTheEntry = sameItem(state->destinationFd, destination);
            reports.push_back(report);
            return react ? react(report) : Answer::proceed;
        };
    }

    // With root "/tmp/t", "/tmp/t/src/a" becomes "src/a". The root itself and paths outside it
    // come back unchanged, and a null pointer becomes an empty string. The slash in the comparison
    // keeps a neighbour such as "/tmp/t2/a" from being cut.
    std::string relative(const char* path) const
    {
        const std::string text = path ? path : "";
        return text.starts_with(root + "/") ? text.substr(root.size() + 1) : text;
    }

    // "what/stage source" lines, the order a session sees.
    std::vector<std::string> steps() const
    {
        // Both tables are indexed by the enum's number, so their order has to follow What and
        // Stage. A value added in the middle of either enum would shift the names in every
        // expected list.
        static const char* whats[] = {"error", "file", "dir", "cleanup", "data", "xattr"};
        static const char* stages[] = {"", "start", "finish", "err", "progress"};
        std::vector<std::string> lines;
        for (const auto& report : reports)
            lines.push_back(std::string(whats[int(report.what)]) + "/" + stages[int(report.stage)] + " " + report.source);
        return lines;
    }

    // Copies the error reports out in the order they arrived, so tests can index them and can
    // clear `reports` afterwards.
    std::vector<Report> errors() const
    {
        std::vector<Report> found;
        for (const auto& report : reports)
            if (report.stage == Stage::error)
                found.push_back(report);
        return found;
    }
};

// Folds the two-part result into one number: 0 for success, otherwise the errno the copy left.
// errno is read straight after the call, before anything else can overwrite it.
int copyNow(const std::string& from, const std::string& to, Recorder& recorder, bool clone = false)
{
    const int result = Copier::copy(from, to, {clone}, recorder.callback());
    return result == 0 ? 0 : errno;
}

TEST(Copier, ReportsEachEntryInTheOrderASessionReadsThem)
{
    TempTree tree;
    tree.file("src/a.txt", "aa");
    tree.file("src/d/b", "b");
    tree.symlink("src/link", "a.txt");
    Recorder recorder {tree.root()};
    ASSERT_EQ(copyNow(tree.path("src"), tree.path("dst"), recorder), 0);

    // Entries come in name order: a.txt, d, link. A folder reports start and finish when it is
    // made, before its content, and a cleanup pair once the content is done, so "cleanup src"
    // closes the list. The link has no data step, as there are no bytes to copy.
    EXPECT_EQ(recorder.steps(), (std::vector<std::string> {
                                    "dir/start src", "dir/finish src",
                                    "file/start src/a.txt", "data/progress src/a.txt", "file/finish src/a.txt",
                                    "dir/start src/d", "dir/finish src/d",
                                    "file/start src/d/b", "data/progress src/d/b", "file/finish src/d/b",
                                    "cleanup/start src/d", "cleanup/finish src/d",
                                    "file/start src/link", "file/finish src/link",
                                    "cleanup/start src", "cleanup/finish src"}));
    for (const auto& report : recorder.reports) {
        SCOPED_TRACE(report.source);
        // The source descriptor is the one read from: a link is opened as itself.
        if (report.stage == Stage::start) {
            EXPECT_TRUE(report.sourceIsTheEntry);
        }
        // The equality works in both directions: the link has to be opened path-only, and files
        // and folders must not be.
        EXPECT_EQ(report.sourceIsPathOnly, report.source == "src/link");
        if (report.stage == Stage::finish) {
            EXPECT_TRUE(report.destinationIsTheEntry) << "the finish report holds the entry it made";
        }
    }
    EXPECT_EQ(contentsOf(tree.path("dst/a.txt")), "aa");
    EXPECT_EQ(contentsOf(tree.path("dst/d/b")), "b");
    // readlink writes no terminator. The zeroed buffer and the one byte held back supply it, so
    // the string comparison below is sound; 5 is the length of "a.txt".
    char target[16] {};
    EXPECT_EQ(::readlink(tree.path("dst/link").c_str(), target, sizeof target - 1), 5);
    EXPECT_STREQ(target, "a.txt");
}

// A way to occupy the destination before a copy starts. `make` gets a path relative to the tree
// and creates the item there.
struct Occupant {
    const char* kind;
    std::function<void(TempTree&, const std::string&)> make;
};

// An existing destination is refused before anything is made, and never through the callback:
// an error report there would make the foreign item look like one the copy made.
TEST(Copier, NeverOverwritesAndTellsOnlyByItsResult)
{
    const std::vector<Occupant> occupants {
        {"file", [](TempTree& tree, const std::string& at) { tree.file(at, "theirs"); }},
        {"folder", [](TempTree& tree, const std::string& at) { tree.file(at + "/theirs", "theirs"); }},
        {"dangling link", [](TempTree& tree, const std::string& at) { tree.symlink(at, "nowhere"); }},
    };
    // Two modes, three occupants and three sources give 18 runs, each in a fresh tree so that one
    // outcome cannot affect the next.
    for (const bool clone : {false, true})
        for (const auto& occupant : occupants)
            for (const char* source : {"file", "folder", "link"}) {
                SCOPED_TRACE(std::string(occupant.kind) + " taken by a " + source + (clone ? ", cloning" : ""));
                TempTree tree;
                tree.file("file", "ours");
                tree.file("folder/inner", "ours");
                tree.symlink("link", "file");
                occupant.make(tree, "there/target");
                // The inode is noted before and compared after. An item that was removed and made
                // again under the same name could have the right content and still be caught by
                // this.
                struct stat before {};
                ASSERT_EQ(::lstat(tree.path("there/target").c_str(), &before), 0);
                Recorder recorder {tree.root()};
                EXPECT_EQ(copyNow(tree.path(source), tree.path("there/target"), recorder, clone), EEXIST);
                EXPECT_TRUE(recorder.errors().empty());
                struct stat after {};
                ASSERT_EQ(::lstat(tree.path("there/target").c_str(), &after), 0);
                EXPECT_EQ(after.st_ino, before.st_ino);
                // A single name in the folder also shows that no temporary file was left beside
                // the target.
                EXPECT_EQ(namesIn(tree.path("there")), (std::vector<std::string> {"target"}));
                if (std::string(occupant.kind) == "file") {
                    EXPECT_EQ(contentsOf(tree.path("there/target")), "theirs");
                }
                if (std::string(occupant.kind) == "folder") {
                    EXPECT_EQ(namesIn(tree.path("there/target")), (std::vector<std::string> {"theirs"}));
                }
            }
}

TEST(Copier, ANameTakenWhileASingleFileIsCopiedIsLeftAloneAndNothingOfOursStays)
{
    for (const bool clone : {false, true}) {
        SCOPED_TRACE(clone ? "cloning" : "copying");
        TempTree tree;
        // 3 << 20 is 3 MiB. The rival file is planted from a progress report, so the test depends
        // on at least one such report arriving in both modes.
        tree.file("big", std::string(3 << 20, 'x'));
        tree.folder("there");
        Recorder recorder {tree.root()};
        recorder.react = [&](const Report& report) {
            // The folder has to be empty for the rival to be planted, so it happens once. The
            // check also proves that our unfinished file has no visible name: if it had one,
            // nothing would be planted and the copy would end with 0 instead of EEXIST.
            if (report.what == What::copyData && report.stage == Stage::progress && namesIn(tree.path("there")).empty())
                tree.file("there/big", "theirs");
            return Answer::proceed;
        };
        EXPECT_EQ(copyNow(tree.path("big"), tree.path("there/big"), recorder, clone), EEXIST);
        // For a single file the conflict is told by the result alone, as when the name was taken
        // from the start. Inside a folder it is an error report; the next test covers that.
        EXPECT_TRUE(recorder.errors().empty());
        EXPECT_EQ(contentsOf(tree.path("there/big")), "theirs");
        EXPECT_EQ(namesIn(tree.path("there")), (std::vector<std::string> {"big"}));
    }
}

TEST(Copier, ANameTakenInsideAFolderIsOneErrorWithoutADescriptor)
{
    TempTree tree;
    tree.file("src/a", "a");
    tree.file("src/b", "b");
    tree.file("src/c", "c");
    Recorder recorder {tree.root()};
    recorder.react = [&](const Report& report) {
        // At this moment dst exists and "b" has been announced but not yet put in place, so the
        // rival lands in the gap between the two.
        if (report.what == What::recurseFile && report.stage == Stage::start && report.source == "src/b")
            tree.file("dst/b", "theirs");
        return report.stage == Stage::error ? Answer::skip : Answer::proceed;
    };
    // A skipped error does not count against the whole: the copy goes on to "c" and still returns
    // 0.
    EXPECT_EQ(copyNow(tree.path("src"), tree.path("dst"), recorder), 0);
    const auto errors = recorder.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].what, What::recurseFile);
    EXPECT_EQ(errors[0].code, EEXIST);
    EXPECT_EQ(errors[0].source, "src/b");
    EXPECT_EQ(errors[0].destination, "dst/b");
    // Without a descriptor the receiver of the report can tell that the file at dst/b is not one
    // the copy made.
    EXPECT_EQ(errors[0].destinationFd, -1);
    EXPECT_EQ(contentsOf(tree.path("dst/b")), "theirs");
    EXPECT_EQ(contentsOf(tree.path("dst/a")), "a");
    EXPECT_EQ(contentsOf(tree.path("dst/c")), "c");
    EXPECT_EQ(namesIn(tree.path("dst")), (std::vector<std::string> {"a", "b", "c"}));
}

// Quitting comes during the second of three files. The finished "a" stays, "b" leaves no partial
// file, and "c" is not begun.
TEST(Copier, QuitStopsAtOnceAndLeavesNoPartOfTheFileInProgress)
{
    TempTree tree;
    tree.file("src/a", "first");
    tree.file("src/b", std::string(3 << 20, 'y'));
    tree.file("src/c", "never");
    Recorder recorder {tree.root()};
    recorder.react = [](const Report& report) {
        return report.source == "src/b" && report.stage == Stage::progress ? Answer::quit : Answer::proceed;
    };
    EXPECT_EQ(copyNow(tree.path("src"), tree.path("dst"), recorder), ECANCELED);
    EXPECT_EQ(namesIn(tree.path("dst")), (std::vector<std::string> {"a"}));
    // The report that was answered with quit is the last one: no error, finish or cleanup report
    // follows, not even for the folder that was already open.
    EXPECT_EQ(recorder.steps().back(), "data/progress src/b");
}

TEST(Copier, SkipsWhatItCannotReadAndCopiesTheRest)
{
    TempTree tree;
    tree.file("src/readable", "r");
    tree.file("src/secret", "s");
    tree.file("src/closed/inner", "i");
    tree.file("src/open/inner", "o");
    // Mode 0 takes away all permission bits, but root passes such checks anyway. That is why
    // AccessChecks has to be active before the result means anything.
    ASSERT_EQ(::chmod(tree.path("src/secret").c_str(), 0), 0);
    ASSERT_EQ(::chmod(tree.path("src/closed").c_str(), 0), 0);
    AccessChecks checks;
    if (!checks.active())
        GTEST_SKIP() << "permission checks can't be turned on for root here";
    Recorder recorder {tree.root()};
    recorder.react = [](const Report& report) { return report.stage == Stage::error ? Answer::skip : Answer::proceed; };
    EXPECT_EQ(copyNow(tree.path("src"), tree.path("dst"), recorder), 0);
    const auto errors = recorder.errors();
    ASSERT_EQ(errors.size(), 2u);
    // Errors follow the walk's name order, "closed" before "secret". The unreadable folder is
    // reported as a folder and the file as a file, both with EACCES.
    EXPECT_EQ(errors[0].source, "src/closed");
    EXPECT_EQ(errors[0].what, What::recurseDir);
    EXPECT_EQ(errors[0].code, EACCES);
    EXPECT_EQ(errors[1].source, "src/secret");
    EXPECT_EQ(errors[1].what, What::recurseFile);
    EXPECT_EQ(errors[1].code, EACCES);
    for (const auto& error : errors)
        EXPECT_EQ(error.destinationFd, -1);
    EXPECT_EQ(namesIn(tree.path("dst")), (std::vector<std::string> {"open", "readable"}));
    EXPECT_EQ(contentsOf(tree.path("dst/open/inner")), "o");
}

// Opening a FIFO for reading normally waits until someone opens it for writing. A copier that
// treated it as a plain file would hang here, so the copy runs on a thread of its own with a limit
// of 20 seconds.
TEST(Copier, CopiesAFifoAsAFifoWithoutWaitingForAWriter)
{
    TempTree tree;
    tree.fifo("src/pipe");
    tree.file("src/after", "after");
    ASSERT_EQ(::chmod(tree.path("src/pipe").c_str(), 0640), 0);
    Recorder recorder {tree.root()};
    auto copied = std::async(std::launch::async, [&] { return copyNow(tree.path("src"), tree.path("dst"), recorder); });
    // Failing without freeing the thread would hang as well, because the destructor of a future
    // from std::async waits for its task. Opening the write end lets a blocked reader continue.
    if (copied.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Free the copy so the test can end, then fail.
        const int writer = ::open(tree.path("src/pipe").c_str(), O_WRONLY | O_NONBLOCK);
        ::close(writer);
        FAIL() << "the copy blocked on a FIFO";
    }
    EXPECT_EQ(copied.get(), 0);
    struct stat status {};
    ASSERT_EQ(::lstat(tree.path("dst/pipe").c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(contentsOf(tree.path("dst/after")), "after");
}

// When the copy cannot begin, the reason comes back as the result alone. The callback is not
// called, and the existing destination folder stays empty.
TEST(Copier, ATopItemThatIsGoneOrUnsupportedFailsWithoutReports)
{
    TempTree tree;
    tree.folder("dst");
    Recorder recorder {tree.root()};
    EXPECT_EQ(copyNow(tree.path("missing"), tree.path("dst/missing"), recorder), ENOENT);
    EXPECT_EQ(copyNow(tree.path("src"), tree.path("no/such/folder/x"), recorder), ENOENT);
    EXPECT_TRUE(recorder.reports.empty());
    EXPECT_TRUE(namesIn(tree.path("dst")).empty());
}

TEST(Copier, FillsAReadOnlyFolderAndGivesItsModeAndTimesAfterwards)
{
    TempTree tree;
    tree.file("src/inside", "kept");
    // The first entry is the access time, the second the modification time. The odd nanosecond
    // value shows whether the copy keeps full precision or rounds to seconds.
    const struct timespec times[2] = {{978307200, 5}, {978307200, 123456789}};
    ASSERT_EQ(::chmod(tree.path("src").c_str(), 0555), 0);
    // Set after the file was created, since adding an entry updates the folder's modification
    // time. The copy faces the same order: mode 0555 has no write bit and would block filling, and
    // filling would spoil times that were set early.
    ASSERT_EQ(::utimensat(AT_FDCWD, tree.path("src").c_str(), times, 0), 0);
    AccessChecks checks;   // as root the mode would not stop a fill
    Recorder recorder {tree.root()};
    EXPECT_EQ(copyNow(tree.path("src"), tree.path("dst"), recorder), 0);
    EXPECT_TRUE(recorder.errors().empty());
    EXPECT_EQ(contentsOf(tree.path("dst/inside")), "kept");
    struct stat status {};
    ASSERT_EQ(::stat(tree.path("dst").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0555u);
    EXPECT_EQ(status.st_mtim.tv_sec, 978307200);
    EXPECT_EQ(status.st_mtim.tv_nsec, 123456789);
}

// Attributes go on before the mode: an owner without rights beyond its own (root without its
// capabilities here) can't add them to a file that is already read-only.
TEST(Copier, KeepsTheAttributesOfAReadOnlyFile)
{
    TempTree tree;
    tree.file("src/readonly", "r");
    const char value[] = "kept";
    // The length 4 leaves out the terminator, so the attribute is the four letters alone. It is
    // set before the chmod below, because writing a user attribute needs write permission on the
    // file.
    if (::setxattr(tree.path("src/readonly").c_str(), "user.xdg.comment", value, 4, 0) != 0)
        GTEST_SKIP() << "no user attributes here";
    ASSERT_EQ(::chmod(tree.path("src/readonly").c_str(), 0444), 0);
    AccessChecks checks;
    Recorder recorder {tree.root()};
    EXPECT_EQ(copyNow(tree.path("src"), tree.path("dst"), recorder), 0);
    EXPECT_TRUE(recorder.errors().empty());
    // The zeroed buffer ends the four bytes that getxattr returns, so they can be compared as a
    // string.
    char read[8] {};
    EXPECT_EQ(::getxattr(tree.path("dst/readonly").c_str(), "user.xdg.comment", read, sizeof read), 4);
    EXPECT_STREQ(read, "kept");
    struct stat status {};
    ASSERT_EQ(::stat(tree.path("dst/readonly").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0444u);
}

// Metadata through descriptors, as a repair applies it to a folder it keeps open.
TEST(Copier, CopiesMetadataFromDescriptorToDescriptor)
{
    TempTree tree;
    tree.folder("from");
    tree.folder("to");
    const char value[] = "note";
    ASSERT_EQ(::setxattr(tree.path("from").c_str(), "user.xdg.comment", value, 4, 0), 0);
    // 999999999 is the largest valid nanosecond value, so any rounding up would carry into the
    // seconds and show.
    const struct timespec times[2] = {{1000000000, 1}, {1000000000, 999999999}};
    ASSERT_EQ(::utimensat(AT_FDCWD, tree.path("from").c_str(), times, 0), 0);
    // A chmod changes the status time but not the access or modification time, so it can follow
    // utimensat.
    ASSERT_EQ(::chmod(tree.path("from").c_str(), 0751), 0);
    const int from = ::open(tree.path("from").c_str(), O_RDONLY | O_DIRECTORY);
    const int to = ::open(tree.path("to").c_str(), O_RDONLY | O_DIRECTORY);
    EXPECT_EQ(Copier::copyMetadata(from, to), 0);
    ::close(from);
    ::close(to);
    // Comparing whole descriptions covers the attribute, the times and the mode in one step. Both
    // folders are empty, so metadata is all there is to differ.
    EXPECT_EQ(describeTree(tree.path("to")), describeTree(tree.path("from")));
}

// A bind mount of the destination inside the source shows the copy inside what is being
// copied; the walk must not enter the folder it made.
TEST(CopierDisks, DoesNotCopyIntoItselfThroughABindMount)
{
    // GoogleTest leaves DISABLED_ tests out of an ordinary run, so the body runs when it is asked
    // for by its full name. The string has to be changed together with the test's name below.
    VF_RUN_ON_OWN_DISK("CopierDisksHere.DISABLED_BindMountLoop", DiskKind::tmpfs);
}

TEST(CopierDisksHere, DISABLED_BindMountLoop)
{
    TempTree tree;
    VF_TAKE_OWN_DISK(disk, tree.root());
    ASSERT_EQ(::mkdir(disk->path("src").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(disk->path("src/inner").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(disk->path("out").c_str(), 0755), 0);
    std::ofstream(disk->path("src/file")) << "f";
    // From here on, out and src/inner show the same folder. The destination out/copy therefore
    // also appears as src/inner/copy, within the source, as soon as the copy creates it.
    ASSERT_EQ(::mount(disk->path("out").c_str(), disk->path("src/inner").c_str(), nullptr, MS_BIND, nullptr), 0);
    Recorder recorder {disk->mountPoint()};
    recorder.react = [](const Report& report) { return report.stage == Stage::error ? Answer::skip : Answer::proceed; };
    EXPECT_EQ(copyNow(disk->path("src"), disk->path("out/copy"), recorder), 0);
    const auto errors = recorder.errors();
    // Exactly one error shows that the walk met its own folder once and stopped there. It is
    // answered with skip, so the copy still returns 0 and src/file arrives.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, ELOOP);
    EXPECT_EQ(errors[0].source, "src/inner/copy");
    EXPECT_EQ(contentsOf(disk->path("out/copy/file")), "f");
    ::umount2(disk->path("src/inner").c_str(), MNT_DETACH);
}

// Through FUSE (bindfs) there are no unnamed files and no exclusive rename: files are written
// under a hidden temporary name and put in place over a reservation, still never over anything.
TEST(CopierDisks, WithoutUnnamedFilesWritesUnderAHiddenNameAndStillNeverOverwrites)
{
    VF_RUN_ON_OWN_DISK("CopierDisksHere.DISABLED_ThroughFuse", DiskKind::tmpfs);
}

TEST(CopierDisksHere, DISABLED_ThroughFuse)
{
    TempTree tree;
    VF_TAKE_OWN_DISK(disk, tree.root());
    if (QStandardPaths::findExecutable("bindfs").isEmpty())
        GTEST_SKIP() << "bindfs is missing (install bindfs)";
    ASSERT_EQ(::mkdir(disk->path("real").c_str(), 0755), 0);
    const std::string fuse = tree.folder("fuse");
    if (QProcess::execute("bindfs", {QString::fromStdString(disk->path("real")), QString::fromStdString(fuse)}) != 0)
        GTEST_SKIP() << "bindfs can't mount here";
    // Declared after the tree and the disk, so it is destroyed before them and the mount is gone
    // when they clean up. It also covers the early returns of ASSERT and GTEST_SKIP.
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount {fuse};
    // Asks the mount directly whether it supports O_TMPFILE. If it does, the copy would have no
    // need of a hidden name and the checks below would test nothing, so the test is skipped.
    const int probe = ::open(fuse.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (probe >= 0) {
        ::close(probe);
        GTEST_SKIP() << "this FUSE has unnamed files";
    }

    tree.file("src/a", "a");
    tree.file("src/sub/b", std::string(3 << 20, 'b'));
    tree.symlink("src/link", "a");
    Recorder recorder {tree.root()};
    ASSERT_EQ(copyNow(tree.path("src"), fuse + "/copy", recorder), 0);
    EXPECT_TRUE(recorder.errors().empty());
    // Compared inside EXPECT_TRUE so that a failure does not print two strings of 3 MiB each.
    EXPECT_TRUE(contentsOf(fuse + "/copy/sub/b") == std::string(3 << 20, 'b'));
    EXPECT_EQ(namesIn(fuse + "/copy"), (std::vector<std::string> {"a", "link", "sub"}));
    for (const auto& report : recorder.reports)
        if (report.stage == Stage::finish && report.what == What::recurseFile) {
            // The file was written under another name and then moved, so this checks that the
            // descriptor still belongs to what now has the final name.
            EXPECT_TRUE(report.destinationIsTheEntry) << report.destination;
        }

    // A name taken while the file is written: refused, theirs kept, our hidden file gone.
    recorder.reports.clear();
    // The access check fails until "theirs" is written and succeeds afterwards, so the block runs
    // on the first progress report and not again.
    recorder.react = [&](const Report& report) {
        // Our hidden temporary is there already; the final name is free until now.
        if (report.what == What::copyData && report.stage == Stage::progress
            && ::access((fuse + "/single/b").c_str(), F_OK) != 0) {
            EXPECT_EQ(namesIn(fuse + "/single").size(), 1u);
            EXPECT_TRUE(namesIn(fuse + "/single")[0].starts_with(".b.vellfiles-"));
            std::ofstream(fuse + "/single/b") << "theirs";
        }
        return Answer::proceed;
    };
    ASSERT_EQ(::mkdir((fuse + "/single").c_str(), 0755), 0);
    EXPECT_EQ(copyNow(tree.path("src/sub/b"), fuse + "/single/b", recorder), EEXIST);
    EXPECT_EQ(contentsOf(fuse + "/single/b"), "theirs");
    // The listing also shows hidden names, as the check during the copy relied on, so a leftover
    // temporary would appear here.
    EXPECT_EQ(namesIn(fuse + "/single"), (std::vector<std::string> {"b"}));
}

// What a copy keeps, on each kind of disk, with and without cloning.
class CopierFidelity : public ::testing::TestWithParam<DiskKind> {};

TEST_P(CopierFidelity, KeepsEverythingAndSharesExtentsOnlyWhenCloning)
{
    VF_RUN_ON_OWN_DISK("CopierFidelityHere.DISABLED_OnTheAskedDisk", GetParam());
}

TEST_P(CopierFidelity, ClonesAWholeTreeOrTakesItBack)
{
    VF_RUN_ON_OWN_DISK("CopierFidelityHere.DISABLED_CloneTreeOnTheAskedDisk", GetParam());
}

// Runs both tests once for each entry in kDiskKinds and uses the disk's name as the suffix, so a
// failure shows which file system it came from.
INSTANTIATE_TEST_SUITE_P(Disks, CopierFidelity, ::testing::ValuesIn(kDiskKinds),
                         [](const auto& info) { return std::string(diskName(info.param)); });

// The disks on which files are expected to share extents. Both tests below take their expectations
// from it, so a new disk kind that can share has to be added here.
bool clones(DiskKind kind)
{
    return kind == DiskKind::xfs || kind == DiskKind::btrfs;
}

TEST(CopierFidelityHere, DISABLED_OnTheAskedDisk)
{
    TempTree tree;
    VF_TAKE_OWN_DISK(disk, tree.root());
    ASSERT_EQ(::mkdir(disk->path("src").c_str(), 0755), 0);
    // A returned value is the reason the tree could not be built, and it becomes the skip message.
    if (auto failed = makeFidelityTree(disk->path("src")))
        GTEST_SKIP() << *failed;
    const std::string original = describeTree(disk->path("src"));
    // An item that could not be read would be described the same way in source and copy, and the
    // comparison would pass without having compared it.
    ASSERT_EQ(original.find("unreadable"), std::string::npos) << original;
    for (const bool clone : {false, true}) {
        SCOPED_TRACE(clone ? "cloning" : "not cloning");
        const std::string copy = disk->path(clone ? "cloned" : "copied");
        Recorder recorder {disk->mountPoint()};
        ASSERT_EQ(copyNow(disk->path("src"), copy, recorder, clone), 0);
        EXPECT_TRUE(recorder.errors().empty());
        EXPECT_EQ(describeTree(copy), original);
        // Fewer than 1 << 20 bytes, 1 MiB, may be allocated: a copy that wrote the holes out as
        // zeros would take up more.
        EXPECT_LT(allocatedBytes(copy + "/sparse"), 1 << 20);
        const auto extents = extentsOf(copy + "/big");
        if (disk->kind() != DiskKind::tmpfs) {   // tmpfs has no FIEMAP
            ASSERT_TRUE(extents.has_value());
            // Asking for a clone on a disk that cannot share is not an error for Copier::copy: it
            // falls back to copying the data, so the expectation is 0 shared extents there too.
            if (clone && clones(disk->kind()))
                EXPECT_EQ(extents->shared, extents->count) << "every extent shared after a clone";
            else
                EXPECT_EQ(extents->shared, 0) << "a copy without cloning shares nothing";
        }
    }
    EXPECT_EQ(describeTree(disk->path("src")), original) << "the source is unchanged";
}

TEST(CopierFidelityHere, DISABLED_CloneTreeOnTheAskedDisk)
{
    TempTree tree;
    VF_TAKE_OWN_DISK(disk, tree.root());
    ASSERT_EQ(::mkdir(disk->path("src").c_str(), 0755), 0);
    if (auto failed = makeFidelityTree(disk->path("src")))
        GTEST_SKIP() << *failed;
    const std::string original = describeTree(disk->path("src"));
    // Unlike Copier::copy, cloneTree has no fallback: it returns EOPNOTSUPP where extents cannot
    // be shared. Its result is the error number itself, not a flag with errno beside it.
    const int result = Platform::cloneTree(disk->path("src"), disk->path("clone"));
    if (!clones(disk->kind())) {
        EXPECT_EQ(result, EOPNOTSUPP);
        EXPECT_NE(::access(disk->path("clone").c_str(), F_OK), 0) << "a failed clone takes back what it made";
        return;
    }
    ASSERT_EQ(result, 0);
    EXPECT_EQ(describeTree(disk->path("clone")), original);
    const auto extents = extentsOf(disk->path("clone/big"));
    ASSERT_TRUE(extents.has_value());
    EXPECT_EQ(extents->shared, extents->count);
    // A second clone to the same place is refused, and the description shows that the first one
    // was neither changed nor removed.
    EXPECT_EQ(Platform::cloneTree(disk->path("src"), disk->path("clone")), EEXIST);
    EXPECT_EQ(describeTree(disk->path("clone")), original);
}

} // namespace
} // namespace vf::test
