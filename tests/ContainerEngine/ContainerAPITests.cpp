/*
 * Checks ContainerAPI against a scripted engine on a Unix socket in a temporary directory,
 * comparing requests byte for byte and answers with the result or error they must lead to. A test
 * writes the answer into a FakeEngine, makes the call, then reads back what the fake recorded.
 * Tables hold one case per row, and a row gets a tree and a fake of its own, so no recorded
 * request carries over to the next. Errors are turned into optional values by errorOf, where
 * nullopt means success, so that a row can state either outcome.
 */
#include "ContainerEngine/ContainerAPI.h"

#include "TestSupport/FakeEngine.h"
#include "TestSupport/TempTree.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <stdexcept>
#include <variant>

namespace vf {
namespace {

using test::FakeEngine;
using Code = ContainerAPIError::Code;

// 16 characters four times make the 64 lower-case hex digits that are accepted as an id. The
// refused ids further down are made from this one by changing case, length or tail.
const QString id = QStringLiteral("0123456789abcdef").repeated(4);
const QByteArray execID = QByteArray("fedcba9876543210").repeated(4);
// The headers shared by the requests, in the order they are sent. Whole requests are compared with
// it, so a header added, dropped or moved fails those tests.
const QByteArray common = "Host: docker\r\nUser-Agent: VellFiles\r\nAccept: */*\r\nConnection: close\r\n";

// The version given here turns up in the request paths as the prefix "/v1.41".
ContainerEngine engineAt(const FakeEngine& fake)
{
    return ContainerEngine {fake.socket(), QStringLiteral("Fake"), QStringLiteral("1.41")};
}

// Content-Length is taken from the body, so the reader knows where the answer ends without waiting
// for the connection to close. An empty body is announced as 0.
QByteArray answer(const QByteArray& statusLine, const QByteArray& body)
{
    return FakeEngine::response(statusLine, {"Content-Length: " + QByteArray::number(body.size())}, body);
}

// The error a call threw, none when it returned.
std::optional<ContainerAPIError> errorOf(const std::function<void()>& call)
{
    // Catches this one type: any other exception leaves the helper and fails the test in gtest.
    try {
        call();
    } catch (const ContainerAPIError& error) {
        return error;
    }
    return std::nullopt;
}

// Makes a failed comparison readable. The text is cut to 60 characters because some cases carry
// messages of several hundred.
std::string describe(const std::optional<ContainerAPIError>& error)
{
    if (!error)
        return "success";
    return "code " + std::to_string(int(error->code)) + " status " + std::to_string(error->statusCode) + " \""
        + error->text.left(60).toStdString() + "\"";
}

TEST(ContainerAPIPerform, EachActionIsOnePostWithAnEmptyBody)
{
    // Goes over the whole list of actions, so an action added to that list is checked here without
    // a new row.
    for (const ContainerAction action : allContainerActions) {
        test::TempTree tree;
        FakeEngine fake(tree.path("e.sock"), FakeEngine::Script {FakeEngine::send(answer("HTTP/1.1 204 No Content", {}))});
        ContainerAPI::perform(action, engineAt(fake), id);
        const auto requests = fake.requests();
        ASSERT_EQ(requests.size(), 1u);
        // The expected text ends with the blank line after the headers, so a single body byte
        // would fail it. The length of 0 is sent explicitly.
        EXPECT_EQ(requests[0].raw, "POST /v1.41/containers/" + id.toLatin1() + "/" + endpoint(action).toLatin1()
                                       + " HTTP/1.1\r\n" + common + "Content-Length: 0\r\n\r\n");
    }
}

TEST(ContainerAPIPerform, AnswersMapToSuccessOrTheirError)
{
    const QString sentence = QStringLiteral("Container is already paused");
    // The "\\n" is a backslash and an n, the JSON escape for a line feed. The expected text has
    // 200 a, then 100 b and an ellipsis: the line feed is gone and the message is cut after 300
    // characters.
    QByteArray longMessage = QByteArray(200, 'a') + "\\n" + QByteArray(200, 'b');
    // 200, 204 and 304 are success, but 201 is not, although it is a 2xx status. A 404 becomes
    // notFound and loses its message, while a 409 keeps status and sentence here, unlike in the
    // list, exec and archive calls, where it becomes notRunning. A body that isn't an object with
    // a string "message" leaves the text empty.
    const struct {
        QByteArray statusLine;
        QByteArray body;
        std::optional<ContainerAPIError> expected;
    } cases[] = {
        {"HTTP/1.1 200 OK", {}, std::nullopt},
        {"HTTP/1.1 204 No Content", {}, std::nullopt},
        {"HTTP/1.1 304 Not Modified", {}, std::nullopt},
        {"HTTP/1.1 409 Conflict", R"({"message":"Container is already paused"})", ContainerAPIError::status(409, sentence)},
        {"HTTP/1.1 404 Not Found", R"({"message":"no such container"})", ContainerAPIError(Code::notFound)},
        {"HTTP/1.1 500 Internal Server Error", R"({"message":")" + longMessage + "\"}",
         ContainerAPIError::status(500, QString(200, u'a') + QString(100, u'b') + QChar(0x2026))},
        {"HTTP/1.1 500 Internal Server Error", "<html><body>oops</body></html>", ContainerAPIError::status(500, {})},
        {"HTTP/1.1 500 Internal Server Error", R"(["message"])", ContainerAPIError::status(500, {})},
        {"HTTP/1.1 500 Internal Server Error", R"({"message":7})", ContainerAPIError::status(500, {})},
        // Only the first 4096 bytes are read for the message: this one is cut inside its JSON.
        {"HTTP/1.1 500 Internal Server Error", R"({"message":")" + QByteArray(5000, 'm') + "\"}",
         ContainerAPIError::status(500, {})},
        {"HTTP/1.1 201 Created", {}, ContainerAPIError::status(201, {})},
    };
    for (const auto& c : cases) {
        test::TempTree tree;
        FakeEngine fake(tree.path("e.sock"), FakeEngine::Script {FakeEngine::send(answer(c.statusLine, c.body))});
        const auto error = errorOf([&] { ContainerAPI::perform(ContainerAction::pause, engineAt(fake), id); });
        EXPECT_EQ(error, c.expected) << c.statusLine.toStdString() << ": " << describe(error);
    }
}

