/*
 * Checks renames, moves, swaps and chains on a real folder, including what happens when a step
 * fails or another program interferes. Each operation gets the fixture's undo manager and log, so
 * a test can compare three things afterwards: the names and contents on disk, the moves recorded,
 * and the undo step. RenameFaults hooks the single renames: its callback sees the source and
 * destination path, and returns -1 to let the rename run, an errno to make it fail, or 0 to report
 * it as already done. The helpers at the top turn a caught failure into a code or a message for
 * comparison.
 */
#include "FileOpsFixture.h"
#include "RenameFaults.h"
#include "TestSupport/FakeCopyProvider.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace vf::test {
namespace {

using FileOps::Move;

// Returns the exception thrown by body, or null if it ran through. Holding on to it lets a test
// check the code and the message of a single run; running the operation again would start from a
// changed folder.
template<class F>
std::exception_ptr failureOf(F&& body)
{
    try {
        body();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// The errno may come as a PosixError or be carried inside a FileOpsError, so both types are
// unpacked. Other exceptions give 0, which matches none of the codes the tests expect.
int posixCodeOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const PosixError& failure) {
        return failure.code;
    } catch (const FileOpsError& failure) {
        return failure.posixCode;
    } catch (...) {
    }
    return 0;
}

// An exception that is not an Error gives an empty string, so a comparison with an expected
// message fails instead of throwing out of the test.
QString messageOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Error& failure) {
        return failure.message();
    } catch (...) {
    }
    return {};
}

std::vector<HistoryMove> movesOf(const OperationLog::Entry& entry)
{
    return entry.moves;
}

TEST_F(FileOpsTest, RenameRefusesBadNamesAndTakenNamesWithoutChangingAnything)
{
    tree.file("item", "data");
    tree.file("other", "theirs");
    tree.symlink("dangling", "nowhere");
    // The first name is 256 bytes, one more than the 255-byte name accepted further down. The name
    // with a NUL is built with an explicit length of 3, because a plain literal would end after
    // "a". The dangling link counts as taken although its target does not exist.
    const struct {
        std::string name;
        FileOpsError::Code code;
    } refused[] = {
        {std::string(256, 'n'), FileOpsError::Code::fileWriteInvalidFileName},
        {"", FileOpsError::Code::fileWriteInvalidFileName},
        {".", FileOpsError::Code::fileWriteInvalidFileName},
        {"..", FileOpsError::Code::fileWriteInvalidFileName},
        {"a/b", FileOpsError::Code::fileWriteInvalidFileName},
        {std::string("a\0b", 3), FileOpsError::Code::fileWriteInvalidFileName},
        {"other", FileOpsError::Code::fileWriteFileExists},
        {"dangling", FileOpsError::Code::fileWriteFileExists},
    };
    // The same item is offered each time, so a refusal that moved it would also break the cases
    // after it.
    for (const auto& c : refused) {
        try {
            runTask(FileOps::rename(url("item"), c.name, &undo, CopyProviders(), log.get()));
            ADD_FAILURE() << "accepted " << c.name;
        } catch (const FileOpsError& error) {
            EXPECT_EQ(error.code, c.code) << c.name;
            if (c.code == FileOpsError::Code::fileWriteFileExists) {
                EXPECT_EQ(error.message(), QStringLiteral("The name “%1” is already taken. Please choose a different name.")
                                               .arg(QString::fromStdString(c.name)));
            }
        }
    }
    EXPECT_EQ(namesIn(tree.root()), (std::vector<std::string>{"dangling", "item", "other"}));
    EXPECT_TRUE(log->entries().empty());
    EXPECT_FALSE(undo.canUndo());

    // 255 bytes, U+0085, bytes that are not UTF-8, ":" and controls are names: Linux takes every
    // byte but "/" and NUL.
    const std::string longest(255, 'x');
    const std::string nextLine = "next\xC2\x85line";
    const std::string odd = "caf\xE9\xFF";
    const std::string colon = "Meeting 10:30.txt";
    const std::string controls = "a\tb\nc\x7F";
    // Each rename starts from the URL the previous one returned, so one file passes through all
    // five names and leaves five entries.
    URL at = url("item");
    for (const std::string& name : {longest, nextLine, odd, colon, controls}) {
        at = runTask(FileOps::rename(at, name, &undo, CopyProviders(), log.get()));
        EXPECT_EQ(at.path(), tree.path(name));
        EXPECT_EQ(contentsOf(tree.path(name)), "data");
    }
    EXPECT_EQ(log->entries().size(), 5u);
}

