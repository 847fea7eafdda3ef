/*
 * Turns the text worker's requests, package parts and answers into bytes and back. The encoders
 * append numbers and length-prefixed texts to a string; the decoders take them off again in the
 * same order through a Reader, which keeps the current position. A field added or moved on one
 * side must be changed on the other as well. Decoders give either a complete value or none, and
 * refuse bytes left over at the end.
 */
#include "WorkerFormats/TextFormats.h"

#include <cstring>

namespace vf::TextFormats {

namespace {

// Highest byte first: 258 at width 2 gives 01 02. The value is cut to the width without notice.
void put(std::string& out, std::uint64_t value, int width)
{
    for (int i = width - 1; i >= 0; --i)
        out += char((value >> (8 * i)) & 0xFF);
}

void putText(std::string& out, std::string_view text)
{
    put(out, text.size(), 8);
    out += text;
}

class Reader {
public:
    explicit Reader(std::string_view bytes) : m_bytes(bytes) {}

    std::optional<std::uint64_t> number(int width)
    {
        // The position never passes the end, so the subtraction cannot wrap. A failed read leaves
        // the position where it was.
        if (m_bytes.size() - m_at < std::size_t(width))
            return std::nullopt;
        std::uint64_t value = 0;
        for (int i = 0; i < width; ++i)
            value = value << 8 | static_cast<unsigned char>(m_bytes[m_at++]);
        return value;
    }

    std::optional<std::string> text()
    {
        const std::optional<std::uint64_t> length = number(8);
        // The length is compared with what is left rather than added to the position, where a huge
        // value would wrap around. After a refusal the position already stands behind the length,
        // so the caller has to give up.
        if (!length || *length > textByteLimit || *length > m_bytes.size() - m_at)
            return std::nullopt;
        std::string out(m_bytes.substr(m_at, std::size_t(*length)));
        m_at += std::size_t(*length);
        return out;
    }

    // Sets the position outright instead of advancing it, so it has to be the first read.
    bool magic(const char* expected)
    {
        if (m_bytes.size() < 4 || std::memcmp(m_bytes.data(), expected, 4) != 0)
            return false;
        m_at = 4;
        return true;
    }

    bool atEnd() const noexcept { return m_at == m_bytes.size(); }

private:
    std::string_view m_bytes;
    std::size_t m_at = 0;
};

} // namespace

std::string encodeRequest(const Request& request)
{
    std::string out(requestMagic, 4);
    put(out, std::uint64_t(request.mode), 1);
    put(out, request.ocr ? 1 : 0, 1);
    // These four go out in the order decodeRequest reads them.
    for (std::uint64_t value : {request.maxCharacters, request.maxPDFPages, request.maxOCRPages, request.byteLimit})
        put(out, value, 8);
    return out;
}

std::optional<Request> decodeRequest(std::string_view bytes)
{
    Reader reader(bytes);
    // The exact size, 4 + 1 + 1 + 32 = 38 bytes, guarantees that the six numbers below exist,
    // which is why their optionals are dereferenced unchecked.
    if (bytes.size() != requestSize || !reader.magic(requestMagic))
        return std::nullopt;
    Request request;
    // Kept as raw numbers until checked. The check relies on pdf and image having the lowest
    // values in Mode.
    const std::uint64_t mode = *reader.number(1);
    const std::uint64_t ocr = *reader.number(1);
    // Only PDFs and pictures are recognised.
    if (mode > std::uint64_t(Mode::openDocumentText) || ocr > 1 || (ocr == 1 && mode > std::uint64_t(Mode::image)))
        return std::nullopt;
    request.mode = Mode(mode);
    request.ocr = ocr == 1;
    request.maxCharacters = *reader.number(8);
    request.maxPDFPages = *reader.number(8);
    request.maxOCRPages = *reader.number(8);
    request.byteLimit = *reader.number(8);
    return request;
}

std::string encodeParts(const Parts& parts)
{
    std::string out(partsMagic, 4);
    putText(out, parts.main);
    put(out, parts.metadata ? 1 : 0, 1);
    if (parts.metadata)
        putText(out, *parts.metadata);
    return out;
}

std::optional<Parts> decodeParts(std::string_view bytes)
{
    Reader reader(bytes);
    if (!reader.magic(partsMagic))
        return std::nullopt;
    Parts parts;
    std::optional<std::string> main = reader.text();
    const std::optional<std::uint64_t> hasMetadata = reader.number(1);
    // Tested after both reads: if the main text failed, whatever the flag read gave is dropped
    // with it.
    if (!main || !hasMetadata || *hasMetadata > 1)
        return std::nullopt;
    parts.main = std::move(*main);
    if (*hasMetadata == 1) {
        parts.metadata = reader.text();
        if (!parts.metadata)
            return std::nullopt;
    }
    if (!reader.atEnd())
        return std::nullopt;
    return parts;
}

std::string encodeAnswer(const Answer& answer)
{
    std::string out(answerMagic, 4);
    // One bit per fact: text with a page count and no title gives 1 + 8 = 9. The bits for page
    // count and title are needed because both fields are written even when absent, as 0 and an
    // empty text; they tell a missing title from an empty one.
    put(out, (answer.hasText ? 1 : 0) | (answer.recognised ? 2 : 0) | (answer.truncated ? 4 : 0)
                 | (answer.pageCount ? 8 : 0) | (answer.title ? 16 : 0),
        1);
    put(out, std::uint64_t(answer.pageCount.value_or(0)), 8);
    putText(out, answer.title.value_or(std::string()));
    put(out, answer.pageStarts.size(), 8);
    for (std::int64_t start : answer.pageStarts)
        put(out, std::uint64_t(start), 8);
    putText(out, answer.text);
    return out;
}

std::optional<Answer> decodeAnswer(std::string_view bytes)
{
    Reader reader(bytes);
    if (!reader.magic(answerMagic))
        return std::nullopt;
    const std::optional<std::uint64_t> flags = reader.number(1);
    const std::optional<std::uint64_t> pageCount = reader.number(8);
    std::optional<std::string> title = reader.text();
    const std::optional<std::uint64_t> starts = reader.number(8);
    // Flags above 31 would carry unknown bits. A page count above INT64_MAX would turn negative in
    // the signed field. The limit on starts has to hold before the reserve below, which it keeps
    // to 1,000,000 entries.
    if (!flags || *flags > 31 || !pageCount || *pageCount > std::uint64_t(INT64_MAX) || !title || !starts
        || *starts > pageLimit)
        return std::nullopt;
    Answer answer;
    answer.hasText = *flags & 1;
    answer.recognised = *flags & 2;
    answer.truncated = *flags & 4;
    // Without its bit, the page count that was sent is ignored, whatever its value.
    if (*flags & 8)
        answer.pageCount = std::int64_t(*pageCount);
    if (*flags & 16)
        answer.title = std::move(*title);
    answer.pageStarts.reserve(std::size_t(*starts));
    for (std::uint64_t i = 0; i < *starts; ++i) {
        const std::optional<std::uint64_t> start = reader.number(8);
        if (!start || *start > std::uint64_t(INT64_MAX))
            return std::nullopt;
        answer.pageStarts.push_back(std::int64_t(*start));
    }
    std::optional<std::string> text = reader.text();
    if (!text || !reader.atEnd())
        return std::nullopt;
    answer.text = std::move(*text);
    return answer;
}

} // namespace vf::TextFormats
