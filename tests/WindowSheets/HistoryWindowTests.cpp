/*
 * Tests the history window over a real operation log kept in a temporary folder: its rows and
 * texts, the undo buttons, clearing, the saved frame, and undoing real files. The fixture waits
 * until the log has loaded, then each test records entries and opens windows on that log. Rows
 * follow the log at once and are checked without waiting, while item checks and undos end later
 * and are waited for. By default a window gets a check that the test holds back and answers
 * itself; other tests pass the log's own check or a function of their own. The tests that need a
 * disk of their own are disabled ones, started by name from an ordinary test.
 */
#include "WindowSheets/HistoryWindowController.h"

#include "History/OperationLog.h"
#include "Icons/IconCache.h"
#include "Platform/Account.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UndoManager.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "Queue/TransferJob.h"
#include "Queue/TransferQueue.h"
#include "Storage/SecureStorageContext.h"
#include "Support/Format.h"
#include "Support/OwnThread.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/LoopDisks.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"
#include "Trash/Trash.h"
#include "WindowSheets/ElidedLabel.h"
#include "WindowSheets/HistoryCell.h"
#include "WindowSheets/SheetPresenter.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <future>
#include <mutex>

#include <unistd.h>

namespace vf {
namespace {

using namespace std::chrono_literals;
using test::DiskKind;
using test::waitUntil;

// Entries as the history stores them, with paths that need not exist.
HistoryEntry moveEntry(QString name, std::vector<std::pair<std::string, std::string>> moves)
{
    // Each pair is the old path, then the new one. An empty list is allowed and gives a move entry
    // without items.
    std::vector<HistoryMove> recorded;
    for (auto& [from, to] : moves)
        recorded.emplace_back(from, to);
    return HistoryEntry(std::move(name), HistoryEntry::Kind::move, std::move(recorded), {}, {}, {}, {}, {});
}

// The paths fill the list of created items, while the list of moves stays empty.
HistoryEntry createEntry(QString name, std::vector<std::string> created)
{
    return HistoryEntry(std::move(name), HistoryEntry::Kind::create, {}, std::move(created), {}, {}, {}, {});
}

// A check the test answers: each call waits until the test answers it, then gives what the test
// said for all entries. Calls not answered answer false when the test ends.
class HeldCheck {
public:
    // The futures are made up front, so a call and its answer may come in either order: after
    // answer(0, true) the first call returns without waiting.
    HeldCheck()
    {
        for (std::size_t i = 0; i < m_state->releases.size(); ++i)
            m_state->answers[i] = m_state->releases[i].get_future().share();
    }
    // Also runs when a failed ASSERT ends a test early. Without it a check still waiting would
    // block its thread for good. Calls already answered are left as they are.
    ~HeldCheck()
    {
        for (std::size_t i = 0; i < m_state->releases.size(); ++i)
            answer(int(i), false);
    }

    // The function holds the shared state and not this object, so a check that is still running on
    // another thread keeps the lock and the futures alive after the HeldCheck is gone.
    HistoryWindowController::ItemsCheck function() const
    {
        return [state = m_state](const std::vector<HistoryEntry>& entries, const CancelToken&) {
            // Fetched under the lock but waited for outside it. Waiting with the lock held would
            // keep answer() from setting the value, and both sides would hang.
            std::shared_future<bool> answer;
            {
                const std::lock_guard guard(state->lock);
                // Calls are numbered from 0 in the order they get here, which is the number
                // answer() takes. at() throws on a seventeenth call.
                answer = state->answers.at(state->calls++);
            }
            const bool allowed = answer.get();
            std::map<QUuid, bool> found;
            // With no entries the result is an empty map, but the call has still used up its
            // number.
            for (const HistoryEntry& entry : entries)
                found[entry.id] = allowed;
            return found;
        };
    }
    // Counts calls that have begun, not those that have returned: 2 means that call 1 has its
    // future and may be waiting on it.
    std::size_t calls() const
    {
        const std::lock_guard guard(m_state->lock);
        return m_state->calls;
    }
    // The first answer to a call counts and later ones do nothing, because a promise throws when
    // it is set twice. That lets the destructor go over all the calls. The number must be from 0
    // to 15.
    void answer(int call, bool allowed)
    {
        const std::lock_guard guard(m_state->lock);
        if (!m_state->answered[std::size_t(call)]) {
            m_state->answered[std::size_t(call)] = true;
            m_state->releases[std::size_t(call)].set_value(allowed);
        }
    }

private:
    // The arrays share one index: slot 3 holds the promise, the future and the mark of call 3. The
    // lock guards the call count and the marks, which the test's thread and the checks' threads
    // both reach.
    struct State {
        std::mutex lock;
        std::size_t calls = 0;
        std::array<std::promise<bool>, 16> releases;
        std::array<std::shared_future<bool>, 16> answers;
        std::array<bool, 16> answered {};
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// Gives each test a loaded log with storage of its own, a folder tree for items and a fixed
// language. Opening the window is left to the test, as it matters whether entries are recorded
// before or after.
class HistoryWindowTest : public ::testing::Test {
protected:
    test::TempTree tree;
    test::TempTree storageFolder;
    std::unique_ptr<OperationLog> log;
    UndoManager undoManager;
    // Declared after the log, so it is destroyed before it and lets waiting checks go while the
    // log still exists.
    HeldCheck held;

    void SetUp() override
    {
        // The expected texts are English, so the default locale is fixed for the test and the
        // earlier one is put back in TearDown().
        m_locale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        SecureStorage::Key key {};
        for (std::size_t i = 0; i < key.size(); ++i)
            key[i] = static_cast<std::uint8_t>(3 + i);
        const URL directory = URL::fileURL(storageFolder.root(), true);
        auto storage =
            std::make_shared<SecureStorage::Context>(directory, directory.appendingPathComponent("Caches", true), key);
        log = std::make_unique<OperationLog>(storage, CopyProviders(), NotificationCenter::shared());
        // A failure here makes googletest skip the test body, so no test records into a log that
        // is still loading.
        ASSERT_TRUE(waitUntil([&] { return log->isLoaded(); }));
    }
    void TearDown() override
    {
        // The temporary folders go with the fixture after this, so saves still under way have to
        // end first.
        OperationLog::waitForWrites();
        QLocale::setDefault(m_locale);
    }

