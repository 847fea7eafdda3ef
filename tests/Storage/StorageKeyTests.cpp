#include "SealedTestSupport.h"

#include "Platform/KeyStore.h"
#include "Storage/SecureStorageFailure.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>

#include <atomic>
#include <filesystem>
#include <cstring>
#include <functional>
#include <latch>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace vf::test {
namespace {

using SecureStorage::Context;
using SecureStorage::Key;

// A secret store in memory that behaves like the Secret Service: add replaces an existing item.
class FakeKeyStore final : public KeyStore {
public:
    std::mutex lock;
    std::optional<QByteArray> secret;
    std::optional<Item> item;
    std::optional<StoreError> findError;
    std::optional<StoreError> addError;
    std::function<void()> beforeFind;   // runs before each lookup answers (another process acting)
    std::function<void()> beforeAdd;
    bool noDefaultKeyring = false;
    std::atomic<int> finds{0};
    std::atomic<int> adds{0};

    Lookup find(const std::string& service, const std::string& account) override
    {
        ++finds;
        if (beforeFind)
            beforeFind();
        std::lock_guard guard(lock);
        if (findError)
            return std::unexpected(*findError);
        if (!secret || service != item->service || account != item->account)
            return std::optional<QByteArray>();
        return secret;
    }

    Added add(const Item& newItem, QByteArrayView newSecret) override
    {
        ++adds;
        if (beforeAdd)
            beforeAdd();
        std::lock_guard guard(lock);
        if (addError)
            return std::unexpected(*addError);
        item = newItem;
        secret = newSecret.toByteArray();
        return {};
    }

    bool asksForNewKeyring() override { return noDefaultKeyring; }

    void hold(QByteArray bytes)
    {
        item = Item{SecureStorage::kKeychainService, SecureStorage::kApplicationName, SecureStorage::kKeychainService};
        secret = std::move(bytes);
    }
};

// Collects the lines logged in the "vellfiles.storage" category.
class StorageLog {
public:
    StorageLog()
    {
        lines().clear();
        m_previous = qInstallMessageHandler(&StorageLog::handle);
    }
    ~StorageLog() { qInstallMessageHandler(m_previous); }
    static QStringList& lines()
    {
        static QStringList collected;
        return collected;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        if (context.category && std::strcmp(context.category, "vellfiles.storage") == 0)
            lines().append(message);
    }
    QtMessageHandler m_previous = nullptr;
};

QByteArray bytesOf(const Key& key)
{
    return QByteArray(reinterpret_cast<const char*>(key.data()), static_cast<qsizetype>(key.size()));
}

class StorageKey : public ::testing::Test {
protected:
    TempTree tree;
    URL directory = URL::fileURL(tree.folder("store"), true);
    FakeKeyStore store;
    StorageLog log;

    std::optional<Key> load() { return SecureStorage::loadOrCreateKey(store, directory); }
};

// Keys are copied by value (each lookup answers a copy): every copy must clear itself.
TEST(StorageKeyCopies, AreClearedWhenTheyGo)
{
    std::optional<Key> copy = testKey();
    const auto* bytes = reinterpret_cast<const volatile unsigned char*>(&*copy);
    ASSERT_EQ(bytes[0], 0xA0);
    copy.reset();
    for (std::size_t i = 0; i < sizeof(Key); ++i)
        EXPECT_EQ(bytes[i], 0) << "byte " << i;
}

TEST_F(StorageKey, NoItemCreatesOneAndReadsItBack)
{
    const auto key = load();
    ASSERT_TRUE(key);
    EXPECT_EQ(store.adds.load(), 1);
    ASSERT_TRUE(store.item);
    EXPECT_EQ(store.item->service, "VellFiles Safe Storage");
    EXPECT_EQ(store.item->account, SecureStorage::kApplicationName);
    EXPECT_EQ(store.item->label, "VellFiles Safe Storage");
    EXPECT_EQ(store.secret, bytesOf(*key));
    EXPECT_TRUE(log.lines().isEmpty());

    // The next run finds it and adds nothing.
    store.finds = 0;
    EXPECT_EQ(load(), key);
    EXPECT_EQ(store.adds.load(), 1);
    EXPECT_EQ(store.finds.load(), 1);
}

TEST_F(StorageKey, ItemOfTheWrongLengthGivesNoKeyAndStaysUntouched)
{
    store.hold(QByteArray(16, 'k'));
    EXPECT_FALSE(load());
    EXPECT_EQ(store.adds.load(), 0);
    EXPECT_EQ(store.secret, QByteArray(16, 'k'));
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("Keychain key unavailable (0); saved state disabled")});
}

