/*
 * Builds the preset that pairs greedy sampling with a token cap, leaving temperature unset.
 */
#include "AI/GenerationOptions.h"

namespace vf {

GenerationOptions GenerationOptions::greedy(int maximumResponseTokens)
{
    GenerationOptions options;
    options.sampling = Sampling::greedy;
    options.maximumResponseTokens = maximumResponseTokens;
    return options;
}

} // namespace vf