    // Without an argument the window gets the held check, and its buttons stay off until the test
    // answers. It gets no autosave name and no defaults, so a size saved elsewhere can't change
    // what the tests measure.
    std::unique_ptr<HistoryWindowController> open(HistoryWindowController::ItemsCheck check = {})
    {
        return std::make_unique<HistoryWindowController>(*log, &undoManager, std::nullopt, nullptr,
                                                         check ? check : held.function());
    }

    // Adds the entry to the log and touches no file. The keys are empty, so no identity is stored
    // for the item. The log has to return an id, as it is dereferenced unchecked.
    QUuid rename(const std::string& from, const std::string& to)
    {
        return *log->recordMove(QStringLiteral("Rename"), {{URL::fileURL(from), URL::fileURL(to)}}, {});
    }

    // From the top row down, so the first title is that of the newest entry.
    static std::vector<QString> titles(const HistoryWindowController& window)
    {
        std::vector<QString> out;
        for (int row = 0; row < window.table()->count(); ++row)
            out.push_back(window.cell(row)->title()->text());
        return out;
    }

private:
    QLocale m_locale;
};

TEST_F(HistoryWindowTest, TheWindowIsTitledAndSizedAndAnEmptyHistorySaysWhatComesHere)
{
    auto window = open();
    EXPECT_EQ(window->window()->windowTitle(), QStringLiteral("History"));
    EXPECT_EQ(window->window()->size(), QSize(620, 460));
    EXPECT_EQ(window->table()->count(), 0);
    // isVisible() is true for a child only while its window shows. Tests that leave the window
    // closed ask isHidden() instead, which tells whether the widget itself was hidden.
    window->showWindow();
    ASSERT_TRUE(waitUntil([&] { return window->window()->isVisible(); }));
    EXPECT_TRUE(window->emptyLabel()->isVisible());
    EXPECT_EQ(window->emptyLabel()->text(),
              QStringLiteral("Moves, copies, renames and deletions show up here, so you can undo them later, even "
                             "after quitting."));
    // Centred on the list, 60 narrower.
    const QRect list = window->table()->geometry();
    EXPECT_EQ(window->emptyLabel()->width(), list.width() - 60);
    EXPECT_EQ(window->emptyLabel()->geometry().center().x(), list.center().x());

    // Nothing to clear: no alert at all.
    int asked = 0;
    // Would catch an alert and count it, in place of a real box that waits for the user.
    SheetPresenter::ScopedAnswerer answerer([&asked](const Alert&, SheetPresenter::Presentation) {
        ++asked;
        return std::optional<int>(1);
    });
    window->confirmClearHistory();
    // An alert put off to the event loop would come up here. Without this the count would be 0
    // whether one was on its way or not.
    ASSERT_TRUE(test::drainQueued(2));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(window->window()->findChild<QMessageBox*>(), nullptr);
}

TEST_F(HistoryWindowTest, EntriesShowNewestFirstWithTheirIconsAndTheEmptyTextGoes)
{
    // Opened before the entries are recorded, so the rows show that the window follows the log,
    // not just that it reads it when opened.
    auto window = open();
    log->recordCreate(QStringLiteral("New Folder"), {URL::fileURL(tree.path("made"))}, {});
    rename(tree.path("a.txt"), tree.path("b.txt"));
    log->recordMove(QStringLiteral("Move to Trash"), {{URL::fileURL(tree.path("c")), URL::fileURL(tree.path("t/c"))}},
                    {});
    // No waiting here: the rows have to be there as soon as the log has returned.
    ASSERT_EQ(window->table()->count(), 3);
    EXPECT_EQ(titles(*window), (std::vector<QString> {QStringLiteral("Move to Trash"), QStringLiteral("Rename"),
                                                      QStringLiteral("New Folder")}));
    EXPECT_EQ(window->cell(0)->symbol(), QStringLiteral("trash"));
    EXPECT_EQ(window->cell(1)->symbol(), QStringLiteral("pencil"));
    EXPECT_EQ(window->cell(2)->symbol(), QStringLiteral("folder.badge.plus"));
    EXPECT_EQ(window->table()->item(0)->sizeHint().height(), 46);
    EXPECT_TRUE(window->emptyLabel()->isHidden());
    // The rows are 0 to 2. A row past the end gives null.
    EXPECT_EQ(window->cell(3), nullptr);
    // The detail is the summary and the time.
    EXPECT_TRUE(window->cell(1)->detail()->text().startsWith(
        QStringLiteral("\u201Ca.txt\u201D \u2192 \u201Cb.txt\u201D \u00B7 ")));

    log->clear();
    EXPECT_EQ(window->table()->count(), 0);
    EXPECT_FALSE(window->emptyLabel()->isHidden());
}

TEST_F(HistoryWindowTest, IconsFollowTheStoredActionName)
{
    // The symbol goes by the stored name and not by the kind of entry: Rename and Move to Trash
    // are both recorded as moves, yet their symbols differ. A name without a symbol of its own,
    // such as Sync, gets arrow.right.square.
    const std::pair<const char*, const char*> cases[] = {
        {"Move to Trash", "trash"},
        {"Rename", "pencil"},
        {"Copy", "plus.square.on.square"},
        {"Duplicate", "plus.square.on.square"},
        {"New Folder", "folder.badge.plus"},
        {"New File", "doc.badge.plus"},
        {"Compress", "doc.zipper"},
        {"Extract", "archivebox"},
        {"Put Back", "tray.and.arrow.up"},
        {"Undo Copy", "arrow.uturn.backward"},
        {"Undo", "arrow.uturn.backward"},
        {"Sync", "arrow.right.square"},
        // Exact names only.
        {"rename", "arrow.right.square"},
        {"Copy ", "arrow.right.square"},
    };
    for (const auto& [name, symbol] : cases)
        EXPECT_EQ(HistoryCell::symbolName(QString::fromUtf8(name)), QString::fromUtf8(symbol)) << name;
}

TEST_F(HistoryWindowTest, SummariesTellWhatEachEntryDid)
{
    // Home and Trash are asked for rather than written out, so that the shortened forms, ~/Docs
    // and Trash, hold for whichever account runs the tests.
    const std::string home = Account::homeFolder();
    const std::string docs = home + "/Docs/";
    const std::string trash = Trash::home().path();
    // Five renames in one folder: the first is spelled out and the other 5 - 1 = 4 are counted.
    std::vector<std::pair<std::string, std::string>> fiveRenames {{docs + "a.txt", docs + "a2.txt"}};
    for (const char* name : {"b", "c", "d", "e"})
        fiveRenames.emplace_back(docs + name, docs + name + "2");
    // A rename shows both names and adds the folder only when there are several items. A move
    // shows the first item's name and the folder that item went to: with Docs/a to Docs/b and
    // Docs/c to Archive/c the text ends in ~/Docs, not ~/Archive. An entry without items leaves
    // name and folder empty.
    const struct {
        HistoryEntry entry;
        const char* expected;
    } cases[] = {
        {moveEntry("Rename", {{docs + "a.txt", docs + "b.txt"}}), "“a.txt” → “b.txt”"},
        {moveEntry("Rename", fiveRenames), "“a.txt” → “a2.txt” and 4 more, in ~/Docs"},
        {moveEntry("Rename", {{docs + "a", docs + "b"}, {docs + "c", docs + "d"}}), "“a” → “b” and 1 more, in ~/Docs"},
        {moveEntry("Move", {{docs + "x", home + "/Archive/x"}}), "“x” → ~/Archive"},
        {moveEntry("Move", {{docs + "x", home + "/Archive/x"}, {docs + "y", home + "/Archive/y"}, {docs + "z", home + "/Archive/z"}}),
         "“x” and 2 more → ~/Archive"},
        // One item leaving its folder makes the whole entry a move.
        {moveEntry("Move", {{docs + "a", docs + "b"}, {docs + "c", home + "/Archive/c"}}), "“a” and 1 more → ~/Docs"},
        {moveEntry("Move", {{"/srv/data/x", "/srv/other/x"}}), "“x” → /srv/other"},
        {moveEntry("Move", {}), "“” → "},
        {createEntry("New Folder", {docs + "untitled folder"}), "“untitled folder” in ~/Docs"},
        {createEntry("Copy", {docs + "a", docs + "b", docs + "c"}), "“a” and 2 more in ~/Docs"},
        {createEntry("Copy", {}), "“” in "},
        // A name that is not UTF-8 shows its bytes escaped, never lost.
        {moveEntry("Rename", {{docs + "caf\xE9", docs + "cafe"}}), "“caf\\xE9” → “cafe”"},
        // The Trash is named as the user knows it, never by where it keeps its items.
        {moveEntry("Move to Trash", {{docs + "a.txt", trash + "/a.txt"}}), "“a.txt” → Trash"},
        {moveEntry("Move to Trash", {{docs + "a", trash + "/a"}, {docs + "b", trash + "/b.2"}}), "“a” and 1 more → Trash"},
        {moveEntry("Put Back", {{trash + "/a.2.txt", docs + "a.txt"}}), "“a.2.txt” → ~/Docs"},
        {moveEntry("Move", {{trash + "/old/x", trash + "/x"}}), "“x” → Trash"},
        {createEntry("New Folder", {trash + "/old/inner/made"}), "“made” in Trash/old/inner"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HistoryWindowController::summary(c.entry), QString::fromUtf8(c.expected)) << c.expected;
}

TEST_F(HistoryWindowTest, RelativeTimesUseTheLargestWholeUnit)
{
    // One fixed time serves as the reference for all cases, so the results don't depend on how
    // long the loop takes.
    const HistoryDate now = historyNow();
    using std::chrono::seconds;
    // Fractions are dropped: 5 * 60 + 30 = 330 seconds is five and a half minutes and reads as 5.
    // A unit takes over once one whole of it has passed, so 59 seconds are still seconds and 60
    // are a minute. A negative value is a time still to come.
    const struct {
        std::chrono::seconds ago;
        const char* expected;
    } cases[] = {
        {seconds(0), "now"},
        {seconds(1), "1 second ago"},
        {seconds(59), "59 seconds ago"},
        {seconds(60), "1 minute ago"},
        {seconds(5 * 60 + 30), "5 minutes ago"},
        {seconds(3600), "1 hour ago"},
        {seconds(2 * 86400), "2 days ago"},
        {seconds(14 * 86400), "2 weeks ago"},
        {seconds(60 * 86400), "2 months ago"},
        {seconds(3 * 365 * 86400), "3 years ago"},
        {seconds(-2 * 3600), "in 2 hours"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HistoryWindowController::relativeTime(now - c.ago, now), QString::fromUtf8(c.expected)) << c.expected;
}

TEST_F(HistoryWindowTest, UndoStaysOffUntilTheCheckOfTheItemsReturns)
{
    auto window = open();
    // Opening the window starts a check even though the history is empty. It takes number 0 and is
    // answered first, so that the check after the rename is number 1.
    ASSERT_TRUE(waitUntil([&] { return held.calls() == 1u; }));
    held.answer(0, true);
    ASSERT_TRUE(waitUntil([&] { return !window->isChecking(); }));

    rename(tree.path("a.txt"), tree.path("b.txt"));
    ASSERT_EQ(window->table()->count(), 1);
    // Used only until the event loop runs again. The lines after the waits ask for the cell anew
    // and don't count on this widget lasting.
    QPushButton* button = window->cell(0)->button();
    EXPECT_FALSE(button->isHidden());
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->toolTip(), QStringLiteral("The items have moved or been changed since."));
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Undo Rename: \u201Ca.txt\u201D \u2192 \u201Cb.txt\u201D"));

    ASSERT_TRUE(waitUntil([&] { return held.calls() == 2u; }));
    // The second check is held: nothing but its answer may enable the button.
    ASSERT_TRUE(test::drainQueued(2));
    EXPECT_FALSE(window->cell(0)->button()->isEnabled());
    held.answer(1, true);
    ASSERT_TRUE(waitUntil([&] { return window->cell(0)->button()->isEnabled(); }));
    EXPECT_TRUE(window->cell(0)->button()->toolTip().isEmpty());
    // The window keeps one answer for each entry, here for the single rename.
    EXPECT_EQ(window->undoable().size(), 1u);
}

TEST_F(HistoryWindowTest, OfTwoChecksInARowOnlyTheSecondCounts)
{
    // The check of one entry says yes, but only once the test lets it; that of two says no at once.
    auto release = std::make_shared<std::promise<void>>();
    // The check holds these through shared pointers because it may outlive the test body. If the
    // test ends early, the promise is destroyed unset, which makes the future ready, so wait()
    // returns all the same.
    auto released = std::make_shared<std::shared_future<void>>(release->get_future().share());
    auto firstDone = std::make_shared<std::atomic<bool>>(false);
    const auto check = [released, firstDone](const std::vector<HistoryEntry>& entries, const CancelToken&) {
        // The number of entries tells the checks apart: none at opening, one after the first
        // rename, two after the second. Since only the check of one entry says yes, a late answer
        // taken by mistake would show as an allowed entry.
        if (entries.size() == 1) {
            released->wait();
            *firstDone = true;
        }
        std::map<QUuid, bool> found;
        for (const HistoryEntry& entry : entries)
            found[entry.id] = entries.size() == 1;
        return found;
    };
    auto window = open(check);
    // The check made at opening has no entries, so it returns at once and is out of the way before
    // the renames.
    ASSERT_TRUE(waitUntil([&] { return !window->isChecking(); }));

    rename(tree.path("a"), tree.path("b"));
    rename(tree.path("c"), tree.path("d"));
    // The first check is still waiting at this point, so checking can end only through the second
    // one's answer.
    ASSERT_TRUE(waitUntil([&] { return !window->isChecking(); }));
    // Let go after the second answer has arrived, which makes the first answer surely the later
    // one.
    release->set_value();
    ASSERT_TRUE(waitUntil([&] { return firstDone->load(); }));
    // The first check's late answer leaves its thread before the thread ends and comes through
    // this thread's queue.
    ASSERT_TRUE(waitUntil([] { return OwnThread::liveThreads() == 0; }));
    ASSERT_TRUE(test::drainQueued(2));
    ASSERT_EQ(window->table()->count(), 2);
    for (int row = 0; row < 2; ++row)
        EXPECT_FALSE(window->cell(row)->button()->isEnabled()) << row;
    // Two entries, both refused. Had the late answer replaced the newer one, there would be a
    // single entry, and it would be allowed.
    ASSERT_EQ(window->undoable().size(), 2u);
    for (const auto& [id, allowed] : window->undoable())
        EXPECT_FALSE(allowed);
}

TEST_F(HistoryWindowTest, AnUndoneEntryKeepsItsRowMarkedWithoutAButton)
{
    auto window = open(&OperationLog::itemsAllowUndo);
    const QUuid id = rename(tree.path("a"), tree.path("b"));
    log->setUndone(id, true);
    ASSERT_EQ(window->table()->count(), 1);
    // Valid for the checks up to the next change of the log. After that the cell is fetched again,
    // as row 0 need not keep the same widget.
    HistoryCell* cell = window->cell(0);
    EXPECT_EQ(cell->title()->text(), QStringLiteral("Rename (undone)"));
    EXPECT_LT(cell->title()->palette().color(QPalette::WindowText).alphaF(), 1.0f);
    EXPECT_TRUE(cell->button()->isHidden());
    log->setUndone(id, false);
    EXPECT_EQ(window->cell(0)->title()->text(), QStringLiteral("Rename"));
    // An opaque colour has an alpha of exactly 1.0, so the float can be compared for equality.
    EXPECT_EQ(window->cell(0)->title()->palette().color(QPalette::WindowText).alphaF(), 1.0f);
    EXPECT_FALSE(window->cell(0)->button()->isHidden());
}

TEST_F(HistoryWindowTest, AnEntryWhoseUndoStoppedHalfWayIsMarkedPartlyUndone)
{
    auto window = open(&OperationLog::itemsAllowUndo);
    const QUuid id = rename(tree.path("a"), tree.path("b"));
    log->setPartlyUndone(id, true);
    ASSERT_EQ(window->table()->count(), 1);
    EXPECT_EQ(window->cell(0)->title()->text(), QStringLiteral("Rename (partly undone)"));
    EXPECT_LT(window->cell(0)->title()->palette().color(QPalette::WindowText).alphaF(), 1.0f);
    // Unlike an undone entry, a partly undone one keeps its button, though its title is dimmed in
    // the same way.
    EXPECT_FALSE(window->cell(0)->button()->isHidden());
    log->setUndone(id, true);
    EXPECT_EQ(window->cell(0)->title()->text(), QStringLiteral("Rename (undone)"));
    // Marking the entry undone also takes away the earlier mark, so the two are not set together.
    EXPECT_FALSE(log->entries().back()->partlyUndone);
}

TEST_F(HistoryWindowTest, AHistoryThatCouldNotBeReadIsNamedWhereItWasKept)
{
    auto healthy = open();
    EXPECT_TRUE(healthy->damagedLabel()->isHidden());

    // The path comes from the fixture's log, so the unreadable bytes land where the second log
    // will look for its history.
    const std::string file = log->file().path();
    {
        std::FILE* out = std::fopen(file.c_str(), "wb");
        ASSERT_TRUE(out);
        std::fputs("not a sealed history", out);
        std::fclose(out);
    }
    SecureStorage::Key key {};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(3 + i);
    const URL directory = URL::fileURL(storageFolder.root(), true);
    // Same folder and same key as in SetUp(), which leaves the contents of the file as the only
    // difference between the two logs.
    auto storage = std::make_shared<SecureStorage::Context>(directory, directory.appendingPathComponent("Caches", true), key);
    OperationLog damaged(storage, CopyProviders(), NotificationCenter::shared());
    ASSERT_TRUE(waitUntil([&] { return damaged.isLoaded(); }));
    // Declared after the log it shows, so it is destroyed first.
    HistoryWindowController window(damaged, &undoManager, std::nullopt, nullptr, held.function());
    window.showWindow();
    ASSERT_TRUE(waitUntil([&] { return window.window()->isVisible(); }));
    EXPECT_TRUE(window.damagedLabel()->isVisible());
    EXPECT_EQ(window.damagedLabel()->text(),
              QStringLiteral("Earlier entries couldn’t be read. The history file that holds them was kept as “%1”.")
                  .arg(Format::tildePath(URL::fileURL(file))));

    // The first save moves it aside; the window names the new place.
    damaged.recordMove(QStringLiteral("Rename"), {{URL::fileURL(tree.path("a")), URL::fileURL(tree.path("b"))}}, {});
    // Saving runs in the background, so the new name is waited for. What follows the suffix is not
    // fixed here and is taken from the log below.
    ASSERT_TRUE(waitUntil([&] { return window.damagedLabel()->text().contains(QStringLiteral(".unreadable-")); }));
    const std::optional<URL> kept = damaged.unreadableHistory();
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->path().starts_with(file + ".unreadable-"));
    EXPECT_TRUE(window.damagedLabel()->text().contains(Format::tildePath(*kept)));
    // This log is local and is gone before TearDown() runs, so its writes are waited for here.
    OperationLog::waitForWrites();
}

TEST_F(HistoryWindowTest, UndoPutsARenamedItemBackAndLeavesTheRedoWithTheUndoManager)
{
    const std::string before = tree.file("a.txt", "text");
    const std::string after = tree.path("b.txt");
    // Really renamed on disk, because the undo has to find the item under its new name and move it
    // back.
    ASSERT_EQ(std::rename(before.c_str(), after.c_str()), 0);
    // Taken after the rename and stored under the new path, the place where the item is when its
    // undo is checked.
    const std::optional<std::string> identity = OperationLog::identity(after);
    ASSERT_TRUE(identity);
    log->recordMove(QStringLiteral("Rename"), {{URL::fileURL(before), URL::fileURL(after)}}, {{after, *identity}});

    auto window = open(&OperationLog::itemsAllowUndo);
    window->showWindow();
    ASSERT_TRUE(waitUntil([&] { return window->cell(0)->button()->isEnabled(); }));
    QTest::mouseClick(window->cell(0)->button(), Qt::LeftButton);
    // At once: no second undo of the same entry while this one runs.
    EXPECT_FALSE(window->cell(0)->button()->isEnabled());
    // The undo ends some time after the click. The files are looked at once the entry is marked,
    // as before that they may not have moved yet.
    ASSERT_TRUE(waitUntil([&] { return log->entries().back()->undone; }));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(before)));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(after)));
    ASSERT_TRUE(waitUntil([&] { return window->cell(0)->title()->text() == QStringLiteral("Rename (undone)"); }));
    EXPECT_TRUE(window->cell(0)->button()->isHidden());
    // Nothing else in this test gave the manager an action: the rename was recorded in the log
    // alone. What it can undo now was left there by the undo from the window.
    EXPECT_TRUE(undoManager.canUndo());
}

