#include "Browser/Deletion.h"
#include "Browser/PutBack.h"
#include "Browser/TrashedSelection.h"
#include "Platform/NotificationCenter.h"
#include "Support/OwnThread.h"
#include "Support/Sounds.h"
#include "Trash/Trash.h"

#include "TestSupport/BackgroundSettled.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/LoopDisks.h"
#include "TrashCommandsFixture.h"

#include <QRegularExpression>

#include <cstring>
#include <ctime>
#include <functional>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vf::test {
namespace {

using namespace std::chrono_literals;

TEST(TrashedSelection, NextRowAndWhetherTheSelectionMayMove)
{
    const auto rows = [] {
        std::vector<URL> urls;
        for (const char* name : {"a", "b", "c", "d", "e"})
            urls.push_back(URL::fileURL(std::string("/f/") + name));
        return urls;
    }();
    const auto paths = [](std::initializer_list<const char*> names) {
        std::set<std::string> set;
        for (const char* name : names)
            set.insert(std::string("/f/") + name);
        return set;
    };
    struct Case {
        std::set<std::string> trashed;
        std::optional<std::string> next;
    };
    const std::vector<Case> cases {
        {paths({"b", "c"}), "/f/d"},
        {paths({"d", "e"}), "/f/c"},
        {paths({"a", "b", "c", "d", "e"}), std::nullopt},
        {paths({"z"}), std::nullopt},
        {paths({"a"}), "/f/b"},
    };
    for (const Case& c : cases) {
        const auto next = TrashedSelection::next(c.trashed, rows);
        EXPECT_EQ(next ? std::optional(next->path()) : std::nullopt, c.next) << *c.trashed.begin();
    }
    EXPECT_FALSE(TrashedSelection::next(paths({"a"}), {}));

    const std::set<std::string> bc = paths({"b", "c"});
    EXPECT_TRUE(TrashedSelection::stillTrashed({rows[1]}, bc, rows));
    EXPECT_FALSE(TrashedSelection::stillTrashed({rows[0]}, bc, rows));
    EXPECT_FALSE(TrashedSelection::stillTrashed({}, bc, rows));
    EXPECT_TRUE(TrashedSelection::stillTrashed({}, bc, {rows[0], rows[3], rows[4]}));
}

TEST(TrashedSelection, NextRowFromTheTrashedRowsInAnyOrder)
{
    struct Case {
        std::vector<std::size_t> trashed;
        std::size_t rows;
        std::optional<std::size_t> next;
    };
    const std::vector<Case> cases {
        {{3, 1, 2}, 5, 4},   // the first row after the run
        {{4, 3}, 5, 2},      // the run at the end: the new last row
        {{4, 1}, 5, 2},
        {{2, 2}, 4, 3},
        {{0, 1, 2}, 3, std::nullopt},
        {{}, 5, std::nullopt},
        {{7}, 5, std::nullopt},   // not a row of the listing
        {{0}, 1, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TrashedSelection::nextRow(c.trashed, c.rows), c.next) << c.rows << " rows, " << c.trashed.size();
}

TEST_F(TrashCommandsTest, MoveToTrashWritesRecordsOneEntryAndSelectsTheNextRow)
{
    tree.file("folder/a.txt", "a");
    tree.file("folder/b c%.txt", "b");
    tree.file("folder/d.txt", "d");
    pane->rows = {url("folder/a.txt"), url("folder/b c%.txt"), url("folder/d.txt")};
    pane->selection = {url("folder/a.txt"), url("folder/b c%.txt")};
    const auto work = commands->trash(pane->selection);
    ASSERT_TRUE(work);
    runTask(PaneTask::finished(work));

    EXPECT_EQ(namesIn(trashFiles()), (std::vector<std::string> {"a.txt", "b c%.txt"}));
    const std::string record = contentsOf(trashInfo() + "/b c%.txt.trashinfo");
    const QString text = QString::fromStdString(record);
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Trash Info]\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nPath=") + QString::fromStdString(Trash::encodePath(tree.path("folder/b c%.txt"))) + "\n"))
        << record;
    EXPECT_TRUE(text.contains(QStringLiteral("b%20c%25.txt")));
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n"))))
        << record;
    EXPECT_EQ(lastEntryName(), QStringLiteral("Move to Trash"));
    EXPECT_EQ(log->entries().size(), 1u);
    ASSERT_TRUE(pane->pendingSelection);
    EXPECT_EQ(*pane->pendingSelection, std::vector<URL> {url("folder/d.txt")});
    // The pane reads the trashed items again, not the folder.
    EXPECT_EQ(pane->refreshes, 0);
    EXPECT_EQ(pane->readAgain, (std::vector<std::vector<URL>> {pane->selection}));
}

TEST_F(TrashCommandsTest, SelectionMovedMeanwhileIsLeftAloneAndANavigatedPaneUntouched)
{
    tree.file("folder/a", "a");
    tree.file("folder/b", "b");
    tree.file("folder/c", "c");
    pane->rows = {url("folder/a"), url("folder/b"), url("folder/c")};
    pane->selection = {url("folder/a")};
    auto work = commands->trash({url("folder/b")});
    runTask(PaneTask::finished(work));
    EXPECT_FALSE(pane->pendingSelection);
    EXPECT_EQ(pane->readAgain, (std::vector<std::vector<URL>> {{url("folder/b")}}));

    work = commands->trash({url("folder/c")});
    ++pane->revision;
    runTask(PaneTask::finished(work));
    EXPECT_FALSE(exists(tree.path("folder/c")));
    EXPECT_EQ(pane->readAgain.size(), 1u);
    EXPECT_EQ(pane->refreshes, 0);
}

// The row to select next is found from the trashed rows alone: in a listing of many rows, a
// command asks for the URL of one row, whatever the listing's size.
TEST_F(TrashCommandsTest, TheNextRowCostsTheTrashedItemsNotTheListing)
{
    tree.file("folder/f10", "a");
    tree.file("folder/f11", "b");
    for (int i = 0; i < 5000; ++i)
        pane->rows.push_back(url("folder/f" + std::to_string(i)));
    pane->selection = {url("folder/f10"), url("folder/f11")};
    runTask(PaneTask::finished(commands->trash(pane->selection)));
    EXPECT_EQ(pane->urlsAsked, 1);
    ASSERT_TRUE(pane->pendingSelection);
    EXPECT_EQ(*pane->pendingSelection, std::vector<URL> {url("folder/f12")});
}

// A Trash that stops part-way says why, and the pane reads every item it was given: those that
// went leave their rows, those that stayed keep theirs. Undo puts back exactly those that went.
TEST_F(TrashCommandsTest, ATrashCutShortShowsTheFailureAndUndoPutsBackWhatWent)
{
    tree.file("folder/a", "a");
    tree.folder("folder/locked");
    tree.file("folder/locked/b", "b");
    tree.file("folder/c", "c");
    ::chmod(tree.path("folder/locked").c_str(), 0555);
    const bool privileged = ::access(tree.path("folder/locked").c_str(), W_OK) == 0;
    const std::vector<URL> items {url("folder/a"), url("folder/locked/b"), url("folder/c")};
    pane->rows = {url("folder/a"), url("folder/c")};
    runTask(PaneTask::finished(commands->trash(items)));
    ::chmod(tree.path("folder/locked").c_str(), 0755);
    if (privileged)
        GTEST_SKIP() << "a privileged user changes any folder";
    EXPECT_FALSE(exists(tree.path("folder/a")));
    EXPECT_TRUE(exists(tree.path("folder/locked/b")));
    ASSERT_EQ(recorded.asked.size(), 1u);
    EXPECT_FALSE(recorded.asked[0].message.isEmpty());
    EXPECT_EQ(pane->readAgain, (std::vector<std::vector<URL>> {items}));
    EXPECT_EQ(pane->refreshes, 0);

    ASSERT_TRUE(undo.canUndo());
    undo.undo();
    ASSERT_TRUE(waitUntil([&] { return exists(tree.path("folder/a")); }));
    EXPECT_TRUE(exists(tree.path("folder/locked/b")));
    EXPECT_TRUE(exists(tree.path("folder/c")));
    EXPECT_EQ(namesIn(trashFiles()), std::vector<std::string> {});
}

int g_beeps = 0;

void countBeep()
{
    ++g_beeps;
}

TEST_F(TrashCommandsTest, AnItemAlreadyInTheTrashBeepsAndNothingMoves)
{
    tree.file("folder/a", "a");
    tree.file("home/.local/share/Trash/files/old", "o");
    Sounds::useApplicationSounds(&countBeep);
    const int beeps = g_beeps;
    EXPECT_FALSE(commands->trash({url("folder/a"), URL::fileURL(trashFiles() + "/old")}));
    EXPECT_EQ(g_beeps, beeps + 1);
    EXPECT_TRUE(exists(tree.path("folder/a")));
    EXPECT_TRUE(log->entries().empty());
    EXPECT_FALSE(commands->trash({}));
}

TEST_F(TrashCommandsTest, ANameThatIsNotUtf8GoesToTheTrashAndComesBackByteForByte)
{
    const std::string odd = "latin1-\xe9t\xe9.txt";
    tree.file("folder/" + odd, "bytes");
    runTask(PaneTask::finished(commands->trash({url("folder/" + odd)})));
    ASSERT_TRUE(exists(trashFiles() + "/" + odd));
    EXPECT_TRUE(QString::fromStdString(contentsOf(trashInfo() + "/" + odd + ".trashinfo")).contains(QStringLiteral("latin1-%E9t%E9.txt")));

    runTask(PaneTask::finished(commands->putBack({URL::fileURL(trashFiles() + "/" + odd)})));
    ASSERT_TRUE(waitUntil([&] { return jobsDone(); }, 20s));
    EXPECT_EQ(contentsOf(tree.path("folder/" + odd)), "bytes");
    EXPECT_EQ(lastEntryName(), QStringLiteral("Put Back"));
    EXPECT_TRUE(recorded.asked.empty());
    EXPECT_TRUE(waitUntil([&] { return namesIn(trashInfo()).empty(); }));
    EXPECT_TRUE(namesIn(trashFiles()).empty());
}

TEST_F(TrashCommandsTest, PutBackFindsItemsTrashedByTrashPutAndByTheProgram)
{
    tree.file("folder/theirs.txt", "theirs");
    tree.file("folder/ours.txt", "ours");
    if (!trash.run(QStringLiteral("trash-put"), {QString::fromStdString(tree.path("folder/theirs.txt"))}))
        GTEST_SKIP() << "trash-put (Debian package trash-cli) is not installed";
    ASSERT_FALSE(exists(tree.path("folder/theirs.txt")));
    runTask(PaneTask::finished(commands->trash({url("folder/ours.txt")})));
    // The folder went after both were trashed: it is made again for them, once.
    ::rmdir(tree.path("folder").c_str());
    ASSERT_FALSE(exists(tree.path("folder")));
    const auto listedBefore = trash.listedHere();
    ASSERT_TRUE(listedBefore) << "trash-list gave no answer";
    ASSERT_TRUE(listedBefore->contains(QStringLiteral("theirs.txt")));

    runTask(PaneTask::finished(commands->putBack({URL::fileURL(trashFiles() + "/theirs.txt"),
                                                  URL::fileURL(trashFiles() + "/ours.txt")})));
    ASSERT_TRUE(waitUntil([&] { return jobsDone(); }, 20s));
    EXPECT_EQ(contentsOf(tree.path("folder/theirs.txt")), "theirs");
    EXPECT_EQ(contentsOf(tree.path("folder/ours.txt")), "ours");
    EXPECT_TRUE(recorded.asked.empty());
    EXPECT_TRUE(waitUntil([&] { return namesIn(trashInfo()).empty(); }));
    const auto listed = trash.listedHere();
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->trimmed().isEmpty()) << listed->toStdString();
}