TEST_F(FileOpsTest, RenamingToTheSameNameChangesNothing)
{
    tree.file("same", "x");
    // The name is taken by the item itself, which must not be reported as a conflict, and there is
    // nothing to record or undo.
    EXPECT_EQ(runTask(FileOps::rename(url("same"), "same", &undo, CopyProviders(), log.get())), url("same"));
    EXPECT_TRUE(log->entries().empty());
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(FileOpsTest, ADestinationThatAppearsAfterTheCheckIsNeverOverwritten)
{
    tree.file("mine", "mine");
    const std::string late = tree.path("late");
    // Another program makes the name between the check and the move.
    RenameFaults faults([&](const std::string&, const std::string& to) {
        // The file is made only once, since O_EXCL would make a second open fail. Returning -1
        // then lets the real rename run into it.
        if (to == late && !exists(late)) {
            const int fd = ::open(late.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            EXPECT_EQ(::write(fd, "theirs", 6), 6);
            ::close(fd);
        }
        return -1;
    });
    const auto error = failureOf([&] { runTask(FileOps::rename(url("mine"), "late", &undo, CopyProviders(), log.get())); });
    // The name was still free when it was checked, so the error has to come from the move itself,
    // which refuses to replace an existing item.
    EXPECT_EQ(posixCodeOf(error), EEXIST);
    EXPECT_EQ(contentsOf(late), "theirs");
    EXPECT_EQ(contentsOf(tree.path("mine")), "mine");
    EXPECT_TRUE(log->entries().empty());
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(FileOpsTest, ACaseOnlyRenameIsDecidedByIdentity)
{
    // Another item under the other spelling (a case-sensitive disk) is a taken name.
    tree.file("report", "mine");
    tree.file("Report", "theirs");
    // The two spellings are separate files here, so letting this through as a mere change of case
    // would destroy the other one.
    EXPECT_THROW(runTask(FileOps::rename(url("report"), "Report", &undo, CopyProviders(), log.get())), FileOpsError);
    EXPECT_EQ(contentsOf(tree.path("Report")), "theirs");
    ::unlink(tree.path("Report").c_str());

    // Free: renamed.
    EXPECT_EQ(runTask(FileOps::rename(url("report"), "Report", &undo, CopyProviders(), log.get())), url("Report"));
    EXPECT_EQ(namesIn(tree.root()), std::vector<std::string>{"Report"});

    // The same item under both names (as a case-insensitive disk shows it; here a hard link)
    // passes the check and goes through a parking name; the exclusive move then finds the name
    // taken, and the item is back under its own name with no parking name left.
    ASSERT_EQ(::link(tree.path("Report").c_str(), tree.path("REPORT").c_str()), 0);
    const auto error = failureOf([&] { runTask(FileOps::rename(url("Report"), "REPORT", &undo, CopyProviders(), log.get())); });
    EXPECT_EQ(posixCodeOf(error), EEXIST);
    EXPECT_EQ(namesIn(tree.root()), (std::vector<std::string>{"REPORT", "Report"}));
}

TEST_F(FileOpsTest, AListStopsAtTheFirstFailureAndRecordsWhatMoved)
{
    tree.file("one", "1");
    tree.file("two", "2");
    tree.file("three", "3");
    tree.file("taken", "t");
    // The second destination is held by a file outside the list. The first move stays done, the
    // second fails, and the third is not tried, although its destination is free.
    const std::vector<Move> moves = {{url("one"), url("one moved")}, {url("two"), url("taken")}, {url("three"), url("three moved")}};
    const auto error = failureOf([&] { runTask(FileOps::move(moves, QStringLiteral("Move"), &undo, log.get(), CopyProviders())); });
    EXPECT_EQ(posixCodeOf(error), EEXIST);
    EXPECT_EQ(namesIn(tree.root()), (std::vector<std::string>{"one moved", "taken", "three", "two"}));
    ASSERT_EQ(log->entries().size(), 1u);
    // Only the finished move is in the entry, so undo and redo below leave "two" and "three" where
    // they are.
    EXPECT_EQ(movesOf(lastEntry()), (std::vector<HistoryMove>{{tree.path("one"), tree.path("one moved")}}));
    EXPECT_EQ(undo.undoMenuItemTitle(), QStringLiteral("Undo Move"));

    undoNow();
    EXPECT_EQ(namesIn(tree.root()), (std::vector<std::string>{"one", "taken", "three", "two"}));
    EXPECT_TRUE(lastEntry().undone);
    redoNow();
    EXPECT_EQ(namesIn(tree.root()), (std::vector<std::string>{"one moved", "taken", "three", "two"}));
    EXPECT_FALSE(lastEntry().undone);
    EXPECT_TRUE(alerts.empty());
}

TEST_F(FileOpsTest, UndoLeavesAnItemThatTookTheMovedItemsPlace)
{
    tree.file("a", "mine");
    runTask(FileOps::rename(url("a"), "b", &undo, CopyProviders(), log.get()));
    ::unlink(tree.path("b").c_str());
    tree.file("b", "another file");
    // The file now at "b" is not the one that was renamed, so undo does not move it to "a".
    undoNow();
    EXPECT_EQ(namesIn(tree.root()), std::vector<std::string>{"b"});
    EXPECT_EQ(contentsOf(tree.path("b")), "another file");
    // Nothing went back, so the entry stays open. An item that is gone is skipped without an
    // alert, unlike a move back that fails.
    EXPECT_FALSE(lastEntry().undone);
    EXPECT_TRUE(alerts.empty());
}

TEST_F(FileOpsTest, UndoThatFailsHalfWayShowsTheAlertAndRedoesOnlyWhatCameBack)
{
    tree.file("x", "x");
    tree.file("y", "y");
    runTask(FileOps::move({{url("x"), url("x2")}, {url("y"), url("y2")}}, QStringLiteral("Move"), &undo, log.get(), CopyProviders()));
    tree.file("x", "in the way");   // x2 cannot go back; y2 goes back first (last move first)
    undoNow();
    EXPECT_EQ(namesIn(tree.root()), (std::vector<std::string>{"x", "x2", "y"}));
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].first, QStringLiteral("Couldn’t undo “Move”"));
    // Only y came back, so the entry does not count as undone, yet the redo step exists and holds
    // just that one move.
    EXPECT_FALSE(lastEntry().undone);
    redoNow();
    EXPECT_EQ(namesIn(tree.root()), (std::vector<std::string>{"x", "x2", "y2"}));
    EXPECT_EQ(contentsOf(tree.path("x")), "in the way");
}

TEST_F(FileOpsTest, NamesThatAreNotUTF8SurviveMoveUndoAndRedo)
{
    // E9 is not followed by continuation bytes here, and FF and FE do not occur in UTF-8. A path
    // converted to text and back on the way through the history would lose these bytes.
    const std::string odd = "r\xE9sum\xE9 \xFF\xFE";
    const std::string renamed = odd + "\x80";
    tree.file(odd, "bytes");
    tree.folder("into");
    runTask(FileOps::rename(url(odd), renamed, &undo, CopyProviders(), log.get()));
    runTask(FileOps::move({{url(renamed), url("into/" + renamed)}}, QStringLiteral("Move"), &undo, log.get(), CopyProviders()));
    EXPECT_EQ(lastEntry().moves.front().to, tree.path("into/" + renamed));
    EXPECT_EQ(contentsOf(tree.path("into/" + renamed)), "bytes");
    // The first undo takes the file out of "into", still under its new name; the second gives it
    // the old name back.
    undoNow();
    undoNow();
    EXPECT_EQ(namesIn(tree.root()), (std::vector<std::string>{"into", odd}));
    redoNow();
    redoNow();
    EXPECT_EQ(namesIn(tree.path("into")), std::vector<std::string>{renamed});
    EXPECT_EQ(contentsOf(tree.path("into/" + renamed)), "bytes");
}

TEST_F(FileOpsTest, ReadOnlyCopiesAreRefusedBeforeAnythingMoves)
{
    tree.file("a", "1");
    tree.file("copy/inside", "2");
    const CopyProviders copies({std::make_shared<FakeCopyProvider>(tree.path("copy"))}, std::make_shared<ContainerCopyStore>());
    // The first list takes an item out of the copy, the second puts one in. The first also begins
    // with a harmless move from a to b, which must not happen either, so the whole list has to be
    // checked before the first rename.
    const std::vector<std::vector<Move>> lists = {
        {{url("a"), url("b")}, {url("copy/inside"), url("out")}},
        {{url("a"), url("copy/a")}},
    };
    for (const auto& moves : lists) {
        const auto error = failureOf([&] { runTask(FileOps::move(moves, QStringLiteral("Move"), &undo, log.get(), copies)); });
        EXPECT_EQ(messageOf(error), FileOps::insideArchiveError().message());
        EXPECT_THROW(runTask(FileOps::moveAsPart(moves, copies)), FileOpsError);
    }
    EXPECT_THROW(runTask(FileOps::rename(url("copy/inside"), "x", &undo, copies, log.get())), FileOpsError);
    EXPECT_EQ(namesIn(tree.root()), (std::vector<std::string>{"a", "copy"}));
    EXPECT_EQ(namesIn(tree.path("copy")), std::vector<std::string>{"inside"});

    // An empty list records nothing; moveAsPart moves without a record.
    EXPECT_NO_THROW(runTask(FileOps::move({}, QStringLiteral("Move"), &undo, log.get(), copies)));
    // The same call that refused both lists accepts a move that stays clear of the copy.
    runTask(FileOps::moveAsPart({{url("a"), url("b")}}, copies));
    EXPECT_TRUE(exists(tree.path("b")));
    EXPECT_TRUE(log->entries().empty());
    EXPECT_FALSE(undo.canUndo());
}

// --- chains -------------------------------------------------------------------------------

TEST_F(FileOpsTest, ASwapExchangesContentsAndLeavesNoParkingName)
{
    // Short names, and names so long that the parking name is cut to 255 bytes.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"a", "b"}, {std::string(250, 'a'), std::string(250, 'b')}, {"ÿ" + std::string(249, 'x'), "bþ"}};
    for (const auto& [a, b] : names) {
        TempTree folder;
        folder.file(a, "A");
        folder.file(b, "B");
        const URL ua = URL::fileURL(folder.path(a)), ub = URL::fileURL(folder.path(b));
        const std::vector<std::string> both = namesIn(folder.root());
        runTask(FileOps::move({{ua, ub}, {ub, ua}}, QStringLiteral("Rename"), &undo, log.get(), CopyProviders()));
        EXPECT_EQ(namesIn(folder.root()), both);
        EXPECT_EQ(contentsOf(folder.path(a)), "B");
        EXPECT_EQ(contentsOf(folder.path(b)), "A");
        // The entry holds the two moves the user asked for, not the steps through the parking
        // name.
        EXPECT_EQ(lastEntry().moves.size(), 2u);
        undoNow();
        EXPECT_EQ(contentsOf(folder.path(a)), "A");
        EXPECT_EQ(contentsOf(folder.path(b)), "B");
        EXPECT_EQ(namesIn(folder.root()), both);
        EXPECT_TRUE(lastEntry().undone);
    }
}

TEST_F(FileOpsTest, ChainsAndCyclesRunInAnOrderThatFreesEachDestination)
{
    tree.file("a", "A");
    tree.file("b", "B");
    tree.file("c", "C");
    // Each destination is occupied by the next source, so no move can go first as it stands.
    // Afterwards A is at b, B at c and C at a.
    runTask(FileOps::move({{url("a"), url("b")}, {url("b"), url("c")}, {url("c"), url("a")}}, QStringLiteral("Move"), &undo,
                          log.get(), CopyProviders()));
    EXPECT_EQ(contentsOf(tree.path("a")), "C");
    EXPECT_EQ(contentsOf(tree.path("b")), "A");
    EXPECT_EQ(contentsOf(tree.path("c")), "B");
    EXPECT_EQ(namesIn(tree.root()), (std::vector<std::string>{"a", "b", "c"}));

    // An open chain needs no parking name: b moves to c first, which frees b for a. That gives two
    // steps, in the reverse of the listed order.
    const auto steps = FileOps::chainSteps({{url("a"), url("b")}, {url("b"), url("c")}});
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].from, url("b"));
    EXPECT_EQ(steps[1].from, url("a"));
    // In neither list is one move's destination the source of another, so there is nothing to
    // reorder. The first is a change of case only.
    EXPECT_FALSE(FileOps::isChain({{url("a"), url("A")}}));
    EXPECT_FALSE(FileOps::isChain({{url("a"), url("b")}, {url("c"), url("d")}}));
}