TEST_F(HistoryWindowTest, AFailedUndoIsReportedOnlyWhileTheWindowShows)
{
    // The items are gone, yet the check said yes: the undo itself finds out.
    const std::string path = tree.path("gone");
    const std::string moved = tree.path("gone2");
    // Neither path exists, so no item can have the identity stored here.
    log->recordMove(QStringLiteral("Rename"), {{URL::fileURL(path), URL::fileURL(moved)}}, {{moved, "vol/1"}});
    // Says yes without looking at the disk. That turns the button on for an undo that is bound to
    // fail.
    const auto allowAll = [](const std::vector<HistoryEntry>& entries, const CancelToken&) {
        std::map<QUuid, bool> answer;
        for (const HistoryEntry& entry : entries)
            answer[entry.id] = true;
        return answer;
    };
    std::vector<QString> shown;
    // Stays in place for both windows and collects each message that would have been shown.
    SheetPresenter::ScopedAnswerer answerer([&shown](const Alert& alert, SheetPresenter::Presentation) {
        shown.push_back(alert.message);
        return std::optional<int>(0);
    });

    auto hidden = open(allowAll);
    ASSERT_TRUE(waitUntil([&] { return hidden->cell(0)->button()->isEnabled(); }));
    // Triggered on the cell and not with the mouse, as this window is never shown.
    hidden->cell(0)->clicked();
    // The button goes off when an undo starts. Its coming back on tells that the undo has ended.
    ASSERT_TRUE(waitUntil([&] { return hidden->cell(0)->button()->isEnabled(); }));
    // The undo's failure has come back; a report of it would be presented from here.
    ASSERT_TRUE(test::drainQueued(3));
    EXPECT_TRUE(shown.empty());

    auto visible = open(allowAll);
    visible->showWindow();
    ASSERT_TRUE(waitUntil([&] { return visible->cell(0)->button()->isEnabled(); }));
    visible->cell(0)->clicked();
    ASSERT_TRUE(waitUntil([&] { return !shown.empty(); }));
    // Exactly one message, although the hidden window is still open on the same log.
    EXPECT_EQ(shown, (std::vector<QString> {
                         QStringLiteral("\u201CRename\u201D can\u2019t be undone: its items have moved or changed since.")}));
    // A failed undo leaves the entry unmarked.
    EXPECT_FALSE(log->entries().back()->undone);
}