TEST_F(StorageKey, StoreErrorIsNeverTakenForNoItem)
{
    // With and without an item behind the error: nothing is created or changed.
    for (const bool holding : {false, true}) {
        FakeKeyStore failing;
        if (holding)
            failing.hold(QByteArray(32, 'o'));
        failing.findError = KeyStore::StoreError{2, "The name org.freedesktop.secrets was not provided"};
        StorageLog::lines().clear();
        EXPECT_FALSE(SecureStorage::loadOrCreateKey(failing, directory));
        EXPECT_EQ(failing.adds.load(), 0);
        EXPECT_EQ(failing.secret, holding ? std::optional(QByteArray(32, 'o')) : std::nullopt);
        EXPECT_EQ(StorageLog::lines(), QStringList{QStringLiteral("Keychain key unavailable (2); saved state disabled")});
    }
}

TEST_F(StorageKey, RefusedAddGivesNoKey)
{
    store.addError = KeyStore::StoreError{7, "locked"};
    EXPECT_FALSE(load());
    EXPECT_EQ(store.adds.load(), 1);
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("Couldn't store keychain key (7); saved state disabled")});
}

TEST_F(StorageKey, ItemThatAppearsBeforeTheLockedLookupIsUsedNotReplaced)
{
    // Another process creates the key between our first lookup and our locked one.
    store.beforeFind = [&] {
        if (store.finds == 2)
            store.hold(QByteArray(32, 'p'));
    };
    const auto key = load();
    ASSERT_TRUE(key);
    EXPECT_EQ(bytesOf(*key), QByteArray(32, 'p'));
    EXPECT_EQ(store.adds.load(), 0);
}

TEST_F(StorageKey, KeyIsWhatTheStoreHoldsAfterTheAdd)
{
    // Someone else's add landed last: the store's value wins over the one we drew.
    store.beforeFind = [&] {
        if (store.finds == 3)
            store.hold(QByteArray(32, 'q'));
    };
    const auto key = load();
    ASSERT_TRUE(key);
    EXPECT_EQ(bytesOf(*key), QByteArray(32, 'q'));
}

TEST_F(StorageKey, ConcurrentFirstUseAsksTheStoreOnce)
{
    for (const bool existing : {true, false}) {
        FakeKeyStore shared;
        if (existing)
            shared.hold(QByteArray(32, 'e'));
        Context context(directory, directory.appendingPathComponent("Caches", true),
                        [&] { return SecureStorage::loadOrCreateKey(shared, directory); });
        std::latch start(8);
        std::mutex resultsLock;
        std::vector<std::optional<Key>> results;
        {
            std::vector<std::jthread> threads;
            for (int i = 0; i < 8; ++i)
                threads.emplace_back([&] {
                    start.arrive_and_wait();
                    auto key = context.key();
                    std::lock_guard guard(resultsLock);
                    results.push_back(key);
                });
        }
        ASSERT_EQ(results.size(), 8u);
        for (const auto& key : results) {
            ASSERT_TRUE(key);
            EXPECT_EQ(bytesOf(*key), *shared.secret);
        }
        // One lookup when the item exists; lookup, locked lookup and lookup after the add otherwise.
        EXPECT_EQ(shared.finds.load(), existing ? 1 : 3);
        EXPECT_EQ(shared.adds.load(), existing ? 0 : 1);
    }
}

TEST_F(StorageKey, SealedFilesNeedTheKey)
{
    store.findError = KeyStore::StoreError{1, "locked"};
    Context context(directory, directory.appendingPathComponent("Caches", true),
                    [&] { return SecureStorage::loadOrCreateKey(store, directory); });
    const URL target = context.url("history.sealed");
    EXPECT_THROW(context.write("x", target), SecureStorage::Failure);
    // Sealed in an earlier run, with the key this run cannot get.
    makeContext(directory.path())->write("earlier", target);
    EXPECT_TRUE(context.read(target).isFailed());
    EXPECT_EQ(store.finds.load(), 1);
    EXPECT_EQ(log.lines().size(), 1);
}

