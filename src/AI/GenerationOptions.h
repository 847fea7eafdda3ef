#pragma once

#include <optional>

namespace vf {

// How a model picks its answer: the sampling mode, a temperature and a cap on answer tokens.
struct GenerationOptions {
    enum class Sampling { standard, greedy };

    Sampling sampling = Sampling::standard;
    std::optional<double> temperature;
    std::optional<int> maximumResponseTokens;

    // Deterministic answers of bounded length, no temperature.
    static GenerationOptions greedy(int maximumResponseTokens);

    friend bool operator==(const GenerationOptions&, const GenerationOptions&) = default;
};

} // namespace vf
