/*
 * Exercises the operation log together with its sealed file, its background queue and its change
 * notifications. The fixture gives each test a folder and a storage context of its own; a test
 * records through a log, which changes its list and notifies at once, and then reads the file
 * separately after waiting for the queue. The queue is shared by all logs of the process, so tests
 * wait for it to empty before they count writes or finish. Small helpers observe file placements,
 * collect log lines or block the queue, and the last fixture test runs a second process on the
 * same folder.
 */
#include "FileKeyStore.h"

#include "History/HistoryCoding.h"
#include "History/OperationLog.h"
#include "Platform/NotificationCenter.h"
#include "Platform/SerialQueue.h"
#include "Storage/SecureStorageContext.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>

#include <pthread.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace vf::test {
namespace {

using SecureStorage::Context;
using SecureStorage::Key;

// A key of consecutive bytes, wrapping past 255: seed 99 gives 99, 100, 101 and so on. Different
// seeds give different keys, which is how a test seals a file that the fixture's own context
// cannot open.
Key keyOf(std::uint8_t seed)
{
    Key key{};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(seed + i);
    return key;
}

// Counts the times a file was put in place under one name of a folder: every write of a sealed
// file ends by renaming its temporary over the name.
class Placements {
public:
    // Watches the folder and not the file, because a watch on a file follows the old inode and
    // would miss the one renamed over it. Placements made before construction are not counted.
    Placements(const std::string& folder, std::string name) : m_name(std::move(name))
    {
        // Non-blocking, so that reading an empty event queue returns at once instead of hanging
        // take().
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ::inotify_add_watch(m_fd, folder.c_str(), IN_MOVED_TO);
    }
    ~Placements() { ::close(m_fd); }

    // Placements since the last call; call after the writes were waited for.
    int take()
    {
        // Drains all pending events, whichever name they carry, so the next call starts from zero.
        int count = 0;
        // Event headers are read in place, which needs their alignment. The size has to hold at
        // least one event with the longest file name, or read() would fail.
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
            if (length <= 0)
                break;
            for (char* at = buffer; at < buffer + length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                // `len` counts the padding after the name as well, so the name is compared as a
                // null-terminated string and `len` serves just to find the next event.
                if (event->len > 0 && m_name == event->name)
                    ++count;
                at += sizeof(inotify_event) + event->len;
            }
        }
        return count;
    }

private:
    int m_fd = -1;
    std::string m_name;
};

// The lines logged in the history's category, from any thread.
class HistoryLines {
public:
    // Clears what an earlier instance collected before the handler goes in. The lines are static
    // because Qt takes a plain function as handler, so two instances must not overlap.
    HistoryLines()
    {
        std::lock_guard guard(lock());
        lines().clear();
        m_previous = qInstallMessageHandler(&HistoryLines::handle);
    }
    // Puts the earlier handler back, so later tests log as before.
    ~HistoryLines() { qInstallMessageHandler(m_previous); }

    // Gives a copy made under the lock, since the queue's thread may still be appending. The lines
    // stay collected; calling it twice returns them twice.
    static QStringList taken()
    {
        std::lock_guard guard(lock());
        return lines();
    }

private:
    static std::mutex& lock()
    {
        static std::mutex instance;
        return instance;
    }
    static QStringList& lines()
    {
        static QStringList collected;
        return collected;
    }
    // Runs on whichever thread logs. Lines of other categories are dropped while the instance
    // lives, and a message may come without a category, hence the check before strcmp.
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        if (context.category && std::strcmp(context.category, "vellfiles.history") == 0) {
            std::lock_guard guard(lock());
            lines().append(message);
        }
    }
    QtMessageHandler m_previous = nullptr;
};

// Holds the writes queue until released.
class QueueHold {
public:
    // Queues a block that waits for the promise. The queue runs one block at a time, so everything
    // queued afterwards stays behind it. A shared future can be copied along with the block.
    QueueHold()
    {
        OperationLog::writesQueue().async([reached = m_release.get_future().share()] { reached.wait(); });
    }
    // Also releases when a test leaves the scope early; otherwise TearDown would wait for a
    // blocked queue and never return.
    ~QueueHold() { release(); }
    void release()
    {
        // Setting a promise twice throws, and the destructor calls this again after an explicit
        // release.
        if (!m_released) {
            m_released = true;
            m_release.set_value();
        }
    }

private:
    std::promise<void> m_release;
    bool m_released = false;
};

// Common ground of the log tests. The members are initialized in the order they are declared, and
// that order matters: the folder is made in the tree, and both the context and the file path are
// built from the folder.
class OperationLogTest : public ::testing::Test {
protected:
    TempTree tree;
    std::string folder = tree.folder("store");
    std::shared_ptr<Context> storage = contextWith(keyOf(1));
    std::string file = folder + "/history.sealed";
    QObject receiver;

