#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The model worker's messages: "MDR1" once it has read its model (the vector length), then per
// request "MDQ1" (texts) and its answer "MDA1" (one unit vector per text). Little-endian
// integers; texts in UTF-8 with their byte length before them; vector components as 32-bit floats.
namespace vf::ModelFormats {

inline constexpr char readyMagic[] = "MDR1";
inline constexpr char requestMagic[] = "MDQ1";
inline constexpr char answerMagic[] = "MDA1";
inline constexpr std::size_t readySize = 4 + 4;
inline constexpr std::size_t headerSize = 4 + 4;
// Bounds a request and an answer: a batch of texts and their vectors.
inline constexpr std::uint32_t textLimit = 1'000'000;
inline constexpr std::uint32_t batchLimit = 256;
inline constexpr std::uint32_t dimensionLimit = 4096;

std::string encodeReady(std::uint32_t dimension);
std::optional<std::uint32_t> decodeReady(std::string_view bytes);

std::string encodeRequest(const std::vector<std::string>& texts);
// The number of texts from the header; none for a wrong magic or too many.
std::optional<std::uint32_t> requestCount(std::string_view header);

// Every vector has `dimension` components.
std::string encodeAnswer(const std::vector<std::vector<float>>& vectors, std::uint32_t dimension);
// The answer's header: how many vectors of which length follow.
struct AnswerShape {
    std::uint32_t count = 0;
    std::uint32_t dimension = 0;
};
inline constexpr std::size_t answerHeaderSize = 4 + 4 + 4;
std::optional<AnswerShape> decodeAnswerHeader(std::string_view header);
std::vector<std::vector<float>> decodeVectors(std::string_view body, AnswerShape shape);

void putNumber(std::string& out, std::uint32_t value);
std::uint32_t number(std::string_view bytes, std::size_t at);

} // namespace vf::ModelFormats
