/*
 * Follows the search for a container engine through its stages: reading a socket path from a host
 * string, listing candidate paths in order, checking that a path is a usable socket, probing it
 * over HTTP and naming the engine found. The listing tests pass in their own environment and a
 * home folder in a TempTree. The probing tests run FakeEngine servers on sockets in such a tree,
 * mostly scripted by answering(), and read back connections and requests to show what was, and was
 * not, asked.
 */
#include "ContainerEngine/EngineDiscovery.h"
#include "ContainerEngine/UnixHTTP.h"

#include "TestSupport/FakeEngine.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace vf {
namespace {

using test::FakeEngine;
using Strings = std::vector<std::string>;

// An engine that answers the ping, then `version` to /version and `info` to anything else.
FakeEngine::Responder answering(QByteArray version, QByteArray info)
{
    // Captured by value, since the parameters are gone by the time the fake serves a request. The
    // version is a bare body that ok() wraps below, whereas info is a complete response, so that a
    // case can send a failed one.
    return [version, info](const FakeEngine::Request& request) {
        if (request.path == "/_ping")
            return FakeEngine::Script {FakeEngine::send(FakeEngine::ok("OK"))};
        if (request.path == "/version")
            return FakeEngine::Script {FakeEngine::send(FakeEngine::ok(version))};
        return FakeEngine::Script {FakeEngine::send(info)};
    };
}

const QByteArray version141 = R"({"ApiVersion":"1.41","Version":"20.10"})";

TEST(EngineDiscoveryHost, OnlyUnixHostsWithAnAbsolutePathNameASocket)
{
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {" unix:///tmp/e.sock ", "/tmp/e.sock"},
        {"\t\xC2\xA0unix:///tmp/e.sock\xE2\x80\x83", "/tmp/e.sock"}, // Unicode spaces trim too
        {"unix:///tmp/e.sock\n", "/tmp/e.sock\n"},                  // line breaks do not
        {"unix:///tmp/caf\xE9.sock", "/tmp/caf\xE9.sock"},
        {"unix://tmp/e.sock", std::nullopt},
        {"UNIX:///tmp/e.sock", std::nullopt},
        {"tcp://127.0.0.1:2375", std::nullopt},
        {"ssh://me@host", std::nullopt},
        {"/tmp/e.sock", std::nullopt},
        {"unix://", std::nullopt},
        {std::string("unix:///tmp/a\0b", 15), std::nullopt},
    };
    for (const auto& [host, path] : cases)
        EXPECT_EQ(EngineDiscovery::socketPath(host), path) << host;
}

TEST(EngineDiscoveryCandidates, ComeInTheirOrderOnceEachWithRuntimeMachineSocketsLast)
{
    test::TempTree tree;
    const std::string home = tree.folder("home");
    const std::string runtime = tree.folder("run");
    tree.folder("run/podman");
    // Machine sockets: sockets ending in -api.sock, sorted; a link and other files are passed over.
    FakeEngine b(tree.path("run/podman/b-api.sock"), FakeEngine::Script {});
    // Made after b, so the sorted result cannot come from the order of creation.
    FakeEngine a(tree.path("run/podman/a-api.sock"), FakeEngine::Script {});
    // This and the next two entries each miss one condition: a link with a fitting name, a name
    // with a further ending, and a plain file with a fitting name.
    tree.symlink("run/podman/c-api.sock", tree.path("run/podman/a-api.sock"));
    tree.file("run/podman/notes-api.sock.txt");
    tree.file("run/podman/d-api.sock");
    const Strings expected = {
        "/var/run/docker.sock", // DOCKER_HOST's place wins over the later one
        runtime + "/docker.sock",
        runtime + "/podman/podman.sock",
        home + "/.docker/desktop/docker.sock",
        home + "/.orbstack/run/docker.sock",
        home + "/.docker/run/docker.sock",
        home + "/.colima/default/docker.sock",
        home + "/.colima/docker.sock",
        home + "/.rd/docker.sock",
        home + "/.local/share/containers/podman/machine/podman.sock",
        home + "/.local/share/containers/podman/machine/applehv/podman.sock",
        home + "/.local/share/containers/podman/machine/qemu/podman.sock",
        home + "/.lima/docker/sock/docker.sock",
        home + "/.lima/default/sock/docker.sock",
        "/run/podman/podman.sock",
        runtime + "/podman/a-api.sock",
        runtime + "/podman/b-api.sock",
    };
    // The host's path is also one of the fixed candidates, so it must move to the front and not
    // appear twice. The configuration folder is empty, so no client context adds a path.
    const EngineDiscovery::Environment environment = {
        {"DOCKER_HOST", " unix:///var/run/docker.sock "}, {"XDG_RUNTIME_DIR", runtime}, {"DOCKER_CONFIG", tree.folder("none")}};
    EXPECT_EQ(EngineDiscovery::candidates(environment, home + "/"), expected);
}