    // Writes still queued would land in the next test's time, after this folder is gone.
    void TearDown() override { OperationLog::waitForWrites(); }

    // A context for the test folder, or for `in` if given. Passing no key makes a storage that can
    // neither open nor seal, which stands for a keyring without an answer.
    std::shared_ptr<Context> contextWith(std::optional<Key> key, const std::string& in = {})
    {
        const URL directory = URL::fileURL(in.empty() ? folder : in, true);
        return std::make_shared<Context>(directory, directory.appendingPathComponent("Caches", true), key);
    }

    // Returns once the stored entries have arrived, so tests see a settled list. A test that holds
    // back the key or the queue has to construct its log directly, or this wait would run out.
    std::unique_ptr<OperationLog> openLog(std::shared_ptr<Context> context = {})
    {
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot
        // be used in a function that returns one.
        auto log = std::make_unique<OperationLog>(context ? context : storage, CopyProviders(), NotificationCenter::shared());
        EXPECT_TRUE(waitUntil([&] { return log->isLoaded(); }));
        return log;
    }

    // Counts the change notifications the log posts.
    std::shared_ptr<int> countChanges(OperationLog& log)
    {
        // The counter is shared with the observer, which outlives this call. Counting starts here,
        // so changes made earlier do not show, and the last argument limits it to this log's
        // notifications.
        auto count = std::make_shared<int>(0);
        NotificationCenter::shared().observe(QString::fromLatin1(kOperationLogChanged), &receiver,
                                             [count](const Notification&) { ++*count; }, &log);
        return count;
    }

    // Reads the file itself and not the log's list, after the queued writes are done. Pass the
    // context that sealed the file when it is not the fixture's.
    std::vector<HistoryEntry> stored(const std::shared_ptr<Context>& context = {})
    {
        OperationLog::waitForWrites();
        return OperationLog::readEntries(URL::fileURL(file), context ? *context : *storage);
    }

    void store(const std::vector<HistoryEntry>& entries) { storeBytes(HistoryCoding::encode(entries)); }
    // Seals any bytes under the fixture's key, directly and without the queue. This lets a test
    // store content that decrypts well but is no valid history; do it before the log is opened.
    void storeBytes(const QByteArray& bytes) { storage->write(bytes, URL::fileURL(file)); }

    // Records a creation with a made-up identity, "vol/" plus the path, so "/d/1" gets "vol//d/1".
    // Nothing has to exist at the path.
    static std::optional<QUuid> recordOne(OperationLog& log, const std::string& path)
    {
        return log.recordCreate(QStringLiteral("New Folder"), {URL::fileURL(path)}, {{path, "vol/" + path}});
    }

    static std::vector<QUuid> idsOf(const std::vector<HistoryEntry>& entries)
    {
        std::vector<QUuid> ids;
        for (const HistoryEntry& entry : entries)
            ids.push_back(entry.id);
        return ids;
    }
    // The log hands out pointers to entries. Copying the entries lets a comparison look at their
    // content instead of their addresses.
    static std::vector<HistoryEntry> valuesOf(const OperationLog::Entries& entries)
    {
        std::vector<HistoryEntry> values;
        for (const auto& entry : entries)
            values.push_back(*entry);
        return values;
    }
    static std::vector<QUuid> idsOf(const OperationLog::Entries& entries) { return idsOf(valuesOf(entries)); }

    // Full paths of the files that an unreadable history was moved to, recognized by the prefix of
    // their names.
    std::vector<std::string> asideFiles() const
    {
        std::vector<std::string> names;
        for (const QString& name : QDir(QString::fromStdString(folder)).entryList(QDir::Files))
            if (name.startsWith(QLatin1String("history.sealed.unreadable-")))
                names.push_back(folder + "/" + name.toStdString());
        return names;
    }
};

