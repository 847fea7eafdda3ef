#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The text worker's request ("TXQ1") and answer ("TXA1"): big-endian integers, texts in UTF-8
// with their byte length before them.
namespace vf::TextFormats {

// The word-processing modes read the document's text with its title, within maxCharacters; the
// package modes read the parts the archive worker took out of the package (encodeParts).
enum class Mode : std::uint8_t { pdf = 0, image = 1, rtf = 2, wordML = 3, officeOpenXML = 4, openDocumentText = 5 };

inline constexpr char requestMagic[] = "TXQ1";
inline constexpr char answerMagic[] = "TXA1";
inline constexpr std::size_t requestSize = 4 + 1 + 1 + 4 * 8;
// A PDF's page starts are one per page read; more pages than this are never read.
inline constexpr std::uint64_t pageLimit = 1'000'000;
inline constexpr std::uint64_t textByteLimit = 64 * 1024 * 1024;

struct Request {
    Mode mode = Mode::pdf;
    bool ocr = false;
    // The PDF reader's bound in UTF-16 units; recognition stops at this many characters.
    std::uint64_t maxCharacters = 0;
    std::uint64_t maxPDFPages = 0;
    std::uint64_t maxOCRPages = 0;
    std::uint64_t byteLimit = 0;       // the file is read up to this many bytes, never more
    friend bool operator==(const Request&, const Request&) = default;
};

// What the worker read; `hasText` false is "no text".
struct Answer {
    bool hasText = false;
    bool recognised = false;   // the text came from text recognition
    bool truncated = false;
    std::optional<std::int64_t> pageCount;
    std::optional<std::string> title;
    std::vector<std::int64_t> pageStarts;
    std::string text;
    friend bool operator==(const Answer&, const Answer&) = default;
};

std::string encodeRequest(const Request& request);
// Exactly requestSize bytes with the magic and known values; none otherwise.
std::optional<Request> decodeRequest(std::string_view bytes);

// A package's parts as the worker's file ("TXP1"): the main part, then the metadata part when
// there is one.
inline constexpr char partsMagic[] = "TXP1";
struct Parts {
    std::string main;
    std::optional<std::string> metadata;
    friend bool operator==(const Parts&, const Parts&) = default;
};
std::string encodeParts(const Parts& parts);
// None for anything but whole parts within the text limit.
std::optional<Parts> decodeParts(std::string_view bytes);

std::string encodeAnswer(const Answer& answer);
// None for anything but one whole answer within the limits.
std::optional<Answer> decodeAnswer(std::string_view bytes);

} // namespace vf::TextFormats