TEST(EngineDiscoveryCandidates, WithoutARuntimeFolderNoneIsLookedForElsewhere)
{
    test::TempTree tree;
    const std::string home = tree.folder("home");
    // An empty and a relative runtime folder both count as none, and the tcp host adds nothing. Of
    // the seventeen paths in the previous test, the two fixed ones in the runtime folder and the
    // two machine sockets fall away, which leaves 13.
    for (const char* runtime : {"", "relative/run"}) {
        const Strings list = EngineDiscovery::candidates(
            {{"DOCKER_HOST", "tcp://127.0.0.1:2375"}, {"XDG_RUNTIME_DIR", runtime}, {"DOCKER_CONFIG", tree.folder("none")}}, home);
        ASSERT_EQ(list.size(), 13u) << runtime;
        EXPECT_EQ(list.front(), home + "/.docker/desktop/docker.sock");
        EXPECT_EQ(list.back(), "/run/podman/podman.sock");
    }
}

TEST(EngineDiscoveryCandidates, TheClientContextNamesASocketThroughItsDigestFolder)
{
    struct Case {
        const char* name;
        std::optional<std::string> contextVariable;
        std::string configJSON;
        std::optional<std::string> first; // the context's candidate, absent when there is none
    };
    // The padding alone is one byte over 1 MiB (1,048,576). The JSON is well formed and names a
    // context that exists, so its size is the one reason left for ignoring it.
    const std::string big = R"({"currentContext":"ctx","pad":")" + std::string(1'048'577, 'p') + "\"}";
    // The variable goes before the file even when it says "default": the file's ctx is then not
    // used as a fallback. A context that yields no socket is no error; the list just starts with
    // the fixed paths.
    const Case cases[] = {
        {"the current context", std::nullopt, R"({"currentContext":"ctx"})", "/run/ctx.sock"},
        {"DOCKER_CONTEXT wins over the file", "other", R"({"currentContext":"ctx"})", "/run/other.sock"},
        {"the default context adds nothing", "default", R"({"currentContext":"ctx"})", std::nullopt},
        {"an empty current context", std::nullopt, R"({"currentContext":""})", std::nullopt},
        {"a context that is not a string", std::nullopt, R"({"currentContext":7})", std::nullopt},
        {"a context without a meta file", "gone", R"({})", std::nullopt},
        {"a host that is not a string", "number", R"({})", std::nullopt},
        {"a configuration over 1 MiB", std::nullopt, big, std::nullopt},
    };
    test::TempTree tree;
    const std::string config = tree.folder("config");
    // The folders are the SHA-256 digests of the names "ctx", "other" and "number".
    tree.file("config/contexts/meta/0230c6b1d833c51cc426492022677b74c60d82891931221a42db9e7bb06205e9/meta.json",
              R"({"Name":"ctx","Endpoints":{"docker":{"Host":"unix:///run/ctx.sock"}}})");
    // This file has no Name member, yet its context is found: the digest in the folder's name is
    // what leads to it.
    tree.file("config/contexts/meta/d9298a10d1b0735837dc4bd85dac641b0f3cef27a47e5d53a54f2f3f5b2fcffa/meta.json",
              R"({"Endpoints":{"docker":{"Host":" unix:///run/other.sock"}}})");
    tree.file("config/contexts/meta/12886f9d00055adf24c40579e22d31b2b45f2023f892954ffd5567beb60825f8/meta.json",
              R"({"Endpoints":{"docker":{"Host":5}}})");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tree.file("config/config.json", c.configJSON);
        // Built anew for each case, so DOCKER_CONTEXT does not carry over. DOCKER_HOST and the
        // runtime folder are left out, so the front of the list is the context's socket or else
        // the first path under home.
        EngineDiscovery::Environment environment = {{"DOCKER_CONFIG", config}};
        if (c.contextVariable)
            environment["DOCKER_CONTEXT"] = *c.contextVariable;
        const Strings list = EngineDiscovery::candidates(environment, tree.folder("home"));
        if (c.first) {
            EXPECT_EQ(list.front(), *c.first);
        } else {
            EXPECT_EQ(list.front(), tree.path("home/.docker/desktop/docker.sock"));
        }
    }
}