TEST_F(HistoryWindowTest, ClearHistoryAsksFirstAndReturnAnswersCancel)
{
    rename(tree.path("a"), tree.path("b"));
    auto window = open(&OperationLog::itemsAllowUndo);
    window->showWindow();
    ASSERT_TRUE(waitUntil([&] { return window->window()->isVisible(); }));

    QTest::mouseClick(window->clearButton(), Qt::LeftButton);
    // Becomes null when the box is deleted, so the test can go on asking about a box that may be
    // gone.
    QPointer<QMessageBox> box;
    // The box comes up some time after the click, so each try looks for it again and stores what
    // it finds.
    ASSERT_TRUE(waitUntil([&] { return (box = window->window()->findChild<QMessageBox*>()) && box->isVisible(); }));
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->text(), QStringLiteral("Clear the history of file operations?"));
    EXPECT_EQ(box->informativeText(),
              QStringLiteral("You won\u2019t be able to undo these operations from History any more. Nothing on disk "
                             "changes, and items in the Trash stay there."));
    // The order of the buttons is not relied on: the destructive one is found by its title, and
    // the count shows that there is just one other.
    const QList<QAbstractButton*> buttons = box->buttons();
    ASSERT_EQ(buttons.size(), 2);
    QAbstractButton* clear = nullptr;
    for (QAbstractButton* button : buttons) {
        if (button->text() == QStringLiteral("Clear History"))
            clear = button;
    }
    ASSERT_TRUE(clear);
    EXPECT_EQ(box->buttonRole(clear), QMessageBox::DestructiveRole);
    // Even with the focus on the destructive button, Return answers Cancel.
    clear->setFocus();
    QTest::keyClick(box, Qt::Key_Return);
    // A box that is hidden and one that is already deleted both count as closed.
    ASSERT_TRUE(waitUntil([&] { return !box || !box->isVisible(); }));
    // The answer reaches the window when the box finishes.
    ASSERT_TRUE(test::drainQueued(2));
    EXPECT_EQ(log->entries().size(), 1u);
    EXPECT_EQ(window->table()->count(), 1);

    // The first button clears; nothing else changes on disk.
    SheetPresenter::ScopedAnswerer answerer([](const Alert& alert, SheetPresenter::Presentation) {
        // Answers with the place of the title among the alert's buttons, so the answer follows the
        // button and not a fixed number.
        return std::optional<int>(alert.buttons.indexOf(QStringLiteral("Clear History")));
    });
    window->confirmClearHistory();
    ASSERT_TRUE(waitUntil([&] { return log->entries().empty(); }));
    EXPECT_EQ(window->table()->count(), 0);
    EXPECT_FALSE(window->emptyLabel()->isHidden());
}