TEST_F(OperationLogTest, RecordsEveryKindAndSavesIt)
{
    auto log = openLog();
    const auto changes = countChanges(*log);
    const URL a = URL::fileURL("/d/a"), b = URL::fileURL("/d/b"), c = URL::fileURL("/d/c");

    // Calls without a move or a created item give no id, notify nobody and save nothing.
    // Containers or replacements by themselves do not count, since there would be nothing to undo.
    EXPECT_FALSE(log->recordMove(QStringLiteral("Move"), {}, {}));
    EXPECT_FALSE(log->recordCreate(QStringLiteral("New File"), {}, {}));
    EXPECT_FALSE(log->recordPlan(QStringLiteral("AI Move"), {}, {c}, {}, {}));
    EXPECT_FALSE(log->recordTransfer(QStringLiteral("Copy"), {}, {}, {{a, b}}, {}, {}, {}, std::nullopt))
        << "replacements alone are not a change";
    EXPECT_EQ(*changes, 0);
    EXPECT_EQ(stored().size(), 0u);

    const auto moved = log->recordMove(QStringLiteral("Rename"), {{a, b}}, {{"/d/b", "vol/2"}});
    const auto created = log->recordCreate(QStringLiteral("New File"), {c}, {});
    // After the name come created items, moves, replacements, containers, container identities and
    // file identities. The last argument names an entry to extend; nullopt records a new one.
    const auto transfer = log->recordTransfer(QStringLiteral("Copy"), {c}, {{a, b}}, {{b, URL::fileURL("/T/b")}},
                                              {URL::fileURL("/d")}, {{"/d", "vol/d"}}, {{"/d/c", "vol/c"}}, std::nullopt);
    const auto plan = log->recordPlan(QStringLiteral("AI Organize"), {{a, b}}, {URL::fileURL("/d")}, {{"/d", "vol/d"}}, {});
    ASSERT_TRUE(moved && created && transfer && plan);
    EXPECT_EQ(*changes, 4);

    const auto entries = stored();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries, valuesOf(log->entries()));
    // The file keeps the order of recording, oldest first.
    EXPECT_EQ(idsOf(entries), (std::vector<QUuid>{*moved, *created, *transfer, *plan}));
    EXPECT_EQ(entries[0].kind, HistoryEntry::Kind::move);
    EXPECT_EQ(entries[0].expectation("/d/b").key(), std::optional<std::string>("vol/2"));
    EXPECT_EQ(entries[1].kind, HistoryEntry::Kind::create);
    EXPECT_EQ(entries[1].created, std::vector<std::string>{"/d/c"});
    // A transfer that both created and moved items is stored as a creation.
    EXPECT_EQ(entries[2].kind, HistoryEntry::Kind::create);
    EXPECT_EQ(entries[2].replacements, (std::vector<HistoryMove>{HistoryMove("/d/b", "/T/b")}));
    EXPECT_EQ(entries[2].expectation("/d").key(), std::optional<std::string>("vol/d"));
    EXPECT_EQ(entries[3].kind, HistoryEntry::Kind::move);
    EXPECT_EQ(entries[3].containers, std::vector<std::string>{"/d"});
}

TEST_F(OperationLogTest, KeepsTheNewest500AndForgetsRetiredIdsOfDroppedEntries)
{
    auto log = openLog();
    std::vector<QUuid> ids;
    for (int i = 0; i < 500; ++i)
        ids.push_back(*recordOne(*log, "/d/" + std::to_string(i)));
    // Marking an entry undone retires its id, so a later transfer cannot extend it.
    log->setUndone(ids[0], true);
    log->setUndone(ids[1], true);
    ASSERT_EQ(log->retiredTransfers(), (std::set<QUuid>{ids[0], ids[1]}));

    // The 501st entry pushes out the oldest, ids[0]. Its retired id has to go too, or the set
    // would grow for as long as the program runs; ids[1] is still listed and stays retired.
    const auto last = recordOne(*log, "/d/500");
    ASSERT_EQ(log->entries().size(), 500u);
    EXPECT_EQ(log->entries().front()->id, ids[1]);
    EXPECT_EQ(log->entries().back()->id, *last);
    EXPECT_EQ(log->retiredTransfers(), std::set<QUuid>{ids[1]});

    const auto entries = stored();
    ASSERT_EQ(entries.size(), 500u);
    EXPECT_EQ(entries.front().id, ids[1]);
    EXPECT_EQ(entries.back().id, *last);
}

TEST_F(OperationLogTest, ReadsMoreThan500WholeAndTrimsAtTheNextAppend)
{
    // Reading does not trim, so all 510 arrive. The next append makes 511 and drops the oldest 11,
    // which leaves many[11] in front.
    std::vector<HistoryEntry> many;
    for (int i = 0; i < 510; ++i)
        many.emplace_back(QStringLiteral("Copy"), HistoryEntry::Kind::create, std::vector<HistoryMove>{},
                          std::vector<std::string>{"/d/" + std::to_string(i)}, std::vector<HistoryMove>{},
                          std::vector<std::string>{}, HistoryKeys{}, HistoryKeys{});
    store(many);
    auto log = openLog();
    EXPECT_EQ(valuesOf(log->entries()), many);

    const auto last = recordOne(*log, "/d/new");
    ASSERT_EQ(log->entries().size(), 500u);
    EXPECT_EQ(log->entries().front()->id, many[11].id);
    EXPECT_EQ(log->entries().back()->id, *last);
}

