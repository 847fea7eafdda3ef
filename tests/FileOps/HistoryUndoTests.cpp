#include "FileOpsFixture.h"

#include "Platform/Cancel.h"
#include "Platform/Spawn.h"

#include <QProcess>

#include <unistd.h>

namespace vf::test {
namespace {

QString undoFailure(OperationLog& log, const OperationLog::Entry& entry, UndoManager* undo)
{
    try {
        runTask(FileOps::undo(log, entry, undo));
    } catch (const Error& error) {
        return error.message();
    }
    return {};
}

QCoro::Task<void> undoInto(OperationLog* history, OperationLog::Entry entry, QString* outcome)
{
    try {
        co_await FileOps::undo(*history, entry, nullptr);
        *outcome = QString();
    } catch (const Error& error) {
        *outcome = error.message();
    }
}

TEST_F(FileOpsTest, ARenameWhoseTargetWasReplacedCannotBeUndoneAndTouchesNothing)
{
    tree.file("A", "mine");
    runTask(FileOps::rename(url("A"), "B", &undo, CopyProviders(), log.get()));
    ASSERT_EQ(::unlink(tree.path("B").c_str()), 0);
    tree.file("B", "a new file");
    const OperationLog::Entry entry = lastEntry();
    EXPECT_FALSE(runTask(log->canUndo(entry)));
    EXPECT_EQ(undoFailure(*log, entry, &undo), QStringLiteral("“Rename” can’t be undone: its items have moved or changed since."));
    EXPECT_EQ(namesIn(tree.root()), std::vector<std::string>{"B"});
    EXPECT_EQ(contentsOf(tree.path("B")), "a new file");
    EXPECT_FALSE(lastEntry().undone);
    EXPECT_TRUE(log->undoing().empty());
}

TEST_F(FileOpsTest, AChainOfRenamesUndoesFromTheHistoryAndTheRevertStepRedoesIt)
{
    // x was renamed A→B after y went B→C; the entry lists A→B, then B→C.
    tree.file("B", "x");
    tree.file("C", "y");
    const std::string A = tree.path("A"), B = tree.path("B"), C = tree.path("C");
    const auto id = log->recordMove(QStringLiteral("Rename"), {{URL::fileURL(A), URL::fileURL(B)}, {URL::fileURL(B), URL::fileURL(C)}},
                                    keysOf({B, C}));
    ASSERT_TRUE(id);
    const OperationLog::Entry entry = lastEntry();
    // B is taken, but by the item the entry put there, which goes back first.
    EXPECT_EQ(OperationLog::movesBack(entry),
              (std::vector<OperationLog::Move>{{URL::fileURL(B), URL::fileURL(A)}, {URL::fileURL(C), URL::fileURL(B)}}));
    EXPECT_TRUE(runTask(log->canUndo(entry)));

    EXPECT_EQ(undoFailure(*log, entry, &undo), QString());
    EXPECT_EQ(contentsOf(A), "x");
    EXPECT_EQ(contentsOf(B), "y");
    EXPECT_FALSE(exists(C));
    EXPECT_TRUE(lastEntry().undone);
    EXPECT_TRUE(lastEntry().changed.has_value());
    EXPECT_EQ(log->entries().size(), 1u);   // an undo records no entry of its own
    EXPECT_FALSE(log->mayUndo(lastEntry()));

    // The revert step is offered under the entry's name and puts the change back.
    EXPECT_EQ(undo.undoMenuItemTitle(), QStringLiteral("Undo Rename"));
    undoNow();
    EXPECT_EQ(contentsOf(B), "x");
    EXPECT_EQ(contentsOf(C), "y");
    EXPECT_FALSE(exists(A));
    EXPECT_FALSE(lastEntry().undone);
    // And its inverse undoes again.
    redoNow();
    EXPECT_EQ(contentsOf(A), "x");
    EXPECT_EQ(contentsOf(B), "y");
    EXPECT_TRUE(lastEntry().undone);
}

TEST_F(FileOpsTest, AnEntryCannotBeUndoneTwiceAtOnce)
{
    tree.file("a", "1");
    runTask(FileOps::rename(url("a"), "b", nullptr, CopyProviders(), log.get()));
    const OperationLog::Entry entry = lastEntry();
    // Both asked in the same turn: whichever checks second finds the other under way (or done).
    // Waiting for the first to be seen under way raced with an undo quick enough to finish first.
    QString first = QStringLiteral("pending");
    QString second = QStringLiteral("pending");
    spawn(undoInto(log.get(), entry, &first), "first undo");
    spawn(undoInto(log.get(), entry, &second), "second undo");
    ASSERT_TRUE(waitUntil([&] { return first != QStringLiteral("pending") && second != QStringLiteral("pending"); }));
    const QString refused = QStringLiteral("“Rename” can’t be undone: its items have moved or changed since.");
    EXPECT_TRUE((first.isEmpty() && second == refused) || (second.isEmpty() && first == refused))
        << first.toStdString() << " / " << second.toStdString();
    EXPECT_TRUE(log->undoing().empty());
    EXPECT_EQ(namesIn(tree.root()), std::vector<std::string>{"a"});
    // Without an undo manager nothing was registered, and the entry is undone.
    EXPECT_TRUE(lastEntry().undone);
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(FileOpsTest, EveryOperationIsInTheHistoryAndAnotherProcessCanUndoIt)
{
    const std::string odd = "d\xE9j\xE0 \xFF";
    tree.file(odd, "bytes");
    tree.folder("into");
    runTask(FileOps::rename(url(odd), odd + " 2", &undo, CopyProviders(), log.get()));
    runTask(FileOps::move({{url(odd + " 2"), url("into/" + odd + " 2")}}, QStringLiteral("Move"), &undo, log.get(), CopyProviders()));
    ASSERT_EQ(log->entries().size(), 2u);
    EXPECT_EQ(log->entries()[0]->name, QStringLiteral("Rename"));
    EXPECT_EQ(log->entries()[1]->name, QStringLiteral("Move"));
    OperationLog::waitForWrites();
    log.reset();   // the program ends

    QProcess probe;
    probe.start(QStringLiteral(VF_FILEOPS_PROBE),
                {QStringLiteral("undo"), QString::fromStdString(storageFolder.root()), QStringLiteral("revert")});
    ASSERT_TRUE(probe.waitForFinished(30000));
    EXPECT_EQ(probe.exitCode(), 0);
    const QString output = QString::fromUtf8(probe.readAllStandardOutput());
    EXPECT_EQ(output, QStringLiteral("undone\nUndo Move\n"));
    // Undone from the history, then reverted in that process: back in the folder.
    EXPECT_EQ(namesIn(tree.path("into")), std::vector<std::string>{odd + " 2"});

    QProcess again;
    again.start(QStringLiteral(VF_FILEOPS_PROBE), {QStringLiteral("undo"), QString::fromStdString(storageFolder.root())});
    ASSERT_TRUE(again.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(again.readAllStandardOutput()), QStringLiteral("undone\n"));
    EXPECT_EQ(namesIn(tree.root()), (std::vector<std::string>{odd + " 2", "into"}));
    EXPECT_TRUE(namesIn(tree.path("into")).empty());
    const auto stored = OperationLog::readEntries(storage->url(OperationLog::kFileName), *storage);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_FALSE(stored[0].undone);
    EXPECT_TRUE(stored[1].undone);
}

TEST_F(FileOpsTest, FoldersTheChangeMadeGoWhenEmptyAndComeBackWithTheRevert)
{
    // A move into a folder the move made, as a transfer records it.
    tree.file("made/x", "x");
    tree.file("kept/y", "y");
    const std::string made = tree.path("made"), x = tree.path("made/x");
    const std::string kept = tree.path("kept"), y = tree.path("kept/y");
    const std::vector<OperationLog::Move> moved = {{URL::fileURL(tree.path("x")), URL::fileURL(x)},
                                                   {URL::fileURL(tree.path("y")), URL::fileURL(y)}};
    ASSERT_TRUE(log->recordTransfer(QStringLiteral("Move"), {}, moved, {}, {URL::fileURL(made, true), URL::fileURL(kept, true)},
                                    keysOf({made, kept}), keysOf({x, y}), std::nullopt));
    tree.file("kept/foreign", "dropped in since");
    runTask(FileOps::undo(*log, lastEntry(), &undo));
    EXPECT_EQ(namesIn(tree.root()), (std::vector<std::string>{"kept", "x", "y"}));
    EXPECT_EQ(namesIn(kept), std::vector<std::string>{"foreign"});

    // The revert makes the folder again (a new one: its identity goes into the entry) and
    // moves the item back in.
    const std::string before = lastEntry().ownership.at(made).recordedKey();
    undoNow();
    EXPECT_EQ(namesIn(made), std::vector<std::string>{"x"});
    EXPECT_EQ(namesIn(kept), (std::vector<std::string>{"foreign", "y"}));
    EXPECT_FALSE(lastEntry().undone);
    EXPECT_NE(lastEntry().ownership.at(made).recordedKey(), before);
    EXPECT_EQ(lastEntry().ownership.at(made).key(), FileIdentity::currentHistoryKey(made));
    // Its inverse takes the items out and the made folder away again.
    redoNow();
    EXPECT_EQ(namesIn(tree.root()), (std::vector<std::string>{"kept", "x", "y"}));
    EXPECT_TRUE(lastEntry().undone);
}

TEST_F(FileOpsTest, ItemsAllowUndoStopsWhenCancelled)
{
    std::vector<OperationLog::Entry> entries;
    for (const char* name : {"a", "b", "c"}) {
        tree.file(name, name);
        runTask(FileOps::rename(url(name), std::string(name) + "2", nullptr, CopyProviders(), log.get()));
        entries.push_back(lastEntry());
    }
    const auto all = OperationLog::itemsAllowUndo(entries, CancelToken());
    EXPECT_EQ(all.size(), 3u);
    EXPECT_TRUE(all.at(entries[1].id));
    CancelSource source;
    source.cancel();
    EXPECT_TRUE(OperationLog::itemsAllowUndo(entries, source.token()).empty());
}

TEST_F(FileOpsTest, MovedFromFindsTheLatestOriginOfAnItemStillInPlace)
{
    tree.file("x", "1");
    runTask(FileOps::move({{url("x"), url("y")}}, QStringLiteral("Move"), nullptr, log.get(), CopyProviders()));
    runTask(FileOps::move({{url("y"), url("z")}}, QStringLiteral("Move"), nullptr, log.get(), CopyProviders()));
    std::vector<OperationLog::Entry> entries;
    for (const auto& entry : log->entries())
        entries.push_back(*entry);
    const auto origins = OperationLog::movedFrom({url("z"), url("y"), url("./z")}, entries);
    ASSERT_EQ(origins.size(), 1u);
    EXPECT_EQ(origins.at(tree.path("z")).first, url("y"));
    // Another item at z gives no origin.
    ::unlink(tree.path("z").c_str());
    tree.file("z", "other");
    EXPECT_TRUE(OperationLog::movedFrom({url("z")}, entries).empty());
}

} // namespace
} // namespace vf::test