TEST(ContainerAPIRequests, AnIDThatIsNoContainerIDIsNotFoundWithoutAsking)
{
    test::TempTree tree;
    FakeEngine fake(tree.path("e.sock"), FakeEngine::Script {FakeEngine::send(answer("HTTP/1.1 204 No Content", {}))});
    const ContainerEngine engine = engineAt(fake);
    // Still 64 hex digits, but with A to F in upper case, which is not accepted as a container id.
    const QString upper = id.toUpper();
    // The id becomes part of the request path, so one with "/../x" at its end would change which
    // path is asked for. The others fail on case or on having 63 digits.
    const std::function<void()> calls[] = {
        [&] { ContainerAPI::perform(ContainerAction::stop, engine, upper); },
        [&] { ContainerAPI::perform(ContainerAction::start, engine, id.left(63)); },
        [&] { ContainerAPI::exec(engine, upper, {"/bin/true"}); },
        [&] { ContainerAPI::archive(engine, id + "/../x", "/", 5, std::nullopt, {}, [](QByteArrayView) { return true; }); },
    };
    for (const auto& call : calls)
        EXPECT_EQ(errorOf(call), ContainerAPIError(Code::notFound));
    // The fake would have answered 204, so the count shows that the ids are refused before a
    // connection is opened.
    EXPECT_EQ(fake.connections(), 0);
}

TEST(ContainerAPIRequests, TransportFailuresAreCarriedInside)
{
    test::TempTree tree;
    // Nothing listens at this path and no such file exists, so connecting fails with ENOENT.
    const ContainerEngine missing {tree.path("none.sock"), QStringLiteral("Fake"), QStringLiteral("1.41")};
    // The errno stays readable inside the wrapped failure. The event stream isn't among these
    // calls because it throws its transport failures unwrapped.
    const auto expected = ContainerAPIError::transport(UnixHTTP::Failure::connect(ENOENT));
    EXPECT_EQ(errorOf([&] { ContainerAPI::perform(ContainerAction::start, missing, id); }), expected);
    EXPECT_EQ(errorOf([&] { ContainerAPI::containers(missing); }), expected);
    EXPECT_EQ(errorOf([&] { ContainerAPI::exec(missing, id, {"/bin/true"}); }), expected);
    EXPECT_EQ(errorOf([&] { ContainerAPI::archive(missing, id, "/", 5, std::nullopt, {}, [](QByteArrayView) { return true; }); }),
              expected);
}

