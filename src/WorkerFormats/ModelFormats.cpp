/*
 * Builds and parses the model worker's messages as byte strings; moving them between processes is
 * left to the caller. The decoders check a message's size and magic before they read numbers from
 * it, because the number reader itself checks no bounds. An answer is decoded in two steps: its
 * header gives the shape, and the shape then says how long the body must be.
 */
#include "WorkerFormats/ModelFormats.h"

#include <cstring>

namespace vf::ModelFormats {

// Shifts fix the byte order whatever the machine's own: 258 becomes 02 01 00 00.
void putNumber(std::string& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char((value >> (8 * i)) & 0xFF));
}

// The caller guarantees that at + 4 bytes exist.
std::uint32_t number(std::string_view bytes, std::size_t at)
{
    std::uint32_t value = 0;
    // Going through uint8_t keeps a byte of 0x80 or more from being sign-extended into the higher
    // bits.
    for (int i = 0; i < 4; ++i)
        value |= std::uint32_t(std::uint8_t(bytes[at + std::size_t(i)])) << (8 * i);
    return value;
}

std::string encodeReady(std::uint32_t dimension)
{
    std::string out(readyMagic, 4);
    putNumber(out, dimension);
    return out;
}

std::optional<std::uint32_t> decodeReady(std::string_view bytes)
{
    if (bytes.size() != readySize || bytes.substr(0, 4) != std::string_view(readyMagic, 4))
        return std::nullopt;
    const std::uint32_t dimension = number(bytes, 4);
    if (dimension == 0 || dimension > dimensionLimit)
        return std::nullopt;
    return dimension;
}

// One text "ab" gives 4 + 4 + 4 + 2 = 14 bytes. The batch limit is applied by requestCount, not
// here.
std::string encodeRequest(const std::vector<std::string>& texts)
{
    std::string out(requestMagic, 4);
    putNumber(out, std::uint32_t(texts.size()));
    for (const std::string& text : texts) {
        putNumber(out, std::uint32_t(text.size()));
        out += text;
    }
    return out;
}

std::optional<std::uint32_t> requestCount(std::string_view header)
{
    // Takes the eight header bytes alone, without the texts behind them. A count of zero passes.
    if (header.size() != headerSize || header.substr(0, 4) != std::string_view(requestMagic, 4))
        return std::nullopt;
    const std::uint32_t count = number(header, 4);
    if (count > batchLimit)
        return std::nullopt;
    return count;
}

std::string encodeAnswer(const std::vector<std::vector<float>>& vectors, std::uint32_t dimension)
{
    std::string out(answerMagic, 4);
    putNumber(out, std::uint32_t(vectors.size()));
    putNumber(out, dimension);
    for (const std::vector<float>& vector : vectors) {
        for (std::uint32_t i = 0; i < dimension; ++i) {
            std::uint32_t bits = 0;
            // A short vector is filled up with zeros and a long one cut, so the body matches the
            // count and dimension already written.
            const float value = i < vector.size() ? vector[i] : 0.0f;
            std::memcpy(&bits, &value, 4);
            putNumber(out, bits);
        }
    }
    return out;
}

std::optional<AnswerShape> decodeAnswerHeader(std::string_view header)
{
    if (header.size() != answerHeaderSize || header.substr(0, 4) != std::string_view(answerMagic, 4))
        return std::nullopt;
    AnswerShape shape {number(header, 4), number(header, 8)};
    // With both bounded, a body is at most 256 * 4096 * 4 = 4,194,304 bytes.
    if (shape.count > batchLimit || shape.dimension == 0 || shape.dimension > dimensionLimit)
        return std::nullopt;
    return shape;
}

std::vector<std::vector<float>> decodeVectors(std::string_view body, AnswerShape shape)
{
    std::vector<std::vector<float>> vectors;
    // A body of the wrong size gives an empty list, as a count of zero does; comparing the
    // result's size with shape.count tells the two apart.
    if (body.size() != std::size_t(shape.count) * shape.dimension * 4)
        return vectors;
    vectors.reserve(shape.count);
    std::size_t at = 0;
    for (std::uint32_t v = 0; v < shape.count; ++v) {
        std::vector<float> vector(shape.dimension);
        for (float& component : vector) {
            const std::uint32_t bits = number(body, at);
            std::memcpy(&component, &bits, 4);
            at += 4;
        }
        vectors.push_back(std::move(vector));
    }
    return vectors;
}

} // namespace vf::ModelFormats
