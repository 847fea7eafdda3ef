/*
 * Drives the UnixHTTP client against a scripted FakeEngine on a Unix socket in a temporary folder.
 * The tests cover the request bytes, the parsing of heads, the framing of bodies, time limits,
 * stopping, connect errors and query escaping. outcomeOf() turns a call into a value that is
 * either the body or the failure thrown, so tables can compare both with one check. Timing tests
 * measure with a steady clock and accept a range, with a lower bound that shows the client really
 * waited.
 */
#include "ContainerEngine/UnixHTTP.h"

#include "TestSupport/FakeEngine.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <variant>

namespace vf {
namespace {

using namespace std::chrono_literals;
using test::FakeEngine;
using Code = UnixHTTP::Failure::Code;
using Clock = std::chrono::steady_clock;

// The body `send` returned, or the failure it threw.
using Outcome = std::variant<QByteArray, UnixHTTP::Failure>;

template<typename Call>
Outcome outcomeOf(Call call)
{
    // Catches the client's own failures and nothing else. Another kind of exception passes through
    // and fails the test.
    try {
        return call();
    } catch (const UnixHTTP::Failure& failure) {
        return failure;
    }
}

std::string describe(const Outcome& outcome)
{
    if (const auto* body = std::get_if<QByteArray>(&outcome))
        return "body \"" + body->left(40).toStdString() + "\" (" + std::to_string(body->size()) + " bytes)";
    const auto& failure = std::get<UnixHTTP::Failure>(outcome);
    return "failure " + std::to_string(static_cast<int>(failure.code)) + " errno " + std::to_string(failure.systemError);
}

int openDescriptors()
{
    // Looking through the folder opens a descriptor that is counted as well. It is there in both
    // counts, so comparing a count before with one after is still exact.
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

TEST(UnixHTTPRequest, HeadLinesComeInTheWireOrderWithTheLengthOnlyWhereABodyIsMeant)
{
    struct Case {
        QByteArray method;
        QByteArray path;
        std::optional<QByteArray> json;
        QByteArray expected;
    };
    const QByteArray common = "Host: docker\r\nUser-Agent: VellFiles\r\nAccept: */*\r\nConnection: close\r\n";
    // A POST without a body still states a length of 0, while GET and DELETE without one carry no
    // length line. The JSON text {"Detach":false} is 16 bytes long, which is the length expected
    // in the last row.
    const Case cases[] = {
        {"POST", "/v1.41/containers/4f1a/stop?t=10", std::nullopt,
         "POST /v1.41/containers/4f1a/stop?t=10 HTTP/1.1\r\n" + common + "Content-Length: 0\r\n\r\n"},
        {"GET", "/v1.41/containers/json?all=1", std::nullopt, "GET /v1.41/containers/json?all=1 HTTP/1.1\r\n" + common + "\r\n"},
        {"DELETE", "/x", std::nullopt, "DELETE /x HTTP/1.1\r\n" + common + "\r\n"},
        {"POST", "/exec/9/start", QByteArray(R"({"Detach":false})"),
         "POST /exec/9/start HTTP/1.1\r\n" + common
             + "Content-Type: application/json\r\nContent-Length: 16\r\n\r\n{\"Detach\":false}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UnixHTTP::request(c.method, c.path, c.json), c.expected) << c.method.toStdString() << " " << c.path.toStdString();
}

TEST(UnixHTTPRequest, TheEngineReceivesExactlyTheRequestBytes)
{
    // Declared before the engine, so the folder is removed after the engine on its socket is gone.
    test::TempTree tree;
    FakeEngine engine(tree.path("e.sock"), FakeEngine::Script {FakeEngine::send(FakeEngine::response("HTTP/1.1 204 No Content", {}, {}))});
    const auto response = UnixHTTP::send("POST", "/v1.41/containers/4f1a/stop?t=10", engine.socket());
    EXPECT_EQ(response.status(), 204);
    ASSERT_EQ(engine.requests().size(), 1u);
    // The expected bytes come from request(), whose format the previous test pins down. What is
    // checked here is that send() writes exactly those bytes.
    EXPECT_EQ(engine.requests().front().raw, UnixHTTP::request("POST", "/v1.41/containers/4f1a/stop?t=10", std::nullopt));
}

TEST(UnixHTTPHead, StatusLinesAndHeadersParseOrAreRefused)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<int> status; // absent: malformed
        QMap<QString, QString> headers;
    };
    // The accepted status range lies between the refused 99 and 600, and a sign before the digits
    // is refused although a number parser might take it. Header names are folded to lower case, so
    // the second Content-Length replaces the first. Just the first colon splits a line, which lets
    // "/a:b" through whole.
    const Case cases[] = {
        {"a version 1.0 line without reason", "HTTP/1.0 200", 200, {}},
        {"runs of spaces separate the fields", "HTTP/1.1   404   Not   Found", 404, {}},
        {"version 2", "HTTP/2 200", std::nullopt, {}},
        {"status 600", "HTTP/1.1 600 Odd", std::nullopt, {}},
        {"status 99", "HTTP/1.1 99 Odd", std::nullopt, {}},
        {"a signed status", "HTTP/1.1 +200 OK", std::nullopt, {}},
        {"no status", "HTTP/1.1", std::nullopt, {}},
        {"not HTTP", "ICY 200 OK", std::nullopt, {}},
        {"a header line without a colon", "HTTP/1.1 200 OK\r\nContent-Length 5", std::nullopt, {}},
        {"names fold case, the last repeat wins", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\ncontent-LENGTH: 7", 200,
         {{"content-length", "7"}}},
        {"spaces and tabs trimmed, the value keeps its colons", "HTTP/1.1 200 OK\r\n \tX-Path\t : \t/a:b \t", 200,
         {{"x-path", "/a:b"}}},
        {"bytes that are not UTF-8 read as Latin-1", "HTTP/1.1 200 OK\r\nX-Name: caf\xE9", 200,
         {{"x-name", QStringLiteral("caf\u00E9")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const UnixHTTP::Head head = UnixHTTP::parseHead(c.bytes);
            // Reached only if parsing succeeded, so a row without a status fails here. The catch
            // block below checks the opposite case.
            ASSERT_TRUE(c.status) << "parsed as " << head.status;
            EXPECT_EQ(head.status, *c.status);
            EXPECT_EQ(head.headers, c.headers);
        } catch (const UnixHTTP::Failure& failure) {
            EXPECT_FALSE(c.status);
            EXPECT_EQ(failure.code, Code::malformed);
        }
    }
}

TEST(UnixHTTPFraming, BodiesAreReadByTheirFramingOrRefused)
{
    struct Case {
        const char* name;
        QByteArray method;
        QByteArray response;
        qsizetype limit;
        Outcome expected;
    };
    const auto r = FakeEngine::response;
    const QByteArray a26(26, 'a');
    const QByteArray k1024(1024, 'k');
    const QByteArray chunked = "Transfer-Encoding: chunked";
    // The rows show which framing wins: 204, 304 and HEAD have no body whatever the length says,
    // then chunked beats Content-Length, and without a usable length the body runs to the close.
    // Chunk sizes are hexadecimal, so 1a is 26 bytes, and 200 plus 201 is 512 + 513 = 1,025, one
    // over the limit. A size of sixteen digits is refused even though leading zeros keep its value
    // at 26. The head rows subtract 20 because the status line and "X: " take up that many bytes.
    const Case cases[] = {
        {"204 ignores its length", "GET", r("HTTP/1.1 204 No Content", {"Content-Length: 5"}, "hello"), 1024, QByteArray()},
        {"304 ignores its length", "GET", r("HTTP/1.1 304 Not Modified", {"Content-Length: 5"}, "hello"), 1024, QByteArray()},
        {"HEAD ignores the length", "HEAD", r("HTTP/1.1 200 OK", {"Content-Length: 5"}, "hello"), 1024, QByteArray()},
        {"chunked listed after gzip, any case, beats the length", "GET",
         r("HTTP/1.1 200 OK", {"Transfer-Encoding: gzip, Chunked", "Content-Length: 3"}, "5\r\nhello\r\n0\r\n\r\n"), 1024,
         QByteArray("hello")},
        {"a chunk extension and trailers", "GET",
         r("HTTP/1.1 200 OK", {chunked}, "1a;x=y\r\n" + a26 + "\r\n0\r\nX-Trailer: 1\r\n\r\n"), 1024, a26},
        {"fifteen size digits pass", "GET", r("HTTP/1.1 200 OK", {chunked}, "00000000000001a\r\n" + a26 + "\r\n0\r\n\r\n"), 1024, a26},
        {"sixteen size digits", "GET", r("HTTP/1.1 200 OK", {chunked}, "000000000000001a\r\n" + a26 + "\r\n0\r\n\r\n"), 1024,
         UnixHTTP::Failure(Code::malformed)},
        {"a size that is not hexadecimal", "GET", r("HTTP/1.1 200 OK", {chunked}, "1g\r\n"), 1024, UnixHTTP::Failure(Code::malformed)},
        {"a chunk not ended by an empty line", "GET", r("HTTP/1.1 200 OK", {chunked}, "3\r\nabcX\r\n0\r\n\r\n"), 1024,
         UnixHTTP::Failure(Code::malformed)},
        {"a chunk line of 4,097 bytes", "GET", r("HTTP/1.1 200 OK", {chunked}, QByteArray(4097, '1')), 1024,
         UnixHTTP::Failure(Code::malformed)},
        {"the peer closes inside a chunk", "GET", r("HTTP/1.1 200 OK", {chunked}, "10\r\nabc"), 1024, UnixHTTP::Failure(Code::closed)},
        {"a length of minus one", "GET", r("HTTP/1.1 200 OK", {"Content-Length: -1"}, "x"), 1024, UnixHTTP::Failure(Code::malformed)},
        {"a length that is no number reads to the close", "GET", r("HTTP/1.1 200 OK", {"Content-Length: abc"}, "all of it"), 1024,
         QByteArray("all of it")},
        {"no framing reads to the close", "GET", r("HTTP/1.1 200 OK", {}, "raw stream"), 1024, QByteArray("raw stream")},
        {"the peer closes inside a sized body", "GET", r("HTTP/1.1 200 OK", {"Content-Length: 10"}, "short"), 1024,
         UnixHTTP::Failure(Code::closed)},
        {"version 2", "GET", r("HTTP/2 200", {"Content-Length: 0"}, {}), 1024, UnixHTTP::Failure(Code::malformed)},
        {"status 600", "GET", r("HTTP/1.1 600 Odd", {"Content-Length: 0"}, {}), 1024, UnixHTTP::Failure(Code::malformed)},
        {"65,536 head bytes and a close", "GET", "HTTP/1.1 200 OK\r\nX: " + QByteArray(65536 - 20, 'h'), 1024,
         UnixHTTP::Failure(Code::closed)},
        {"65,537 head bytes", "GET", "HTTP/1.1 200 OK\r\nX: " + QByteArray(65537 - 20, 'h'), 1024, UnixHTTP::Failure(Code::malformed)},
        {"a body of exactly the limit", "GET", r("HTTP/1.1 200 OK", {"Content-Length: 1024"}, k1024), 1024, k1024},
        {"a sized body one byte over", "GET", r("HTTP/1.1 200 OK", {"Content-Length: 1025"}, k1024 + "k"), 1024,
         UnixHTTP::Failure(Code::tooLarge)},
        {"chunks one byte over", "GET", r("HTTP/1.1 200 OK", {chunked}, "200\r\n" + k1024.left(512) + "\r\n201\r\n" + k1024.left(513) + "\r\n0\r\n\r\n"),
         1024, UnixHTTP::Failure(Code::tooLarge)},
        {"a stream to the close one byte over", "GET", r("HTTP/1.1 200 OK", {}, k1024 + "k"), 1024, UnixHTTP::Failure(Code::tooLarge)},
    };
    test::TempTree tree;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEngine engine(tree.path("e.sock"), FakeEngine::Script {FakeEngine::send(c.response)});
        // The numbers are 5 seconds of idle time and 10 seconds in total, far more than a scripted
        // answer needs. A client that waited for more data than its framing asks for would end in
        // a timeout and not match the row.
        const Outcome got = outcomeOf([&] { return UnixHTTP::send(c.method, "/x", engine.socket(), std::nullopt, 5, 10, c.limit).body; });
        EXPECT_EQ(got, c.expected) << describe(got);
    }
}

TEST(UnixHTTPWaiting, ASilentHeadTimesOutAfterTheIdleTime)
{
    test::TempTree tree;
    FakeEngine engine(tree.path("e.sock"), FakeEngine::Script {FakeEngine::hold()});
    const auto start = Clock::now();
    const Outcome got = outcomeOf([&] { return UnixHTTP::send("GET", "/_ping", engine.socket(), std::nullopt, 0.3).body; });
    const double elapsed = secondsSince(start);
    EXPECT_EQ(got, Outcome(UnixHTTP::Failure(Code::timeout))) << describe(got);
    // The lower bound shows that the client waited out its 0.3 seconds, and the upper one leaves a
    // second for a slow machine.
    EXPECT_GE(elapsed, 0.3);
    EXPECT_LT(elapsed, 1.3);
}

TEST(UnixHTTPWaiting, ATricklingBodyTimesOutAtTheTotalTime)
{
    // A byte every 0.2 s keeps each idle wait short; only the total bounds the call.
    FakeEngine::Script script {FakeEngine::send("HTTP/1.1 200 OK\r\nContent-Length: 30\r\n\r\n")};
    // Thirty bytes at 0.2 seconds each would take about 6 seconds and then complete the announced
    // length. The pauses stay under the idle time of 0.5, so the call can time out only through
    // the total of 1 second.
    for (int i = 0; i < 30; ++i) {
        script.push_back(FakeEngine::send("x"));
        script.push_back(FakeEngine::pause(200ms));
    }
    test::TempTree tree;
    FakeEngine engine(tree.path("e.sock"), script);
    const auto start = Clock::now();
    const Outcome got = outcomeOf([&] { return UnixHTTP::send("GET", "/x", engine.socket(), std::nullopt, 0.5, 1.0).body; });
    const double elapsed = secondsSince(start);
    EXPECT_EQ(got, Outcome(UnixHTTP::Failure(Code::timeout))) << describe(got);
    EXPECT_GE(elapsed, 1.0);
    EXPECT_LT(elapsed, 2.5);
}

TEST(UnixHTTPWaiting, AStopDuringASilenceEndsTheStreamWithinASlice)
{
    test::TempTree tree;
    FakeEngine engine(tree.path("e.sock"),
                      FakeEngine::Script {FakeEngine::send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"), FakeEngine::hold()});
    // Empty until the head arrives, which keeps the stop condition false while the client connects
    // and sends. The half second is counted from that moment.
    std::optional<Clock::time_point> headSeen;
    // The flag turns true 0.5 s into the silence after the head, as a stop flag set from another thread would.
    const auto shouldStop = [&headSeen] { return headSeen && secondsSince(*headSeen) >= 0.5; };
    // The stream has no body to return, so an empty one stands for a normal end. That would differ
    // from the expected failure and be reported.
    const Outcome got = outcomeOf([&] {
        UnixHTTP::stream("GET", "/events", engine.socket(), std::nullopt, 30, std::nullopt, shouldStop,
                         [&headSeen](const UnixHTTP::Head&) { headSeen = Clock::now(); }, [](QByteArrayView) { return true; });
        return QByteArray();
    });
    // The time is read through the optional on the next line, so the test must end here if no head
    // came.
    ASSERT_TRUE(headSeen);
    const double elapsed = secondsSince(*headSeen);
    EXPECT_EQ(got, Outcome(UnixHTTP::Failure(Code::stopped))) << describe(got);
    // Waits are sliced into polls of at most a second, so the stop lands about 1 s after the
    // head; an unsliced wait would last the whole 30 s idle time.
    EXPECT_GE(elapsed, 0.5);
    EXPECT_LT(elapsed, 2.0) << elapsed;
}

TEST(UnixHTTPWaiting, AReceiverThatHasEnoughEndsTheCallNormally)
{
    test::TempTree tree;
    FakeEngine engine(tree.path("e.sock"),
                      FakeEngine::Script {FakeEngine::send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nX-Kind: tar\r\n\r\n4\r\nfirs\r\n"),
                                          FakeEngine::hold()});
    QList<QByteArray> seen;
    // The receiver returns false after the first chunk while the engine keeps the connection open
    // and sends no last chunk. The call must still return the head instead of waiting or throwing.
    const UnixHTTP::Head head = UnixHTTP::stream(
        "GET", "/archive", engine.socket(), std::nullopt, 5, std::nullopt, {},
        [&seen](const UnixHTTP::Head& head) { seen.append("head " + head.headers.value("x-kind").toUtf8()); },
        [&seen](QByteArrayView piece) {
            seen.append(piece.toByteArray());
            return false;
        });
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.headers.value("x-kind"), "tar");
    // The head callback has to run before the first piece of the body, so that a receiver knows
    // what it is getting.
    EXPECT_EQ(seen, (QList<QByteArray> {"head tar", "firs"}));
}

TEST(UnixHTTPWaiting, WritingToAPeerThatClosesFailsWithoutASignal)
{
    test::TempTree tree;
    FakeEngine engine(tree.path("e.sock"), FakeEngine::Script {FakeEngine::closeUnread()});
    // Larger than the socket buffer, so the write really meets the closed peer.
    const QByteArray json = "\"" + QByteArray(1 << 20, 'j') + "\"";
    const Outcome got = outcomeOf([&] { return UnixHTTP::send("POST", "/x", engine.socket(), json, 5).body; });
    // Writing to a closed socket raises SIGPIPE by default, which would end the whole test
    // process. Reaching this line with a send failure shows that the signal did not do so.
    EXPECT_EQ(got, Outcome(UnixHTTP::Failure(Code::send))) << describe(got);
}

TEST(UnixHTTPConnect, AFullBacklogFailsWithEagainInsteadOfWaiting)
{
    test::TempTree tree;
    test::FullBacklog listener(tree.path("full.sock"));
    if (!listener.isFull())
        GTEST_SKIP() << "the kernel kept accepting connections into the backlog";
    const Outcome got = outcomeOf([&] { return UnixHTTP::send("GET", "/_ping", tree.path("full.sock"), std::nullopt, 0.3).body; });
    // For a Unix socket a connect that does not block reports a full backlog as EAGAIN at once.
    // The result must be that connect failure and not a timeout.
    EXPECT_EQ(got, Outcome(UnixHTTP::Failure::connect(EAGAIN))) << describe(got);
}

TEST(UnixHTTPConnect, SocketPathsUpToTheAddressLimitConnectAndLeakNoDescriptor)
{
    test::TempTree tree;
    const std::size_t folder = tree.root().size() + 1;
    // The root and its slash must leave room for a file name, or the subtraction below would wrap
    // around, as the sizes are unsigned.
    ASSERT_LT(folder + 1, UnixHTTP::pathLimit) << "the temporary folder's path is too long for this test";
    // Fills the path up to the limit exactly: with a root of 7 characters, `folder` is 8 and the
    // name gets 99 letters, 107 in total. A Linux socket address has 108 bytes for the path, one
    // of them for the closing NUL.
    const std::string longest = tree.path(std::string(UnixHTTP::pathLimit - folder, 's'));
    ASSERT_EQ(longest.size(), 107u);
    {
        // The block ends this engine before the descriptors are counted below, so its own sockets
        // do not disturb the comparison.
        FakeEngine engine(longest, FakeEngine::Script {FakeEngine::send(FakeEngine::ok("OK"))});
        EXPECT_EQ(UnixHTTP::send("GET", "/_ping", longest).body, "OK");
    }
    struct Case {
        std::string socket;
        Outcome expected;
    };
    // One letter more than the longest path is refused as too long. A plain file exists but nobody
    // listens on it, hence ECONNREFUSED and not ENOENT. The path with a NUL inside must give
    // EINVAL: cut at the NUL, it would name "a", a different path.
    const Case cases[] = {
        {longest + "s", UnixHTTP::Failure(Code::pathTooLong)},
        {tree.path("missing.sock"), UnixHTTP::Failure::connect(ENOENT)},
        {tree.file("plain"), UnixHTTP::Failure::connect(ECONNREFUSED)},
        {tree.path("a") + std::string(1, '\0') + "b", UnixHTTP::Failure::connect(EINVAL)},
    };
    for (const Case& c : cases) {
        // Taken anew for each row, so the row that leaks a socket on its way out is the one
        // reported.
        const int before = openDescriptors();
        const Outcome got = outcomeOf([&] { return UnixHTTP::send("GET", "/_ping", c.socket).body; });
        EXPECT_EQ(got, c.expected) << c.socket << ": " << describe(got);
        EXPECT_EQ(openDescriptors(), before) << c.socket;
    }
}

TEST(QueryEscaped, KeepsOnlyUnreservedBytesAndSlashes)
{
    // An escaped byte becomes a percent sign and two upper-case hexadecimal digits: a space, 0x20,
    // gives %20. The percent sign is escaped too, or the receiver would decode text that was never
    // encoded. The plus sign becomes %2B, since in a query it may be read as a space.
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"", ""},
        {"a b", "a%20b"},
        {"/w/a b#c%.txt", "/w/a%20b%23c%25.txt"},
        {"AZaz09-._~/", "AZaz09-._~/"},
        {"?&=+", "%3F%26%3D%2B"},
        {"caf\xE9", "caf%E9"},            // not UTF-8: the byte itself
        {"\xC3\xBC\n", "%C3%BC%0A"},       // UTF-8: each byte, upper-case digits
    };
    for (const auto& [value, escaped] : cases)
        EXPECT_EQ(queryEscaped(value), escaped) << value.toStdString();
}

} // namespace
} // namespace vf