// Another program changes an item in the Trash: its mode, its tags, or its name together with
// its record's name (the record then still names it). Put Back finds where it came from, as
// trash-list does, whether the program or another one trashed it. An item renamed without its
// record is known by neither, and Put Back says so rather than guess.
TEST_F(TrashCommandsTest, PutBackFindsTheOriginAfterAnotherProgramChangedTheTrashedItem)
{
    using Change = std::function<void(const std::string& item, const std::string& record)>;
    struct Case {
        std::string name;
        Change change;
        std::string trashedAs;   // its name in the Trash after the change
        bool known;
    };
    const std::string files = trashFiles();
    const std::string info = trashInfo();
    const auto renamed = [&](std::string to, bool withRecord) {
        return [=](const std::string& item, const std::string& record) {
            ASSERT_EQ(::rename(item.c_str(), (files + "/" + to).c_str()), 0);
            if (withRecord) {
                ASSERT_EQ(::rename(record.c_str(), (info + "/" + to + ".trashinfo").c_str()), 0);
            }
        };
    };
    const std::vector<Case> cases {
        {"mode.txt", [](const std::string& item, const std::string&) { ASSERT_EQ(::chmod(item.c_str(), 0600), 0); },
         "mode.txt", true},
        {"tagged.txt",
         [](const std::string& item, const std::string&) {
             ASSERT_EQ(::setxattr(item.c_str(), "user.xdg.tags", "Red,Work", 8, 0), 0) << std::strerror(errno);
         },
         "tagged.txt", true},
        {"renamed.txt", renamed("renamed by them.txt", true), "renamed by them.txt", true},
        {"alone.txt", renamed("renamed alone.txt", false), "renamed alone.txt", false},
    };
    // Trashed a day ago by another program, which wrote the record then; or by the program now.
    const std::time_t dayAgo = std::time(nullptr) - 24 * 60 * 60;
    std::tm parts {};
    ::localtime_r(&dayAgo, &parts);
    char deletion[32];
    std::strftime(deletion, sizeof deletion, "%Y-%m-%dT%H:%M:%S", &parts);
    const timespec then[2] = {{dayAgo, 0}, {dayAgo, 0}};
    ASSERT_TRUE(Trash::makeHome());
    for (const bool byProgram : {false, true}) {
        std::vector<std::pair<URL, std::string>> trashed;   // the item in the Trash, and its origin
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + (byProgram ? " trashed by the program" : " trashed by another program"));
            const std::string origin = tree.file("folder/" + c.name, c.name);
            const std::string item = files + "/" + c.name;
            const std::string record = info + "/" + c.name + ".trashinfo";
            if (byProgram) {
                runTask(PaneTask::finished(commands->trash({URL::fileURL(origin)})));
                ASSERT_TRUE(exists(record));
            } else {
                ASSERT_EQ(::rename(origin.c_str(), item.c_str()), 0);
                tree.file(record.substr(tree.root().size() + 1),
                          "[Trash Info]\nPath=" + Trash::encodePath(origin) + "\nDeletionDate=" + deletion + "\n");
                ASSERT_EQ(::utimensat(AT_FDCWD, record.c_str(), then, 0), 0);
            }
            c.change(item, record);
            trashed.emplace_back(URL::fileURL(files + "/" + c.trashedAs), origin);
        }
        // trash-list reads the records as they are now: each that still names its item gives the origin.
        if (const auto listed = trash.listedHere()) {
            for (std::size_t i = 0; i < cases.size(); ++i) {
                if (cases[i].known) {
                    EXPECT_TRUE(listed->contains(QString::fromStdString(" " + trashed[i].second + "\n")))
                        << trashed[i].second << " in\n" << listed->toStdString();
                }
            }
        }

        recorded.asked.clear();
        std::vector<URL> items;
        for (const auto& [item, origin] : trashed)
            items.push_back(item);
        runTask(PaneTask::finished(commands->putBack(items)));
        ASSERT_TRUE(waitUntil([&] { return jobsDone(); }, 20s));
        for (std::size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].name + (byProgram ? " trashed by the program" : " trashed by another program"));
            EXPECT_EQ(exists(trashed[i].second), cases[i].known);
            EXPECT_EQ(exists(trashed[i].first.path()), !cases[i].known);
            if (cases[i].known) {
                EXPECT_EQ(contentsOf(trashed[i].second), cases[i].name);
            }
        }
        ASSERT_EQ(recorded.asked.size(), 1u);
        EXPECT_EQ(recorded.asked[0].message, QStringLiteral("VellFiles doesn’t know where “renamed alone.txt” came from."));
        // What stays: the item renamed alone and the record that no longer names anything.
        EXPECT_TRUE(waitUntil([&] { return namesIn(info) == std::vector<std::string> {"alone.txt.trashinfo"}; }));
        EXPECT_EQ(namesIn(files), std::vector<std::string> {"renamed alone.txt"});
        ASSERT_EQ(::unlink((files + "/renamed alone.txt").c_str()), 0);
        ASSERT_EQ(::unlink((info + "/alone.txt.trashinfo").c_str()), 0);
        queue->clearFinished();
    }
}

