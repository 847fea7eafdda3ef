/*
 * Checks how a folder inside a container is listed: first by a script run through an exec, then,
 * where that can help, from the archive the engine serves. The first tests use a scripted engine
 * on a Unix socket, which makes every failure repeatable and records the requests, so a test can
 * tell whether the archive was asked for. The next group runs the same calls on a real Podman with
 * containers that are running, never started, paused, without a shell or removed. The last tests
 * need no engine and check the sentences and notifications made from errors. Listings are told
 * apart by how long they stay fresh: 15 for the shell, 600 for the archive.
 */
#include "Containers/ContainerListing.h"

#include "ContainerEngine/ContainerAPI.h"
#include "ContainerEngine/ContainerAPIError.h"
#include "ContainerEngine/TarReader.h"
#include "Platform/FileError.h"
#include "Platform/LosslessText.h"

#include "Containers/ListedNames.h"
#include "TestSupport/FakeEngine.h"
#include "TestSupport/PodmanSuite.h"
#include "TestSupport/RunTask.h"
#include "TestSupport/TarStreams.h"
#include "Platform/NotificationCenter.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>

namespace vf {
namespace {

using test::FakeEngine;
using Code = ContainerAPIError::Code;
using Kind = ListedEntry::Kind;
namespace T = test::TarStream;
using test::named;
using test::namesOf;

const QString id = QStringLiteral("0123456789abcdef").repeated(4);
const QByteArray execID = QByteArray("fedcba9876543210").repeated(4);

// The length is taken from the body, so the two can't disagree when a case changes its message.
QByteArray answer(const QByteArray& statusLine, const QByteArray& body)
{
    return FakeEngine::response(statusLine, {"Content-Length: " + QByteArray::number(body.size())}, body);
}

// Packs output as the engine's raw stream does: an 8-byte header, then up to 65536 bytes. A
// payload of 100000 bytes gives two frames, of 65536 and 34464 bytes.
QByteArray frames(const QByteArray& payload)
{
    QByteArray stream;
    // The second condition lets an empty payload through once, which yields one frame of length 0
    // instead of an empty stream.
    for (qsizetype at = 0; at < payload.size() || at == 0; at += 65536) {
        const QByteArray piece = payload.mid(at, 65536);
        QByteArray header(8, '\0');
        // Stream type 1 is standard output. The three bytes after it stay zero.
        header[0] = 1;
        // The length is big-endian: for 34464 bytes the shifts by 24, 16, 8 and 0 give 00 00 86
        // A0.
        for (int i = 0; i < 4; ++i)
            header[4 + i] = char(quint32(piece.size()) >> (24 - 8 * i));
        stream += header + piece;
    }
    return stream;
}

// One entry as the listing script prints it: a line of numbers, the name, and a field that is
// empty here. The NULs are added as characters, since a "\0" literal would append nothing.
QByteArray record(const QByteArray& name)
{
    return "81a4 1 1700000000 0\n" + name + '\0' + '\0';
}

// An engine for one container: an exec answers with `create`, then `output` and `exitCode`;
// the archive request answers `archive`. Every request is recorded.
struct ScriptedEngine {
    // The defaults describe an exec that starts, prints nothing and exits with 0, beside an
    // archive that isn't found. Each test changes only the answers it is about.
    QByteArray create = answer("HTTP/1.1 201 Created", R"({"Id":")" + execID + "\"}");
    QByteArray output;
    QByteArray inspect = FakeEngine::ok(R"({"ExitCode":0,"Running":false})");
    QByteArray archive = answer("HTTP/1.1 404 Not Found", R"({"message":"no such file or directory"})");

