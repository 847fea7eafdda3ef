#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The model worker: a sentence-embedding model handed over as three open files (3: config.json,
// 4: vocab.txt, 5: the safetensors weights), read and run confined; requests of texts on standard
// input, their vectors on standard output, until the input ends. It never opens a file or a
// socket: everything it reads came as a descriptor.
namespace vf::ModelWorker {

inline constexpr int configurationFile = 3;
inline constexpr int vocabularyFile = 4;
inline constexpr int weightsFile = 5;
inline constexpr std::uint64_t memoryLimitMaximum = 2'147'483'648;   // resident bytes
inline constexpr std::uint64_t smallFileLimit = 16 * 1024 * 1024;
inline constexpr std::uint64_t weightsLimit = 2'147'483'648;
// Token pieces per text, [CLS] and [SEP] included: the model's training length.
inline constexpr int maximumTokens = 256;
inline constexpr int threadLimit = 64;

// The whole program; answers the exit status.
int run(int argc, char** argv);

// The bytes of an open file up to the limit; none when it cannot seek or is larger.
std::optional<std::string> readAll(int file, std::uint64_t limit);

} // namespace vf::ModelWorker
