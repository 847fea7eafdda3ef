#include "ContainerEngine/EngineDiscovery.h"
#include "ContainerEngine/UnixHTTP.h"

#include "TestSupport/PodmanEngine.h"
#include "TestSupport/PodmanSuite.h"
#include "TestSupport/SuiteDeadline.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace vf {
namespace {

using PodmanEngineSuite = test::PodmanSuite<struct PodmanEngineSuiteTag>;

TEST_F(PodmanEngineSuite, AnswersPingAndReportsTheAPIVersionItSpeaks)
{
    // Limits far above the engine's usual answer: a loaded machine slows the first requests.
    const auto ping = UnixHTTP::send("GET", "/_ping", podman->socket(), std::nullopt, 20, 30, 1024);
    EXPECT_EQ(ping.status(), 200);
    EXPECT_EQ(ping.body, "OK");
    const auto version = UnixHTTP::send("GET", "/version", podman->socket(), std::nullopt, 20, 30, 1 << 20);
    ASSERT_EQ(version.status(), 200);
    EXPECT_EQ(QJsonDocument::fromJson(version.body).object().value("ApiVersion").toString(), "1.41");
}

// Asked again while it only runs out of time: the probe's limits are the desktop's, and a loaded
// machine slows the service's answers past them now and then.
template<class Ask>
std::optional<ContainerEngine> onceAnswered(Ask ask)
{
    for (;;) {
        try {
            return ask();
        } catch (const UnixHTTP::Failure& failure) {
            if (failure.code != UnixHTTP::Failure::Code::timeout || test::suiteTimeLeft().count() == 0)
                throw;
        }
    }
}

// The probe says no for a service that ran out of time too; it is asked again while the search
// over the same socket, which tells a timeout apart, finds the engine.
std::optional<ContainerEngine> probeOnceAnswered(const std::string& socket)
{
    for (;;) {
        if (auto engine = EngineDiscovery::probe(socket))
            return engine;
        if (!onceAnswered([&] { return EngineDiscovery::discover({socket}); }) || test::suiteTimeLeft().count() == 0)
            return std::nullopt;
    }
}

TEST_F(PodmanEngineSuite, TheProbeNamesItPodmanFromItsSocketFolder)
{
    // Podman reports the operating system "debian": the "podman" folder of the socket names it.
    EXPECT_EQ(probeOnceAnswered(podman->socket()), std::optional(ContainerEngine {podman->socket(), "Podman", "1.41"}));
    EXPECT_EQ(onceAnswered([this] { return EngineDiscovery::discover({podman->folder() + "/missing.sock", podman->socket()}); }),
              std::optional(ContainerEngine {podman->socket(), "Podman", "1.41"}));
}

TEST_F(PodmanEngineSuite, ListsTheFixtureContainersAndFollowsTheCommandLine)
{
    const auto names = [this] {
        const auto list = UnixHTTP::send("GET", "/v1.41/containers/json?all=1", podman->socket());
        QStringList found;
        for (const auto& container : QJsonDocument::fromJson(list.body).array())
            found.append(container.toObject().value("Names").toArray().first().toString() + " "
                         + container.toObject().value("State").toString());
        found.sort();
        return found;
    };
    EXPECT_EQ(names(), (QStringList {"/idle created", "/noshell running", "/web running"}));
    ASSERT_TRUE(podman->podman({"pause", "web"}));
    EXPECT_TRUE(names().contains("/web paused"));
    ASSERT_TRUE(podman->podman({"unpause", "web"}));
}

TEST_F(PodmanEngineSuite, AKilledServiceRefusesAndARestartedOneAnswersAgain)
{
    podman->killService();
    try {
        UnixHTTP::send("GET", "/_ping", podman->socket(), std::nullopt, 2, 4, 1024);
        ADD_FAILURE() << "a killed service answered";
    } catch (const UnixHTTP::Failure& failure) {
        EXPECT_EQ(failure.code, UnixHTTP::Failure::Code::connect);
    }
    EXPECT_EQ(podman->startService(), "");
    EXPECT_EQ(UnixHTTP::send("GET", "/_ping", podman->socket(), std::nullopt, 20, 30, 1024).body, "OK");
}

} // namespace
} // namespace vf
