/*
 * Runs RemoteServerStore against preferences in a temporary folder, an in-memory secret store, a
 * registry and a private notification center. A save or forget shows in up to four places: the
 * stored JSON list, the secret items, the registry and the count of change notices. The tests
 * compare these to pin the order of writes and to show that a refused call leaves them as they
 * were. The last test builds its own set of objects, because it needs preferences that cannot be
 * written.
 */
#include "Platform/UserDefaults.h"
#include "Remote/RemoteError.h"
#include "Remote/RemoteServerStore.h"
#include "TestSupport/MemorySecrets.h"
#include "TestSupport/TempTree.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <map>

namespace vf {
namespace {

using test::MemorySecrets;

// Two calls with the same id give equal records, so tests rebuild the expected value instead of
// keeping the one they saved. The id must be upper-case text for the store to accept the record.
RemoteServer bucket(const QString& id)
{
    RemoteServer server;
    server.id = id;
    server.kind = RemoteServer::Kind::s3;
    server.name = QStringLiteral("Photos");
    server.host = QStringLiteral("s3.example.com");
    server.bucket = QStringLiteral("photos");
    server.region = QStringLiteral("eu-west-1");
    server.accessKeyID = QStringLiteral("AKIAEXAMPLE");
    return server;
}

class StoreTest : public ::testing::Test {
protected:
    // The members are already initialised when this body runs, so the observer is in place before
    // a test's first save and the count starts at 0.
    StoreTest()
    {
        center.observe(QString::fromLatin1(RemoteServerStore::serversChanged), &receiver,
                       [this](const Notification&) { ++changes; });
    }
    // Puts a value under the store's own key without passing through save, so tests can plant
    // content that save would refuse.
    void storeRaw(const QVariant& value) { defaults.set(QString::fromLatin1(RemoteServerStore::key), value); }
    // Gives an empty array when there is no data under the key, so "nothing was written" can be
    // checked with isEmpty().
    QByteArray stored() const { return defaults.data(QString::fromLatin1(RemoteServerStore::key)).value_or(QByteArray()); }

    test::TempTree tree;
    UserDefaults defaults {QString::fromStdString(tree.path("prefs"))};
    std::shared_ptr<MemorySecrets> secrets = std::make_shared<MemorySecrets>();
    RemoteKeychain keychain {secrets};
    RemoteServerRegistry registry;
    NotificationCenter center;
    QObject receiver;
    int changes = 0;
    // Declared after the four objects it is built from, since members are initialised in
    // declaration order and destroyed in reverse.
    RemoteServerStore store {defaults, keychain, registry, center};
    const QString id = QStringLiteral("0F5B6C6A-1111-4B7E-9C1D-2D3E4F506172");
};

TEST_F(StoreTest, StoredValuesReadAsWholeLists)
{
    const QJsonObject valid = bucket(id).toJSON();
    QJsonObject lower = valid;
    lower[QStringLiteral("id")] = id.toLower();
    QJsonObject ftp = bucket(QStringLiteral("1F5B6C6A-1111-4B7E-9C1D-2D3E4F506172")).toJSON();
    ftp[QStringLiteral("kind")] = QStringLiteral("ftp");
    const auto json = [](std::initializer_list<QJsonObject> objects) {
        QJsonArray array;
        for (const QJsonObject& object : objects)
            array.append(object);
        return QVariant(QJsonDocument(array).toJson());
    };
    // A list is taken whole or not at all: the valid record beside the ftp one gives 0, not 1. The
    // type counts too, since the same JSON as a string instead of bytes also gives 0.
    const struct {
        const char* what;
        QVariant value;
        std::size_t count;
    } cases[] = {
        {"an S3 record with an upper-case id", json({valid}), 1},
        {"the same with a lower-case id", json({lower}), 0},
        {"one element of kind ftp beside a valid one", json({valid, ftp}), 0},
        {"the list stored as a string", QVariant(QString::fromUtf8(json({valid}).toByteArray())), 0},
        {"bytes that are not JSON", QVariant(QByteArray("[{")), 0},
        {"nothing stored", QVariant(), 0},
    };
    for (const auto& c : cases) {
        // The cases share one store, and each value replaces the one before. The first case yields
        // 1 and the second must yield 0, so a list remembered from the first read would fail here.
        storeRaw(c.value);
        EXPECT_EQ(store.all().size(), c.count) << c.what;
    }
}

TEST_F(StoreTest, SavingWritesTheKeyringFirstAndNeverTheSecret)
{
    // Starts as true so that the check below also fails if the hook is not run at all.
    bool listedWhenSecretWritten = true;
    secrets->duringAdd = [&] { listedWhenSecretWritten = store.server(id).has_value(); };
    store.save(bucket(id), QStringLiteral("s"));
    EXPECT_FALSE(listedWhenSecretWritten);
    EXPECT_EQ(secrets->items[id.toStdString()], "s");
    // The quotes are part of the search, because a bare s also occurs in ordinary text such as
    // "photos".
    EXPECT_FALSE(stored().contains("\"s\""));
    EXPECT_TRUE(stored().contains("photos"));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(registry.server(id), bucket(id));
    ASSERT_EQ(store.all().size(), 1u);
}

TEST_F(StoreTest, EditsKeepTheirPlaceAndNewServersGoLast)
{
    const QString second = QStringLiteral("2F5B6C6A-1111-4B7E-9C1D-2D3E4F506172");
    store.save(bucket(id));
    store.save(bucket(second));
    RemoteServer edited = bucket(id);
    edited.name = QStringLiteral("Edited");
    // Saving a known id replaces the record where it stands: the edited one stays at index 0 and
    // the second server at index 1.
    store.save(edited);
    const auto all = store.all();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], edited);
    EXPECT_EQ(all[1].id, second);
    // None of the three saves passed a secret, so no entry may appear in the keyring.
    EXPECT_TRUE(secrets->items.empty());
}