TEST(ContainerAPIContainers, TheListIsAskedForWithStoppedContainersAndDecoded)
{
    // The engine's name has a leading slash: "/web" must be decoded to "web".
    const QByteArray list = R"([{"Id":")" + id.toLatin1() + R"(","Names":["/web"],"State":"running"}])";
    // A 200 whose JSON is an object instead of an array is malformed. The last body is 16,777,218
    // bytes with its brackets; it would be valid JSON for an empty list, yet it is refused for its
    // size.
    const struct {
        QByteArray response;
        std::optional<ContainerAPIError> expected;
    } cases[] = {
        {FakeEngine::ok(list), std::nullopt},
        {FakeEngine::ok(R"({"message":"not a list"})"), ContainerAPIError(Code::malformed)},
        {answer("HTTP/1.1 409 Conflict", R"({"message":"busy"})"), ContainerAPIError(Code::notRunning)},
        {answer("HTTP/1.1 404 Not Found", {}), ContainerAPIError(Code::notFound)},
        {answer("HTTP/1.1 503 Unavailable", R"({"message":"later"})"), ContainerAPIError::status(503, QStringLiteral("later"))},
        {FakeEngine::ok("[" + QByteArray(16'777'216, ' ') + "]"),
         ContainerAPIError::transport(UnixHTTP::Failure(UnixHTTP::Failure::Code::tooLarge))},
    };
    for (const auto& c : cases) {
        test::TempTree tree;
        FakeEngine fake(tree.path("e.sock"), FakeEngine::Script {FakeEngine::send(c.response)});
        std::vector<ContainerInfo> infos;
        const auto error = errorOf([&] { infos = ContainerAPI::containers(engineAt(fake)); });
        EXPECT_EQ(error, c.expected) << c.response.left(40).toStdString() << ": " << describe(error);
        // One request for failures too: the call doesn't try again. The assertion also guards the
        // index below.
        ASSERT_EQ(fake.requests().size(), 1u);
        EXPECT_EQ(fake.requests()[0].raw, "GET /v1.41/containers/json?all=1 HTTP/1.1\r\n" + common + "\r\n");
        if (!c.expected) {
            ASSERT_EQ(infos.size(), 1u);
            EXPECT_EQ(infos[0].name, QStringLiteral("web"));
        }
    }
}

