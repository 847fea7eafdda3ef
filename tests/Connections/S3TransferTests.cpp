/*
 * Drives S3 uploads, downloads and folder creation over real loopback sockets and checks both
 * ends: what the caller sees and what the store received. In most tests a script set on the fake
 * store supplies the raw answer, the client's task runs to its end, and the recorded requests, the
 * progress reports and the files on disk are then compared. Some tests call the transport
 * directly, to send a length that differs from the file's or to cancel halfway. The last one makes
 * a round trip against a separate peer and is skipped when that peer gives a reason.
 */
#include "Connections/S3Client.h"
#include "Connections/S3Error.h"
#include "Connections/S3NetworkTransport.h"

#include "TestSupport/FakeS3.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/S3Peer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

#include <sys/stat.h>
#include <unistd.h>

namespace vf {
namespace {

using test::FakeS3;

// The default secret equals the one the fixture gives its fake store, so signatures match without
// further setup. Each client owns a fresh transport. Where the result is a temporary, it lives
// until the end of the full expression, which covers the runTask or s3FailureOf call around it; a
// task stored for later would outlive its client.
S3Client clientAt(quint16 port, const QString& bucket = QStringLiteral("bucket"),
    const S3Credentials& credentials = {QStringLiteral("AKID"), QStringLiteral("secret"), std::nullopt})
{
    return S3Client(QStringLiteral("127.0.0.1"), port, bucket, QStringLiteral("us-east-1"), true, credentials,
        std::make_unique<S3NetworkTransport>());
}

// The multiplier alone would repeat every 256 bytes, which would hide a lost or swapped piece. The
// i / 251 term shifts the pattern as it goes: offset 0 holds 0, while offset 262144, the start of
// the second download piece, holds 1044 & 0xFF = 20.
QByteArray patterned(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char((i * 7 + i / 251) & 0xFF);
    return data;
}

// Runs the task for at most 30 seconds and turns an S3Error into a value, so that a test can look
// at its kind, status and message. Success gives nullopt. Exceptions that are not an S3Error, such
// as PosixError, pass through to the test.
std::optional<S3Error> s3FailureOf(QCoro::Task<void> task)
{
    try {
        test::runTask(std::move(task), std::chrono::seconds(30));
    } catch (const S3Error& error) {
        return error;
    }
    return std::nullopt;
}

// The process's peak resident memory in bytes (VmHWM).
std::int64_t peakResident()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The line looks like "VmHWM:   123456 kB": past the six-character label and the padding,
        // the first word is the number, in units of 1024 bytes. A missing file or line gives 0.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toLongLong() * 1024;
    }
    return 0;
}

// read(2)- and write(2)-family calls made so far by each thread of this process but the calling one.
std::map<QString, qint64> ioCallsOfOtherThreads()
{
    std::map<QString, qint64> calls;
    const QString own = QString::number(::gettid());
    for (const QString& thread : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile io(QStringLiteral("/proc/self/task/") + thread + QStringLiteral("/io"));
        // A thread may end between the listing and this open; it is then left out instead of
        // failing the count. The calling thread is left out so that the test's own reads and
        // writes don't count.
        if (thread == own || !io.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : io.readAll().split('\n')) {
            // Both labels are six characters long, so one offset serves for the two, and reads and
            // writes add up under the thread's id.
            if (line.startsWith("syscr:") || line.startsWith("syscw:"))
                calls[thread] += line.mid(6).trimmed().toLongLong();
        }
    }
    return calls;
}

// A thread that started after the snapshot counts from zero. With {A: 10} before and {A: 25, B: 7}
// now, the result is 15 + 7 = 22. A thread that has ended since is no longer listed and adds
// nothing, so whatever owns the threads must still be alive when this is called.
qint64 callsSince(const std::map<QString, qint64>& before)
{
    qint64 total = 0;
    for (const auto& [thread, calls] : ioCallsOfOtherThreads()) {
        const auto was = before.find(thread);
        total += calls - (was == before.end() ? 0 : was->second);
    }
    return total;
}

// Googletest builds a new fixture for each test, so the folder, the fake store and its list of
// requests start out empty every time.
class S3TransferTests : public ::testing::Test {
protected:
    // The size is part of the name, so sources of different sizes can exist side by side. The file
    // is closed, and its buffer written out, when it goes out of scope, before the caller gets the
    // path.
    QString sourceOf(qsizetype size) const
    {
        const QString path = folder.path() + "/source" + QString::number(size);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(patterned(size));
        return path;
    }