TEST_F(HistoryWindowTest, TheFrameIsKeptUnderItsAutosaveName)
{
    const QString suite = QString::fromStdString(tree.path("prefs"));
    // The store is named by a path in the temporary tree, which keeps the saved frame apart from
    // the user's own settings.
    UserDefaults defaults(suite);
    const QString name = QString::fromLatin1(HistoryWindowController::frameAutosaveName);
    {
        HistoryWindowController window(*log, &undoManager, name, &defaults, held.function());
        window.showWindow();
        ASSERT_TRUE(waitUntil([&] { return window.window()->isVisible(); }));
        window.window()->resize(700, 500);
        // The frame is saved some time after the resize, so the window is kept until a value is
        // there. The end of the scope then destroys it before the second one is made.
        ASSERT_TRUE(waitUntil([&] { return defaults.data(name).has_value(); }));
    }
    // Not shown before it is measured: the saved size has to be applied when the window is made.
    HistoryWindowController again(*log, &undoManager, name, &defaults, held.function());
    EXPECT_EQ(again.window()->size(), QSize(700, 500));
}

// Real items renamed, moved and made, one of them changed since and one entry undone, checked by
// the history itself. Set VF_SCREENSHOT to a PNG path to keep a picture of the window.
TEST_F(HistoryWindowTest, AWindowOfRealEntries)
{
    IconCache icons {NotificationCenter::shared()};   // the icon theme offscreen runs lack
    // Renames on disk first and then reads the identity at the new path, which is the key the
    // entry stores it under. An item without an identity gets an empty string.
    const auto moved = [&](const QString& name, const std::vector<std::pair<std::string, std::string>>& moves) {
        std::vector<OperationLog::Move> urls;
        HistoryKeys keys;
        for (const auto& [from, to] : moves) {
            EXPECT_EQ(std::rename(from.c_str(), to.c_str()), 0) << from;
            urls.emplace_back(URL::fileURL(from), URL::fileURL(to));
            keys[to] = OperationLog::identity(to).value_or(std::string());
        }
        return *log->recordMove(name, urls, keys);
    };
    // The items have to exist already, because their identities are read here. The calls below
    // make them while passing the arguments, as tree.file() and tree.folder() return the path of
    // what they made.
    const auto made = [&](const QString& name, const std::vector<std::string>& paths) {
        std::vector<URL> urls;
        HistoryKeys keys;
        for (const std::string& path : paths) {
            urls.push_back(URL::fileURL(path));
            keys[path] = OperationLog::identity(path).value_or(std::string());
        }
        return *log->recordCreate(name, urls, keys);
    };
    const std::string docs = tree.folder("Docs");
    tree.folder("Archive");
    std::vector<std::pair<std::string, std::string>> photos;
    // The source is a real file, while the target is only a path that moved() renames it to.
    for (int i = 1; i <= 5; ++i)
        photos.emplace_back(tree.file("Docs/IMG_" + std::to_string(i) + ".jpg", "jpg"),
                            tree.path("Docs/Holiday " + std::to_string(i) + ".jpg"));
    // Recorded first, so it ends up in the last row, number 5.
    const QUuid undone = made(QStringLiteral("New File"), {tree.file("Docs/untitled.txt")});
    log->setUndone(undone, true);
    moved(QStringLiteral("Rename"), photos);
    made(QStringLiteral("Copy"), {tree.file("Docs/report copy.pdf", "pdf")});
    // Changed since: its Undo stays off.
    const std::string draft = tree.file("Docs/draft.txt", "draft");
    made(QStringLiteral("Duplicate"), {draft});
    // Removed and written anew under the same path: something is there again, but it is not the
    // item that was recorded.
    std::remove(draft.c_str());
    tree.file("Docs/draft.txt", "another");
    moved(QStringLiteral("Move"), {{tree.file("Docs/notes.txt", "n"), tree.path("Archive/notes.txt")}});
    made(QStringLiteral("New Folder"), {tree.folder("Docs/Plans")});

    auto window = open(&OperationLog::itemsAllowUndo);
    window->showWindow();
    // The buttons are settled only once the check of the items has returned, so both conditions
    // are waited for.
    ASSERT_TRUE(waitUntil([&] { return window->window()->isVisible() && !window->isChecking(); }));
    ASSERT_EQ(window->table()->count(), 6);
    // In the reverse of the order of recording, as the newest comes first. The second value tells
    // whether Undo is on. For the undone entry the button is off as well as hidden.
    const std::vector<std::pair<QString, bool>> expected {
        {QStringLiteral("New Folder"), true}, {QStringLiteral("Move"), true},  {QStringLiteral("Duplicate"), false},
        {QStringLiteral("Copy"), true},       {QStringLiteral("Rename"), true}, {QStringLiteral("New File (undone)"), false},
    };
    for (int row = 0; row < 6; ++row) {
        HistoryCell* cell = window->cell(row);
        EXPECT_EQ(cell->title()->text(), expected[std::size_t(row)].first) << row;
        EXPECT_EQ(cell->button()->isEnabled(), expected[std::size_t(row)].second) << row;
        EXPECT_EQ(cell->height(), 46) << row;
        // The button sits 8 from the trailing edge; the texts end 10 before it.
        EXPECT_EQ(cell->button()->geometry().right() + 1, cell->width() - 8) << row;
        // QRect::right() is the last pixel inside, x + width - 1, hence the + 1 here and above: a
        // button at 100 that is 80 wide has a right() of 179 and ends at 180.
        EXPECT_LE(cell->detail()->geometry().right() + 1, cell->button()->x() - 10) << row;
    }
    // Row 4 is the rename of the five photos. The text after "in" is the temporary folder, which
    // differs from run to run, so it is left out.
    EXPECT_TRUE(window->cell(4)->detail()->text().startsWith(
        QStringLiteral("\u201CIMG_1.jpg\u201D \u2192 \u201CHoliday 1.jpg\u201D and 4 more, in ")));
    EXPECT_TRUE(window->cell(5)->button()->isHidden());

    const QImage picture = window->window()->grab().toImage();
    // The size is in device pixels, so it equals the window's size at a pixel ratio of 1.
    EXPECT_EQ(picture.size(), QSize(620, 460));
    // Without the variable, or with an empty one, no picture is written.
    if (const QByteArray path = qgetenv("VF_SCREENSHOT"); !path.isEmpty())
        picture.save(QString::fromLocal8Bit(path));
}