TEST_F(FileOpsTest, AChainIntoATakenNameDoesNothingAndNamesTheUsersMove)
{
    tree.file("a", "A");
    tree.file("b", "B");
    tree.file("c", "C");
    const auto error = failureOf(
        [&] { runTask(FileOps::move({{url("a"), url("b")}, {url("b"), url("c")}}, QStringLiteral("Move"), &undo, log.get(), CopyProviders())); });
    // The move from b to c has to run first and fails because c is held by an item outside the
    // list. The message names that pair, and a has not moved yet, so nothing needs rolling back.
    EXPECT_EQ(messageOf(error), QStringLiteral("“b” couldn’t be renamed to “c”: ") + PosixError(EEXIST).message());
    EXPECT_EQ(contentsOf(tree.path("a")), "A");
    EXPECT_EQ(contentsOf(tree.path("c")), "C");
    EXPECT_TRUE(log->entries().empty());
}

TEST_F(FileOpsTest, AFailingCycleRollsBackToAFreeNameWhenItsOwnWasTakenMeanwhile)
{
    tree.file("a", "A");
    tree.file("b", "B");
    const std::string a = tree.path("a");
    const std::string b = tree.path("b");
    // The swap runs a→P, b→a, P→b. The last step fails; while the roll-back takes the item at a
    // back to b, another program takes the name a.
    RenameFaults faults([&](const std::string& from, const std::string& to) {
        // A parked source going to b matches only the last step of the swap, so the first two
        // steps run for real.
        if (to == b && from.find(".vellfiles-") != std::string::npos)
            return EIO;
        // The swap itself takes a to b by way of the parking name, so a direct rename from a to b
        // can only be the roll-back of the second step.
        if (from == a && to == b) {
            using Real = int (*)(int, const char*, int, const char*, unsigned int);
            // The rename is done here because the name a is free for the intruder only once the
            // item has left it. RTLD_NEXT finds the next renameat2 in the library search order.
            // Returning 0 then reports the step as done; returning -1 would run it a second time,
            // with the intruder as its source.
            static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "renameat2"));
            const int moved = real(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
            tree.file("a", "intruder");
            return moved == 0 ? 0 : errno;
        }
        return -1;
    });
    const auto error = failureOf(
        [&] { runTask(FileOps::move({{url("a"), url("b")}, {url("b"), url("a")}}, QStringLiteral("Rename"), &undo, log.get(), CopyProviders())); });
    EXPECT_EQ(posixCodeOf(error), EIO);
    // The failed step ran from the parking name to b, but the message names the move the user
    // asked for.
    EXPECT_EQ(messageOf(error), QStringLiteral("“a” couldn’t be renamed to “b”: ") + PosixError(EIO).message());
    // After b is restored, A is still parked and its own name is taken by the intruder. It goes to
    // the first free name, "a 2", instead of staying under the hidden one.
    EXPECT_EQ(namesIn(tree.root()), (std::vector<std::string>{"a", "a 2", "b"}));
    EXPECT_EQ(contentsOf(tree.path("a")), "intruder");
    EXPECT_EQ(contentsOf(tree.path("a 2")), "A");
    EXPECT_EQ(contentsOf(tree.path("b")), "B");
    // What did not go back is recorded and can be undone.
    ASSERT_EQ(log->entries().size(), 1u);
    // B is back where it began, so it is not in the entry; only A ended up somewhere new.
    EXPECT_EQ(movesOf(lastEntry()), (std::vector<HistoryMove>{{a, tree.path("a 2")}}));
}

