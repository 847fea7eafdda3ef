#pragma once

#include "ContainerEngine/ContainerEngine.h"
#include "TestSupport/PodmanEngine.h"

#include <gtest/gtest.h>

#include <memory>

namespace vf::test {

// One engine for a suite (importing, creating and starting take a few seconds together); each
// test skips when it could not start. Templated on the suite so each suite has an engine of its own.
template<class Suite>
class PodmanSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { podman = PodmanEngine::start(reason); }
    static void TearDownTestSuite() { podman.reset(); }
    void SetUp() override
    {
        if (!podman)
            GTEST_SKIP() << "no Podman engine: " << reason.toStdString();
        engine = ContainerEngine {podman->socket(), QStringLiteral("Podman"), QStringLiteral("1.41")};
    }

    static inline std::unique_ptr<PodmanEngine> podman;
    static inline QString reason;
    ContainerEngine engine;
};

} // namespace vf::test