TEST_F(TrashCommandsTest, MovingAnItemOutOfTheTrashTakesItsRecordAndSelectsItInTheTarget)
{
    tree.file("folder/x.txt", "x");
    tree.folder("elsewhere");
    runTask(PaneTask::finished(commands->trash({url("folder/x.txt")})));
    ASSERT_TRUE(exists(trashInfo() + "/x.txt.trashinfo"));
    pane->target = url("elsewhere", true);
    const auto job = commands->transfer({URL::fileURL(trashFiles() + "/x.txt")}, url("elsewhere", true), true);
    ASSERT_TRUE(job);
    ASSERT_TRUE(waitUntil([&] { return jobsDone(); }, 20s));
    EXPECT_EQ(contentsOf(tree.path("elsewhere/x.txt")), "x");
    EXPECT_TRUE(waitUntil([&] { return namesIn(trashInfo()).empty(); }));
    ASSERT_TRUE(pane->pendingSelection);
    EXPECT_EQ(*pane->pendingSelection, std::vector<URL> {url("elsewhere/x.txt")});
}

TEST_F(TrashCommandsTest, MissingFoldersAreMadeOnceAndListedOutermostFirst)
{
    const std::string base = tree.folder("gone");
    ::rmdir(base.c_str());
    const URL item1 = URL::fileURL(trashFiles() + "/1");
    const URL item2 = URL::fileURL(trashFiles() + "/2");
    const std::map<URL, URL> origins {{item1, url("gone/deeper/1")}, {item2, url("gone/deeper/2")}};
    const std::vector<URL> missing = PutBack::missingFolders(url("gone/deeper", true));
    ASSERT_EQ(missing.size(), 2u);
    EXPECT_EQ(missing[0].path(), tree.path("gone"));
    EXPECT_EQ(missing[1].path(), tree.path("gone/deeper"));
    EXPECT_TRUE(PutBack::missingFolders(URL::fileURL("/", true)).empty());

    const PutBack::Folders made = PutBack::makeFoldersNow({item1, URL::fileURL(trashFiles() + "/3"), item2}, origins);
    ASSERT_EQ(made.made.size(), 2u);
    EXPECT_EQ(made.made[0].url.path(), tree.path("gone"));
    EXPECT_EQ(made.made[1].url.path(), tree.path("gone/deeper"));
    ASSERT_EQ(made.moves.size(), 2u);
    EXPECT_EQ(made.moves[1].to, url("gone/deeper/2"));
    EXPECT_TRUE(made.failures.empty());
}