// A list that comes a byte at a time, each within the idle time, is given up at the total time;
// one too large is refused. Each failure says what happened.
TEST(ContainerAPIContainers, AListTrickledPastItsTotalTimeOrTooLargeIsGivenUpWithItsMessage)
{
    // 22 bytes, each sent after a pause of 40 ms, take at least 880 ms in all.
    const QByteArray list = "[" + QByteArray(20, ' ') + "]";
    // The full length is announced first, so the reader has to wait for the last byte and can't
    // take a partial list for a whole one.
    FakeEngine::Script trickled {FakeEngine::send("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(list.size()) + "\r\n\r\n")};
    for (const char byte : list) {
        trickled.push_back(FakeEngine::pause(std::chrono::milliseconds(40)));
        trickled.push_back(FakeEngine::send(QByteArray(1, byte)));
    }
    const struct {
        const char* label;
        FakeEngine::Script script;
        // In seconds. With 0.3 the call gives up after about seven of the 22 bytes, while the same
        // script finishes within the default total.
        double total;
        std::optional<UnixHTTP::Failure::Code> failure;
        QString message;
    } cases[] = {
        {"trickled past the total time", trickled, 0.3, UnixHTTP::Failure::Code::timeout,
         QStringLiteral("The container engine didn’t answer in time.")},
        {"trickled within the total time", trickled, ContainerAPI::listTotal, std::nullopt, {}},
        {"larger than the list bound",
         {FakeEngine::send(FakeEngine::ok("[" + QByteArray(ContainerAPI::listLimit, ' ') + "]"))}, ContainerAPI::listTotal,
         UnixHTTP::Failure::Code::tooLarge, QStringLiteral("The container engine’s answer was larger than VellFiles reads.")},
    };
    for (const auto& c : cases) {
        test::TempTree tree;
        FakeEngine fake(tree.path("e.sock"), c.script);
        // Starts with one element, so that an empty vector afterwards proves the call returned and
        // its empty list was assigned.
        std::vector<ContainerInfo> infos {ContainerInfo {}};
        const auto error = errorOf([&] { infos = ContainerAPI::containers(engineAt(fake), c.total); });
        if (!c.failure) {
            EXPECT_EQ(error, std::nullopt) << c.label << ": " << describe(error);
            EXPECT_TRUE(infos.empty()) << c.label;
            continue;
        }
        EXPECT_EQ(error, ContainerAPIError::transport(UnixHTTP::Failure(*c.failure))) << c.label << ": " << describe(error);
        // The expectation above doesn't end the test when it fails, so the optional is checked
        // before it is read.
        if (error) {
            EXPECT_EQ(error->message(), c.message) << c.label;
        }
    }
}

// Encodes one HTTP chunk: the size in hex, the bytes, and a line end after each. "{}\n" becomes
// "3", CRLF, the three bytes, CRLF. Don't pass empty bytes: that gives "0\r\n\r\n", which ends the
// stream.
QByteArray chunk(const QByteArray& bytes)
{
    return QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n";
}

// Announces chunks and no length, so the stream stays open until a zero chunk. Tests append that
// chunk for a regular end and leave it out for a broken or silent one.
const QByteArray eventsHead = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";

TEST(ContainerAPIEvents, TheFilterNamesContainerEventsInItsOwnOrder)
{
    test::TempTree tree;
    // The stream ends at once without an event, so the call returns and the request can be looked
    // at.
    FakeEngine fake(tree.path("e.sock"), FakeEngine::Script {FakeEngine::send(eventsHead + "0\r\n\r\n")});
    ContainerAPI::watchEvents(engineAt(fake), {}, [] {});
    // The expected query is percent-encoded JSON: %7B%22type%22%3A%5B starts {"type":[ and %2C is
    // a comma. It is compared as text, so the order of keys and event names counts.
    ASSERT_EQ(fake.requests().size(), 1u);
    // Podman names exits and removals "died" and "remove"; without them those never arrive.
    EXPECT_EQ(fake.requests()[0].path,
              "/v1.41/events?filters=%7B%22type%22%3A%5B%22container%22%5D%2C%22event%22%3A%5B%22create%22%2C"
              "%22destroy%22%2C%22die%22%2C%22kill%22%2C%22oom%22%2C%22pause%22%2C%22rename%22%2C%22restart%22%2C"
              "%22start%22%2C%22stop%22%2C%22unpause%22%2C%22update%22%2C%22died%22%2C%22remove%22%5D%7D");
    EXPECT_EQ(fake.requests()[0].raw.left(4), "GET ");
}

TEST(ContainerAPIEvents, EveryCompleteLineIsOneChangeWhenItsLineFeedArrives)
{
    // Line feeds are what is counted, not JSON objects: an empty line is a change, and text after
    // the last line feed is dropped at the end of the stream. An event split into "{\"a\"", ":1"
    // and "}\n" counts once, with its third piece.
    const struct {
        const char* name;
        std::vector<QByteArray> pieces;
        int changes;
    } cases[] = {
        {"two events in one piece", {"{\"a\":1}\n{\"b\":2}\n"}, 2},
        {"one event over three pieces", {"{\"a\"", ":1", "}\n"}, 1},
        {"an empty line counts", {"\n", "{}\n"}, 2},
        {"an unfinished line does not", {"{}\n{\"cut"}, 1},
    };
    for (const auto& c : cases) {
        test::TempTree tree;
        FakeEngine::Script script {FakeEngine::send(eventsHead)};
        // Each chunk reaches the receiver as a piece of its own.
        for (const QByteArray& piece : c.pieces)
            script.push_back(FakeEngine::send(chunk(piece)));
        script.push_back(FakeEngine::send("0\r\n\r\n"));
        FakeEngine fake(tree.path("e.sock"), script);
        int changes = 0;
        ContainerAPI::watchEvents(engineAt(fake), {}, [&] { ++changes; });
        EXPECT_EQ(changes, c.changes) << c.name;
    }
}

// A flood ends the stream with its message instead of keeping the reader busy: no more changes
// than the bound are told for one second, and a stream within the bound ends as usual.
TEST(ContainerAPIEvents, AFloodPastTheRateBoundEndsTheStreamWithItsMessage)
{
    const int bound = ContainerAPI::eventsPerSecond;
    // The rows sit on both sides of the edge: exactly the bound must pass, one more must fail, and
    // twenty times as many must fail in the same way.
    const struct {
        int events;
        bool flood;
    } cases[] = {{bound, false}, {bound + 1, true}, {bound * 20, true}};
    for (const auto& c : cases) {
        test::TempTree tree;
        QByteArray lines;
        // The line feed stands in a literal of its own because a raw string would keep it as a
        // backslash and an n.
        for (int i = 0; i < c.events; ++i)
            lines += R"({"Type":"container","Action":"start"})" "\n";
        // The whole flood in one piece, then the end of the stream.
        FakeEngine fake(tree.path("e.sock"), FakeEngine::Script {FakeEngine::send(eventsHead + chunk(lines) + "0\r\n\r\n")});
        int changes = 0;
        const auto error = errorOf([&] { ContainerAPI::watchEvents(engineAt(fake), {}, [&] { ++changes; }); });
        if (c.flood) {
            // Asserted, not just expected, because the next lines dereference the optional.
            ASSERT_TRUE(error) << c.events;
            EXPECT_EQ(*error, ContainerAPIError::beyond(Code::tooManyEvents, bound)) << c.events;
            // The number is formatted with the default locale, so the expected sentence is built
            // the same way and holds wherever digits are grouped differently.
            EXPECT_EQ(error->message(), QStringLiteral("The container engine sent more than %1 events in a second, "
                                                       "so VellFiles stopped following them for a while.")
                                            .arg(QLocale().toString(bound)));
            // The event past the bound throws without being told, so the callback ran exactly as
            // often as the bound allows.
            EXPECT_EQ(changes, bound) << c.events;
        } else {
            EXPECT_FALSE(error) << describe(error);
            EXPECT_EQ(changes, c.events);
        }
    }
}

// The lines of an error body reach the callback before the status is judged, so a caller may see
// changes and then an exception. The body has two line feeds, hence two changes, and its message
// is not put into the error.
TEST(ContainerAPIEvents, AnUnsuccessfulAnswerCountsItsLinesAndThenFailsWithItsBareStatus)
{
    test::TempTree tree;
    FakeEngine fake(tree.path("e.sock"),
                    FakeEngine::Script {FakeEngine::send(answer("HTTP/1.1 404 Not Found", "{\"message\":\"page\"}\nnot\n"))});
    int changes = 0;
    EXPECT_EQ(errorOf([&] { ContainerAPI::watchEvents(engineAt(fake), {}, [&] { ++changes; }); }),
              ContainerAPIError::status(404, {}));
    EXPECT_EQ(changes, 2);
}

TEST(ContainerAPIEvents, TransportFailuresPassBareAndAStopEndsASilentStream)
{
    test::TempTree tree;
    // Sends one event and then holds the connection open, so no end of stream can make the call
    // return.
    FakeEngine fake(tree.path("e.sock"), FakeEngine::Script {FakeEngine::send(eventsHead + chunk("{}\n")), FakeEngine::hold()});
    bool changed = false;
    // Caught by hand because the failure arrives as a UnixHTTP::Failure and not wrapped in a
    // ContainerAPIError, the type errorOf catches.
    try {
        // Once the first event came, the stop check answers true while the engine stays silent.
        ContainerAPI::watchEvents(engineAt(fake), [&] { return changed; }, [&] { changed = true; });
        // A stop is reported by an exception. Without this line a normal return would go
        // unnoticed, as no catch would run.
        ADD_FAILURE() << "a stopped stream returned normally";
    } catch (const UnixHTTP::Failure& failure) {
        EXPECT_EQ(failure, UnixHTTP::Failure(UnixHTTP::Failure::Code::stopped));
    }
    EXPECT_TRUE(changed);

    // The script ends after a whole chunk but without the zero chunk. That has to count as a
    // closed connection, not as a regular end.
    FakeEngine closing(tree.path("c.sock"), FakeEngine::Script {FakeEngine::send(eventsHead + chunk("{}\n"))});
    try {
        ContainerAPI::watchEvents(engineAt(closing), {}, [] {});
        ADD_FAILURE() << "a stream cut inside its chunks returned normally";
    } catch (const UnixHTTP::Failure& failure) {
        EXPECT_EQ(failure, UnixHTTP::Failure(UnixHTTP::Failure::Code::closed));
    }
}

// Builds one frame of Docker's raw stream: byte 0 names the stream, 1 for output and 2 for errors,
// and bytes 4 to 7 hold the length, high byte first. Only the two low bytes are filled in, so a
// payload may have at most 65,535 bytes. A payload of 300 gives 1 and 44, as 1 * 256 + 44 = 300.
QByteArray frame(unsigned char stream, const QByteArray& payload)
{
    QByteArray header(8, '\0');
    header[0] = char(stream);
    header[6] = char(payload.size() >> 8);
    header[7] = char(payload.size());
    return header + payload;
}

// An engine for one exec: create, start and inspect answer as given; the start answer is read
// until close, as the engines send it.
struct ExecEngine {
    QByteArray create = answer("HTTP/1.1 201 Created", R"({"Id":")" + execID + "\"}");
    // An error frame sits between two output frames, so the reader must sort them: "hi\n" and
    // "there" join to "hi\nthere", and "warn" goes to the errors.
    QByteArray start = FakeEngine::response("HTTP/1.1 200 OK", {"Content-Type: application/vnd.docker.raw-stream"},
                                            frame(1, "hi\n") + frame(2, "warn") + frame(1, "there"));
    QByteArray inspect = FakeEngine::ok(R"({"ExitCode":3,"Running":false})");

    FakeEngine::Responder responder() const
    {
        // Copies the whole struct into the lambda, so the responder stays valid when it is made
        // from a temporary, as in ExecEngine().responder().
        return [*this](const FakeEngine::Request& request) {
            // The end of the path tells the steps apart. Create ends in "/exec" and falls through
            // to the last return, as would any unexpected path.
            if (request.path.endsWith("/start"))
                return FakeEngine::Script {FakeEngine::send(start)};
            if (request.path.endsWith("/json"))
                return FakeEngine::Script {FakeEngine::send(inspect)};
            return FakeEngine::Script {FakeEngine::send(create)};
        };
    }
};

TEST(ContainerAPIExec, CreateStartAndInspectGoOutAsTheEngineExpects)
{
    test::TempTree tree;
    FakeEngine fake(tree.path("e.sock"), ExecEngine().responder());
    // Holds what is hard to put into JSON: a byte that is not valid UTF-8, quotes, a backslash and
    // a line feed.
    const std::string odd = "/w/caf\xE9 \"q\"\\\n";
    const ContainerAPI::ExecResult result = ContainerAPI::exec(engineAt(fake), id, {"/bin/sh", "-c", "ls", odd});
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.output, "hi\nthere");
    EXPECT_EQ(result.errors, "warn");

    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/v1.41/containers/" + id.toLatin1() + "/exec");
    EXPECT_TRUE(requests[0].raw.contains("Content-Type: application/json\r\n"));
    // The byte that is not UTF-8 goes out as it is; the quote, backslash and line feed escaped.
    EXPECT_TRUE(requests[0].body.contains(R"(,"/w/caf)" "\xE9" R"( \"q\"\\\u000a"])")) << requests[0].body.toStdString();
    QJsonParseError parsed;
    // Qt's JSON parser rejects bytes that are not UTF-8, so the byte is replaced by an "e" in a
    // copy. That is why the expected argument below reads "cafe".
    QByteArray utf8Body = requests[0].body;
    utf8Body.replace('\xE9', "e");
    const QJsonObject configuration = QJsonDocument::fromJson(utf8Body, &parsed).object();
    ASSERT_EQ(parsed.error, QJsonParseError::NoError) << requests[0].body.toStdString();
    // Compared as an object, so the order of keys is free, but a missing or additional key fails.
    // Without a terminal the engine sends framed output, which lets output and errors be told
    // apart. LC_ALL=C keeps the messages of commands untranslated.
    const QJsonObject expected {
        {"AttachStdin", false},
        {"AttachStdout", true},
        {"AttachStderr", true},
        {"Tty", false},
        {"Cmd", QJsonArray {"/bin/sh", "-c", "ls", "/w/cafe \"q\"\\\n"}},
        {"Env", QJsonArray {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C"}},
    };
    EXPECT_EQ(configuration, expected);
    // The exec id from the create answer has to appear in this path and in the inspect path below.
    // 28 is the length of the JSON body that follows.
    EXPECT_EQ(requests[1].raw, "POST /v1.41/exec/" + execID + "/start HTTP/1.1\r\n" + common
                                   + "Content-Type: application/json\r\nContent-Length: 28\r\n\r\n"
                                   + R"({"Detach":false,"Tty":false})");
    EXPECT_EQ(requests[2].raw, "GET /v1.41/exec/" + execID + "/json HTTP/1.1\r\n" + common + "\r\n");
}

TEST(ContainerAPIExec, UnsuccessfulStepsMapToErrorsAndALostExitCodeIsNoError)
{
    const auto status = [](const char* line, const QByteArray& body) { return answer(line, body); };
    struct Case {
        const char* name;
        ExecEngine engine;
        qsizetype limit = 1024;
        std::optional<ContainerAPIError> expected;
        // Rows that expect an error can leave this out, since the exit code is compared only when
        // the call succeeded.
        std::optional<int> exitCode = 3;
    };
    std::vector<Case> cases;
    // Starts from an engine that answers everything well and applies one change, so a row differs
    // from the "fine" case in a single answer.
    const auto with = [](auto change) { ExecEngine engine; change(engine); return engine; };
    cases.push_back({"fine", {}, 1024, std::nullopt, 3});
    // The engine's word "paused" is dropped: for exec a 409 means the container isn't running,
    // whatever the message says.
    cases.push_back({"create 409", with([&](ExecEngine& e) { e.create = status("HTTP/1.1 409 Conflict", R"({"message":"paused"})"); }),
                     1024, ContainerAPIError(Code::notRunning)});
    cases.push_back({"create 404", with([&](ExecEngine& e) { e.create = status("HTTP/1.1 404 Not Found", {}); }), 1024,
                     ContainerAPIError(Code::notFound)});
    cases.push_back({"create 500", with([&](ExecEngine& e) {
                         e.create = status("HTTP/1.1 500 Internal Server Error", R"({"message":"state improper"})");
                     }),
                     1024, ContainerAPIError::status(500, QStringLiteral("state improper"))});
    // The body has a usable id, but create must answer 201: any success status would not do.
    cases.push_back({"create 200", with([&](ExecEngine& e) { e.create = FakeEngine::ok(R"({"Id":")" + execID + "\"}"); }),
                     1024, ContainerAPIError::status(200, {})});
    // The id goes into the paths of the next two requests, so it is held to lower-case hex before
    // it is used there.
    cases.push_back({"upper-case exec id", with([&](ExecEngine& e) {
                         e.create = status("HTTP/1.1 201 Created", R"({"Id":")" + execID.toUpper() + "\"}");
                     }),
                     1024, ContainerAPIError(Code::malformed)});
    cases.push_back({"no exec id", with([&](ExecEngine& e) { e.create = status("HTTP/1.1 201 Created", "[]"); }), 1024,
                     ContainerAPIError(Code::malformed)});
    // A failed start is read for its JSON message and not as frames of output.
    cases.push_back({"start 404", with([&](ExecEngine& e) { e.start = status("HTTP/1.1 404 Not Found", R"({"message":"gone"})"); }),
                     1024, ContainerAPIError(Code::notFound)});
    cases.push_back({"start 500", with([&](ExecEngine& e) {
                         e.start = status("HTTP/1.1 500 Internal Server Error", R"({"message":"no"})");
                     }),
                     1024, ContainerAPIError::status(500, QStringLiteral("no"))});
    // "hi\nthere" alone has 8 bytes, one more than the limit of 7. The call then fails as a whole
    // and returns no cut output.
    cases.push_back({"output over the limit", {}, 7,
                     ContainerAPIError::transport(UnixHTTP::Failure(UnixHTTP::Failure::Code::tooLarge))});
    // From here on the command has already run, so its output is kept and trouble with the inspect
    // step just leaves the exit code empty.
    cases.push_back({"inspect 500", with([&](ExecEngine& e) { e.inspect = status("HTTP/1.1 500 Internal Server Error", {}); }),
                     1024, std::nullopt, std::nullopt});
    cases.push_back({"exit code null", with([&](ExecEngine& e) { e.inspect = FakeEngine::ok(R"({"ExitCode":null})"); }), 1024,
                     std::nullopt, std::nullopt});
    // A fraction is not rounded or cut to 1: it counts as no exit code.
    cases.push_back({"exit code not whole", with([&](ExecEngine& e) { e.inspect = FakeEngine::ok(R"({"ExitCode":1.5})"); }),
                     1024, std::nullopt, std::nullopt});
    // The fake sends no bytes for inspect, so even a missing answer doesn't cost the caller the
    // output.
    cases.push_back({"inspect unanswered", with([&](ExecEngine& e) { e.inspect = {}; }), 1024, std::nullopt, std::nullopt});
    for (const Case& c : cases) {
        test::TempTree tree;
        FakeEngine fake(tree.path("e.sock"), c.engine.responder());
        ContainerAPI::ExecResult result;
        const auto error = errorOf([&] { result = ContainerAPI::exec(engineAt(fake), id, {"/bin/true"}, c.limit, 5, 10); });
        EXPECT_EQ(error, c.expected) << c.name << ": " << describe(error);
        if (!c.expected) {
            EXPECT_EQ(result.exitCode, c.exitCode) << c.name;
            EXPECT_EQ(result.output, "hi\nthere") << c.name;
        }
    }
}