TEST_F(OperationLogTest, TenSavesWhileTheQueueIsHeldMakeOneWriteOfTheLast)
{
    auto log = openLog();
    const auto changes = countChanges(*log);
    // Set up after the log is open and before anything is recorded, so that it sees just the
    // writes under test.
    Placements placements(folder, "history.sealed");

    std::vector<QUuid> ids;
    {
        QueueHold hold;
        for (int i = 0; i < 10; ++i)
            ids.push_back(*recordOne(*log, "/d/" + std::to_string(i)));
        EXPECT_EQ(*changes, 10) << "every save notifies at once, without waiting for the write";
        // Must come before the wait, which would otherwise never end with the queue still held.
        hold.release();
        OperationLog::waitForWrites();
    }
    // Ten saves were asked for, but the file was placed once, and it holds all ten entries: a
    // waiting write takes the newest list instead of each save queueing its own.
    EXPECT_EQ(placements.take(), 1);
    EXPECT_EQ(idsOf(stored()), ids);

    // A save after that write is a write of its own.
    recordOne(*log, "/d/10");
    OperationLog::waitForWrites();
    EXPECT_EQ(placements.take(), 1);
    EXPECT_EQ(stored().size(), 11u);
}

TEST_F(OperationLogTest, UndoneMarkSavesOnlyWhenItChangesAndRetiresTheEntry)
{
    auto log = openLog();
    const QUuid id = *log->recordTransfer(QStringLiteral("Copy"), {URL::fileURL("/d/a")}, {}, {}, {}, {}, {}, std::nullopt);
    EXPECT_TRUE(log->canUpdateTransfer(id));
    // Lets the write of the recording finish first, or it would be counted below.
    OperationLog::waitForWrites();
    const auto changes = countChanges(*log);
    Placements placements(folder, "history.sealed");

    // Keeps the entry as it was handed out, to show that later marks do not reach it.
    const auto before = log->entries()[0];
    log->setUndone(id, true);
    // Neither the repeated mark nor the unknown id may save or notify, so the three calls add up
    // to one change and one write.
    log->setUndone(id, true);
    log->setUndone(QUuid::createUuid(), true);
    EXPECT_FALSE(before->undone) << "a change replaces the entry; what was handed out stays as it was";
    EXPECT_TRUE(before->sameItems(*log->entries()[0]));
    OperationLog::waitForWrites();
    EXPECT_EQ(*changes, 1);
    EXPECT_EQ(placements.take(), 1);
    ASSERT_TRUE(log->entries()[0]->undone);
    ASSERT_TRUE(log->entries()[0]->changed);
    // The time of the change comes back from the file exactly equal, with nothing lost in the
    // stored seconds.
    EXPECT_EQ(stored()[0].changed, log->entries()[0]->changed);

    // Taking the mark back is a change again, but the id stays retired: extending is refused with
    // no id, and no new entry takes its place.
    log->setUndone(id, false);
    EXPECT_EQ(*changes, 2);
    EXPECT_FALSE(log->entries()[0]->undone);
    EXPECT_FALSE(log->canUpdateTransfer(id)) << "a redo does not make the entry extendable again";
    EXPECT_FALSE(log->recordTransfer(QStringLiteral("Copy"), {URL::fileURL("/d/b")}, {}, {}, {}, {}, {}, id));
}

TEST_F(OperationLogTest, ATransferExtendsItsEntryInPlace)
{
    auto log = openLog();
    const URL a = URL::fileURL("/d/a"), b = URL::fileURL("/d/b");
    const QUuid first = *log->recordTransfer(QStringLiteral("Copy"), {a}, {}, {}, {}, {}, {}, std::nullopt);
    const QUuid second = *recordOne(*log, "/d/other");
    // A copy by value, for comparing the entry with its state before the update.
    const HistoryEntry before = *log->entries()[0];

    // An update carries the whole list so far, not just what was added. Items a and b therefore
    // give two created paths, not three, while id, date and position in the list stay.
    const auto updated = log->recordTransfer(QStringLiteral("Copy"), {a, b}, {}, {}, {}, {}, {{"/d/b", "vol/b"}}, first);
    EXPECT_EQ(updated, first);
    ASSERT_EQ(log->entries().size(), 2u);
    const HistoryEntry& after = *log->entries()[0];
    EXPECT_EQ(after.id, first);
    EXPECT_EQ(after.date, before.date);
    EXPECT_EQ(after.created, (std::vector<std::string>{"/d/a", "/d/b"}));
    EXPECT_EQ(after.expectation("/d/b").key(), std::optional<std::string>("vol/b"));
    EXPECT_EQ(log->entries()[1]->id, second);
    EXPECT_EQ(stored()[0].created.size(), 2u);

    // An id that the log does not know is refused rather than recorded as a new entry; after
    // clear() the same holds for an id that was valid before.
    EXPECT_FALSE(log->recordTransfer(QStringLiteral("Copy"), {a}, {}, {}, {}, {}, {}, QUuid::createUuid()));
    log->clear();
    EXPECT_FALSE(log->canUpdateTransfer(first));
    EXPECT_FALSE(log->recordTransfer(QStringLiteral("Copy"), {a}, {}, {}, {}, {}, {}, first));
    EXPECT_TRUE(log->entries().empty());
}