TEST_F(TrashCommandsTest, AnItemOfUnknownOriginIsExplainedAndStays)
{
    tree.file("home/.local/share/Trash/files/stray.txt", "s");
    tree.file("folder/known.txt", "k");
    runTask(PaneTask::finished(commands->trash({url("folder/known.txt")})));
    runTask(PaneTask::finished(commands->putBack({URL::fileURL(trashFiles() + "/stray.txt"),
                                                  URL::fileURL(trashFiles() + "/known.txt")})));
    ASSERT_EQ(recorded.asked.size(), 1u);
    EXPECT_EQ(recorded.asked[0].message, QStringLiteral("VellFiles doesn’t know where “stray.txt” came from."));
    EXPECT_EQ(recorded.asked[0].informativeText,
              QStringLiteral("Where it was isn’t recorded. You can drag it where you want."));
    ASSERT_TRUE(waitUntil([&] { return jobsDone(); }, 20s));
    EXPECT_TRUE(exists(tree.path("folder/known.txt")));
    EXPECT_TRUE(exists(trashFiles() + "/stray.txt"));

    const auto several = PutBack::unknownOriginAlert({url("x"), url("y")});
    ASSERT_TRUE(several);
    EXPECT_EQ(several->message, QStringLiteral("VellFiles doesn’t know where 2 of these items came from."));
    EXPECT_EQ(several->informativeText, QStringLiteral("Where they were isn’t recorded. You can drag them where you want."));
    EXPECT_FALSE(PutBack::unknownOriginAlert({}));
}

