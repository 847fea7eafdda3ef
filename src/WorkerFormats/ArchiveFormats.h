#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vf::ArchiveFormats {

// Archive request: mode, folder flag, path length, password length (big-endian), path, password.
inline constexpr std::size_t headerSize = 10;
inline constexpr std::uint32_t pathLimit = 4096;
inline constexpr std::uint32_t passwordLimit = 1024;

enum class Mode : std::uint8_t { list = 0, extract = 1, survey = 2, unpack = 3, stream = 4 };

inline constexpr char answerMagic[] = "SAP1";   // list, extract, stream
inline constexpr char surveyMagic[] = "SAS1";
inline constexpr char unpackMagic[] = "SAU1";
inline constexpr std::uint8_t endMark = 0;
inline constexpr std::uint8_t moreMark = 4;
inline constexpr std::uint8_t snapshotMark = 'S';
inline constexpr std::size_t recordHeader = 21;   // kind, path length, size, time
inline constexpr std::size_t snapshotSize = 18;

inline constexpr std::int64_t listBudget = 62'914'560;
inline constexpr std::int64_t streamBudget = 268'435'456;
inline constexpr std::int64_t entryCap = 50'000;

// The size of an encoded request with these lengths.
constexpr std::size_t requestSize(std::size_t path, std::size_t password) { return headerSize + path + password; }

// Writes the request into `out`, which holds exactly requestSize(path, password) bytes.
void encodeRequest(Mode mode, bool folder, std::string_view path, std::string_view password, unsigned char* out);

// A request as the worker reads it. The password lives in the caller's buffer, wiped by the caller.
struct Request {
    Mode mode = Mode::list;
    bool folder = false;
    std::string path;
    std::size_t passwordLength = 0;
};

// Reads exactly n bytes; false at the end of input or on an error.
using ExactRead = std::function<bool(void* buffer, std::size_t n)>;

// Reads and checks a request in the worker's order of checks; the password goes to
// `password` (passwordLimit + 1 bytes). Returns 0 or the worker status to exit with.
int readRequest(const ExactRead& read, bool unpacking, Request& request, char* password);

// Not empty, no leading "/", no control byte, backslash or DEL, 1 to 255 bytes per component,
// no "." or ".." component, at most 128 components.
bool isValidMemberPath(std::string_view path);

void putNumber(unsigned char* out, std::uint64_t value, int width);
std::uint64_t number(const unsigned char* in, int width);

} // namespace vf::ArchiveFormats