TEST(EngineDiscoverySockets, OnlySocketsOfThisUserOrRootAreUsable)
{
    test::TempTree tree;
    FakeEngine own(tree.path("own.sock"), FakeEngine::Script {});
    // A link counts by what it points to here, unlike in the search for machine sockets, which
    // passes links over.
    const std::pair<std::string, bool> cases[] = {
        {own.socket(), true},
        {tree.symlink("link.sock", own.socket()), true},
        {tree.file("plain"), false},
        {tree.folder("folder"), false},
        {tree.path("missing.sock"), false},
    };
    for (const auto& [path, usable] : cases)
        EXPECT_EQ(EngineDiscovery::isUsableSocket(path), usable) << path;
}

TEST(EngineDiscoverySockets, ASocketOfAnotherUserIsSkippedWithoutConnecting)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "giving a socket to another user needs root";
    test::TempTree tree;
    FakeEngine foreign(tree.path("foreign.sock"), answering(version141, FakeEngine::ok("{}")));
    FakeEngine own(tree.path("own.sock"), answering(version141, FakeEngine::ok("{}")));
    ASSERT_EQ(::chown(foreign.socket().c_str(), 65534, 65534), 0);
    // The foreign socket comes first and would answer as a full engine, so own can only be the
    // result if ownership was checked. The count of 0 connections below shows that the check comes
    // before connecting.
    const auto engine = EngineDiscovery::discover({foreign.socket(), own.socket()});
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->socket, own.socket());
    EXPECT_EQ(foreign.connections(), 0);
    EXPECT_FALSE(EngineDiscovery::isUsableSocket(foreign.socket()));
}

TEST(EngineDiscoveryProbe, AnEngineIsTheOneThatPingsAndReportsAVersion)
{
    struct Case {
        const char* name;
        QByteArray version;
        QByteArray info;
        std::optional<QString> engineName; // absent: refused
    };
    const auto r = FakeEngine::response;
    // The version decides whether there is an engine: ApiVersion must be a string of two digit
    // groups. The information only affects the name, so after a 500 or an array the engine is
    // still accepted, under the name its path docker.sock gives.
    const Case cases[] = {
        {"named from its information", version141, FakeEngine::ok(R"({"OperatingSystem":"docker desktop 4.2"})"), "Docker Desktop"},
        {"a distribution's name leaves the path's", version141, FakeEngine::ok(R"({"OperatingSystem":"Debian GNU/Linux 12"})"), "Docker"},
        {"failed information keeps the path's", version141, r("HTTP/1.1 500 Oops", {"Content-Length: 0"}, {}), "Docker"},
        {"information that is not an object", version141, FakeEngine::ok("[]"), "Docker"},
        {"three version groups", R"({"ApiVersion":"1.47.1"})", FakeEngine::ok("{}"), std::nullopt},
        {"a version number", R"({"ApiVersion":1.41})", FakeEngine::ok("{}"), std::nullopt},
        {"no version", R"({"Version":"1.41"})", FakeEngine::ok("{}"), std::nullopt},
        {"a version that is not JSON", "1.41", FakeEngine::ok("{}"), std::nullopt},
    };
    test::TempTree tree;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one round, so each case has the same path, and with it the same fallback name,
        // but a fresh list of requests.
        FakeEngine fake(tree.path("docker.sock"), answering(c.version, c.info));
        const auto engine = EngineDiscovery::probe(fake.socket());
        EXPECT_EQ(engine, c.engineName ? std::optional(ContainerEngine {fake.socket(), *c.engineName, "1.41"}) : std::nullopt);
        // The information is asked under the reported version.
        if (engine) {
            // Ping, version and information, in that order; the index below relies on this count.
            ASSERT_EQ(fake.requests().size(), 3u);
            EXPECT_EQ(fake.requests()[2].path, "/v1.41/info");
        }
    }
}