// The conflicts of a put back cut short: the first skips its item and takes the place of a later
// one; asked about that one, the test looks into the Trash and stops the job.
struct CutShort {
    std::function<void()> first;
    std::function<void()> second;
    int asked = 0;
};

QCoro::Task<ConflictResolution> answerCutShort(std::shared_ptr<CutShort> state, TransferConflict)
{
    if (++state->asked == 1) {
        state->first();
        co_return ConflictResolution {ConflictDecision::skip, false};
    }
    state->second();
    co_return ConflictResolution {ConflictDecision::stop, false};
}

TEST_F(TrashCommandsTest, APutBackCutShortLeavesARecordOnlyForWhatIsStillInTheTrash)
{
    constexpr int count = 6;
    constexpr int stopAt = 4;   // items 1 to 3 go home first
    std::vector<URL> items;
    for (int i = 0; i < count; ++i) {
        const std::string name = "item" + std::to_string(i);
        tree.file("folder/" + name, name);
        runTask(PaneTask::finished(commands->trash({url("folder/" + name)})));
        items.push_back(URL::fileURL(trashFiles() + "/" + name));
    }
    ASSERT_EQ(namesIn(trashInfo()).size(), std::size_t(count));
    tree.file("folder/item0", "in the way");

    const auto state = std::make_shared<CutShort>();
    std::vector<std::string> ghosts;
    std::vector<std::string> home;
    state->first = [&] { tree.file("folder/item" + std::to_string(stopAt), "in the way"); };
    state->second = [&] {
        for (const std::string& record : namesIn(trashInfo())) {
            const std::string name = record.substr(0, record.size() - std::string(".trashinfo").size());
            if (!exists(trashFiles() + "/" + name))
                ghosts.push_back(name);
        }
        for (int i = 1; i < stopAt; ++i) {
            if (exists(tree.path("folder/item" + std::to_string(i))))
                home.push_back("item" + std::to_string(i));
        }
    };
    LocalFileCommands cutting(pane, *files, recorded.alerts(), [state](std::shared_ptr<AlertWindow>) {
        return ConflictResolver {[state](TransferConflict conflict) { return answerCutShort(state, std::move(conflict)); }};
    });
    runTask(PaneTask::finished(cutting.putBack(items)));
    ASSERT_TRUE(waitUntil([&] { return jobsDone(); }, 20s));
    ASSERT_EQ(state->asked, 2);
    EXPECT_EQ(home, (std::vector<std::string> {"item1", "item2", "item3"}));
    EXPECT_TRUE(ghosts.empty()) << ghosts.front();
    // What was not put back keeps its record.
    EXPECT_EQ(namesIn(trashInfo()), (std::vector<std::string> {"item0.trashinfo", "item4.trashinfo", "item5.trashinfo"}));
}