TEST_F(OperationLogTest, ContainerIdentitiesChangeOnlyForContainersThatDiffer)
{
    auto log = openLog();
    // Two containers, of which only "/d/f" gets an identity; "/d/g" starts without one.
    const QUuid id = *log->recordPlan(QStringLiteral("AI Organize"), {{URL::fileURL("/d/a"), URL::fileURL("/d/f/a")}},
                                      {URL::fileURL("/d/f"), URL::fileURL("/d/g")}, {{"/d/f", "vol/f"}}, {});
    const auto changes = countChanges(*log);

    // Nothing differs: "/d/a" is no container of the entry, and "/d/f" already has this key. The
    // unknown id in the next call has no effect either.
    log->updateContainerIdentities(id, {{"/d/a", "vol/x"}, {"/d/f", "vol/f"}});
    log->updateContainerIdentities(QUuid::createUuid(), {{"/d/f", "vol/new"}});
    EXPECT_EQ(*changes, 0);

    // One call, one notification, though two containers change: "/d/f" gets a new key and "/d/g"
    // its first. "/d/elsewhere" does not belong to the entry and must not enter its ownership.
    log->updateContainerIdentities(id, {{"/d/f", "vol/f2"}, {"/d/g", "vol/g"}, {"/d/elsewhere", "vol/e"}});
    EXPECT_EQ(*changes, 1);
    const HistoryEntry& entry = *log->entries()[0];
    EXPECT_EQ(entry.expectation("/d/f").key(), std::optional<std::string>("vol/f2"));
    EXPECT_EQ(entry.expectation("/d/g").key(), std::optional<std::string>("vol/g"));
    EXPECT_FALSE(entry.ownership.contains("/d/elsewhere"));
    EXPECT_EQ(stored()[0].ownership, entry.ownership);
}

TEST_F(OperationLogTest, ClearEmptiesTheFileButNotTheUndoesRunning)
{
    auto log = openLog();
    const QUuid id = *recordOne(*log, "/d/a");
    log->setUndone(id, true);
    // Stands for an undo that is still running. It has to find its id here when it ends, even if
    // the history was cleared meanwhile.
    log->undoing().insert(id);
    const auto changes = countChanges(*log);

    log->clear();
    EXPECT_EQ(*changes, 1);
    EXPECT_TRUE(log->entries().empty());
    EXPECT_TRUE(log->retiredTransfers().empty());
    EXPECT_EQ(log->undoing(), std::set<QUuid>{id});
    EXPECT_TRUE(stored().empty());
    // Clearing leaves a sealed empty list in place, not a missing file.
    EXPECT_EQ(storage->read(URL::fileURL(file)).bytes, QByteArray("[]"));
}

TEST_F(OperationLogTest, UnreadableEntriesAreDroppedAndNotWrittenBack)
{
    const HistoryEntry kept(QStringLiteral("Rename"), HistoryEntry::Kind::move, {HistoryMove("/d/a", "/d/b")}, {}, {},
                            {}, {}, {});
    const HistoryEntry alsoKept(QStringLiteral("New Folder"), HistoryEntry::Kind::create, {}, {"/d/f"}, {}, {}, {}, {});
    // Made from a readable entry by blanking the source of its move, which the decoder refuses.
    QByteArray bad = HistoryCoding::encode(kept);
    bad.replace("\"from\":\"/d/a\"", "\"from\":\"\"");
    storeBytes("[" + HistoryCoding::encode(kept) + "," + bad + "," + HistoryCoding::encode(alsoKept) + "]");

    auto log = openLog();
    EXPECT_EQ(valuesOf(log->entries()), (std::vector<HistoryEntry>{kept, alsoKept}));
    const QUuid added = *recordOne(*log, "/d/g");
    // The next save writes what was read plus the new entry, so the refused one is gone from the
    // file. The list itself was readable, so nothing is set aside.
    EXPECT_EQ(idsOf(stored()), (std::vector<QUuid>{kept.id, alsoKept.id, added}));
    EXPECT_TRUE(asideFiles().empty());
}