    // Only the exit code differs from the defaults. The archive still answers 404 unless the
    // caller replaces it.
    static ScriptedEngine exiting(int code)
    {
        ScriptedEngine engine;
        engine.inspect = FakeEngine::ok(R"({"ExitCode":)" + QByteArray::number(code) + "}");
        return engine;
    }
    FakeEngine::Responder responder() const
    {
        // Captures a copy, so the responder outlives the object it came from, and later changes to
        // that object don't reach a running fake.
        return [*this](const FakeEngine::Request& request) {
            // Requests are told apart by path alone, and the first match wins. Whatever matches
            // none of the three tests is answered as the creation of an exec.
            if (request.path.contains("/archive?"))
                return FakeEngine::Script {FakeEngine::send(archive)};
            if (request.path.endsWith("/start"))
                return FakeEngine::Script {FakeEngine::send(FakeEngine::response(
                    "HTTP/1.1 200 OK", {"Content-Type: application/vnd.docker.raw-stream"}, frames(output)))};
            if (request.path.endsWith("/json"))
                return FakeEngine::Script {FakeEngine::send(inspect)};
            return FakeEngine::Script {FakeEngine::send(create)};
        };
    }
};

ContainerSource sourceAt(const std::string& socket)
{
    return ContainerSource {socket, "1.41", "Fake", id, "web"};
}

// Looks for the same path fragment as the responder, so the count is the number of times the
// fallback was tried.
int archiveRequests(const FakeEngine& fake)
{
    const std::vector<FakeEngine::Request> requests = fake.requests();
    return int(std::count_if(requests.begin(), requests.end(),
                             [](const FakeEngine::Request& r) { return r.path.contains("/archive?"); }));
}

// After outcomeOf exactly one of the two is set: the result if the task finished, the exception if
// it threw.
struct Outcome {
    std::optional<ContainerListingResult> result;
    std::exception_ptr error;
};

// Keeps the exception instead of letting it end the test, so that one table can hold both
// successful and failing cases.
Outcome outcomeOf(QCoro::Task<ContainerListingResult> task)
{
    Outcome outcome;
    try {
        outcome.result = test::runTask(std::move(task), std::chrono::seconds(60));
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

// Gives nullopt both when nothing was thrown and when the exception has another type. The null
// check is needed because rethrowing a null exception_ptr is undefined.
std::optional<ContainerAPIError> apiError(const std::exception_ptr& error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const ContainerAPIError& thrown) {
        return thrown;
    } catch (...) {
    }
    return std::nullopt;
}

TEST(LoadListingTest, FallsBackToTheArchiveUnlessTheContainerIsGoneOrTheEngineUnreachable)
{
    // The archive holds the folder itself and one file. Listing "/app" must give "a.txt", without
    // the "app/" prefix and without an entry for the folder.
    const QByteArray tar = T::folder("app") + T::file("app/a.txt", "hello\n") + T::end();
    // Takes the engine by value and returns the changed copy, so cases don't share their answers.
    const auto with = [&](ScriptedEngine engine) {
        engine.archive = FakeEngine::ok(tar);
        return engine;
    };
    ScriptedEngine listed;
    listed.output = record("shell.txt");
    ScriptedEngine created = with({});
    created.create = answer("HTTP/1.1 500 Internal Server Error", R"({"message":"can only create exec sessions on running containers"})");
    ScriptedEngine paused = with({});
    paused.create = answer("HTTP/1.1 409 Conflict", R"({"message":"cannot create exec session as container is paused"})");
    ScriptedEngine gone;
    gone.create = answer("HTTP/1.1 404 Not Found", R"({"message":"no such container"})");
    // An empty answer to the inspect request: the script has run, but its exit status can't be
    // learned, so its output doesn't count as a listing.
    ScriptedEngine cutShort = with({});
    cutShort.inspect = {};
    // The shell exits with 3 and the archive keeps its default 404. The expected notFound can
    // therefore only come from the archive.
    ScriptedEngine bothFail = ScriptedEngine::exiting(3);
    // For rows with an error, the names and the freshness are fillers that the loop never reads.
    const struct {
        const char* name;
        ScriptedEngine engine;
        int archives;
        std::vector<std::string> names;
        double freshFor;
        std::optional<Code> error;
    } cases[] = {
        {"exit 0", listed, 0, {"shell.txt"}, 15, std::nullopt},
        {"exit 3", with(ScriptedEngine::exiting(3)), 1, {"a.txt"}, 600, std::nullopt},
        {"no shell (127)", with(ScriptedEngine::exiting(127)), 1, {"a.txt"}, 600, std::nullopt},
        {"126", with(ScriptedEngine::exiting(126)), 1, {"a.txt"}, 600, std::nullopt},
        {"created container", created, 1, {"a.txt"}, 600, std::nullopt},
        {"paused container", paused, 1, {"a.txt"}, 600, std::nullopt},
        {"exit status lost", cutShort, 1, {"a.txt"}, 600, std::nullopt},
        {"gone", gone, 0, {}, 0, Code::notFound},
        {"the archive's error replaces the first", bothFail, 1, {}, 0, Code::notFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder, socket and fake for each row, so the archive count starts at zero.
        test::TempTree tree;
        FakeEngine fake(tree.path("e.sock"), c.engine.responder());
        const Outcome outcome = outcomeOf(ContainerListing::loadListing(sourceAt(fake.socket()), "/app"));
        EXPECT_EQ(archiveRequests(fake), c.archives);
        if (c.error) {
            ASSERT_TRUE(apiError(outcome.error));
            EXPECT_EQ(apiError(outcome.error)->code, *c.error);
            continue;
        }
        ASSERT_TRUE(outcome.result);
        EXPECT_EQ(namesOf(outcome.result->entries), c.names);
        EXPECT_EQ(outcome.result->freshFor, c.freshFor);
    }
}

TEST(LoadListingTest, ARefusedSocketIsThrownAsAConnectionFailure)
{
    test::TempTree tree;
    // Bound but never listening: connect is refused.
    const std::string path = tree.path("refused.sock");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Zeroed first, so the copied path is followed by a NUL.
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::copy(path.begin(), path.end(), address.sun_path);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const Outcome outcome = outcomeOf(ContainerListing::loadListing(sourceAt(path), "/app"));
    ::close(fd);
    const std::optional<ContainerAPIError> error = apiError(outcome.error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, Code::transport);
    // Asserted before the next line reads through it: an error that didn't come from the transport
    // need not carry a failure.
    ASSERT_TRUE(error->failure);
    EXPECT_EQ(error->failure->code, UnixHTTP::Failure::Code::connect);
    // The engine's name in the sentence is the "Fake" that sourceAt puts into the source.
    EXPECT_EQ(ContainerListing::message(*error, sourceAt(path)), "Fake isn’t running.");
    // A second connection would be refused alike, so the outcome cannot show whether the archive
    // was tried; the decision can.
    EXPECT_FALSE(ContainerListing::archiveMayHelp(*error));
}

TEST(LoadListingTest, OnlyAGoneContainerOrAnUnreachableEngineSkipsTheArchive)
{
    using Failure = UnixHTTP::Failure;
    // Transport errors fall on both sides. If connecting failed, the archive request would meet
    // the same socket, so it is skipped. If an open connection went idle or was closed, a new
    // request may still succeed. The status rows cover a script's exit status (3) and an HTTP
    // status (500).
    const struct {
        const char* name;
        ContainerAPIError error;
        bool archive;
    } cases[] = {
        {"gone", ContainerAPIError(Code::notFound), false},
        {"connect refused", ContainerAPIError::transport(Failure::connect(ECONNREFUSED)), false},
        {"connect timed out", ContainerAPIError::transport(Failure::connect(EAGAIN)), false},
        {"folder not entered", ContainerAPIError::status(3, ""), true},
        {"created container", ContainerAPIError::status(500, "not running"), true},
        {"paused", ContainerAPIError(Code::notRunning), true},
        {"no shell", ContainerAPIError(Code::noShell), true},
        {"malformed", ContainerAPIError(Code::malformed), true},
        {"idle", ContainerAPIError::transport(Failure(Failure::Code::timeout)), true},
        {"closed", ContainerAPIError::transport(Failure(Failure::Code::closed)), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ContainerListing::archiveMayHelp(c.error), c.archive);
    }
}

TEST(LoadListingTest, PreviewListingsRefuseMoreThan50000EntriesAndNeverFallBack)
{
    // The limit is inclusive: 50000 entries are listed, one more is refused.
    for (const int count : {50'000, 50'001}) {
        SCOPED_TRACE(count);
        test::TempTree tree;
        ScriptedEngine engine;
        // Every record has the same name, so the expected size of 50000 also shows that entries
        // are counted as they come and not merged by name.
        engine.output = record("f").repeated(count);
        FakeEngine fake(tree.path("e.sock"), engine.responder());
        const Outcome outcome = outcomeOf(ContainerListing::loadPreviewListing(sourceAt(fake.socket()), "/app"));
        if (count == 50'000) {
            ASSERT_TRUE(outcome.result);
            EXPECT_EQ(outcome.result->entries.size(), 50'000u);
            EXPECT_EQ(outcome.result->freshFor, 15);
            continue;
        }
        try {
            std::rethrow_exception(outcome.error);
        } catch (const FileError& error) {
            // The refusal is a FileError, which apiError would turn into nullopt, so it is caught
            // here directly.
            EXPECT_EQ(error.code, FileError::Code::tooLarge);
        }
    }
    test::TempTree tree;
    // The archive would answer properly, so the zero requests counted below show that a preview
    // chose not to ask.
    ScriptedEngine failing = ScriptedEngine::exiting(3);
    failing.archive = FakeEngine::ok(T::folder("app") + T::end());
    FakeEngine fake(tree.path("e.sock"), failing.responder());
    const Outcome outcome = outcomeOf(ContainerListing::loadPreviewListing(sourceAt(fake.socket()), "/app"));
    ASSERT_TRUE(apiError(outcome.error));
    // The script's own exit status reaches the caller, since no second attempt replaces the error.
    EXPECT_EQ(apiError(outcome.error)->statusCode, 3);
    EXPECT_EQ(archiveRequests(fake), 0);
}

// The real engine: its shell, its archives and its answers for containers that cannot exec.
class ListingPodman : public test::PodmanSuite<ListingPodman> {
protected:
    // Asks the engine for its containers on each call, so the id is current. A name that isn't
    // found gives a source with a filler id instead of a failure, so callers must look up a
    // container while it exists.
    ContainerSource source(const QString& name) const
    {
        for (const ContainerInfo& info : ContainerAPI::containers(engine))
            if (info.name == name)
                return ContainerSource {engine.socket, engine.apiVersion, engine.name, info.id, name};
        return ContainerSource {engine.socket, engine.apiVersion, engine.name, QString("0").repeated(64), name};
    }
};

TEST_F(ListingPodman, ShellListingOfAFolderInside)
{
    // Calls the shell listing directly. Through loadListing, a broken script could be hidden by
    // the archive.
    const std::vector<ListedEntry> w = ContainerListing::viaShell(engine, source("web").id, "/w");
    EXPECT_EQ(namesOf(w), (std::vector<std::string> {"a b#c%.txt", "d", "hard"}));
    EXPECT_EQ(named(w, "hard").size, 2);
    EXPECT_EQ(named(w, "d").kind, Kind::directory);
    const std::vector<ListedEntry> data = ContainerListing::viaShell(engine, source("web").id, "/data");
    // E9 alone is not valid UTF-8, so the name survives only if it is handled as bytes all the
    // way.
    EXPECT_EQ(named(data, "caf\xE9").size, 6) << "the name's bytes come through";
    EXPECT_EQ(named(data, "line\nfeed").size, 3);
    EXPECT_EQ(named(data, "link").linkTarget, "a.txt");
    EXPECT_FALSE(named(data, "link").targetIsDirectory);
    // The mode holds just the permission bits. The file type is reported separately, as the kind.
    EXPECT_EQ(named(data, "big.txt").mode, 0640u);
    EXPECT_EQ(named(data, std::string(120, 'n')).kind, Kind::file);
}

// The image's busybox shell and stat, with names and targets that hold line feeds and arrows.
TEST_F(ListingPodman, BusyboxListsOddNamesAndLinksWhole)
{
    test::TempTree tree;
    tree.file("odd/line\nfeed", "lf\n");
    tree.file("odd/ends\n", "1");
    tree.file("odd/x -> y", "12");
    tree.file("odd/.hidden", "123");
    tree.folder("odd/sub");
    tree.symlink("odd/to-sub", "sub");
    // The link's name starts with two dots without being the parent folder, and its target
    // contains line feeds, an arrow and text shaped like a record. A parser that splits on any of
    // these would cut the target or invent entries.
    tree.symlink("odd/..twisted", "q'\n./b 81a4 1 0 ./b\n -> z\n");
    QString reason;
    ASSERT_TRUE(podman->podman({"cp", QString::fromStdString(tree.path("odd")), "web:/odd"}, &reason))
        << reason.toStdString();
    const std::vector<ListedEntry> odd = ContainerListing::viaShell(engine, source("web").id, "/odd");
    // Sorted bytewise to compare against a fixed list, so the test doesn't depend on the order of
    // the shell's listing.
    std::vector<std::string> names = namesOf(odd);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> {"..twisted", ".hidden", "ends\n", "line\nfeed", "sub", "to-sub", "x -> y"}));
    EXPECT_EQ(named(odd, "line\nfeed").size, 3);
    EXPECT_EQ(named(odd, "ends\n").size, 1);
    EXPECT_EQ(named(odd, "x -> y").size, 2);
    EXPECT_EQ(named(odd, "to-sub").linkTarget, "sub");
    EXPECT_TRUE(named(odd, "to-sub").targetIsDirectory);
    EXPECT_EQ(named(odd, "..twisted").linkTarget, "q'\n./b 81a4 1 0 ./b\n -> z\n");
    // The target doesn't exist, which must count as "not a directory" and not as an error.
    EXPECT_FALSE(named(odd, "..twisted").targetIsDirectory);
}

TEST_F(ListingPodman, ContainersThatCannotRunTheScriptAreListedFromTheirArchive)
{
    // An empty name marks the row whose listing must succeed with no entries.
    const struct {
        const char* container;
        std::string path;
        std::string name;
    } cases[] = {
        {"idle", "/data", "a.txt"},       // created, never started
        {"noshell", "/bin", "busybox"},   // no /bin/sh
        {"web", "/data/a.txt", ""},       // a file: status 3, then an archive that lists nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.container);
        const Outcome outcome = outcomeOf(ContainerListing::loadListing(source(c.container), c.path));
        ASSERT_TRUE(outcome.result);
        // The freshness of 600 is the proof that the archive was used, since the real engine
        // doesn't count requests as the fake does.
        EXPECT_EQ(outcome.result->freshFor, 600);
        if (c.name.empty()) {
            EXPECT_TRUE(outcome.result->entries.empty());
            continue;
        }
        EXPECT_NO_THROW(named(outcome.result->entries, c.name));
    }
    const Outcome idle = outcomeOf(ContainerListing::loadListing(source("idle"), "/data"));
    ASSERT_TRUE(idle.result);
    // A listing from the archive also brings file contents, as the bytes have already passed
    // through. Not every file is kept, as the next check shows.
    EXPECT_EQ(idle.result->contents.at("a.txt"), "hello\n");
    EXPECT_FALSE(idle.result->contents.contains("big.txt")) << "mode 0640";
}

TEST_F(ListingPodman, APausedContainerIsListedFromItsArchive)
{
    ASSERT_TRUE(podman->podman({"pause", "web"}));
    const Outcome outcome = outcomeOf(ContainerListing::loadListing(source("web"), "/w"));
    // Runs before the assertions, because a failing ASSERT returns at once and would leave "web"
    // paused for the tests that follow.
    podman->podman({"unpause", "web"});
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(outcome.result->freshFor, 600);
    EXPECT_EQ(named(outcome.result->entries, "hard").size, 2) << "the hard link has its file's size";
}

TEST_F(ListingPodman, ARemovedContainerNoLongerExists)
{
    ASSERT_TRUE(podman->podman({"create", "--name", "brief", "localhost/vftest:1", "/bin/sleep", "5"}));
    // Must come before the removal. Afterwards the name is no longer found, and the request would
    // carry the filler id instead of that of a container that once existed.
    const ContainerSource brief = source("brief");
    ASSERT_TRUE(podman->podman({"rm", "-f", "brief"}));
    const Outcome outcome = outcomeOf(ContainerListing::loadListing(brief, "/data"));
    const std::optional<ContainerAPIError> error = apiError(outcome.error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, Code::notFound);
    // The sentence names "web" although "brief" was removed: the name comes from the source passed
    // in, not from the error.
    EXPECT_EQ(ContainerListing::message(*error, source("web")), "“web” no longer exists, or this folder is gone from it.");
}

const ContainerSource web {"/run/podman.sock", "1.41", "Podman", QString("0123456789abcdef").repeated(4), "web"};

TEST(ListingSentencesTest, EachErrorHasItsSentence)
{
    // Each error has two sentences, one for a folder in a container and one for the engine's list
    // of containers. They agree when the engine can't be reached or is too slow, and differ
    // otherwise. Exception pointers let one table hold unrelated error types.
    const struct {
        const char* name;
        std::exception_ptr error;
        const char* folder;
        const char* engine;
    } cases[] = {
        {"gone", std::make_exception_ptr(ContainerAPIError(ContainerAPIError::Code::notFound)),
         "“web” no longer exists, or this folder is gone from it.", "VellFiles couldn’t list the containers on Podman."},
        {"refused", std::make_exception_ptr(ContainerAPIError::transport(UnixHTTP::Failure::connect(ECONNREFUSED))),
         "Podman isn’t running.", "Podman isn’t running."},
        {"slow", std::make_exception_ptr(ContainerAPIError::transport(UnixHTTP::Failure(UnixHTTP::Failure::Code::timeout))),
         "Podman didn’t answer in time.", "Podman didn’t answer in time."},
        {"closed", std::make_exception_ptr(ContainerAPIError::transport(UnixHTTP::Failure(UnixHTTP::Failure::Code::closed))),
         "VellFiles couldn’t read this folder from “web”.", "VellFiles couldn’t list the containers on Podman."},
        {"no shell", std::make_exception_ptr(ContainerAPIError(ContainerAPIError::Code::noShell)),
         "VellFiles couldn’t read this folder from “web”.", "VellFiles couldn’t list the containers on Podman."},
        {"outside the engine client", std::make_exception_ptr(std::runtime_error("disk")),
         "VellFiles couldn’t read this folder from “web”.", "VellFiles couldn’t list the containers on Podman."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // Rethrowing and catching by reference keeps the error's real type, so the message
            // functions can still tell an engine error from any other.
            std::rethrow_exception(c.error);
        } catch (const std::exception& error) {
            EXPECT_EQ(ContainerListing::message(error, web), QString::fromUtf8(c.folder));
            EXPECT_EQ(ContainerListing::engineMessage(error, web.engine()), QString::fromUtf8(c.engine));
        }
    }
}

TEST(ListingSentencesTest, ProblemsAndFetchedFilesArePostedWithTheirKeys)
{
    NotificationCenter center;
    std::vector<Notification> seen;
    QObject receiver;
    // One handler collects both kinds of notification, so the order of the list is the order of
    // posting.
    for (const char* name : {ContainerListing::copyProblem, ContainerListing::filesFetched})
        center.observe(QLatin1String(name), &receiver, [&](const Notification& n) { seen.push_back(n); });
    const URL folder = URL::fileURL("/cache/Containers.noindex/e/web/etc", true);
    ContainerListing::report(center, ContainerAPIError(ContainerAPIError::Code::notFound), folder, web, "/cache/Containers.noindex");
    // The text "x" of this error must not show up: the message checked below is the general
    // sentence for the engine.
    ContainerListing::reportEngine(center, std::runtime_error("x"), folder, web.engine(), "/cache/Containers.noindex");
    const std::vector<URL> urls {URL::fileURL("/c/a"), URL::fileURL("/c/b")};
    ContainerListing::announce(center, urls);
    // Three calls, three notifications. No event loop runs in between, so they must be delivered
    // during the calls. The assertion also guards the indexing below.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].name, "VellFilesContainerCopyProblem");
    // The folder and the URL list travel as typed values, so a receiver gets them back without
    // parsing text.
    EXPECT_EQ(seen[0].userInfo.value("folder").value<URL>(), folder);
    EXPECT_EQ(seen[0].userInfo.value("message").toString(), "“web” no longer exists, or this folder is gone from it.");
    EXPECT_EQ(seen[0].userInfo.value("copyRoot").toString(), "/cache/Containers.noindex");
    EXPECT_EQ(seen[1].userInfo.value("message").toString(), "VellFiles couldn’t list the containers on Podman.");
    EXPECT_EQ(seen[2].name, "VellFilesContainerFilesFetched");
    EXPECT_EQ(seen[2].userInfo.value("urls").value<std::vector<URL>>(), urls);
}

} // namespace
} // namespace vf
