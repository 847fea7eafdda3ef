#pragma once

#include "ModelWorker/SafeTensors.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vf {

// A BERT encoder read from its config.json and safetensors weights, run with the tensor library on
// the processor: token ids in, the mean of the last layer over the tokens out, at unit length (the
// sentence vector of the sentence-embedding models).
class BertEncoder {
public:
    struct Shape {
        int hidden = 0;
        int layers = 0;
        int heads = 0;
        int intermediate = 0;
        int positions = 0;
        int vocabulary = 0;
        double layerNormEpsilon = 1e-12;
    };

    // None with the reason when the configuration or a weight is missing or has the wrong shape.
    static std::unique_ptr<BertEncoder> load(std::string_view configuration, const SafeTensors& weights,
                                             std::string* why);
    ~BertEncoder();

    const Shape& shape() const noexcept { return m_shape; }
    // The tensor library's threads for every encoder of the process.
    static void setThreads(int threads);
    // One vector of shape().hidden components per sequence; ids outside the vocabulary are refused
    // (an empty result).
    std::vector<std::vector<float>> embed(const std::vector<std::vector<std::int64_t>>& sequences) const;

private:
    struct Weights;
    BertEncoder() = default;
    Shape m_shape;
    std::unique_ptr<Weights> m_weights;
};

} // namespace vf