TEST_F(OperationLogTest, StoredFilesThatHoldNoListGiveAnEmptyHistory)
{
    // Opening must cope with each of these. Nothing is recorded, so what happens to such a file at
    // the first save is left to the tests below.
    for (const QByteArray& bytes : {QByteArray("[]"), QByteArray(R"({"entries":[]})"), QByteArray("not json")}) {
        storeBytes(bytes);
        auto log = openLog();
        EXPECT_TRUE(log->entries().empty()) << bytes.toStdString();
    }
}

TEST_F(OperationLogTest, AHistorySealedUnderAnotherKeyIsSetAsideNotOverwritten)
{
    const HistoryEntry old(QStringLiteral("Copy"), HistoryEntry::Kind::create, {}, {"/d/old"}, {}, {}, {}, {});
    // Seals the file with a key that the fixture's context does not have.
    auto foreign = contextWith(keyOf(99));
    foreign->write(HistoryCoding::encode(std::vector<HistoryEntry>{old}), URL::fileURL(file));
    const std::string sealed = contentsOf(file);

    // Collects from before the log opens, so that lines from loading are caught as well.
    HistoryLines lines;
    auto log = openLog();
    EXPECT_TRUE(log->entries().empty());
    OperationLog::waitForWrites();
    EXPECT_EQ(contentsOf(file), sealed) << "reading leaves the file alone";
    EXPECT_TRUE(asideFiles().empty());

    // The first save is what moves the unreadable file away, and then writes the new list under
    // the free name. The bytes set aside have to equal the sealed ones, or the old key could no
    // longer open them.
    const QUuid added = *recordOne(*log, "/d/new");
    EXPECT_EQ(idsOf(stored()), std::vector<QUuid>{added});
    const auto aside = asideFiles();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(contentsOf(aside[0]), sealed);
    // Given its name back, the old key opens it.
    const std::string restored = tree.folder("restored") + "/history.sealed";
    // A hard link gives the same bytes their former name again without changing the file that was
    // set aside. It goes into a folder of its own, because the name is taken in the store.
    ASSERT_EQ(::link(aside[0].c_str(), restored.c_str()), 0);
    const auto stillThere = contextWith(keyOf(99), tree.path("restored"))->read(URL::fileURL(restored));
    ASSERT_TRUE(stillThere.hasValue());
    EXPECT_EQ(idsOf(HistoryCoding::decodeAll(stillThere.bytes)->entries), std::vector<QUuid>{old.id});
    // Saved once, moved once: the message must not repeat.
    EXPECT_EQ(lines.taken().filter(QStringLiteral("Moved the unreadable history aside")).size(), 1);

    // Later saves write in place.
    recordOne(*log, "/d/newer");
    // The file is now the log's own, so the second save replaces it and no further file is set
    // aside.
    EXPECT_EQ(stored().size(), 2u);
    EXPECT_EQ(asideFiles().size(), 1u);
}

TEST_F(OperationLogTest, ADecryptedFileThatIsNoListIsSetAsideToo)
{
    // This decrypts with the right key, yet it is an object and not a list. It is treated like a
    // file that cannot be opened: kept under another name at the first save, with its content
    // intact.
    storeBytes(R"({"version":2,"entries":[]})");
    auto log = openLog();
    recordOne(*log, "/d/new");
    EXPECT_EQ(stored().size(), 1u);
    const auto aside = asideFiles();
    ASSERT_EQ(aside.size(), 1u);
    const std::string restored = tree.folder("restored") + "/history.sealed";
    ASSERT_EQ(::link(aside[0].c_str(), restored.c_str()), 0);
    EXPECT_EQ(contextWith(keyOf(1), tree.path("restored"))->read(URL::fileURL(restored)).bytes,
              QByteArray(R"({"version":2,"entries":[]})"));
}

TEST_F(OperationLogTest, WithoutAKeyTheStoredHistoryStaysWhereItIs)
{
    const HistoryEntry old(QStringLiteral("Copy"), HistoryEntry::Kind::create, {}, {"/d/old"}, {}, {}, {}, {});
    store({old});
    const std::string sealed = contentsOf(file);

    HistoryLines lines;
    // Without a key the log can neither read the file nor seal a new one. The new entry lives in
    // memory alone, and the file must not be set aside, because the same key may be there at the
    // next start.
    auto log = openLog(contextWith(std::nullopt));
    EXPECT_TRUE(log->entries().empty());
    recordOne(*log, "/d/new");
    EXPECT_EQ(log->entries().size(), 1u);
    OperationLog::waitForWrites();
    EXPECT_EQ(contentsOf(file), sealed);
    EXPECT_TRUE(asideFiles().empty());
    EXPECT_EQ(lines.taken().filter(QStringLiteral("History couldn't be saved: SecureStorage 1")).size(), 1);
    // Read with the fixture's context, which has the key: the old entry is there, and the new one
    // was never written.
    EXPECT_EQ(stored(), std::vector<HistoryEntry>{old});
}