// What the application was told.
struct Told final : SecureStorage::KeyNotices {
    std::vector<std::string> lines;
    void keyringWillAsk() override { lines.push_back("will ask"); }
    void keyNotStored() override { lines.push_back("not stored"); }
    void keyStored() override { lines.push_back("stored"); }
};

// As the application asks: with the notices and a wait of the context's own.
Context::KeyRequest request(FakeKeyStore& store, const URL& directory, Told& told)
{
    auto wait = std::make_shared<SecureStorage::KeyWait>();
    return [&store, directory, &told, wait](SecureStorage::KeyUse use) {
        return SecureStorage::loadOrCreateKey(store, directory, use, &told, wait.get());
    };
}

// Whether some process waits for an exclusive flock of the file (a "->" line of /proc/locks).
bool someoneWaitsToLock(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return false;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    const QByteArray inode = ':' + QByteArray::number(qulonglong(status.st_ino)) + ' ';
    for (const QByteArray& line : locks.readAll().split('\n')) {
        if (line.contains("-> FLOCK") && line.contains(inode))
            return true;
    }
    return false;
}

// At start only what exists is read: a missing file never reaches the keyring, and a sealed file
// without a stored key makes none. The first save makes the key.
TEST_F(StorageKey, OpeningNeverMakesAKeyAndTheFirstSealDoes)
{
    Told told;
    store.noDefaultKeyring = true;
    Context context(directory, directory.appendingPathComponent("Caches", true), request(store, directory, told));
    const URL target = context.url("history.sealed");
    EXPECT_TRUE(context.read(target).isMissing());
    EXPECT_EQ(store.finds.load(), 0);

    makeContext(directory.path())->write("sealed under a key the keyring lost", target);
    EXPECT_TRUE(context.read(target).isFailed());
    EXPECT_EQ(store.finds.load(), 1);
    EXPECT_EQ(store.adds.load(), 0);
    EXPECT_TRUE(told.lines.empty());

    // The first save: the keyring's question is announced first, in the program's words.
    store.beforeAdd = [&] { EXPECT_EQ(told.lines, std::vector<std::string>{"will ask"}); };
    ASSERT_NO_THROW(context.write("state", target));
    EXPECT_EQ(store.adds.load(), 1);
    EXPECT_EQ(context.read(target).bytes, "state");
    EXPECT_EQ(told.lines, (std::vector<std::string>{"will ask", "stored"})) << "the question is over";
}

