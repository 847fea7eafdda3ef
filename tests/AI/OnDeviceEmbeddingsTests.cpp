/*
 * Follows the embedding model from missing to found to switched off, using a made-up model cache
 * in a temporary folder. The status is asked again after each change, so it has to reflect the
 * variable and the files as they are at that moment.
 */
#include "AI/OnDeviceEmbeddings.h"
#include "TestSupport/ScopedVariable.h"
#include "TestSupport/TempTree.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

// The embedding side's status: off by the variable, not ready until the model's files are
// somewhere the program looks, available once they are.
TEST(OnDeviceEmbeddingsTests, TheStatusFollowsTheVariableAndTheModelsFiles)
{
    test::TempTree tree;
    // Both search locations point into the temporary tree, so a model already installed on the
    // computer can't turn modelNotReady into available.
    test::ScopedVariable data("XDG_DATA_HOME", tree.path("data"));
    test::ScopedVariable cache("HF_HUB_CACHE", tree.path("hub"));
    test::ScopedVariable disabled(AIModel::disabledVariable, std::nullopt);
    EXPECT_EQ(OnDeviceEmbeddings::status(), AIModel::Status::modelNotReady);

    const std::string commit = "0123456789abcdef0123456789abcdef01234567";
    // In the hub's cache layout, refs/main holds a commit name and the snapshots folder of that
    // name holds the files, so both must carry the same commit.
    const std::string snapshot = "hub/models--sentence-transformers--all-MiniLM-L6-v2/snapshots/" + commit;
    tree.file(snapshot + "/config.json", R"({"hidden_size": 384})");
    tree.file(snapshot + "/vocab.txt", "[CLS]\n");
    tree.file(snapshot + "/model.safetensors", "x");
    tree.file("hub/models--sentence-transformers--all-MiniLM-L6-v2/refs/main", commit);
    EXPECT_EQ(OnDeviceEmbeddings::status(), AIModel::Status::available);
    const auto files = HubModels::locate(HubModel::sentenceEmbedding());
    ASSERT_TRUE(files);
    // The dimension is read from hidden_size in the config.json written above.
    EXPECT_EQ(OnDeviceEmbeddings::dimensionOf(*files), 384);

    const struct {
        const char* value;
        AIModel::Status status;
    } values[] = {
        {"1", AIModel::Status::disabled},
        {"0", AIModel::Status::available},
        {" 1", AIModel::Status::available},
        {"true", AIModel::Status::available},
    };
    for (const auto& v : values) {
        // Overrides the cleared variable for one pass only.
        test::ScopedVariable set(AIModel::disabledVariable, std::string(v.value));
        EXPECT_EQ(OnDeviceEmbeddings::status(), v.status) << v.value;
    }
    test::ScopedVariable off(AIModel::disabledVariable, std::string("1"));
    EXPECT_EQ(OnDeviceEmbeddings::sentenceModel(), nullptr) << "no model feature while switched off";
}

} // namespace
} // namespace vf