TEST(ContainerAPIArchive, ThePathGoesOutEscapedByteForByte)
{
    // Letters, digits, slashes and "-", "_", ".", "~" stay; other bytes become % and two
    // upper-case hex digits. The byte E9 goes out as %E9, not as the %C3%A9 of its UTF-8 form, so
    // the engine gets the very name asked for. An unescaped "&" would start another parameter, and
    // a "+" may be read as a space.
    const struct {
        std::string path;
        QByteArray query;
    } cases[] = {
        {"/w/a b#c%.txt", "/w/a%20b%23c%25.txt"},
        {"/data/caf\xE9", "/data/caf%E9"},
        {"/a?b&c=d+e", "/a%3Fb%26c%3Dd%2Be"},
        {"/x-y_z.~", "/x-y_z.~"},
    };
    for (const auto& c : cases) {
        test::TempTree tree;
        // "tar" is no valid archive, which shows that the bytes are handed on without being
        // parsed.
        FakeEngine fake(tree.path("e.sock"), FakeEngine::Script {FakeEngine::send(FakeEngine::ok("tar"))});
        QByteArray received;
        ContainerAPI::archive(engineAt(fake), id, c.path, 5, std::nullopt, {}, [&](QByteArrayView piece) {
            received += piece;
            return true;
        });
        EXPECT_EQ(received, "tar");
        ASSERT_EQ(fake.requests().size(), 1u);
        EXPECT_EQ(fake.requests()[0].raw,
                  "GET /v1.41/containers/" + id.toLatin1() + "/archive?path=" + c.query + " HTTP/1.1\r\n" + common + "\r\n");
    }
}