TEST_F(TrashCommandsTest, PutBackWithoutAVisibleWindowMovesAndSaysNothing)
{
    tree.file("home/.local/share/Trash/files/stray.txt", "s");
    tree.file("folder/known.txt", "k");
    runTask(PaneTask::finished(commands->trash({url("folder/known.txt")})));
    pane->shownWindow->visible = false;
    runTask(PaneTask::finished(commands->putBack({URL::fileURL(trashFiles() + "/stray.txt"),
                                                  URL::fileURL(trashFiles() + "/known.txt")})));
    ASSERT_TRUE(waitUntil([&] { return jobsDone(); }, 20s));
    EXPECT_TRUE(exists(tree.path("folder/known.txt")));
    EXPECT_TRUE(recorded.asked.empty());
}

// --- Delete immediately ---------------------------------------------------------------------

TEST_F(TrashCommandsTest, DeletionAsksAboutTheOutermostItemsAndCancelRemovesNothing)
{
    tree.file("folder/f/inner.txt", "i");
    const Deletion::Plan plan = Deletion::planNow({url("folder/f", true), url("folder/f/inner.txt")}, CopyProviders());
    ASSERT_EQ(plan.candidates.size(), 1u);
    EXPECT_TRUE(plan.refused.empty());
    const auto alert = Deletion::alertFor(plan, false);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message, QStringLiteral("Delete “f” immediately?"));
    EXPECT_EQ(alert->informativeText, QStringLiteral("You can’t undo this action."));
    EXPECT_EQ(alert->buttons, (QStringList {QStringLiteral("Delete"), QStringLiteral("Cancel")}));
    EXPECT_EQ(alert->destructiveButton, 0);
    EXPECT_EQ(alert->cancelButton, 1);

    bool called = false;
    Deletion::ask(plan, pane->shownWindow, false, recorded.alerts(), NotificationCenter::shared(), [&] { called = true; });
    ASSERT_EQ(recorded.asked.size(), 1u);
    recorded.answer(1);
    // A deletion would run on its own thread and answer here.
    ASSERT_TRUE(backgroundSettled());
    EXPECT_TRUE(exists(tree.path("folder/f/inner.txt")));
    EXPECT_FALSE(called);
}

TEST_F(TrashCommandsTest, DeletionTextsForEveryCase)
{
    const URL one = url("a"), two = url("b"), three = url("c");
    const auto plan = [](std::vector<URL> candidates, std::vector<URL> refused) {
        Deletion::Plan made;
        made.candidates = std::move(candidates);
        made.refused = std::move(refused);
        return made;
    };
    struct Case {
        Deletion::Plan plan;
        bool noTrash;
        const char* message;
        const char* informative;
    };
    const char* permission = "Disks, and items in folders you don’t have permission to change, can’t be deleted here.";
    const std::vector<Case> cases {
        {plan({}, {one}), false, "“a” can’t be deleted.", permission},
        {plan({}, {one, two}), false, "These 2 items can’t be deleted.", permission},
        {plan({one}, {}), true, "“a” will be deleted immediately.", "Its disk has no Trash. You can’t undo this action."},
        {plan({one, two}, {}), true, "These 2 items will be deleted immediately.", "Their disk has no Trash. You can’t undo this action."},
        {plan({one, two}, {three}), false, "Delete these 2 items immediately?",
         "You can’t undo this action. 1 item can’t be deleted and will stay."},
        {plan({one}, {two, three}), false, "Delete “a” immediately?",
         "You can’t undo this action. 2 items can’t be deleted and will stay."},
    };
    for (const Case& c : cases) {
        const auto alert = Deletion::alertFor(c.plan, c.noTrash);
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->message, QString::fromUtf8(c.message));
        EXPECT_EQ(alert->informativeText, QString::fromUtf8(c.informative)) << c.message;
    }
    EXPECT_FALSE(Deletion::alertFor(plan({}, {}), false));
    Deletion::Plan readOnly = plan({}, {one});
    readOnly.readOnlyRefusal = RemovalVolume::Refusal(one, RemovalVolume::readOnly);
    EXPECT_EQ(Deletion::alertFor(readOnly, false)->message, QStringLiteral("“a” is on a read-only disk."));
}