TEST_F(StoreTest, ForgettingAnotherVersionChangesNothing)
{
    store.save(bucket(id), QStringLiteral("s"));
    RemoteServer renamed = bucket(id);
    // The id still matches and just the name differs, so this shows that forget compares the whole
    // record.
    renamed.name = QStringLiteral("Other");
    const QByteArray before = stored();
    EXPECT_FALSE(store.forget(renamed));
    EXPECT_EQ(stored(), before);
    EXPECT_TRUE(secrets->items.contains(id.toStdString()));
    // The single notice comes from the save above; the refused forget adds none.
    EXPECT_EQ(changes, 1);

    EXPECT_TRUE(store.forget(bucket(id)));
    EXPECT_FALSE(store.server(id));
    EXPECT_FALSE(registry.server(id));
    EXPECT_FALSE(secrets->items.contains(id.toStdString()));
    EXPECT_EQ(changes, 2);
}

TEST_F(StoreTest, WithoutASecretServiceNothingIsSavedButSFTPServersAre)
{
    secrets->refuse = true;
    try {
        store.save(bucket(id), QStringLiteral("s"));
        // Without this line a save that went through would skip the handler and pass this part of
        // the test.
        FAIL() << "saved without a keyring";
    } catch (const RemoteError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("The secret key couldn’t be saved in your keyring."));
    }
    // The secret is written first, so its refusal must stop the save before the list is touched or
    // a notice is posted.
    EXPECT_TRUE(store.all().empty());
    EXPECT_EQ(changes, 0);

    RemoteServer box = *RemoteServer::sftp(QStringLiteral("me@box.example"));
    // The keyring is still refusing here. The save succeeds all the same, because an SFTP record's
    // secret argument is not stored.
    store.save(box, QStringLiteral("ignored"));
    EXPECT_EQ(store.all(), std::vector<RemoteServer> {box});
}

TEST_F(StoreTest, InvalidRecordsAreRefusedAndNothingIsWritten)
{
    EXPECT_THROW(store.save(bucket(id.toLower())), RemoteError);
    RemoteServer noBucket = bucket(id);
    noBucket.bucket = QStringLiteral("Not A Bucket!");
    EXPECT_THROW(store.save(noBucket, QStringLiteral("s")), RemoteError);
    EXPECT_TRUE(secrets->items.empty());
    EXPECT_TRUE(stored().isEmpty());
    // Loading before the registry check makes it cover the stored list as well as what the refused
    // saves left behind.
    store.load();
    EXPECT_FALSE(registry.server(id));
    EXPECT_EQ(changes, 0);
}

// Preferences whose file cannot be written (its folder's place is taken by a file): a failed
// write must leave the list and the secret as they were.
TEST(RemoteServerStoreWrites, AFailedListWriteKeepsTheSecretAndTheServer)
{
    test::TempTree tree;
    UserDefaults defaults {QString::fromStdString(tree.file("blocked")) + QStringLiteral("/prefs")};
    auto secrets = std::make_shared<MemorySecrets>();
    RemoteKeychain keychain {secrets};
    RemoteServerRegistry registry;
    NotificationCenter center;
    RemoteServerStore store {defaults, keychain, registry, center};
    const QString id = QStringLiteral("0F5B6C6A-1111-4B7E-9C1D-2D3E4F506172");
    QJsonArray array {bucket(id).toJSON()};
    // The list and the secret are planted directly, as a save could not set them up with these
    // preferences. The value can still be read back through store.all().
    defaults.setData(QString::fromLatin1(RemoteServerStore::key), QJsonDocument(array).toJson());
    secrets->items[id.toStdString()] = "s";

    // A failed write is reported as false, the same result as for a record that does not match,
    // and the secret must outlive it.
    EXPECT_FALSE(store.forget(bucket(id)));
    EXPECT_EQ(store.all(), std::vector<RemoteServer> {bucket(id)});
    EXPECT_EQ(secrets->items[id.toStdString()], "s");

    RemoteServer edited = bucket(id);
    edited.name = QStringLiteral("Edited");
    // Unlike forget, save reports the failed write by throwing. Afterwards the list must hold the
    // old name, not "Edited".
    EXPECT_THROW(store.save(edited), RemoteError);
    EXPECT_EQ(store.all(), std::vector<RemoteServer> {bucket(id)});
}

} // namespace
} // namespace vf
