/*
 * Drives S3Backend through its public calls and checks what a bucket holds afterwards. The fixture
 * tests share one pattern: put() writes a local file and uploads it, a backend call changes or
 * reads the bucket, and keysUnder() lists the raw keys so that folder markers show up too. The
 * coroutine calls are run to their end by runTask before the next step, so a test can rely on the
 * keys left by its earlier lines. Two plain tests at the end need no real store: one checks how
 * records are turned into backends, the other scripts the answers of a fake server and reads back
 * the requests it got.
 */
#include "Remote/S3Backend.h"

#include "Connections/S3Error.h"
#include "Connections/SFTPPackets.h"
#include "Remote/RemoteError.h"

#include "TestSupport/FakeS3.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/S3Peer.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace vf {
namespace {

using test::runTask;

// The id is fixed, so two records made here differ at most in port and bucket. Tests that need
// another access key or host overwrite the field afterwards.
RemoteServer bucketRecord(int port, const QString& bucket = QString::fromLatin1(test::S3Peer::bucket))
{
    RemoteServer server;
    server.id = QStringLiteral("0F5B6C6A-1111-4B7E-9C1D-2D3E4F506172");
    server.kind = RemoteServer::Kind::s3;
    server.host = QStringLiteral("127.0.0.1");
    server.port = port;
    server.bucket = bucket;
    server.region = QStringLiteral("us-east-1");
    server.accessKeyID = QString::fromLatin1(test::S3Peer::accessKey);
    return server;
}

// The prefix is matched as plain text with no slash added: "old" would match both "old/1" and
// "older". Keys come back sorted, so tests can compare whole vectors.
std::vector<QString> keysUnder(const S3Backend& backend, const QString& prefix)
{
    std::vector<QString> keys;
    for (const S3Item& item : runTask(backend.client().listAll(prefix)))
        keys.push_back(item.key);
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Catches RemoteError alone. Another exception type passes through and fails the test, so a wrong
// kind of error is not mistaken for the expected one.
template<class F>
std::optional<RemoteError> remoteFailureOfCall(F call)
{
    try {
        call();
    } catch (const RemoteError& error) {
        return error;
    }
    return std::nullopt;
}

// The task is owned by this call and run to its end inside it, which is why the lambda may capture
// it by reference.
template<class T>
std::optional<RemoteError> remoteFailureOf(QCoro::Task<T> task)
{
    return remoteFailureOfCall([&] { runTask(std::move(task)); });
}

// Against a real S3-compatible store that checks every signature.
class S3BackendTests : public ::testing::Test {
protected:
    // The backend is made last because it needs the port of a running peer. After a skip or a
    // fatal failure here, GoogleTest does not run the test body, so the bodies may use backend
    // without a null check.
    void SetUp() override
    {
        if (!peer.skipReason.isEmpty())
            GTEST_SKIP() << peer.skipReason.toStdString();
        ASSERT_TRUE(peer.failure.isEmpty()) << peer.failure.toStdString();
        backend = S3Backend::make(bucketRecord(peer.port), QString::fromLatin1(test::S3Peer::secret));
    }

    // An object with the given text, sent through the backend's own upload.
    void put(const QString& key, const QByteArray& text = "x")
    {
        // Every put reuses this one path. That works because the upload has finished before put()
        // returns, and Truncate drops the longer text of an earlier call.
        const QString local = folder.path() + "/upload";
        QFile file(local);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        // Closing flushes QFile's buffer; the upload opens the file by its path and would
        // otherwise find it short.
        file.close();
        runTask(backend->upload(URL::fileURL(local), "/" + key, std::nullopt, {}, std::make_shared<StopFlag>()));
    }

    // Members are destroyed in reverse order, so this fixture lets go of the backend first, then
    // the folder, and the peer it talks to last.
    test::S3Peer peer {QStringLiteral(VF_S3_PEER_DIR)};
    QTemporaryDir folder;
    std::shared_ptr<S3Backend> backend;
};

TEST_F(S3BackendTests, TheKeySpaceListsAsFolders)
{
    put("a.txt", "hello");
    put("docs/b.txt");
    runTask(backend->makeFolder("/docs"));   // the marker docs/ is not listed inside docs
    put("docs/x");

    // Four keys become two entries: "docs/b.txt", "docs/" and "docs/x" share the part before the
    // first slash and fold into one folder.
    std::vector<ListedEntry> root = runTask(backend->list("/"));
    ASSERT_EQ(root.size(), 2u);
    EXPECT_EQ(root[0].name, "a.txt");
    EXPECT_EQ(root[0].kind, ListedEntry::Kind::file);
    EXPECT_EQ(root[0].size, 5);
    // S3 objects carry no POSIX permissions, so the modes are fixed values by kind: 0644 for
    // files, 0755 for folders.
    EXPECT_EQ(root[0].mode, 0644u);
    EXPECT_TRUE(root[0].modified.has_value());
    EXPECT_EQ(root[1].name, "docs");
    EXPECT_EQ(root[1].kind, ListedEntry::Kind::directory);
    EXPECT_EQ(root[1].mode, 0755u);

    std::vector<QString> names;
    // Doubled and trailing slashes must not become part of the key prefix; "//docs/" lists the
    // same as "/docs".
    for (const ListedEntry& entry : runTask(backend->list("//docs/")))
        names.push_back(entry.name);
    EXPECT_EQ(names, (std::vector<QString> {"b.txt", "x"}));
}

TEST_F(S3BackendTests, KindsOfPaths)
{
    // No marker is made for "photos", so it counts as a folder purely because a longer key runs
    // through it.
    put("photos/2024/x.jpg");
    put("both");
    put("both/inside");
    runTask(backend->makeFolder("/new"));
    // A folder made on its own is a single key that ends in a slash.
    EXPECT_EQ(keysUnder(*backend, "new"), (std::vector<QString> {"new/"}));

    const std::vector<std::pair<QString, std::optional<RemoteItemKind>>> cases {
        {"/", RemoteItemKind::folder},
        {"/photos", RemoteItemKind::folder},
        {"/photos/2024/x.jpg", RemoteItemKind::file},
        {"/both", RemoteItemKind::file},   // a file wins over a folder of the same name
        {"/new", RemoteItemKind::folder},  // only its marker
        {"/nothing", std::nullopt},
    };
    // The path is printed with a failure, since one line checks all six cases.
    for (const auto& [path, kind] : cases)
        EXPECT_EQ(runTask(backend->kind(path)), kind) << path.toStdString();
    EXPECT_TRUE(std::ranges::any_of(runTask(backend->list("/")), [](const ListedEntry& e) { return e.name == "new"; }));
}

TEST_F(S3BackendTests, RenamesCopyEverythingThenDelete)
{
    // The marker counts as one of the folder's keys, so this rename has to move three keys: "a/",
    // "a/1" and "a/2".
    runTask(backend->makeFolder("/a"));
    put("a/1", "one");
    put("a/2", "two");
    runTask(backend->rename("/a", "/b"));
    EXPECT_EQ(keysUnder(*backend, "a"), std::vector<QString> {});
    EXPECT_EQ(keysUnder(*backend, "b"), (std::vector<QString> {"b/", "b/1", "b/2"}));

    // A file is copied by the store, never fetched.
    runTask(backend->rename("/b/1", "/b/uno"));
    EXPECT_EQ(keysUnder(*backend, "b"), (std::vector<QString> {"b/", "b/2", "b/uno"}));

    // Nothing under the old name: only the new folder's marker is made.
    runTask(backend->rename("/ghost", "/new"));
    EXPECT_EQ(keysUnder(*backend, "new"), (std::vector<QString> {"new/"}));

    // A taken name, file or folder, changes nothing.
    put("file");
    // "/new" is taken through nothing but the marker left by the rename of "/ghost" above.
    for (const QString& taken : {QStringLiteral("/file"), QStringLiteral("/new")}) {
        const auto failure = remoteFailureOf(backend->rename("/b", taken));
        ASSERT_TRUE(failure.has_value());
        // The error names the path without its leading slash: "/file" is reported as "file".
        EXPECT_EQ(*failure, RemoteError::exists(taken.mid(1)));
    }
    EXPECT_EQ(keysUnder(*backend, "b"), (std::vector<QString> {"b/", "b/2", "b/uno"}));
}

TEST_F(S3BackendTests, RemovalTakesAFileOrAWholeFolder)
{
    put("old/1");
    put("old/2");
    put("old/deep/3");
    // Shares the letters "old" but not the prefix "old/". A removal that matched without the slash
    // would take this key as well.
    put("older");
    runTask(backend->remove("/old"));
    EXPECT_EQ(keysUnder(*backend, ""), (std::vector<QString> {"older"}));
    // Removing a path that matches nothing succeeds quietly; a thrown error would fail the test
    // here.
    runTask(backend->remove("/nothing-here"));
    runTask(backend->remove("/older"));
    EXPECT_EQ(keysUnder(*backend, ""), std::vector<QString> {});
}

TEST_F(S3BackendTests, ContentsGoUpAndComeBack)
{
    QByteArray data(700'000, Qt::Uninitialized);
    // Fills the whole uninitialized array with a pattern that runs through all 256 byte values:
    // index 0 gives 7, index 8 gives 255, index 9 gives 286, which wraps to 30. Zero bytes and
    // bytes above 127 are thus covered.
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char(i * 31 + 7);
    put("dir/blob", data);
    const QString local = folder.path() + "/download";
    // Overwritten by each report, so the last check holds only if reports are running totals;
    // sizes of single chunks would end on a smaller number when there are several.
    std::int64_t lastReport = 0;
    runTask(backend->download("/dir/blob", URL::fileURL(local), 1'000'000,
        [&](std::int64_t total) { lastReport = total; }, std::make_shared<StopFlag>()));
    QFile file(local);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), data);
    EXPECT_EQ(lastReport, data.size());
}

TEST_F(S3BackendTests, TheBucketItselfIsNeverChanged)
{
    const QString sentence = QStringLiteral("The bucket itself can’t be changed from VellFiles.");
    const auto stop = std::make_shared<StopFlag>();
    const URL local = URL::fileURL(folder.path() + "/f");
    // The temporary creates an empty file and closes it at once. With a real source in place, a
    // refused upload cannot be blamed on a missing local file.
    QFile(folder.path() + "/f").open(QIODevice::WriteOnly);
    for (const QString& root : {QStringLiteral("/"), QStringLiteral("///")}) {
        // An empty optional never equals an error, so these comparisons also fail when the call
        // goes through without throwing.
        EXPECT_EQ(remoteFailureOf(backend->makeFolder(root)), RemoteError::refused(sentence));
        EXPECT_EQ(remoteFailureOf(backend->remove(root)), RemoteError::refused(sentence));
        // The root is refused on both sides of a rename, as the source here and as the target in
        // the next check.
        EXPECT_EQ(remoteFailureOf(backend->rename(root, "/x")), RemoteError::refused(sentence));
        EXPECT_EQ(remoteFailureOf(backend->rename("/x", root)), RemoteError::refused(sentence));
        EXPECT_EQ(remoteFailureOf(backend->download(root, local, 10, {}, stop)), RemoteError::refused(sentence));
        EXPECT_EQ(remoteFailureOf(backend->upload(local, root, std::nullopt, {}, stop)), RemoteError::refused(sentence));
    }
}

TEST(S3BackendMaking, RecordsAndSecrets)
{
    class NoSecrets final : public KeyStore {
        Lookup find(const std::string&, const std::string&) override { return std::optional<QByteArray>(); }
        Added add(const Item&, QByteArrayView) override { return {}; }
    };
    const RemoteKeychain empty(std::make_shared<NoSecrets>());
    RemoteServer complete = bucketRecord(9000);
    EXPECT_EQ(remoteFailureOfCall([&] { S3Backend::make(complete, empty); }), RemoteError::noSecret());
    // Each round starts from a fresh copy with one field cleared, and passes a secret directly, so
    // the missing field is the sole reason for the failure.
    for (auto field : {&RemoteServer::bucket, &RemoteServer::region, &RemoteServer::accessKeyID}) {
        RemoteServer missing = complete;
        (missing.*field).reset();
        EXPECT_EQ(remoteFailureOfCall([&] { S3Backend::make(missing, QStringLiteral("secret")); }),
            RemoteError::unknownServer());
    }
    // A dotted bucket is addressed path-style whatever the record says.
    complete.bucket = QStringLiteral("my.bucket");
    // With the bucket in the host name this would be "my.bucket.s3.example.com", and a TLS
    // wildcard such as "*.s3.example.com" covers one label, not two. The request is built to read
    // its URL and is not sent.
    complete.host = QStringLiteral("s3.example.com");
    complete.pathStyle = false;
    const auto backend = S3Backend::make(complete, QStringLiteral("secret"));
    EXPECT_EQ(backend->client().request("GET", "k").url.toEncoded(), "https://s3.example.com:9000/my.bucket/k");
}

// What goes on the wire: a folder removal is one head, one listing, one deletion per object; a
// transfer asked for with the stop flag already set sends nothing.
TEST(S3BackendWire, RequestsOfARemovalAndOfAStoppedTransfer)
{
    test::FakeS3 fake("secret");
    ASSERT_TRUE(fake.isListening());
    // The 404 to HEAD says that no object is named "old" itself, which leaves the folder case.
    // IsTruncated is false, so one listing page is the whole folder.
    fake.script = [](const test::FakeS3::Request& request) {
        if (request.method == "HEAD")
            return test::FakeS3::answer(404);
        if (request.method == "GET")
            return test::FakeS3::answer(200,
                "<ListBucketResult><Name>bucket</Name><IsTruncated>false</IsTruncated>"
                "<Contents><Key>old/1</Key><Size>1</Size></Contents>"
                "<Contents><Key>old/2</Key><Size>1</Size></Contents>"
                "<Contents><Key>old/3</Key><Size>1</Size></Contents></ListBucketResult>");
        return test::FakeS3::answer(204);
    };
    RemoteServer server = bucketRecord(fake.port(), QStringLiteral("bucket"));
    server.accessKeyID = QStringLiteral("AKID");
    const auto backend = S3Backend::make(server, QStringLiteral("secret"));
    runTask(backend->remove("/old"));
    std::vector<QByteArray> lines;
    // The listing's query is cut off at the question mark, leaving "GET /bucket/"; the test pins
    // methods, paths and order, not parameters.
    for (const auto& request : fake.requests)
        lines.push_back(request.method + " " + request.target.split('?').front());
    EXPECT_EQ(lines, (std::vector<QByteArray> {"HEAD /bucket/old", "GET /bucket/", "DELETE /bucket/old/1",
                         "DELETE /bucket/old/2", "DELETE /bucket/old/3"}));

    // Forgets the removal's requests, so the final check for an empty list speaks of the download
    // alone.
    fake.requests.clear();
    const auto stopped = std::make_shared<StopFlag>();
    stopped->set();
    // A stop arrives as SFTPError even from this backend, so remoteFailureOf, which catches
    // RemoteError, would not do here.
    try {
        runTask(backend->download("/old/1", URL::fileURL("/tmp/never-written"), 10, {}, stopped));
        ADD_FAILURE() << "a stopped download went on";
    } catch (const SFTPError& error) {
        EXPECT_EQ(error.message(), "Stopped.");
    }
    EXPECT_TRUE(fake.requests.empty());
}

} // namespace
} // namespace vf