TEST_F(FileOpsTest, ParkingNamesKeepTo255BytesOnCharacterBoundaries)
{
    const URL longName = url(std::string(250, 'n'));
    const std::string parked = FileOps::parkingName(longName).lastPathComponent();
    // The prefix is 11 bytes, the hex digits 8 and the second dash 1, together 20. That leaves 235
    // of the 255 bytes, so 15 of the 250 n's are cut.
    EXPECT_EQ(parked.size(), 255u);
    EXPECT_TRUE(parked.starts_with(".vellfiles-"));
    EXPECT_EQ(parked.substr(19, 1), "-");
    EXPECT_EQ(parked.substr(20), std::string(235, 'n'));
    for (char c : parked.substr(11, 8))
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << parked;

    // 100 three-byte characters: cut to 78 whole ones.
    std::string wide;
    for (int i = 0; i < 100; ++i)
        wide += "\xE2\x82\xAC";
    const std::string parkedWide = FileOps::parkingName(url(wide)).lastPathComponent();
    // Of the 235 bytes left, 78 characters use 234. A 79th would need 237, so the name ends at 254
    // bytes, one below the limit.
    EXPECT_EQ(parkedWide.size(), 20u + 78 * 3);
    EXPECT_TRUE(isValidUTF8(parkedWide));
    // The parking name lies in the item's own folder, so parking is a rename within one directory.
    EXPECT_EQ(FileOps::parkingName(url("a")).deletingLastPathComponent(), URL::fileURL(tree.root(), true));
}

TEST_F(FileOpsTest, AFailedSwapPutsTheFirstItemBackUnderItsOwnName)
{
    tree.file("a", "A");
    tree.file("b", "B");
    // The first step, from a to the parking name, succeeds; the second is refused. Roll-back then
    // only has to return the parked item to a, which is still free.
    RenameFaults faults([&](const std::string& from, const std::string& to) {
        return from == tree.path("b") && to == tree.path("a") ? EACCES : -1;
    });
    const auto error = failureOf(
        [&] { runTask(FileOps::move({{url("a"), url("b")}, {url("b"), url("a")}}, QStringLiteral("Rename"), &undo, log.get(), CopyProviders())); });
    EXPECT_EQ(posixCodeOf(error), EACCES);
    EXPECT_EQ(namesIn(tree.root()), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(contentsOf(tree.path("a")), "A");
    // Everything is back in place, so there is no move left to record.
    EXPECT_TRUE(log->entries().empty());
}

} // namespace
} // namespace vf::test