TEST_F(OperationLogTest, WithoutAKeyAMissingFileIsJustMissing)
{
    HistoryLines lines;
    // With no file there is nothing that failed to be read, so no such line may be logged, even
    // though the key is missing. The failed save must not leave a file behind either.
    auto log = openLog(contextWith(std::nullopt));
    recordOne(*log, "/d/new");
    OperationLog::waitForWrites();
    EXPECT_TRUE(lines.taken().filter(QStringLiteral("cannot be read")).isEmpty()) << lines.taken().join('\n').toStdString();
    EXPECT_FALSE(QFile::exists(QString::fromStdString(file)));
    EXPECT_TRUE(asideFiles().empty());
}

TEST_F(OperationLogTest, ASlowKeyringHoldsUpNoWindowAndNothingRecordedMeanwhileIsLost)
{
    const HistoryEntry old(QStringLiteral("Rename"), HistoryEntry::Kind::move, {HistoryMove("/d/a", "/d/b")}, {}, {},
                           {}, {}, {});
    store({old});

    std::promise<void> answer;
    std::shared_future<void> answered = answer.get_future().share();
    const URL directory = URL::fileURL(folder, true);
    // A context whose key arrives when the test says so. The wait happens inside the key callback,
    // as with a keyring that is asking the user.
    auto slow = std::make_shared<Context>(directory, directory.appendingPathComponent("Caches", true),
                                          [answered]() -> std::optional<Key> {
                                              answered.wait();
                                              return keyOf(1);
                                          });
    // Constructed directly, because openLog would wait for a load that cannot finish yet.
    auto log = std::make_unique<OperationLog>(slow, CopyProviders(), NotificationCenter::shared());
    const auto changes = countChanges(*log);
    const QUuid first = *recordOne(*log, "/d/1");
    const QUuid second = *recordOne(*log, "/d/2");
    ASSERT_TRUE(test::drainQueued(2));
    // Still loading, yet both entries are listed and have been notified, so recording does not
    // depend on the key.
    EXPECT_FALSE(log->isLoaded());
    EXPECT_EQ(idsOf(log->entries()), (std::vector<QUuid>{first, second}));
    EXPECT_EQ(*changes, 2);

    answer.set_value();
    ASSERT_TRUE(waitUntil([&] { return log->isLoaded(); }));
    // The stored entry goes in front of those recorded meanwhile, which keeps the list oldest
    // first. Its arrival is the third notification, after one for each recording.
    EXPECT_EQ(idsOf(log->entries()), (std::vector<QUuid>{old.id, first, second}));
    EXPECT_EQ(*changes, 3) << "observers learn of the stored entries";
    EXPECT_EQ(idsOf(stored()), (std::vector<QUuid>{old.id, first, second}));
}

// Ending the program waits for queued saves only: a first read stuck at a keyring that does not
// answer is nothing to wait for.
TEST_F(OperationLogTest, AReadWaitingForTheKeyringIsNoQueuedWrite)
{
    // The count of queued writes covers the whole process, so a leftover from an earlier test
    // would spoil the check below.
    OperationLog::waitForWrites();
    // A history on disk, empty: its first read needs the key.
    store({});
    std::promise<void> answer;
    std::shared_future<void> answered = answer.get_future().share();
    const URL directory = URL::fileURL(folder, true);
    // Set in the key callback, which has to run on another thread than the test's, since the test
    // goes on while the callback waits; hence the atomic.
    auto asked = std::make_shared<std::atomic<bool>>(false);
    auto slow = std::make_shared<Context>(directory, directory.appendingPathComponent("Caches", true),
                                          [answered, asked]() -> std::optional<Key> {
                                              *asked = true;
                                              answered.wait();
                                              return keyOf(1);
                                          });
    auto log = std::make_unique<OperationLog>(slow, CopyProviders(), NotificationCenter::shared());
    // The first read is at the keyring.
    ASSERT_TRUE(waitUntil([&] { return asked->load(); }));
    EXPECT_FALSE(OperationLog::hasQueuedWrites());
    recordOne(*log, "/d/1");
    // The recorded entry is a real save that has to reach the disk, so now there is something to
    // wait for.
    EXPECT_TRUE(OperationLog::hasQueuedWrites());

    // The key has to be given before the wait, as the save cannot be sealed without it.
    answer.set_value();
    OperationLog::waitForWrites();
    EXPECT_FALSE(OperationLog::hasQueuedWrites());
    EXPECT_EQ(stored().size(), 1u);
}