TEST(EngineDiscoveryProbe, DiscoveryPassesOverARefusedEngineToTheNext)
{
    test::TempTree tree;
    FakeEngine newer(tree.path("a.sock"), answering(R"({"ApiVersion":"1.47.1"})", FakeEngine::ok("{}")));
    FakeEngine silent(tree.path("b.sock"), FakeEngine::Script {FakeEngine::send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")});
    // The folder provides the name: "debian" does not tell the engine, so the path decides and
    // gives Podman.
    tree.folder("podman");
    FakeEngine good(tree.path("podman/c.sock"), answering(version141, FakeEngine::ok(R"({"OperatingSystem":"debian"})")));
    FakeEngine later(tree.path("d.sock"), answering(version141, FakeEngine::ok("{}")));
    const auto engine = EngineDiscovery::discover({tree.path("missing.sock"), newer.socket(), silent.socket(), good.socket(), later.socket()});
    EXPECT_EQ(engine, std::optional(ContainerEngine {good.socket(), "Podman", "1.41"}));
    EXPECT_EQ(later.connections(), 0);
    EXPECT_EQ(silent.connections(), 1) << "a failed ping is not followed by the version request";
}

// A candidate that does not answer in time (an engine still starting) is told apart from one
// that answers as no engine: the search then fails with a timeout, unless another one answers.
TEST(EngineDiscoveryProbe, ACandidateThatAnswersTooLateMakesTheSearchTimeOutUnlessAnotherAnswers)
{
    test::TempTree tree;
    FakeEngine slow(tree.path("slow.sock"), FakeEngine::Script {FakeEngine::hold()});
    FakeEngine refusing(tree.path("refusing.sock"),
                        FakeEngine::Script {FakeEngine::send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")});
    FakeEngine good(tree.path("good.sock"), answering(version141, FakeEngine::ok("{}")));
    struct Case {
        const char* name;
        Strings candidates;
        std::optional<std::string> found;
        bool timedOut;
    };
    // In the first row a missing socket follows the slow one, so the timeout has to be remembered
    // to the end of the list. In the second an engine that answers later cancels it.
    const Case cases[] = {
        {"too late", {slow.socket(), tree.path("missing.sock")}, std::nullopt, true},
        {"too late, then an engine", {slow.socket(), good.socket()}, good.socket(), false},
        {"no engine", {refusing.socket(), tree.path("missing.sock")}, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // When discover() throws, the assignment does not happen and this stays empty, as the
        // first row expects.
        std::optional<ContainerEngine> engine;
        bool timedOut = false;
        try {
            engine = EngineDiscovery::discover(c.candidates);
        } catch (const UnixHTTP::Failure& failure) {
            timedOut = failure.code == UnixHTTP::Failure::Code::timeout;
        }
        EXPECT_EQ(timedOut, c.timedOut);
        EXPECT_EQ(engine ? std::optional(engine->socket) : std::nullopt, c.found);
    }
    EXPECT_EQ(EngineDiscovery::probe(slow.socket()), std::nullopt) << "a probe of one socket only says no";
}

TEST(EngineDiscoveryNames, VersionsAreTwoShortDigitGroups)
{
    // A group has one to three digits: 10.123 passes, 1234.5 and 1.1234 do not. The last bad text
    // holds Arabic-Indic digits, which Unicode counts as digits as well, so a general digit test
    // would let it through.
    for (const char* good : {"1.47", "1.4", "10.123", "0.0"})
        EXPECT_TRUE(EngineDiscovery::isAPIVersion(QString::fromLatin1(good))) << good;
    for (const char* bad : {"1.47.0", ".1", "1.", "v1.47", "1.4a", "1234.5", "1.1234", "", "1", "١.٤"})
        EXPECT_FALSE(EngineDiscovery::isAPIVersion(QString::fromUtf8(bad))) << bad;
}

TEST(EngineDiscoveryNames, TheInformationThenTheSocketPathNameTheEngine)
{
    struct Case {
        std::string socket;
        std::optional<QString> operatingSystem;
        QString name;
    };
    // A recognised system name wins over the path in whatever letter case, while a distribution's
    // name such as Ubuntu leaves the choice to the path. Folders are matched without letter case
    // too, as .Colima shows. Of the two paths under .docker, the one with run gives Docker Desktop
    // and the one with desktop gives plain Docker.
    const Case cases[] = {
        {"/var/run/docker.sock", "Docker DESKTOP", "Docker Desktop"},
        {"/var/run/docker.sock", "orbstack", "OrbStack"},
        {"/var/run/docker.sock", "Debian GNU/Linux 12 (bookworm)", "Docker"},
        {"/var/run/docker.sock", std::nullopt, "Docker"},
        {"/home/u/.Colima/default/docker.sock", std::nullopt, "Colima"},
        {"/home/u/.orbstack/run/docker.sock", "Ubuntu", "OrbStack"},
        {"/home/u/.rd/docker.sock", std::nullopt, "Rancher Desktop"},
        {"/tmp/x/podman/api.sock", "debian", "Podman"},
        {"/home/u/.lima/default/sock/docker.sock", std::nullopt, "Lima"},
        {"/home/u/.docker/run/docker.sock", std::nullopt, "Docker Desktop"},
        {"/home/u/.docker/desktop/docker.sock", std::nullopt, "Docker"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EngineDiscovery::engineName(c.socket, c.operatingSystem), c.name) << c.socket;
}

} // namespace
} // namespace vf
