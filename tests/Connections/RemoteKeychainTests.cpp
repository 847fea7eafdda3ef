/*
 * Tests RemoteKeychain against a secret store held in memory, looking both at the answers it gives
 * and at what is left in the store. Test and keychain share the store through a shared_ptr, so a
 * test can plant items, switch on errors or let a rival write in the middle of a call. The store
 * keeps three answers apart, namely found, not there and error, and the tests pin down how the
 * keychain passes each of them on.
 */
#include "Connections/RemoteKeychain.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <utility>

namespace vf {
namespace {

// A secret store in memory with the Secret Service's rules: items are keyed by (service, account),
// add replaces; `failing` makes every call answer an error, `beforeAdd` lets a rival act first.
class MemoryKeyStore final : public KeyStore {
public:
    struct Stored {
        std::string label;
        QByteArray secret;
    };
    // The map key makes a second item for the same service and account impossible.
    std::map<std::pair<std::string, std::string>, Stored> items;
    bool failing = false;
    // Makes add alone fail while find and update go on working, unlike failing.
    bool refuseAdd = false;
    std::function<void()> beforeAdd;
    // Counts calls, refused ones included.
    int adds = 0;
    int updates = 0;

    Lookup find(const std::string& service, const std::string& account) override
    {
        if (failing)
            return std::unexpected(StoreError{1, "locked"});
        const auto found = items.find({service, account});
        // Not found is a successful lookup with an empty optional, not an error.
        if (found == items.end())
            return std::optional<QByteArray>();
        return std::optional<QByteArray>(found->second.secret);
    }
    Added add(const Item& item, QByteArrayView secret) override
    {
        ++adds;
        // The hook is taken out before it runs, so it acts once. It runs ahead of the check below
        // because it may itself set refuseAdd for this very call.
        if (beforeAdd)
            std::exchange(beforeAdd, {})();
        if (failing || refuseAdd)
            return std::unexpected(StoreError{2, "refused"});
        items[{item.service, item.account}] = {item.label, secret.toByteArray()};
        return {};
    }
    Changed update(const Item& item, QByteArrayView secret) override
    {
        ++updates;
        if (failing)
            return std::unexpected(StoreError{1, "locked"});
        const auto found = items.find({item.service, item.account});
        // false means there was nothing to update; the caller can tell that from a store that
        // failed.
        if (found == items.end())
            return false;
        found->second = {item.label, secret.toByteArray()};
        return true;
    }
    Changed remove(const std::string& service, const std::string& account) override
    {
        if (failing)
            return std::unexpected(StoreError{1, "locked"});
        // erase returns how many items went, 0 or 1 here, so removing a missing item answers false
        // and not an error.
        return items.erase({service, account}) > 0;
    }
};

RemoteServer s3Server(const QString& id, const QString& host, std::optional<QString> bucket)
{
    RemoteServer server;
    server.id = id;
    server.kind = RemoteServer::Kind::s3;
    server.host = host;
    server.bucket = std::move(bucket);
    return server;
}

const QString idA = QStringLiteral("0F5B6C6A-1111-4B7E-9C1D-2D3E4F506172");
const QString idB = QStringLiteral("9A8B7C6D-2222-4E5F-8A9B-0C1D2E3F4051");

TEST(RemoteKeychainTests, TheFirstStoreAddsAndTheSecondReplacesOneItem)
{
    auto store = std::make_shared<MemoryKeyStore>();
    const RemoteKeychain keychain(store);
    const RemoteServer server = s3Server(idA, QStringLiteral("s3.example.com"), QStringLiteral("photos"));

    EXPECT_TRUE(keychain.setSecret(QStringLiteral("first"), server));
    EXPECT_TRUE(keychain.setSecret(QStringLiteral("sécond"), server));
    // The second store must not go through add. The count shows this where the number of items
    // could not, since add in this store would replace the item as well.
    EXPECT_EQ(store->adds, 1);
    // Stops the test when the map is empty, as begin() is dereferenced next.
    ASSERT_EQ(store->items.size(), 1u);
    const auto& [itemKey, stored] = *store->items.begin();
    EXPECT_EQ(itemKey, std::make_pair(std::string("VellFiles S3"), idA.toStdString()));
    EXPECT_EQ(stored.label, "VellFiles S3: photos");
    EXPECT_EQ(keychain.secret(server), QStringLiteral("sécond"));

    // An empty secret is a secret.
    EXPECT_TRUE(keychain.setSecret(QString(), server));
    EXPECT_EQ(keychain.secret(server), QString());
}

TEST(RemoteKeychainTests, LabelsNameTheBucketOrElseTheHost)
{
    EXPECT_EQ(RemoteKeychain::label(s3Server(idA, QStringLiteral("minio.lan"), QStringLiteral("b1"))), "VellFiles S3: b1");
    EXPECT_EQ(RemoteKeychain::label(s3Server(idA, QStringLiteral("minio.lan"), std::nullopt)), "VellFiles S3: minio.lan");
}

// a and aElsewhere share an id but differ in host and bucket, and still reach the same secret. b
// has the host and bucket of a under another id and finds nothing.
TEST(RemoteKeychainTests, ItemsFollowTheIdAlone)
{
    auto store = std::make_shared<MemoryKeyStore>();
    const RemoteKeychain keychain(store);
    const RemoteServer a = s3Server(idA, QStringLiteral("one.example"), QStringLiteral("same"));
    const RemoteServer aElsewhere = s3Server(idA, QStringLiteral("two.example"), std::nullopt);
    const RemoteServer b = s3Server(idB, QStringLiteral("one.example"), QStringLiteral("same"));

    ASSERT_TRUE(keychain.setSecret(QStringLiteral("secret-a"), a));
    EXPECT_EQ(keychain.secret(aElsewhere), QStringLiteral("secret-a"));
    EXPECT_EQ(keychain.secret(b), std::nullopt);

    // The store answers false for a missing item, and the keychain turns that into success.
    EXPECT_TRUE(keychain.remove(b)); // nothing there is no failure
    EXPECT_TRUE(keychain.remove(a));
    EXPECT_EQ(keychain.secret(aElsewhere), std::nullopt);
}

TEST(RemoteKeychainTests, BytesThatAreNotUtf8AreNoSecret)
{
    auto store = std::make_shared<MemoryKeyStore>();
    // The item is planted directly, as setSecret takes a QString. The bytes ff and fe occur
    // nowhere in valid UTF-8, and the readable "ab" before them must not come back as a shortened
    // secret.
    store->items[{"VellFiles S3", idA.toStdString()}] = {"x", QByteArray("ab\xff\xfe", 4)};
    EXPECT_EQ(RemoteKeychain(store).secret(s3Server(idA, QStringLiteral("h"), std::nullopt)), std::nullopt);
}

// When add is called the store is still empty. The hook then plants the rival's item and add is
// refused, so setSecret can succeed only by going on to update, which overwrites "theirs" with
// "ours".
TEST(RemoteKeychainTests, AnItemAddedMeanwhileIsReplacedNotDuplicated)
{
    auto store = std::make_shared<MemoryKeyStore>();
    const RemoteKeychain keychain(store);
    const RemoteServer server = s3Server(idA, QStringLiteral("h"), std::nullopt);
    // A rival stores first and the store then refuses our add as a duplicate.
    store->beforeAdd = [&] {
        // Written straight into the map, so the rival's item does not pass through add.
        store->items[{"VellFiles S3", idA.toStdString()}] = {"rival", "theirs"};
        store->refuseAdd = true;
    };
    EXPECT_TRUE(keychain.setSecret(QStringLiteral("ours"), server));
    EXPECT_EQ(store->items.size(), 1u);
    EXPECT_EQ(keychain.secret(server), QStringLiteral("ours"));
}

// Reading gives the same empty answer for a locked store as for a missing secret, while setSecret
// and remove do report the failure.
TEST(RemoteKeychainTests, AStoreThatCannotAnswerLooksLikeNoSecretAndKeepsTheOld)
{
    auto store = std::make_shared<MemoryKeyStore>();
    const RemoteKeychain keychain(store);
    const RemoteServer server = s3Server(idA, QStringLiteral("h"), std::nullopt);
    ASSERT_TRUE(keychain.setSecret(QStringLiteral("old"), server));

    store->failing = true;
    EXPECT_FALSE(keychain.setSecret(QStringLiteral("new"), server));
    EXPECT_EQ(keychain.secret(server), std::nullopt);
    // Compare removing an item that is missing, which succeeds: here the store could not say
    // whether there is one.
    EXPECT_FALSE(keychain.remove(server));

    store->failing = false;
    // The refused calls returned before touching the map, so the old secret is readable again once
    // the store answers.
    EXPECT_EQ(keychain.secret(server), QStringLiteral("old"));
}

} // namespace
} // namespace vf
