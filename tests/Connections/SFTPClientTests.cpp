#include "Connections/SFTPClient.h"
#include "Platform/FileError.h"
#include "Platform/LosslessText.h"
#include "TestSupport/FileContents.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/SFTPPeers.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/resource.h>

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace vf {
namespace {

using namespace std::chrono_literals;

using test::contentsOf;

std::string pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

SFTPError failureOf(const std::function<void()>& work)
{
    try {
        work();
    } catch (const SFTPError& error) {
        return error;
    }
    ADD_FAILURE() << "no SFTPError";
    return SFTPError::malformed();
}

class SFTPClientTests : public ::testing::Test {
protected:
    void SetUp() override { VF_REQUIRE_SFTP_SERVER(); }

    std::unique_ptr<SFTPClient> server(std::vector<std::string> arguments = {}, double silence = 60)
    {
        arguments.insert(arguments.begin(), {"-d", tree.root()});
        return std::make_unique<SFTPClient>(test::sftpServer, arguments, std::map<std::string, std::string> {}, true,
                                            silence);
    }
    std::unique_ptr<SFTPClient> fake(const std::vector<std::string>& quirks, bool connect = true)
    {
        return std::make_unique<SFTPClient>(
            VF_FAKE_SFTP_PEER, test::fakePeerArguments(log(), quirks, {"-d", tree.root()}),
            std::map<std::string, std::string> {}, connect);
    }
    std::string log() const { return tree.path("requests.log"); }
    std::string remote(const std::string& name) const { return tree.path("srv/" + name); }

    test::TempTree tree;
};

TEST_F(SFTPClientTests, PosixRenameIsOfferedUnlessTheServerWithholdsIt)
{
    auto full = server();
    EXPECT_TRUE(full->extensions().contains("posix-rename@openssh.com"));
    EXPECT_TRUE(full->canReplace());
    EXPECT_TRUE(full->suppressesBrokenPipeSignal());
    EXPECT_FALSE(server({"-P", "posix-rename"})->canReplace());
}

// The space of the server's file system comes from statvfs@openssh.com; a server that does not
// offer it reports none, and a missing path is the server's refusal.
TEST_F(SFTPClientTests, SpaceIsWhatTheServerReportsWhenItOffersIt)
{
    auto full = server();
    struct statvfs local {};
    ASSERT_EQ(::statvfs(tree.root().c_str(), &local), 0);
    const std::optional<SFTPClient::Space> space = full->space(QString::fromStdString(tree.root()));
    ASSERT_TRUE(space);
    EXPECT_EQ(space->total, std::uint64_t(local.f_blocks) * local.f_frsize);
    EXPECT_LE(space->available, space->total);
    EXPECT_EQ(failureOf([&] { full->space(QString::fromStdString(tree.path("missing"))); }).code,
              SFTPError::noSuchFile);
    EXPECT_FALSE(fake({"version=3"})->space(QString::fromStdString(tree.root())));
}

TEST_F(SFTPClientTests, RefusalsComeBackAsStatuses)
{
    tree.file("srv/a.txt", "a");
    auto client = server();
    const SFTPError missing = failureOf([&] { client->stat(QString::fromStdString(remote("none"))); });
    EXPECT_EQ(missing.kind, SFTPError::Kind::status);
    EXPECT_EQ(missing.code, SFTPError::noSuchFile);

    auto readOnly = server({"-R"});
    EXPECT_EQ(failureOf([&] { readOnly->removeFile(QString::fromStdString(remote("a.txt"))); }).message(),
              "The server doesn’t allow that (permission denied).");
}

// A name that is not UTF-8 is listed with every byte kept, and the server finds the item by it.
TEST_F(SFTPClientTests, ListingsSkipTheDotsAndKeepNamesThatAreNotText)
{
    tree.file("srv/b.txt", "bb");
    tree.folder("srv/docs");
    tree.file(std::string("srv/bad-\xff-name"), "xyz");
    auto client = server();
    std::vector<QString> names;
    for (const SFTPEntry& entry : client->list(QString::fromStdString(tree.path("srv"))))
        names.push_back(entry.name);
    std::sort(names.begin(), names.end());
    const QString bad = losslessText("bad-\xff-name");
    EXPECT_EQ(names, (std::vector<QString> {"b.txt", bad, "docs"}));
    EXPECT_EQ(client->stat(QString::fromStdString(tree.path("srv")) + u'/' + bad).size, std::optional<std::uint64_t>(3));
    EXPECT_TRUE(client->list(QString::fromStdString(tree.folder("empty"))).empty());
}

TEST_F(SFTPClientTests, ASilentServerIsLeftAfterTheSilenceLimit)
{
    auto client = server({}, 0.4);
    ASSERT_EQ(::kill(client->processIdentifier(), SIGSTOP), 0);
    const auto start = std::chrono::steady_clock::now();
    const SFTPError error = failureOf([&] { client->realPath("."); });
    const auto waited = std::chrono::steady_clock::now() - start;
    ::kill(client->processIdentifier(), SIGCONT);
    EXPECT_EQ(error.message(),
              "The server stopped answering, so VellFiles disconnected. Reload the folder to connect again.");
    // Never before the limit; how soon after it is the scheduler's (a busy machine took 656 ms),
    // so the suite's deadline only tells the limit from a wait that never ends by itself.
    EXPECT_GE(waited, 400ms);
    EXPECT_LT(waited, 20s);
    EXPECT_FALSE(client->isConnected());
}

TEST_F(SFTPClientTests, WhatSshSaidWhenItEndedReachesTheUser)
{
    try {
        SFTPClient client("/bin/sh", {"-c", "echo \"Permission denied (publickey).\" >&2; exit 255"});
        ADD_FAILURE() << "connected";
    } catch (const SFTPError& error) {
        EXPECT_EQ(error.message(), "The connection to the server ended: Permission denied (publickey).");
    }
}

TEST_F(SFTPClientTests, AClosedClientRefusesAtOnceWithoutWriting)
{
    auto client = fake({});
    client->close();
    client->close();
    EXPECT_EQ(failureOf([&] { client->stat("/"); }).kind, SFTPError::Kind::disconnected);
    EXPECT_TRUE(test::loggedRequests(log(), "STAT").empty());
    EXPECT_FALSE(client->isConnected());
}

// The connection that fails on a write ended by itself, as one whose reader met the end does:
// whoever watches it hears of the end.
TEST_F(SFTPClientTests, AWriteThatFailsReportsTheEndOfTheConnection)
{
    auto client = fake({"deaf-after-hello"});
    std::atomic<bool> ended {false};
    client->whenEnded([&ended] { ended = true; });
    EXPECT_EQ(failureOf([&] { client->stat("/"); }).kind, SFTPError::Kind::disconnected);
    EXPECT_TRUE(test::waitUntil([&] { return ended.load(); }));
    EXPECT_FALSE(client->isConnected());
}

struct Hostile {
    std::string quirk;
    // What the client does after the hello; the expected outcome.
    std::string operation;
    std::optional<SFTPError::Kind> failure;
};

TEST_F(SFTPClientTests, HostilePackets)
{
    tree.file("srv/a.txt", pattern(1000));
    tree.file("srv/full/x", "x");
    tree.file("srv/big", pattern(40'000));
    const std::vector<Hostile> cases {
        {"first-length=0", "setPermissions", SFTPError::Kind::disconnected},
        {"first-length=1048577", "setPermissions", SFTPError::Kind::disconnected},
        {"first-length=1048576", "setPermissions", {}},
        {"handle-size=257", "list", SFTPError::Kind::malformed},
        {"handle-size=256", "list", {}},
        {"ext-count=1001", "stat", SFTPError::Kind::malformed},
        {"ext-count=1000", "stat", {}},
        {"data-extra=1", "download", SFTPError::Kind::malformed},
        {"unknown-id=1", "stat", {}},
        {"status-text=500", "removeFolder", SFTPError::Kind::status},
    };
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.quirk);
        auto client = fake({c.quirk});
        const QString file = QString::fromStdString(remote("a.txt"));
        const std::function<void()> operation = [&] {
            if (c.operation == "setPermissions")
                client->setPermissions(file, 0644);
            else if (c.operation == "list")
                EXPECT_EQ(client->list(QString::fromStdString(tree.path("srv"))).size(), 3u);
            else if (c.operation == "stat")
                EXPECT_EQ(client->stat(file).size, 1000u);
            else if (c.operation == "download")
                client->download(QString::fromStdString(remote("big")), URL::fileURL(tree.path("copy"), false));
            else if (c.operation == "removeFolder")
                client->removeFolder(QString::fromStdString(remote("full")));
        };
        if (!c.failure) {
            EXPECT_NO_THROW(operation());
            EXPECT_TRUE(client->isConnected());
            continue;
        }
        const SFTPError error = failureOf(operation);
        EXPECT_EQ(error.kind, *c.failure);
        if (c.quirk == "status-text=500") {
            EXPECT_EQ(error.message(), QString(300, u'x'));
        }
    }
}

TEST_F(SFTPClientTests, AnOldOrNewerServerVersion)
{
    try {
        fake({"version=2"});
        ADD_FAILURE() << "connected";
    } catch (const SFTPError& error) {
        EXPECT_EQ(error.kind, SFTPError::Kind::malformed);
    }
    auto newer = fake({"version=4"});
    EXPECT_TRUE(newer->extensions().empty());
    EXPECT_FALSE(newer->canReplace());
}

TEST_F(SFTPClientTests, DownloadsReportProgressAndKeepToTheLimit)
{
    tree.file("srv/empty");
    tree.file("srv/two", pattern(65'536));
    tree.file("srv/big", pattern(100'000));
    auto client = server();
    const URL local = URL::fileURL(tree.path("local"), false);

    std::vector<std::int64_t> progress;
    const auto record = [&progress](std::int64_t n) { progress.push_back(n); };
    client->download(QString::fromStdString(remote("empty")), local, INT64_MAX, record);
    EXPECT_TRUE(progress.empty());
    EXPECT_EQ(contentsOf(local.path()), "");

    client->download(QString::fromStdString(remote("two")), local, INT64_MAX, record);
    EXPECT_EQ(progress, (std::vector<std::int64_t> {32'768, 65'536}));
    EXPECT_EQ(contentsOf(local.path()), pattern(65'536));

    EXPECT_EQ(failureOf([&] { client->download(QString::fromStdString(remote("big")), local, 40'000); }).kind,
              SFTPError::Kind::tooLarge);
    EXPECT_EQ(contentsOf(local.path()), pattern(32'768));

    EXPECT_EQ(failureOf([&] {
                  client->download(QString::fromStdString(remote("big")), local, INT64_MAX, {}, [] { return true; });
              }).message(),
              "Stopped.");
    EXPECT_TRUE(client->isConnected());
}

TEST_F(SFTPClientTests, ShortReadsStillGiveTheExactFile)
{
    tree.file("srv/big", pattern(100'000));
    auto client = fake({"data-max=10000"});
    const URL local = URL::fileURL(tree.path("local"), false);
    client->download(QString::fromStdString(remote("big")), local);
    EXPECT_EQ(contentsOf(local.path()), pattern(100'000));
}

// Many windows of replies, several to a read, each written at its own offset by the reader: the
// copy is the file, byte for byte, over a longer file that was there.
TEST_F(SFTPClientTests, ALargeDownloadIsTheFileExactly)
{
    const std::string bytes = pattern(3 * 1'048'576 + 123);
    tree.file("srv/large", bytes);
    const URL local = URL::fileURL(tree.file("local", pattern(4 * 1'048'576)), false);
    server()->download(QString::fromStdString(remote("large")), local);
    EXPECT_TRUE(contentsOf(local.path()) == bytes);
}

// The reader writes a download's data into the file itself: a write that fails there still
// fails the download, with the file system's reason.
TEST_F(SFTPClientTests, ALocalWriteThatFailsFailsTheDownload)
{
    tree.file("srv/big", pattern(200'000));
    auto client = server();
    const URL local = URL::fileURL(tree.path("local"), false);
    struct Limit {
        rlimit before {};
        void (*handler)(int) = nullptr;
        Limit()
        {
            ::getrlimit(RLIMIT_FSIZE, &before);
            handler = std::signal(SIGXFSZ, SIG_IGN);
            rlimit small = before;
            small.rlim_cur = 40'000;
            ::setrlimit(RLIMIT_FSIZE, &small);
        }
        ~Limit()
        {
            ::setrlimit(RLIMIT_FSIZE, &before);
            std::signal(SIGXFSZ, handler);
        }
    };
    std::optional<FileError> failure;
    {
        const Limit limit;
        try {
            client->download(QString::fromStdString(remote("big")), local);
        } catch (const FileError& error) {
            failure = error;
        }
    }
    ASSERT_TRUE(failure) << "the download reported success";
    EXPECT_EQ(failure->posixCode, EFBIG);
    EXPECT_TRUE(client->isConnected());
    // The connection is still good for the next download.
    client->download(QString::fromStdString(remote("big")), local);
    EXPECT_EQ(contentsOf(local.path()), pattern(200'000));
}

// What cannot be written at an offset (a pipe) takes the data in order.
TEST_F(SFTPClientTests, ADownloadIntoAPipeArrivesInOrder)
{
    tree.file("srv/big", pattern(300'000));
    const std::string fifo = tree.path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reading([&] { received = contentsOf(fifo); });
    auto client = fake({"data-max=20000"});
    EXPECT_NO_THROW(client->download(QString::fromStdString(remote("big")), URL::fileURL(fifo, false)));
    reading.join();
    EXPECT_TRUE(received == pattern(300'000)) << received.size();
}

TEST_F(SFTPClientTests, UploadsWriteInChunksAndSetTheDate)
{
    tree.folder("srv");
    const URL local = URL::fileURL(tree.file("local", pattern(100'000)), false);
    auto client = fake({});
    std::vector<std::int64_t> progress;
    client->upload(local, QString::fromStdString(remote("up")), 0600,
                   QDateTime::fromSecsSinceEpoch(-5000), [&](std::int64_t n) { progress.push_back(n); });
    EXPECT_EQ(contentsOf(remote("up")), pattern(100'000));
    EXPECT_EQ(test::loggedRequests(log(), "WRITE"),
              (std::vector<std::string> {"WRITE 0 32768", "WRITE 32768 32768", "WRITE 65536 32768",
                                         "WRITE 98304 1696"}));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100'000);
    struct stat status {};
    ASSERT_EQ(::stat(remote("up").c_str(), &status), 0);
    EXPECT_EQ(status.st_mtime, 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    const URL empty = URL::fileURL(tree.file("none"), false);
    progress.clear();
    client->upload(empty, QString::fromStdString(remote("empty")), 0644, std::nullopt,
                   [&](std::int64_t n) { progress.push_back(n); });
    EXPECT_EQ(progress, std::vector<std::int64_t> {0});

    EXPECT_EQ(failureOf([&] {
                  client->upload(local, QString::fromStdString(remote("stopped")), 0644, std::nullopt, {},
                                 [] { return true; });
              }).message(),
              "Stopped.");

    // Without permissions the file takes the server's default mode: OpenSSH's 0666 less its umask.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    server()->upload(local, QString::fromStdString(remote("plain")), std::nullopt);
    ASSERT_EQ(::stat(remote("plain").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0666u & ~mask);
}

// The lines of the request log, from the first that begins with `from` on.
std::vector<std::string> loggedSince(const std::string& log, const std::string& from)
{
    std::ifstream in(log);
    std::vector<std::string> lines;
    bool seen = false;
    for (std::string line; std::getline(in, line);) {
        seen = seen || line.starts_with(from);
        if (seen)
            lines.push_back(line);
    }
    return lines;
}

// The reader sends each next WRITE itself; the uploading thread, which reports progress once
// each time it wakes, wakes about once a MiB instead of once per answer (32 a MiB). The
// requests stay 32 KiB, in order, each at the offset where the one before it ended.
TEST_F(SFTPClientTests, AnUploadWakesItsThreadAboutOnceAMebibyte)
{
    tree.folder("srv");
    constexpr std::size_t mebibytes = 8;
    const std::string bytes = pattern(mebibytes * 1'048'576 + 5);
    const URL local = URL::fileURL(tree.file("local", bytes), false);
    auto client = fake({});
    std::vector<std::int64_t> progress;
    client->upload(local, QString::fromStdString(remote("up")), 0644, std::nullopt,
                   [&](std::int64_t n) { progress.push_back(n); });
    EXPECT_TRUE(contentsOf(remote("up")) == bytes);
    EXPECT_LE(progress.size(), 2 * mebibytes + 2);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), std::int64_t(bytes.size()));
    const std::vector<std::string> writes = test::loggedRequests(log(), "WRITE");
    ASSERT_EQ(writes.size(), mebibytes * 32 + 1);
    for (std::size_t i = 0; i < writes.size(); ++i)
        EXPECT_EQ(writes[i], "WRITE " + std::to_string(i * 32'768) + (i + 1 < writes.size() ? " 32768" : " 5"));
}

// A WRITE refused by the server (the first, sent while the window fills, or one the reader sent
// on an answer) fails the upload with the server's status. Nothing of the upload goes after its
// handle's CLOSE, where it could reach another file under a reused handle, and the connection
// takes the next upload.
TEST_F(SFTPClientTests, ARefusedWriteFailsTheUploadAndLeavesTheConnectionUsable)
{
    tree.folder("srv");
    const std::string bytes = pattern(2 * 1'048'576);
    const URL local = URL::fileURL(tree.file("local", bytes), false);
    for (const int refused : {1, 2, 40}) {
        SCOPED_TRACE(refused);
        std::ofstream(log(), std::ios::trunc).close();
        auto client = fake({"fail-write=" + std::to_string(refused)});
        const SFTPError error = failureOf([&] { client->upload(local, QString::fromStdString(remote("full"))); });
        EXPECT_EQ(error.kind, SFTPError::Kind::status);
        EXPECT_EQ(error.code, SFTPError::failure);
        EXPECT_TRUE(client->isConnected());
        const std::vector<std::string> after = loggedSince(log(), "CLOSE");
        ASSERT_FALSE(after.empty());
        EXPECT_EQ(std::count_if(after.begin(), after.end(), [](const std::string& l) { return l.starts_with("WRITE"); }),
                  0);
        EXPECT_GE(test::loggedRequests(log(), "WRITE").size(), std::size_t(refused));
        // What the server wrote before the refusal stays.
        if (refused > 1) {
            EXPECT_TRUE(contentsOf(remote("full")).substr(0, 32'768) == bytes.substr(0, 32'768));
        }

        client->upload(local, QString::fromStdString(remote("next")));
        EXPECT_TRUE(contentsOf(remote("next")) == bytes);
    }
}

// The connection lost in the middle of an upload, and a file that shrinks while it goes (its
// next chunks read by the reader): each fails the upload with its reason instead of hanging or
// claiming success. The shrunk file leaves the connection usable.
TEST_F(SFTPClientTests, ALostConnectionOrAShrunkFileFailsTheUpload)
{
    tree.folder("srv");
    {
        const URL local = URL::fileURL(tree.file("local", pattern(4 * 1'048'576)), false);
        auto client = fake({});
        bool killed = false;
        // Whether or not the last answers came before the peer died, the final CLOSE cannot.
        const SFTPError error = failureOf([&] {
            client->upload(local, QString::fromStdString(remote("lost")), 0644, std::nullopt, [&](std::int64_t) {
                if (!std::exchange(killed, true))
                    ::kill(client->processIdentifier(), SIGKILL);
            });
        });
        EXPECT_TRUE(killed);
        EXPECT_EQ(error.kind, SFTPError::Kind::disconnected);
        EXPECT_FALSE(client->isConnected());
    }
    // The peer holds after the 48th WRITE, which goes only once 32 were answered: the uploading
    // thread wakes while the rest is still to be read, cuts the file, and lets the peer go on.
    const std::string bytes = pattern(2 * 1'048'576);
    const std::string shrinking = tree.file("shrinking", bytes);
    auto client = fake({"hold-after-write=48"});
    std::optional<FileError> failure;
    bool cut = false;
    try {
        client->upload(URL::fileURL(shrinking, false), QString::fromStdString(remote("shrunk")), 0644, std::nullopt,
                       [&](std::int64_t) {
                           if (!std::exchange(cut, true)) {
                               EXPECT_EQ(::truncate(shrinking.c_str(), 0), 0);
                               ::kill(client->processIdentifier(), SIGUSR1);
                           }
                       });
    } catch (const FileError& error) {
        failure = error;
    }
    ASSERT_TRUE(failure) << "the upload of a shrunk file reported success";
    EXPECT_EQ(failure->posixCode, EIO);
    EXPECT_TRUE(client->isConnected());
    const URL whole = URL::fileURL(tree.file("whole", bytes), false);
    client->upload(whole, QString::fromStdString(remote("whole")));
    EXPECT_TRUE(contentsOf(remote("whole")) == bytes);
}

// A stop asked in the middle (the peer holds after the 48th WRITE until the stop is asked, so
// writes are in flight then) waits for their answers, sends nothing after the handle's CLOSE,
// and leaves the connection usable.
TEST_F(SFTPClientTests, AStoppedUploadSendsNothingMoreAndLeavesTheConnectionUsable)
{
    tree.folder("srv");
    const std::string bytes = pattern(4 * 1'048'576);
    const URL local = URL::fileURL(tree.file("local", bytes), false);
    auto client = fake({"hold-after-write=48"});
    EXPECT_EQ(failureOf([&] {
                  client->upload(local, QString::fromStdString(remote("stopped")), 0644, std::nullopt, {}, [&] {
                      ::kill(client->processIdentifier(), SIGUSR1);
                      return true;
                  });
              }).kind,
              SFTPError::Kind::stopped);
    EXPECT_TRUE(client->isConnected());
    const std::vector<std::string> afterClose = loggedSince(log(), "CLOSE");
    ASSERT_FALSE(afterClose.empty());
    EXPECT_EQ(std::count_if(afterClose.begin(), afterClose.end(),
                            [](const std::string& line) { return line.starts_with("WRITE"); }),
              0);
    // Every WRITE that went was answered before the stop came back: the server holds exactly them.
    const std::size_t written = test::loggedRequests(log(), "WRITE").size();
    EXPECT_TRUE(contentsOf(remote("stopped")) == bytes.substr(0, written * 32'768)) << written;
    client->upload(local, QString::fromStdString(remote("again")));
    EXPECT_TRUE(contentsOf(remote("again")) == bytes);
}

} // namespace
} // namespace vf