TEST_F(StorageKey, AKeyThatCouldNotBeKeptIsToldOnceAndNothingIsSaved)
{
    struct Case {
        const char* name;
        bool noDefaultKeyring;
        std::optional<KeyStore::StoreError> findError;
        std::optional<KeyStore::StoreError> addError;
        std::vector<std::string> told;
    };
    const Case cases[] = {
        {"the new keyring's question cancelled", true, std::nullopt, KeyStore::StoreError{0, "dismissed"},
         {"will ask", "not stored"}},
        {"a keyring that refuses", false, std::nullopt, KeyStore::StoreError{7, "locked"}, {"not stored"}},
        {"no keyring at all", false, KeyStore::StoreError{2, "not provided"}, std::nullopt, {"not stored"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree folder;
        const URL at = URL::fileURL(folder.folder("store"), true);
        FakeKeyStore refusing;
        refusing.noDefaultKeyring = c.noDefaultKeyring;
        refusing.findError = c.findError;
        refusing.addError = c.addError;
        Told told;
        Context context(at, at.appendingPathComponent("Caches", true), request(refusing, at, told));
        const URL target = context.url("history.sealed");
        EXPECT_TRUE(context.read(target).isMissing());
        EXPECT_THROW(context.write("first", target), SecureStorage::Failure);
        EXPECT_THROW(context.write("second", target), SecureStorage::Failure);
        EXPECT_EQ(told.lines, c.told);
        EXPECT_FALSE(std::filesystem::exists(target.path()));
    }
}

// Two stores of one folder (as two processes) want the key while the keyring's question for a
// new keyring is still open: the second waits for the first's answer, asks nothing, and seals
// under the key the first kept.
TEST_F(StorageKey, ASecondAskerWhileTheKeyringsQuestionIsOpenWaitsAndTakesTheKeptKey)
{
    store.noDefaultKeyring = true;
    std::latch questionOpen(1);
    std::latch answered(1);
    store.beforeAdd = [&] {
        questionOpen.count_down();
        answered.wait();
    };
    Told toldFirst;
    Told toldSecond;
    Context first(directory, directory.appendingPathComponent("Caches", true), request(store, directory, toldFirst));
    Context second(directory, directory.appendingPathComponent("Caches", true), request(store, directory, toldSecond));
    std::optional<Key> firstKey;
    std::optional<Key> secondKey;
    std::atomic<bool> secondAnswered {false};
    std::jthread asking([&] { firstKey = first.key(); });
    questionOpen.wait();
    std::jthread waiting([&] {
        secondKey = second.key();
        secondAnswered = true;
    });
    // The question stays open until the second asker waits for it (or has given up at once).
    const std::string lockPath = directory.appendingPathComponent(".key.lock").path();
    ASSERT_TRUE(waitUntil([&] { return secondAnswered || someoneWaitsToLock(lockPath); }));
    answered.count_down();
    asking.join();
    waiting.join();
    ASSERT_TRUE(firstKey);
    ASSERT_TRUE(secondKey) << "the second asker got no key while the first was being kept";
    EXPECT_EQ(bytesOf(*secondKey), bytesOf(*firstKey));
    EXPECT_EQ(store.adds.load(), 1);
    EXPECT_EQ(toldFirst.lines, (std::vector<std::string>{"will ask", "stored"}));
    EXPECT_TRUE(toldSecond.lines.empty()) << toldSecond.lines.front();
}

// The question for a new keyring went unanswered, so the first save failed and said so. Later
// saves ask nothing while there is still no keyring; once a key can be kept (the user made a
// default keyring, or another process of theirs kept the key) the next save seals under it and
// the notice is over.
TEST_F(StorageKey, AKeyringMadeAfterAnUnansweredQuestionKeepsTheKeyAtTheNextSave)
{
    struct Case {
        const char* name;
        bool keptElsewhere;
        int adds;
    };
    const Case cases[] = {
        {"the user makes a default keyring", false, 2},
        {"another process keeps a key", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree folder;
        const URL at = URL::fileURL(folder.folder("store"), true);
        FakeKeyStore keyring;
        keyring.noDefaultKeyring = true;
        keyring.addError = KeyStore::StoreError{0, "dismissed"};
        Told told;
        Context context(at, at.appendingPathComponent("Caches", true), request(keyring, at, told));
        const URL target = context.url("history.sealed");
        EXPECT_THROW(context.write("first", target), SecureStorage::Failure);
        EXPECT_THROW(context.write("second", target), SecureStorage::Failure);
        EXPECT_EQ(keyring.adds.load(), 1) << "asked once";
        EXPECT_EQ(told.lines, (std::vector<std::string>{"will ask", "not stored"}));
        EXPECT_FALSE(std::filesystem::exists(target.path()));

        {
            std::lock_guard guard(keyring.lock);
            keyring.noDefaultKeyring = false;
            keyring.addError.reset();
            if (c.keptElsewhere)
                keyring.hold(QByteArray(32, 'k'));
        }
        ASSERT_NO_THROW(context.write("third", target));
        EXPECT_EQ(keyring.adds.load(), c.adds);
        EXPECT_EQ(told.lines, (std::vector<std::string>{"will ask", "not stored", "stored"}));
        const auto key = context.key();
        ASSERT_TRUE(key);
        EXPECT_EQ(bytesOf(*key), keyring.secret);
        EXPECT_EQ(context.read(target).bytes, "third");
        // Settled now: the store is not asked again.
        const int finds = keyring.finds.load();
        ASSERT_NO_THROW(context.write("fourth", target));
        EXPECT_EQ(keyring.finds.load(), finds);
    }
}

} // namespace
} // namespace vf::test