    std::string target() const { return (folder.path() + "/object").toStdString(); }
    // The placeholder text keeps a missing file apart from an empty one in a failed comparison.
    QByteArray targetBytes() const
    {
        QFile file(folder.path() + "/object");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
    }
    bool targetExists() const { return QFile::exists(folder.path() + "/object"); }

    QTemporaryDir folder;
    FakeS3 fake {"secret"};
};

TEST_F(S3TransferTests, DownloadWritesWholePiecesAndReportsEach)
{
    const QByteArray object = patterned(600'000);
    fake.script = [&](const FakeS3::Request&) { return FakeS3::answer(200, object); };
    std::vector<qint64> reports;
    test::runTask(clientAt(fake.port()).download("k", target(), 1'000'000, [&](qint64 n) { reports.push_back(n); }));
    // Reports are running totals, one per piece of 262144 bytes, and the last covers the shorter
    // rest: 600000 - 524288 = 75712 bytes.
    EXPECT_EQ(reports, (std::vector<qint64> {262144, 524288, 600000}));
    EXPECT_EQ(targetBytes(), object);
    ASSERT_EQ(fake.requests.size(), 1u);
    EXPECT_TRUE(fake.requests[0].signatureValid);
}

TEST_F(S3TransferTests, DownloadBeyondTheLimitFailsAsChanged)
{
    // Announced: no file at all.
    fake.script = [](const FakeS3::Request&) { return FakeS3::answer(200, QByteArray(1001, 'x')); };
    // The body is one byte over the limit of 1000.
    auto failure = s3FailureOf(clientAt(fake.port()).download("k", target(), 1000));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->message(), "It changed in the bucket while it was being read. Reload the folder and try again.");
    EXPECT_FALSE(targetExists());

    // Unknown length: the file keeps the whole pieces written before the limit was passed.
    const QByteArray chunk = QByteArray(300'000, 'y');
    // A single chunk with its size in hex: 300000 is written as 493e0. No total is announced, so
    // the limit can only be noticed while the bytes arrive. The first piece of 262144 is under
    // 280000 and gets written; the limit is passed before a second piece is full.
    const QByteArray chunked = QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n0\r\n\r\n";
    fake.script = [&](const FakeS3::Request&) {
        return FakeS3::answer(200, chunked, {{"Transfer-Encoding", "chunked"}});
    };
    failure = s3FailureOf(clientAt(fake.port()).download("k", target(), 280'000));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->kind, S3Error::Kind::changed);
    EXPECT_EQ(targetBytes().size(), 262144);
}

TEST_F(S3TransferTests, DownloadKeepsStoredBytesAndRefusesACutBody)
{
    const QByteArray stored = "\x1f\x8b\x08\x00 stored gzip bytes, never decoded";
    fake.script = [&](const FakeS3::Request&) {
        return FakeS3::answer(200, stored, {{"Content-Encoding", "gzip"}, {"Content-Length", QByteArray::number(stored.size())}});
    };
    test::runTask(clientAt(fake.port()).download("k", target(), 1'000'000));
    EXPECT_EQ(targetBytes(), stored);

    // The store announces 1000 bytes, sends 500 and closes. That must count as a failed transfer,
    // or half an object would pass for a whole one.
    fake.hangUpAfterAnswer = true;
    fake.script = [](const FakeS3::Request&) {
        return FakeS3::answer(200, QByteArray(500, 'z'), {{"Content-Length", "1000"}});
    };
    const auto failure = s3FailureOf(clientAt(fake.port()).download("k", target(), 1'000'000));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->kind, S3Error::Kind::transport);
}

TEST_F(S3TransferTests, StopEndsAtTheNextPiece)
{
    fake.script = [](const FakeS3::Request&) { return FakeS3::answer(200, patterned(700'000)); };
    bool stop = false;
    // The first callback runs after a piece is written and sets the flag; the second is asked
    // before going on. The download therefore ends after one piece of the 700000 bytes, and that
    // piece stays in the file.
    EXPECT_THROW(test::runTask(clientAt(fake.port()).download(
                     "k", target(), 1'000'000, [&](qint64) { stop = true; }, [&] { return stop; })),
        Cancelled);
    EXPECT_EQ(targetBytes().size(), 262144);
}

TEST_F(S3TransferTests, MissingObjectIsNamedAndWritesNothing)
{
    fake.script = [](const FakeS3::Request&) {
        return FakeS3::answer(404, "<Error><Code>NoSuchKey</Code><Message>gone</Message></Error>");
    };
    const auto failure = s3FailureOf(clientAt(fake.port()).download("k", target(), 1000));
    ASSERT_TRUE(failure.has_value());
    // The sentence comes from the error's meaning, not from the store's own text "gone". The body
    // of a 404 must not end up in the target file either.
    EXPECT_EQ(failure->message(), "It isn’t in the bucket anymore.");
    EXPECT_FALSE(targetExists());
}

TEST_F(S3TransferTests, UploadSendsExactlyTheOpenedFile)
{
    const QString source = folder.path() + "/source";
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(patterned(600'000));
    // Closing writes out QFile's buffer. The upload opens the path anew, so bytes still held here
    // would be missing from the length it measures.
    file.close();
    fake.script = [](const FakeS3::Request&) { return FakeS3::answer(200); };
    std::vector<qint64> reports;
    test::runTask(clientAt(fake.port()).upload(source.toStdString(), "up", [&](qint64 n) { reports.push_back(n); }));
    ASSERT_EQ(fake.requests.size(), 1u);
    EXPECT_EQ(fake.requests[0].header("Content-Length"), "600000");
    // This value tells the store that the signature does not cover a hash of the body, so the file
    // need not be read through once before sending.
    EXPECT_EQ(fake.requests[0].header("x-amz-content-sha256"), "UNSIGNED-PAYLOAD");
    EXPECT_EQ(fake.requests[0].bodyLength, 600000);
    EXPECT_TRUE(fake.requests[0].signatureValid);
    ASSERT_FALSE(reports.empty());
    // How often progress is reported is left open here, unlike for downloads: totals must not go
    // backwards and must end at the full size.
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_EQ(reports.back(), 600000);

    // A link is not followed, and a device is not a file to send.
    const QString link = folder.path() + "/link";
    ASSERT_EQ(::symlink(source.toLocal8Bit().constData(), link.toLocal8Bit().constData()), 0);
    EXPECT_THROW(test::runTask(clientAt(fake.port()).upload(link.toStdString(), "up")), PosixError);
    // A plain blocking open of a FIFO for reading waits until someone opens it for writing, which
    // nobody does here. The upload has to fail instead of hanging.
    const QString fifo = folder.path() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    EXPECT_THROW(test::runTask(clientAt(fake.port()).upload(fifo.toStdString(), "up")), PosixError);
    // Still the one request from the first upload: both refusals happen before anything reaches
    // the store.
    EXPECT_EQ(fake.requests.size(), 1u);
}

TEST_F(S3TransferTests, UploadBodyIsTheMeasuredLengthEvenIfTheFileGrew)
{
    const QString source = folder.path() + "/grown";
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.write(patterned(600'000));
    // The transport reads through the descriptor, which does not see bytes still in QFile's
    // buffer. The write also leaves the descriptor's offset at the end of the file, yet the body
    // must come from the file's bytes.
    file.flush();
    fake.script = [](const FakeS3::Request&) { return FakeS3::answer(200); };
    const S3Client client = clientAt(fake.port());
    // The client only builds and signs the requests here. Both go out through this one transport,
    // so that leftovers of the first body could show up in front of the second request.
    S3NetworkTransport transport;
    QMap<QString, QString> headers;
    headers.insert("Content-Length", "100");
    S3Request put = client.request("PUT", "up", {}, headers, S3Signer::unsignedPayload);
    test::runTask(transport.sendFile(put, file.handle(), 100, S3Client::maxBody, {}, {}));
    // Bytes past the measured length would have been read as the start of this request.
    test::runTask(transport.send(client.request("HEAD", "up"), S3Client::maxBody, {}));
    ASSERT_EQ(fake.requests.size(), 2u);
    EXPECT_EQ(fake.requests[0].bodyLength, 100);
    EXPECT_EQ(fake.requests[1].method, "HEAD");
    EXPECT_TRUE(fake.requests[1].signatureValid);
}

TEST_F(S3TransferTests, UploadOverFiveGibibytesIsRefusedUnsent)
{
    const QString source = folder.path() + "/sparse";
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Resizing leaves a hole instead of written data, so on file systems with sparse files this
    // takes next to no disk space.
    ASSERT_TRUE(file.resize(S3Client::maxUpload + 1));
    file.close();
    const auto failure = s3FailureOf(clientAt(fake.port()).upload(source.toStdString(), "big"));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->kind, S3Error::Kind::tooLarge);
    // Connections are counted rather than requests: the size is checked before the store is even
    // contacted.
    EXPECT_EQ(fake.connections, 0);
}

// The largest object a single request may carry goes out with its exact length and the body read
// from the file as it is sent: the store sees the head long before 5 GiB could have been read.
TEST_F(S3TransferTests, UploadOfExactlyFiveGibibytesIsSentStreamed)
{
    const QString source = folder.path() + "/sparse";
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(S3Client::maxUpload));
    file.close();
    // The store hangs up once it has the head, so the test does not have to wait for 5 GiB to
    // pass. The upload is therefore expected to fail, and any kind of Error will do.
    fake.stopAfterHead = true;
    const std::int64_t residentBefore = peakResident();
    EXPECT_THROW(test::runTask(clientAt(fake.port()).upload(source.toStdString(), "big"), std::chrono::seconds(60)),
                 Error);
    // The network layer may send the request once more after the store hung up; each is whole.
    ASSERT_FALSE(fake.requests.empty());
    for (const FakeS3::Request& request : fake.requests) {
        EXPECT_EQ(request.method, "PUT");
        EXPECT_EQ(request.header("Content-Length"), "5368709120");
        EXPECT_EQ(request.header("x-amz-content-sha256"), "UNSIGNED-PAYLOAD");
        EXPECT_TRUE(request.signatureValid);
        EXPECT_LT(request.bodyLength, S3Client::maxUpload);
    }
    // Never the whole file in memory: the peak grew by far less than the body.
    EXPECT_LT(peakResident() - residentBefore, std::int64_t(256) << 20);
}

// A small body goes through Qt's manager, a larger one over a connection of the transport's own:
// the store's answer is judged the same way through either.
TEST_F(S3TransferTests, UploadAnswersAreJudgedAlikeAtEverySize)
{
    // No failure kind means the upload must succeed. An empty sentence means the wording is not
    // checked.
    struct Case {
        const char* name;
        QByteArray answer;
        std::optional<S3Error::Kind> failure;
        QString sentence = {};
    };
    // The chunked answer carries a chunk extension and a trailer, which HTTP allows and the reader
    // must skip. The redirect points to another port, so following it would not give the expected
    // 301. The last answer announces 32 MiB plus one byte without sending them, so it must be
    // refused on its header alone.
    const std::vector<Case> cases {
        {"plain 200", FakeS3::answer(200), std::nullopt},
        {"chunked 200", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=y\r\nhello\r\n0\r\nA: b\r\n\r\n",
            std::nullopt},
        {"error document", FakeS3::answer(403, "<Error><Code>AccessDenied</Code><Message>no</Message></Error>"),
            S3Error::Kind::service, "The bucket doesn’t allow that with this access key."},
        {"redirect not followed", FakeS3::answer(301, "", {{"Location", "http://127.0.0.1:1/elsewhere"}}),
            S3Error::Kind::service, "The storage service answered 301 (HTTP301)."},
        {"too large announced", FakeS3::answer(200, "", {{"Content-Length", "33554433"}}), S3Error::Kind::badResponse},
    };
    for (const qsizetype size : {qsizetype(100), qsizetype(600'000)}) {
        const QString source = sourceOf(size);
        for (const Case& example : cases) {
            SCOPED_TRACE(std::string(example.name) + " at " + std::to_string(size) + " bytes");
            // A new store for each case keeps the request count below to this upload alone, which
            // also shows that no answer leads to a second attempt.
            FakeS3 store("secret");
            store.script = [&](const FakeS3::Request&) { return example.answer; };
            const auto failure = s3FailureOf(clientAt(store.port()).upload(source.toStdString(), "a b/é+c"));
            // Has to stop the test on a mismatch, because the lines below dereference the expected
            // kind whenever there is a failure.
            ASSERT_EQ(failure.has_value(), example.failure.has_value())
                << (failure ? failure->message().toStdString() : "no failure");
            if (failure) {
                EXPECT_EQ(failure->kind, *example.failure) << failure->message().toStdString();
                if (!example.sentence.isEmpty()) {
                    EXPECT_EQ(failure->message(), example.sentence);
                }
            }
            ASSERT_EQ(store.requests.size(), 1u);
            // The space becomes %20, é its two UTF-8 bytes and the plus sign %2B, while the slash
            // stays a separator.
            EXPECT_EQ(store.requests[0].target, "/bucket/a%20b/%C3%A9%2Bc");
            EXPECT_EQ(store.requests[0].bodyLength, size);
            EXPECT_TRUE(store.requests[0].signatureValid);
        }
    }
}

// The transport's own connection ends like the manager's requests: on silence with the time-out's
// sentence, and as cancelled when the caller cancels or the transport goes away.
TEST_F(S3TransferTests, LargeUploadEndsOnSilenceAndWhenCancelled)
{
    QFile file(sourceOf(600'000));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    fake.script = [](const FakeS3::Request&) { return QByteArray(); }; // never answers
    const S3Client client = clientAt(fake.port());
    QMap<QString, QString> headers;
    headers.insert("Content-Length", "600000");
    const S3Request put = client.request("PUT", "up", {}, headers, S3Signer::unsignedPayload);
    // Held by pointer so that it can be destroyed below while a request is still running.
    auto transport = std::make_unique<S3NetworkTransport>();

    S3Request slow = put;
    slow.timeoutMilliseconds = 300;
    // The wrapping coroutine drops sendFile's result to give the Task<void> that s3FailureOf
    // takes. It refers to its captures through the lambda object, which lives until this full
    // expression ends.
    const auto timedOut = s3FailureOf([&]() -> QCoro::Task<void> {
        co_await transport->sendFile(slow, file.handle(), 600'000, S3Client::maxBody, {}, {});
    }());
    ASSERT_TRUE(timedOut.has_value());
    EXPECT_EQ(timedOut->message(), "The request timed out.");

    CancelSource source;
    auto cancelled = transport->sendFile(put, file.handle(), 600'000, S3Client::maxBody, {}, source.token());
    // The timed-out request was the first, so a count of two means this one has reached the store.
    // Cancelling earlier could test a request that was never sent.
    ASSERT_TRUE(test::waitUntil([&] { return fake.requests.size() == 2; }));
    source.cancel();
    EXPECT_THROW(test::runTask(std::move(cancelled)), Cancelled);

    auto orphaned = transport->sendFile(put, file.handle(), 600'000, S3Client::maxBody, {}, {});
    ASSERT_TRUE(test::waitUntil([&] { return fake.requests.size() == 3; }));
    // The task is still waiting for an answer. Destroying the transport must end it as cancelled
    // rather than leave it waiting forever.
    transport.reset();
    EXPECT_THROW(test::runTask(std::move(orphaned)), Cancelled);
    // All three sends used the same descriptor, and the last still delivers the whole body: an
    // earlier send must not leave the next one starting at the end of the file.
    EXPECT_EQ(fake.requests.back().bodyLength, 600'000);
}

// A large body waits for the store's go-ahead: a store that refuses at once never gets it, one
// that ignores the request for a go-ahead gets it after a short wait.
TEST_F(S3TransferTests, LargeUploadWaitsForTheGoAhead)
{
    const QString source = sourceOf(600'000);
    struct Case {
        const char* name;
        bool ignoresExpect;
        bool answerOnHead;
        int status;
        qint64 bodyLength;
    };
    // In the refused case the store answers 403 on the head, and a body length of 0 shows that not
    // a byte of the file followed.
    for (const Case& example : {Case {"go-ahead", false, false, 200, 600'000},
             Case {"expectation ignored", true, false, 200, 600'000}, Case {"refused at once", false, true, 403, 0}}) {
        SCOPED_TRACE(example.name);
        FakeS3 store("secret");
        store.ignoresExpect = example.ignoresExpect;
        store.answerOnHead = example.answerOnHead;
        store.script = [&](const FakeS3::Request&) { return FakeS3::answer(example.status); };
        const auto failure = s3FailureOf(clientAt(store.port()).upload(source.toStdString(), "up"));
        // A successful upload gives no error to take a status from, so 200 stands for it.
        EXPECT_EQ(failure ? failure->status : 200, example.status);
        ASSERT_EQ(store.requests.size(), 1u);
        EXPECT_EQ(store.requests[0].header("Expect"), "100-continue");
        EXPECT_EQ(store.requests[0].bodyLength, example.bodyLength);
        EXPECT_TRUE(store.requests[0].signatureValid);
    }
}

// A large body goes to the socket in large pieces read straight from the file, never handed from
// thread to thread in small ones: the transport's threads make a few calls per MiB, where Qt's
// manager makes hundreds (a read, a write and two wake-ups per 16 KiB).
TEST_F(S3TransferTests, LargeUploadTakesFewCallsPerMebibyte)
{
    constexpr qint64 mebibytes = 16;
    const QString source = sourceOf(mebibytes << 20);
    // Kept in a variable because it owns the transport: were it destroyed before the second count,
    // threads that end with it would drop out of /proc and their calls would be lost.
    const S3Client client = clientAt(fake.port());
    // Taken after the source is written and right before the upload, so earlier work is not
    // counted.
    const auto before = ioCallsOfOtherThreads();
    std::vector<qint64> reports;
    test::runTask(client.upload(source.toStdString(), "up", [&](qint64 n) { reports.push_back(n); }));
    const qint64 calls = callsSince(before);
    ASSERT_EQ(fake.requests.size(), 1u);
    EXPECT_EQ(fake.requests[0].bodyLength, mebibytes << 20);
    // The limit is 512 calls for 16 MiB. At four calls per 16 KiB the same body would take 64 * 4
    // * 16 = 4096.
    EXPECT_LE(calls, 32 * mebibytes) << calls << " calls";
    ASSERT_FALSE(reports.empty());
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_EQ(reports.back(), mebibytes << 20);
}

TEST_F(S3TransferTests, MakeFolderSendsAnEmptySignedPut)
{
    fake.script = [](const FakeS3::Request&) { return FakeS3::answer(200); };
    test::runTask(clientAt(fake.port()).makeFolder("new/"));
    ASSERT_EQ(fake.requests.size(), 1u);
    EXPECT_EQ(fake.requests[0].method, "PUT");
    EXPECT_EQ(fake.requests[0].target, "/bucket/new/");
    EXPECT_EQ(fake.requests[0].header("Content-Length"), "0");
    // With no body to stream there is no reason to leave it unsigned, so the hash of empty input
    // is sent and covered by the signature.
    EXPECT_EQ(fake.requests[0].header("x-amz-content-sha256"), S3Signer::emptyHash);
    EXPECT_TRUE(fake.requests[0].signatureValid);
}

TEST(S3PeerTransferTests, UploadThenDownloadGivesTheSameBytes)
{
    test::S3Peer peer(QStringLiteral(VF_S3_PEER_DIR));
    // Checked before the failure: a reason to skip means the test cannot run here, while a failure
    // text means it should have run and must be reported as failed.
    if (!peer.skipReason.isEmpty())
        GTEST_SKIP() << peer.skipReason.constData();
    ASSERT_TRUE(peer.failure.isEmpty()) << peer.failure.constData();
    QTemporaryDir folder;
    // Not a multiple of the piece size: three pieces make 786432 bytes, and the last one is 213571
    // long.
    const QByteArray object = patterned(1'000'003);
    QFile file(folder.path() + "/source");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(object);
    file.close();
    const S3Client s3 = clientAt(quint16(peer.port), test::S3Peer::bucket,
        {test::S3Peer::accessKey, test::S3Peer::secret, std::nullopt});
    test::runTask(s3.upload(file.fileName().toStdString(), "docs/b.bin"));
    test::runTask(s3.makeFolder("new/"));
    const std::string copy = (folder.path() + "/copy").toStdString();
    // The limit is exactly the object's size, which must still be accepted.
    test::runTask(s3.download("docs/b.bin", copy, object.size()));
    QFile back(QString::fromStdString(copy));
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_EQ(back.readAll(), object);
    // The folder exists in the store as an empty object whose key ends in a slash, so a head
    // request finds it.
    const auto marker = test::runTask(s3.head("new/"));
    ASSERT_TRUE(marker.has_value());
    EXPECT_EQ(marker->size, 0);
}

} // namespace
} // namespace vf