// The shown box of the window with this text, if any.
QMessageBox* boxSaying(QWidget* window, const QString& text)
{
    // A window can still own boxes that were closed but not deleted, so hidden ones are passed
    // over. Null means that none shows yet, which lets the callers poll with this.
    for (QMessageBox* box : window->findChildren<QMessageBox*>()) {
        if (box->isVisible() && box->text() == text)
            return box;
    }
    return nullptr;
}

// The whole title has to match. Null is a useful answer too: one test takes it as proof that a
// choice is not offered.
QAbstractButton* buttonTitled(QMessageBox& box, const QString& title)
{
    for (QAbstractButton* button : box.buttons()) {
        if (button->text() == title)
            return button;
    }
    return nullptr;
}

// ASSERT_NE returns from this helper only, not from the test that called it. With a null button
// the failure is recorded and the test goes on to its next line.
void click(QAbstractButton* button)
{
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

// A copy onto a disk where no Trash can be made: undone from the window, it says why and offers
// to delete the copies, which asks first and deletes exactly what the copy made (a file added to
// a copied folder since stays, with its folder). An entry of which this session knows no more
// than the history gets the sentence alone.
// A copy onto a disk that has filled up since: its Trash has no room for the records of the
// copies, so the undo says why and offers to delete them, as on a disk without a Trash.
TEST_F(HistoryWindowTest, AnUndoOntoAFullDiskOffersToDeleteTheCopies)
{
    // The test is named as text, so renaming it below means changing the name here too. The
    // DISABLED_ prefix makes googletest leave it out of an ordinary run.
    VF_RUN_ON_OWN_DISK("HistoryWindowTest.DISABLED_UndoOntoAFullDiskHere", DiskKind::tmpfs);
}

TEST_F(HistoryWindowTest, DISABLED_UndoOntoAFullDiskHere)
{
    VF_TAKE_OWN_DISK(disk, tree.root(), std::int64_t(1) << 20);
    // The disk's Trash is made beforehand with its folders, so what stops the undo is the lack of
    // room and not the lack of a Trash.
    const std::string trash = disk->path(".Trash-" + std::to_string(::getuid()));
    for (const std::string& folder : {trash, trash + "/files", trash + "/info"})
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0) << folder;
    tree.file("src/a.txt", "a");
    tree.file("src/d/one", "1");
    const QString suite = QString::fromStdString(tree.path("prefs"));
    Prefs prefs {std::make_shared<UserDefaults>(suite), suite};
    // Works on the fixture's log, so the copy it makes is recorded in the history that the window
    // shows.
    TransferQueue queue {prefs, *log, CopyProviders()};
    const std::vector<URL> items {URL::fileURL(tree.path("src/a.txt")), URL::fileURL(tree.path("src/d"))};
    auto job = queue.enqueue(items, URL::fileURL(disk->mountPoint()), TransferMode::copy, TransferEngine::Options {},
                             &undoManager, ConflictResolver::keepBoth);
    // Waits for the job to end in whatever way and checks the state after that, so a failed copy
    // is told with its status text and not as a mere timeout.
    ASSERT_TRUE(waitUntil([&] { return !isActive(job->state()); }, 20s));
    ASSERT_EQ(job->state(), TransferState::finished) << job->statusText().toStdString();
    {
        std::ofstream filler(disk->path("filler"), std::ios::binary);
        const std::string block(4096, 'x');
        // Runs until the disk takes no more. The flush after each block pushes the data out of the
        // stream's buffer, so that running out of room ends the loop. Leaving the scope closes the
        // file.
        while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
        }
    }
    using test::exists;

    auto window = open(&OperationLog::itemsAllowUndo);
    // Set before the undo starts: the history alone is not enough for the offer to delete, which
    // rests on what the queue knows of its copies.
    window->setTransfers(&queue);
    window->showWindow();
    ASSERT_TRUE(waitUntil([&] { return window->window()->isVisible() && window->cell(0)->button()->isEnabled(); }));
    click(window->cell(0)->button());

    QPointer<QMessageBox> box;
    ASSERT_TRUE(waitUntil([&] { return (box = boxSaying(window->window(), QStringLiteral("Couldn’t undo “Copy”"))); }, 20s));
    const QString diskName = URL::fileURL(disk->mountPoint()).displayName();
    EXPECT_EQ(box->informativeText(),
              QStringLiteral("The disk holding the copies in “%1” is full, so they can’t be moved to the Trash.").arg(diskName));
    click(buttonTitled(*box, QStringLiteral("Delete the copies")));
    const QString question = QStringLiteral("Delete the 2 copies in “%1” for good?").arg(diskName);
    ASSERT_TRUE(waitUntil([&] { return (box = boxSaying(window->window(), question)); }));
    EXPECT_TRUE(exists(disk->path("a.txt"))) << "nothing is deleted before the user says so";
    click(buttonTitled(*box, QStringLiteral("Delete")));
    // Both copies have to be gone, the file and the folder. The folder holds nothing but what was
    // copied, so it can go as well.
    ASSERT_TRUE(waitUntil([&] { return !exists(disk->path("a.txt")) && !exists(disk->path("d")); }, 20s));
    // The file that filled the disk and the source of the copy were not made by the copy, so they
    // have to be left.
    EXPECT_TRUE(exists(disk->path("filler")));
    EXPECT_EQ(test::contentsOf(tree.path("src/a.txt")), "a");
}