TEST_F(OperationLogTest, ClearingBeforeTheStoredHistoryArrivesClearsItToo)
{
    store({HistoryEntry(QStringLiteral("Copy"), HistoryEntry::Kind::create, {}, {"/d/old"}, {}, {}, {}, {})});
    std::unique_ptr<OperationLog> log;
    QUuid added;
    {
        // Held until the end of the block, so no write gets through between these calls and the
        // clear falls before the load has finished.
        QueueHold hold;
        log = std::make_unique<OperationLog>(storage, CopyProviders(), NotificationCenter::shared());
        recordOne(*log, "/d/1");
        log->clear();
        added = *recordOne(*log, "/d/2");
    }
    ASSERT_TRUE(waitUntil([&] { return log->isLoaded(); }));
    // Clearing covers the stored entry too, although the log had not seen it yet. Only what was
    // recorded after the clear remains, both in memory and in the file.
    EXPECT_EQ(idsOf(log->entries()), std::vector<QUuid>{added});
    EXPECT_EQ(idsOf(stored()), std::vector<QUuid>{added});
}

TEST_F(OperationLogTest, AHistoryWrittenByOneProcessIsReadByAnother)
{
    const URL directory = URL::fileURL(folder, true);
    // The key lives in a file of the folder, made by whoever asks first. The probe builds its
    // context the same way, so both processes arrive at the same key.
    auto keyed = std::make_shared<Context>(directory, directory.appendingPathComponent("Caches", true), [this, directory] {
        FileKeyStore keys(folder + "/keys");
        return SecureStorage::loadOrCreateKey(keys, directory);
    });
    // E9 by itself is not valid UTF-8. The probe therefore takes and prints paths in hex, which
    // keeps the byte intact on the command line and in its output.
    const std::string odd = tree.path("caf\xE9");
    // Runs the probe to its end and returns what it printed; a failed run shows the probe's error
    // text.
    const auto run = [&](const QStringList& arguments) {
        QProcess probe;
        probe.start(QStringLiteral(VF_HISTORY_PROBE), arguments);
        EXPECT_TRUE(probe.waitForFinished(30000));
        EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
        return QString::fromUtf8(probe.readAllStandardOutput());
    };

    // This process records first (and makes the key), the probe reads.
    QUuid mine;
    {
        auto log = openLog(keyed);
        mine = *log->recordCreate(QStringLiteral("New Folder"), {URL::fileURL(odd)}, {{odd, "vol/9"}});
        // The probe reads the file from disk, so the write has to be finished before it starts.
        OperationLog::waitForWrites();
    }
    const QString hexOdd = QString::fromLatin1(QByteArray::fromStdString(odd).toHex());
    // The probe's line holds id, name and kind, then the created path, then each owned path with
    // its key. The path shows up twice because it is both created and owned.
    EXPECT_EQ(run({QStringLiteral("read"), QString::fromStdString(folder)}),
              mine.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(" New Folder create ") + hexOdd
                  + QStringLiteral(" ") + hexOdd + QStringLiteral("=vol/9\n"));

    // The probe adds to it; this process reads everything back.
    EXPECT_EQ(run({QStringLiteral("record"), QString::fromStdString(folder), hexOdd}),
              QStringLiteral("recorded 3\n"));
    // Three entries: the one made here, then the probe's "Copy" and "Rename". Its count of 3
    // already showed that it had loaded the first one before adding its own.
    const auto entries = stored(keyed);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].id, mine);
    EXPECT_EQ(entries[1].created, std::vector<std::string>{odd});
    EXPECT_EQ(entries[1].expectation(odd).key(), std::optional<std::string>("probe/1"));
    EXPECT_EQ(entries[2].moves, (std::vector<HistoryMove>{HistoryMove(odd, odd + "2")}));
    EXPECT_EQ(entries[2].name, QStringLiteral("Rename"));
}

TEST(OperationLogQueue, RunsOnAThreadOfItsOwnNamedForTheSystem)
{
    std::string name;
    QThread* thread = nullptr;
    // The block writes to locals of this test by reference, which works because the wait below
    // comes before they are read or go out of scope.
    OperationLog::writesQueue().async([&] {
        // Linux allows a thread name 15 characters and a terminating null. "vf-history" fits with
        // its 10, while the queue's label, at 24, would not, so the two names differ.
        char buffer[16] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        name = buffer;
        thread = QThread::currentThread();
    });
    OperationLog::waitForWrites();
    EXPECT_EQ(name, "vf-history");
    EXPECT_NE(thread, QThread::currentThread());
    EXPECT_EQ(OperationLog::writesQueue().label(), "VellFiles.History.writes");
}

} // namespace
} // namespace vf::test
