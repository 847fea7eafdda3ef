#include "Index/SemanticIndexing.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vf {
namespace {

// The launches these tests make start the content index's background run, which goes on past
// their end: it is stopped and let end before the process settles, or it would be left
// suspended at exit.
class IndexingEndsFirst : public ::testing::Environment {
public:
    void TearDown() override
    {
        EXPECT_TRUE(VellFilesAI::stopIndexingAndWait(std::chrono::seconds(30)))
            << "the content index's run did not end within 30 s of being stopped";
    }
};

[[maybe_unused]] ::testing::Environment* const indexingEndsFirst = ::testing::AddGlobalTestEnvironment(new IndexingEndsFirst);

} // namespace
} // namespace vf
