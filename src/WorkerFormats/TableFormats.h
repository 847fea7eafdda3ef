#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The table worker's request ("STQ1") and answer ("STP1"): big-endian integers, lengths in bytes.
namespace vf::TableFormats {

enum class Mode : std::uint8_t { tables = 0, rows = 1, snapshot = 2 };

inline constexpr char requestMagic[] = "STQ1";
inline constexpr char answerMagic[] = "STP1";
inline constexpr std::size_t headerSize = 15;
inline constexpr std::size_t nameByteLimit = 1200;
inline constexpr std::uint64_t offsetLimit = 9'223'372'036'854'775'607ULL;   // 2^63 - 201
inline constexpr std::size_t tableLimit = 500;
inline constexpr std::size_t rowLimit = 200;
inline constexpr std::size_t columnLimit = 256;
inline constexpr std::int64_t pageByteLimit = 8'388'608;
inline constexpr std::int64_t valueByteLimit = 8'388'608;
inline constexpr std::int64_t outputLimit = 10'485'760;

enum class Cell : std::uint8_t { null = 0, number = 1, text = 2, blob = 3 };
enum class PageStatus : std::uint8_t { complete = 0, limit = 1, interrupted = 2, error = 3 };

struct Request {
    Mode mode = Mode::tables;
    std::string table;
    std::uint64_t offset = 0;
};

// The request's bytes; none when the request breaks a rule (the worker would end with 43).
std::optional<std::string> encodeRequest(const Request& request);
// Whether the header and name follow the rules. The header holds exactly headerSize bytes.
std::optional<Request> decodeHeader(std::string_view header);
bool validName(const Request& request, std::string_view name);

} // namespace vf::TableFormats