TEST(ContainerAPIArchive, TheReceiverDecidesHowMuchIsReadAndItsErrorsPassThrough)
{
    test::TempTree tree;
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/x-tar\r\nTransfer-Encoding: chunked\r\n\r\n";
    // The engine never ends this archive: only the receiver's answer can end the call.
    FakeEngine endless(tree.path("e.sock"), FakeEngine::Script {FakeEngine::send(head + chunk("first")), FakeEngine::hold()});
    QByteArray received;
    // Answering false ends the call with a normal return, unlike the stop check of the event
    // stream, which ends it with an exception.
    ContainerAPI::archive(engineAt(endless), id, "/data", 30, std::nullopt, {}, [&](QByteArrayView piece) {
        received += piece;
        return false;
    });
    EXPECT_EQ(received, "first");

    FakeEngine whole(tree.path("w.sock"), FakeEngine::Script {FakeEngine::send(head + chunk("a") + chunk("b") + "0\r\n\r\n")});
    // An exception of the receiver leaves the call with its own type, so a caller can tell a full
    // disk from a failure of the engine. The lambda names bool as its return type because a body
    // that only throws would be deduced as void.
    EXPECT_THROW(ContainerAPI::archive(engineAt(whole), id, "/data", 5, std::nullopt, {},
                                       [](QByteArrayView) -> bool { throw std::runtime_error("full disk"); }),
                 std::runtime_error);
}

