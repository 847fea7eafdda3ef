#include "ArchiveClient/ArchiveService.h"
#include "Platform/Error.h"
#include "Platform/MessageService.h"
#include "TestSupport/ArchiveRuntime.h"
#include "TestSupport/OwnMountsProcess.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/ScopedVariable.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <optional>
#include <thread>
#include <unistd.h>

namespace vf {
namespace {

using namespace std::chrono_literals;
using ArchiveService::Status;
using MessageService::Message;

// A service of our own (short kill timer, stand-in workers) in a private folder of the test.
class Service : public ::testing::Test {
protected:
    // Runs before the members are destroyed, so the socket's folder still exists while the service
    // is stopped.
    void TearDown() override { test::ArchiveRuntime::stopService(address.socket); }

    // The command is the request itself, and /dev/null stands in for the archive. The first call
    // also starts the service, so the address and the environment must be set up before it.
    ArchiveService::Reply exchange(const std::string& command, const CancelToken& token = {},
                                   std::chrono::duration<double> timeout = 30s)
    {
        const ArchiveService::Secret request(command);
        const FileDescriptor file(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        return ArchiveService::send(request, {}, address, file.get(), timeout, ArchiveService::outputLimit,
                                    ArchiveService::Worker::archive, token);
    }

    // Gives 0 when the lock file is missing or holds no number, which means no service has written
    // its ID there.
    pid_t servicePid() const
    {
        std::ifstream lock(address.socket + ".lock");
        long pid = 0;
        lock >> pid;
        return pid_t(pid);
    }

    // Skips names that begin with a dot, which covers the folder's own two entries. A folder that
    // can't be opened gives an empty list.
    static std::vector<std::string> entries(const std::string& folder)
    {
        std::vector<std::string> names;
        if (DIR* d = ::opendir(folder.c_str())) {
            while (dirent* e = ::readdir(d)) {
                if (e->d_name[0] != '.')
                    names.emplace_back(e->d_name);
            }
            ::closedir(d);
        }
        return names;
    }

    // The kernel lists the children of the main thread here. The text is empty when there are
    // none, but also when no service is running.
    std::string childrenOfService() const
    {
        const std::string pid = std::to_string(servicePid());
        std::ifstream children("/proc/" + pid + "/task/" + pid + "/children");
        std::string text;
        std::getline(children, text);
        return text;
    }

    // The service started by hand, for messages the client never sends.
    FileDescriptor rawConnection()
    {
        EXPECT_TRUE(test::runQuietly({address.executable, "--socket", address.socket, "--detach"}));
        return MessageService::connect(address.socket);
    }

    // Sends one message and waits for one reply. No value means that sending failed, that the
    // connection ended without a message, or that the reply has no signed status; comparing it
    // with a number is then simply false.
    static std::optional<std::int64_t> replyTo(int connection, const Message& message)
    {
        if (!MessageService::send(connection, message))
            return std::nullopt;
        Message reply;
        if (MessageService::receive(connection, reply) != MessageService::Received::message)
            return std::nullopt;
        return reply.signedValue("status");
    }

    // Must stay before the address, whose initializer uses the root of this tree.
    test::TempTree tree;
    ArchiveService::Address address{tree.root() + "/archive-service", VF_TEST_SERVICE_SHORT};
};

TEST_F(Service, AnswersWithTheWorkersStatus)
{
    for (const auto& [command, outcome] : {std::pair{"exit 44", Status::missing}, {"exit 0", Status::success},
                                           {"exit 7", Status::unreadable}}) {
        const ArchiveService::Reply reply = exchange(command);
        EXPECT_EQ(reply.outcome(), outcome) << command;
        EXPECT_TRUE(reply.ended);
    }
}

// Of the environment only the sanitizers' settings reach a worker (a sanitized build's workers
// take its suppressions); the service takes them from the program that started it.
TEST_F(Service, GivesTheWorkerOnlyItsDescriptorsAndOfTheEnvironmentTheSanitizersSettings)
{
    // Sets the variable only if the run doesn't have it yet, so a sanitized build keeps its own
    // settings and at least one of the four names is present. It has to happen before the
    // exchange, as the service inherits its environment when it starts.
    std::optional<test::ScopedVariable> leaks;
    if (!std::getenv("LSAN_OPTIONS"))
        leaks.emplace("LSAN_OPTIONS", "verbosity=0");
    const test::ScopedVariable other("VF_NOT_FOR_WORKERS", "1");
    int settings = 0;
    // The same variables are counted here as are expected in the worker, since their number
    // depends on how the tests are run.
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS"})
        settings += std::getenv(name) ? 1 : 0;
    const ArchiveService::Reply reply = exchange("facts");
    EXPECT_EQ(reply.outcome(), Status::success);
    EXPECT_EQ(reply.output, "fds 0 1 2 3\nenv " + std::to_string(settings)
                                + "\nargs vellfiles-archive-worker --cpu-limit 0 --memory-limit 0 --heap-limit 0\n");
}

TEST_F(Service, CutsAnAnswerOverTheLimitAndStopsTheWorker)
{
    // The real timer: on a busy machine 60 MB through a pipe can outlast the short one, and then
    // the timer, not the limit, would stop the worker.
    address.executable = VF_TEST_SERVICE_REAL;
    // One byte more than the limit: 62,914,561 bytes are kept and the last one is cut. The worker
    // doesn't finish, so there is no worker status, and the outcome comes from the truncation.
    const ArchiveService::Reply reply = exchange("bytes 62914562");
    EXPECT_TRUE(reply.truncated);
    EXPECT_EQ(reply.output.size(), 62'914'561u);
    EXPECT_EQ(reply.outcome(), Status::limit);
    EXPECT_EQ(reply.serviceStatus, 48);
    EXPECT_FALSE(reply.status.has_value());
}

TEST_F(Service, RefusesATooLongRequestWithoutStartingTheService)
{
    // The command with its blank is 7 characters, so the padding makes the request exactly 8,193
    // bytes long, one more than is sent.
    const ArchiveService::Reply refused = exchange("exit 0 " + std::string(8193 - 7, ' '));
    EXPECT_EQ(refused.status, 41);
    EXPECT_EQ(refused.outcome(), Status::limit);
    EXPECT_TRUE(refused.ended);
    // Has to come before the next exchange, which starts the service and puts its files into this
    // folder.
    EXPECT_TRUE(entries(tree.root()).empty()) << "no service was started";
    EXPECT_EQ(exchange("exit 0 " + std::string(8192 - 7, ' ')).outcome(), Status::success) << "8,192 bytes are sent";
}

TEST_F(Service, CancellingStopsTheWorkerThenFails)
{
    CancelSource cancel;
    // An exception that left the thread's function would end the test program, so it is carried
    // over here and read after the join.
    std::exception_ptr failure;
    std::optional<ArchiveService::Reply> reply;
    std::thread running([&] {
        try {
            reply = exchange("sleep 60000", cancel.token());
        } catch (...) {
            failure = std::current_exception();
        }
    });
    // Cancelling earlier could hit the request before a worker exists, and the test would not show
    // that a running one is stopped.
    EXPECT_TRUE(test::waitUntil([&] { return !childrenOfService().empty(); }, 20s)) << "the worker runs";
    cancel.cancel();
    running.join();
    ASSERT_TRUE(failure);
    EXPECT_THROW(std::rethrow_exception(failure), Cancelled);
    EXPECT_TRUE(test::waitUntil([&] { return childrenOfService().empty(); }, 5s)) << "the worker is gone";
}

// Idle, it leaves the folder and ends; the next request starts it again.
TEST_F(Service, LeavesWhenIdleAndStartsAgainOnDemand)
{
    EXPECT_EQ(exchange("exit 0").outcome(), Status::success);
    const pid_t first = servicePid();
    ASSERT_GT(first, 0);
    EXPECT_TRUE(test::waitUntil([&] { return ::access(address.socket.c_str(), F_OK) != 0; }, 20s));
    // The socket goes before the process does, so the end is awaited separately. A zombie counts
    // as ended: it has exited and merely waits for its parent to collect it.
    EXPECT_TRUE(test::waitUntil([&] {
        std::ifstream stat("/proc/" + std::to_string(first) + "/stat");
        std::string pid, name, state;
        return !(stat >> pid >> name >> state) || state == "Z";
    }, 20s));
    EXPECT_EQ(exchange("exit 44").outcome(), Status::missing);
    EXPECT_NE(servicePid(), first);
}

TEST_F(Service, KillsAWorkerThatRunsTooLong)
{
    // The sleep is given in milliseconds, so 30 s. The short timer of this service has to end it
    // long before that.
    const ArchiveService::Reply reply = exchange("sleep 30000");
    EXPECT_EQ(reply.status, 41);
    EXPECT_EQ(reply.outcome(), Status::limit);
}

TEST_F(Service, KillsAWorkerAtTwentyFiveSeconds)
{
    // With the real timer the worker would sleep 26 s. That is past the 25 s of the service but
    // within the 30 s that exchange() allows, so the answer comes from the service and not from
    // the client's own time-out.
    address.executable = VF_TEST_SERVICE_REAL;
    const ArchiveService::Reply reply = exchange("sleep 26000");
    EXPECT_EQ(reply.status, 41);
}

TEST_F(Service, RefusesMalformedRequestsAndClosesWhatItReceived)
{
    const FileDescriptor connection = rawConnection();
    ASSERT_TRUE(connection.isOpen());
    const FileDescriptor file(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const std::string fds = "/proc/" + std::to_string(servicePid()) + "/fd";
    // Taken with one connection open, so this count already includes it.
    const std::size_t before = entries(fds).size();

    // Worker 2 is the media worker. The message is complete otherwise, so the refusal is due to
    // the unpacking flag.
    Message mediaUnpacking;
    mediaUnpacking.setUnsigned("worker", 2);
    mediaUnpacking.setBool("unpacking", true);
    mediaUnpacking.setDescriptor("request", file.get());
    mediaUnpacking.setDescriptor("archive", file.get());
    mediaUnpacking.setDescriptor("output", file.get());
    EXPECT_EQ(replyTo(connection.get(), mediaUnpacking), 43);

    // A worker key of the wrong type must not be treated like a missing one, which would run the
    // archive worker.
    Message workerAsBytes;
    workerAsBytes.setBytes("worker", "0");
    EXPECT_EQ(replyTo(MessageService::connect(address.socket).get(), workerAsBytes), 43);

    // Only the text worker starts ahead, never to unpack, and "ahead" is a yes or no.
    struct Ahead {
        std::uint64_t worker;
        bool unpacking;
    };
    // A worker started ahead would leave its connection without a reply: waiting is bounded.
    const auto refused = [&](const Message& message) {
        // Each message gets a fresh connection. If no reply comes within 10 s, receiving fails,
        // replyTo gives no value and the comparison is false, so the test fails instead of
        // hanging.
        const FileDescriptor asking = MessageService::connect(address.socket);
        const timeval bound{10, 0};
        ::setsockopt(asking.get(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        return replyTo(asking.get(), message) == 43;
    };
    // The first three name workers other than the text worker, 3. The last two ask to unpack, so
    // even the text worker is refused there.
    for (const Ahead& a : {Ahead{0, false}, Ahead{1, false}, Ahead{2, false}, Ahead{0, true}, Ahead{3, true}}) {
        Message ahead;
        ahead.setUnsigned("worker", a.worker);
        ahead.setBool("unpacking", a.unpacking);
        ahead.setBool("ahead", true);
        EXPECT_TRUE(refused(ahead)) << a.worker << a.unpacking;
    }
    Message aheadAsNumber;
    aheadAsNumber.setUnsigned("worker", 3);
    aheadAsNumber.setUnsigned("ahead", 1);
    EXPECT_TRUE(refused(aheadAsNumber));

    // Lacks one of the three descriptors, and the two that do arrive must still be closed by the
    // service.
    Message noArchive;
    noArchive.setDescriptor("request", file.get());
    noArchive.setDescriptor("output", file.get());
    const FileDescriptor third = MessageService::connect(address.socket);
    EXPECT_EQ(replyTo(third.get(), noArchive), 43);
    // Beyond the baseline just the third connection is open by now, hence the 1. The service
    // closes its ends in its own time, so the count is polled.
    EXPECT_TRUE(test::waitUntil([&] { return entries(fds).size() <= before + 1; }, 5s))
        << "only the listener's connections stay; the received descriptors are closed";
}

TEST_F(Service, RunsTheArchiveWorkerWhenNoWorkerIsNamed)
{
    const FileDescriptor connection = rawConnection();
    ASSERT_TRUE(connection.isOpen());
    // The message below has no worker key, and the 44 shows that the command reached a worker all
    // the same.
    const ArchiveService::Secret command(std::string_view("exit 44"));
    const FileDescriptor request = ArchiveService::requestPipe(command);
    // Opened for reading and writing, because the same file serves as archive and as output.
    const FileDescriptor file(::open("/dev/null", O_RDWR | O_CLOEXEC));
    Message message;
    message.setDescriptor("request", request.get());
    message.setDescriptor("archive", file.get());
    message.setDescriptor("output", file.get());
    EXPECT_EQ(replyTo(connection.get(), message), 44);
}

// Another user that reaches the socket gets no reply: the connection is simply closed.
TEST_F(Service, DropsAnotherUserWithoutAReply)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as a second user";
    const FileDescriptor own = rawConnection();
    ASSERT_TRUE(own.isOpen());
    // Opens the folder and the socket to other users. Otherwise the connect would fail on file
    // permissions, and the service's own check of the peer would not be reached.
    ASSERT_EQ(::chmod(tree.root().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(address.socket.c_str(), 0777), 0);
    Message message;
    message.setUnsigned("worker", 0);
    std::vector<int> none;
    // Encoded before the fork, so the child needs little more than system calls.
    const std::string packet = *message.encoded(none);
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    std::memcpy(where.sun_path, address.socket.data(), address.socket.size());
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first: once the user ID is given up, the process may no longer change its
        // groups.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(2);
        const int s = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        if (::connect(s, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0)
            ::_exit(3);
        ::send(s, packet.data(), packet.size(), MSG_NOSIGNAL);
        char reply[64];
        // Either an end of file or a reset counts as closed; a reset can come when the service
        // closes with the packet still unread. Bytes of a reply lead to exit code 4. The child
        // leaves by _exit, so it doesn't run the fixture's clean-up on the parent's service.
        const ssize_t got = ::recv(s, reply, sizeof reply, 0);
        ::_exit(got == 0 || (got < 0 && errno == ECONNRESET) ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit " << WEXITSTATUS(status);
}

TEST(MessageFolder, OnlyAPrivateFolderOfOursIsUsed)
{
    test::TempTree tree;
    EXPECT_TRUE(MessageService::isPrivateFolder(tree.root()));
    const std::string open = tree.folder("open");
    ::chmod(open.c_str(), 0755);
    EXPECT_FALSE(MessageService::isPrivateFolder(open));
    // The target passes the check above, so the refusal is due to the link itself.
    const std::string link = tree.symlink("link", tree.root());
    EXPECT_FALSE(MessageService::isPrivateFolder(link));
    {
        // The block limits the changed variable to these checks; the old value returns at its end.
        const test::ScopedVariable runtime("XDG_RUNTIME_DIR", tree.root());
        EXPECT_EQ(MessageService::privateFolder(), tree.root() + "/vellfiles");
        struct stat status;
        ASSERT_EQ(::stat((tree.root() + "/vellfiles").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0700u);
    }
}

// With no runtime folder the fallback in /tmp is used only when it is ours; a folder there owned
// by someone else is never written to, and one in the user's cache home serves instead. The
// folder is made in a /tmp of the test's own, never in the machine's, where that user's programs
// may need it.
TEST(MessageFolder, AFallbackFolderOfAnotherUserIsNeverUsed)
{
    // Names the test below in full, so both have to be renamed together. The DISABLED_ prefix
    // keeps that test out of a normal run, where it would lack mounts of its own.
    test::expectPassesWithOwnMounts("MessageFolderOwnTmp.DISABLED_AFallbackFolderOfAnotherUser");
}

// Runs only inside runWithOwnMounts.
TEST(MessageFolderOwnTmp, DISABLED_AFallbackFolderOfAnotherUser)
{
    if (!test::mountsOwned())
        GTEST_SKIP();
    // Covers /tmp until the end of the test, with the sticky, world-writable mode that a /tmp
    // usually has.
    const test::OwnTmpfs tmp("/tmp", "mode=1777");
    ASSERT_TRUE(tmp.mounted());
    // The name carries the user ID that the child takes on, but the folder is made by root: its
    // mode is private, its owner is wrong.
    const std::string fallback = "/tmp/vellfiles-65534";
    ASSERT_EQ(::mkdir(fallback.c_str(), 0700), 0);
    const std::string cache = "/tmp/cache-65534";
    ASSERT_EQ(::mkdir(cache.c_str(), 0700), 0);
    ASSERT_EQ(::chown(cache.c_str(), 65534, 65534), 0);
    // The array is zeroed and its last byte held back, so the name is terminated even if it is
    // cut.
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    const std::string own = cache + "/vellfiles-runtime-" + host;
    const pid_t child = ::fork();
    if (child == 0) {
        ::unsetenv("XDG_RUNTIME_DIR");
        ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(2);
        // The exit code tells the parent what went wrong: 3 for no folder, 4 for a different one,
        // 5 when no socket can be opened in it. Listening proves that the folder is usable, not
        // just named.
        const std::optional<std::string> folder = MessageService::privateFolder();
        ::_exit(!folder ? 3 : *folder != own ? 4 : MessageService::listen(own + "/probe").isOpen() ? 0 : 5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit " << WEXITSTATUS(status);
    // The child made this folder, so it must belong to user 65534. The mask 07777 also covers the
    // set-ID and sticky bits, none of which may be set.
    struct stat used {};
    ASSERT_EQ(::stat(own.c_str(), &used), 0);
    EXPECT_EQ(used.st_uid, 65534u);
    EXPECT_EQ(used.st_mode & 07777, 0700u);
    struct stat made {};
    ASSERT_EQ(::stat(fallback.c_str(), &made), 0);
    EXPECT_EQ(made.st_uid, 0u) << "the folder stays root's";
}

} // namespace
} // namespace vf