TEST_F(TrashCommandsTest, AFolderTheUserCannotChangeKeepsItsItem)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may change every folder; the own-disk test checks this as another user";
    tree.file("folder/one", "1");
    tree.file("folder/two", "2");
    tree.file("locked/three", "3");
    ::chmod(tree.path("locked").c_str(), 0555);
    const Deletion::Plan plan = runTask(Deletion::plan({url("folder/one"), url("locked/three"), url("folder/two")}, CopyProviders()));
    ::chmod(tree.path("locked").c_str(), 0755);
    EXPECT_EQ(plan.candidates, (std::vector<URL> {url("folder/one"), url("folder/two")}));
    EXPECT_EQ(plan.refused, std::vector<URL> {url("locked/three")});
    EXPECT_EQ(Deletion::alertFor(plan, false)->informativeText,
              QStringLiteral("You can’t undo this action. 1 item can’t be deleted and will stay."));
}

TEST_F(TrashCommandsTest, DeletionRefusesDisksReadOnlyDisksAndFoldersOfOthers)
{
    VF_RUN_ON_OWN_DISK("TrashCommandsTest.DISABLED_DeletionRefusalsHere", DiskKind::tmpfs);
}

TEST_F(TrashCommandsTest, DISABLED_DeletionRefusalsHere)
{
    VF_TAKE_OWN_DISK(disk, tree.root());
    const char* permission = "Disks, and items in folders you don’t have permission to change, can’t be deleted here.";
    const URL top = URL::fileURL(disk->mountPoint(), true);
    Deletion::Plan plan = runTask(Deletion::plan({top}, CopyProviders()));
    EXPECT_TRUE(plan.candidates.empty());
    EXPECT_EQ(plan.refused, std::vector<URL> {top});
    bool called = false;
    Deletion::ask(plan, pane->shownWindow, false, recorded.alerts(), NotificationCenter::shared(), [&] { called = true; });
    ASSERT_EQ(recorded.asked.size(), 1u);
    EXPECT_EQ(recorded.asked[0].message, QStringLiteral("“tmpfs” can’t be deleted."));
    EXPECT_EQ(recorded.asked[0].informativeText, QString::fromUtf8(permission));
    EXPECT_TRUE(recorded.asked[0].buttons.isEmpty());
    recorded.answer(0);
    ASSERT_TRUE(backgroundSettled());
    EXPECT_FALSE(called);
    EXPECT_TRUE(exists(disk->mountPoint()));

    tree.file(disk->path("x").substr(tree.root().size() + 1), "x");
    ASSERT_EQ(::mount(nullptr, disk->mountPoint().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    plan = runTask(Deletion::plan({URL::fileURL(disk->path("x"))}, CopyProviders()));
    ASSERT_TRUE(plan.readOnlyRefusal);
    const auto readOnly = Deletion::alertFor(plan, false);
    EXPECT_EQ(readOnly->message, QStringLiteral("“x” is on a read-only disk."));
    EXPECT_EQ(readOnly->informativeText,
              QStringLiteral("Files on this disk can’t be moved to Trash or deleted while the disk is read-only."));
    ::mount(nullptr, disk->mountPoint().c_str(), nullptr, MS_REMOUNT, nullptr);

    // The rest runs as another user, in folders one of which that user may not change.
    const uid_t nobody = 65534;
    tree.file("mine/one", "1");
    tree.file("mine/two", "2");
    tree.file("locked/three", "3");
    ::chmod(tree.root().c_str(), 0755);
    for (const char* owned : {"mine", "mine/one", "mine/two"})
        ASSERT_EQ(::chown(tree.path(owned).c_str(), nobody, nobody), 0);
    // The saved ids stay root's, so the tree can be cleaned up afterwards.
    if (::setresgid(nobody, nobody, 0) != 0 || ::setresuid(nobody, nobody, 0) != 0)
        GTEST_SKIP() << "cannot become uid 65534";
    plan = runTask(Deletion::plan({url("mine/one"), url("locked/three"), url("mine/two")}, CopyProviders()));
    ASSERT_EQ(::setresuid(0, 0, 0), 0);
    ASSERT_EQ(::setresgid(0, 0, 0), 0);
    EXPECT_EQ(plan.candidates, (std::vector<URL> {url("mine/one"), url("mine/two")}));
    EXPECT_EQ(plan.refused, std::vector<URL> {url("locked/three")});
    const auto mixed = Deletion::alertFor(plan, false);
    EXPECT_EQ(mixed->message, QStringLiteral("Delete these 2 items immediately?"));
    EXPECT_EQ(mixed->informativeText, QStringLiteral("You can’t undo this action. 1 item can’t be deleted and will stay."));
}

TEST_F(TrashCommandsTest, AnItemReplacedAfterPlanningStaysAndIsReported)
{
    tree.file("folder/x", "first");
    tree.file("folder/y", "y");
    const Deletion::Plan plan = runTask(Deletion::plan({url("folder/x"), url("folder/y")}, CopyProviders()));
    ::unlink(tree.path("folder/x").c_str());
    tree.file("folder/keep", "k");   // takes the freed inode number first on ext4
    tree.file("folder/x", "second");
    bool called = false;
    Deletion::ask(plan, pane->shownWindow, false, recorded.alerts(), NotificationCenter::shared(), [&] { called = true; });
    recorded.answer(0);
    ASSERT_TRUE(waitUntil([&] { return called; }));
    ASSERT_TRUE(waitUntil([&] { return !recorded.reports.empty(); }));
    EXPECT_EQ(contentsOf(tree.path("folder/x")), "second");
    EXPECT_FALSE(exists(tree.path("folder/y")));
    ASSERT_EQ(recorded.reports[0].size(), 1u);
    EXPECT_EQ(recorded.reports[0][0].url, url("folder/x"));
    EXPECT_EQ(recorded.actions[0], CommandAlerts::FailedAction::deleteItems);
}

TEST_F(TrashCommandsTest, DeletingAnItemInTheTrashTakesItsRecordAndSaysTheTrashChanged)
{
    tree.file("folder/old.txt", "o");
    tree.folder("folder/dir/sub");
    if (!trash.run(QStringLiteral("trash-put"), {QString::fromStdString(tree.path("folder/old.txt"))}))
        GTEST_SKIP() << "trash-put (Debian package trash-cli) is not installed";
    runTask(PaneTask::finished(commands->trash({url("folder/dir", true)})));
    ASSERT_TRUE(exists(trashInfo() + "/old.txt.trashinfo"));
    ASSERT_TRUE(exists(trash.trashRoot() + "/directorysizes"));
    int changes = 0;
    QObject receiver;
    NotificationCenter::shared().observe(QString::fromLatin1(Trash::kTrashChanged), &receiver,
                                         [&](const Notification&) { ++changes; });

    pane->selection = {URL::fileURL(trashFiles() + "/old.txt"), URL::fileURL(trashFiles() + "/dir", true)};
    commands->deleteImmediately(pane->selection);
    ASSERT_TRUE(waitUntil([&] { return !recorded.asked.empty(); }));
    EXPECT_EQ(recorded.asked[0].message, QStringLiteral("Delete these 2 items immediately?"));
    const std::size_t reads = pane->readAgain.size();
    recorded.answer(0);
    ASSERT_TRUE(waitUntil([&] { return changes == 1; }));
    ASSERT_EQ(pane->readAgain.size(), reads + 1);
    EXPECT_EQ(pane->readAgain.back(), pane->selection);
    EXPECT_EQ(pane->refreshes, 0);
    EXPECT_TRUE(namesIn(trashFiles()).empty());
    EXPECT_TRUE(namesIn(trashInfo()).empty());
    EXPECT_FALSE(QString::fromStdString(contentsOf(trash.trashRoot() + "/directorysizes")).contains(QStringLiteral(" dir")));
    const auto listed = trash.listedHere();
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->trimmed().isEmpty()) << listed->toStdString();
    EXPECT_TRUE(recorded.reports.empty());
}

TEST_F(TrashCommandsTest, ACancelledDeletionDoesNotReadTheFolderAgain)
{
    tree.file("folder/a", "a");
    commands->deleteImmediately({url("folder/a")});
    ASSERT_TRUE(waitUntil([&] { return !recorded.asked.empty(); }));
    recorded.answer(1);
    ASSERT_TRUE(backgroundSettled());
    EXPECT_EQ(pane->refreshes, 0);
    EXPECT_TRUE(pane->readAgain.empty());
    EXPECT_TRUE(exists(tree.path("folder/a")));
}

TEST_F(TrashCommandsTest, AWindowHiddenWhilePlanningEndsTheDeletionSilently)
{
    tree.file("folder/a", "a");
    commands->deleteImmediately({url("folder/a")});
    pane->shownWindow->visible = false;
    // The plan is made on its own thread and comes back here, to no window.
    ASSERT_TRUE(backgroundSettled());
    EXPECT_TRUE(recorded.asked.empty());
    EXPECT_TRUE(exists(tree.path("folder/a")));
}

} // namespace
} // namespace vf::test