TEST(ContainerAPIArchive, AnUnsuccessfulAnswerIsReadOnlyForItsMessage)
{
    // 404 and 409 become codes without text, and the 500 keeps the engine's sentence.
    const struct {
        QByteArray statusLine;
        std::optional<ContainerAPIError> expected;
    } cases[] = {
        {"HTTP/1.1 404 Not Found", ContainerAPIError(Code::notFound)},
        {"HTTP/1.1 409 Conflict", ContainerAPIError(Code::notRunning)},
        {"HTTP/1.1 500 Internal Server Error", ContainerAPIError::status(500, QStringLiteral("no such file or directory"))},
    };
    for (const auto& c : cases) {
        test::TempTree tree;
        // 4096 bytes of answer, then silence: reading on would wait out the idle time.
        const QByteArray message = R"({"message":"no such file or directory"})";
        // The message takes 39 bytes and 4057 spaces fill it up to 4096; JSON allows spaces after
        // the object, so it still parses. No length is announced, so the reader must stop by its
        // own bound.
        FakeEngine fake(tree.path("e.sock"),
                        FakeEngine::Script {FakeEngine::send(FakeEngine::response(c.statusLine, {}, message + QByteArray(4096 - message.size(), ' '))),
                                            FakeEngine::hold()});
        bool received = false;
        const auto error = errorOf([&] {
            ContainerAPI::archive(engineAt(fake), id, "/missing", 30, std::nullopt, {}, [&](QByteArrayView) {
                received = true;
                return true;
            });
        });
        EXPECT_EQ(error, c.expected) << c.statusLine.toStdString() << ": " << describe(error);
        // The receiver isn't called for an error answer, so the engine's JSON can't end up among
        // the archive's bytes.
        EXPECT_FALSE(received);
    }
}

} // namespace
} // namespace vf