TEST_F(HistoryWindowTest, AnUndoOntoADiskWithoutATrashSaysWhyAndOffersToDeleteTheCopies)
{
    VF_RUN_ON_OWN_DISK("HistoryWindowTest.DISABLED_UndoWithoutATrashHere", DiskKind::tmpfs);
}

TEST_F(HistoryWindowTest, DISABLED_UndoWithoutATrashHere)
{
    VF_TAKE_OWN_DISK(disk, tree.root());
    // Nothing can make the disk's own trash folder.
    std::ofstream(disk->path(".Trash-" + std::to_string(::getuid()))) << "not a folder";
    // Lies next to the copies without being one, to show at the end that deleting them leaves
    // other files alone.
    std::ofstream(disk->path("theirs")) << "was there before";
    tree.file("src/a.txt", "a");
    tree.file("src/d/one", "1");
    tree.file("src/d/two", "2");
    const QString suite = QString::fromStdString(tree.path("prefs"));
    Prefs prefs {std::make_shared<UserDefaults>(suite), suite};
    TransferQueue queue {prefs, *log, CopyProviders()};
    const std::vector<URL> items {URL::fileURL(tree.path("src/a.txt")), URL::fileURL(tree.path("src/d"))};
    auto job = queue.enqueue(items, URL::fileURL(disk->mountPoint()), TransferMode::copy, TransferEngine::Options {},
                             &undoManager, ConflictResolver::keepBoth);
    ASSERT_TRUE(waitUntil([&] { return !isActive(job->state()); }, 20s));
    ASSERT_EQ(job->state(), TransferState::finished) << job->statusText().toStdString();
    // The whole job is one entry, however many items it copied, so row 0 stands for all of them.
    ASSERT_EQ(log->entries().size(), 1u);
    // Written after the job has finished, so it is not among the things the copy made although it
    // lies in a copied folder. The temporary stream closes the file at the end of the statement.
    std::ofstream(disk->path("d/added later")) << "the user's";
    using test::exists;

    auto window = open(&OperationLog::itemsAllowUndo);
    window->setTransfers(&queue);
    window->showWindow();
    ASSERT_TRUE(waitUntil([&] { return window->window()->isVisible() && window->cell(0)->button()->isEnabled(); }));
    click(window->cell(0)->button());

    const QString stopped = QStringLiteral("Couldn’t undo “Copy”");
    QPointer<QMessageBox> box;
    ASSERT_TRUE(waitUntil([&] { return (box = boxSaying(window->window(), stopped)); }, 20s));
    const QString diskName = URL::fileURL(disk->mountPoint()).displayName();
    EXPECT_EQ(box->informativeText(),
              QStringLiteral("The copies in “%1” are on a disk without a Trash, so they can’t be moved to the Trash.")
                  .arg(diskName));
    click(buttonTitled(*box, QStringLiteral("Delete the copies")));
    // Counts the items that were asked for and not the files in them: a.txt and the folder d are
    // 2, though three files were copied.
    const QString question = QStringLiteral("Delete the 2 copies in “%1” for good?").arg(diskName);
    ASSERT_TRUE(waitUntil([&] { return (box = boxSaying(window->window(), question)); }));
    EXPECT_TRUE(exists(disk->path("a.txt"))) << "nothing is deleted before the user says so";
    EXPECT_TRUE(exists(disk->path("d/one")));
    click(buttonTitled(*box, QStringLiteral("Delete")));

    ASSERT_TRUE(waitUntil([&] { return !exists(disk->path("a.txt")) && !exists(disk->path("d/one")); }, 20s));
    EXPECT_FALSE(exists(disk->path("d/two")));
    EXPECT_EQ(test::contentsOf(disk->path("d/added later")), "the user's");
    EXPECT_EQ(test::contentsOf(disk->path("theirs")), "was there before");
    EXPECT_EQ(test::contentsOf(tree.path("src/a.txt")), "a");
    EXPECT_EQ(test::contentsOf(tree.path("src/d/one")), "1");
    // The copy made the added file's folder: it keeps it until the rest of it is gone.
    EXPECT_TRUE(exists(disk->path("d")));

    // Made before this session, as far as it knows: why, and nothing offered.
    const std::string older = disk->path("older.txt");
    std::ofstream(older) << "older";
    // Recorded in the log directly and not by the queue. The file is there and its identity is the
    // stored one, so Undo comes on, but the queue has no job for it.
    log->recordCreate(QStringLiteral("Copy"), {URL::fileURL(older)}, {{older, *OperationLog::identity(older)}});
    ASSERT_TRUE(waitUntil([&] { return window->table()->count() == 2 && window->cell(0)->button()->isEnabled(); }));
    click(window->cell(0)->button());
    // The title is the same as for the first undo. That box is no longer shown, and hidden boxes
    // are passed over, so this finds the new one.
    ASSERT_TRUE(waitUntil([&] { return (box = boxSaying(window->window(), stopped)); }, 20s));
    EXPECT_EQ(box->informativeText(),
              QStringLiteral("“older.txt” is on a disk without a Trash, so it can’t be moved to the Trash."));
    EXPECT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(buttonTitled(*box, QStringLiteral("Delete the copies")), nullptr);
    // The only button, as the count above has shown, so closing the box is all it can do.
    click(box->buttons().front());
    ASSERT_TRUE(waitUntil([&] { return !box || !box->isVisible(); }));
    EXPECT_EQ(test::contentsOf(older), "older");
}

} // namespace
} // namespace vf
