#pragma once

#include "Platform/Error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace vf {

// Conversions between seconds since 1970 and dates, bounded so that a hostile timestamp never
// overflows anything downstream: only magnitudes below 1e11 seconds make dates.
namespace ContainerTime {
std::optional<QDateTime> date(double seconds);
// Whole seconds rounded down (-1.5 s gives -2); 0 for none or an out-of-range date.
std::int64_t seconds(const std::optional<QDateTime>& date);
} // namespace ContainerTime

// One member of a tar stream. Paths and link targets are the stream's bytes, undecoded.
struct TarEntry {
    enum class Kind { file, directory, symlink, hardlink, other };

    std::string path {};
    Kind kind = Kind::file;
    std::int64_t size = 0;   // content length of a file, 0 for every other kind
    std::uint32_t mode = 0;  // 12 permission bits
    std::optional<QDateTime> modified {};
    std::string linkTarget {};

    bool operator==(const TarEntry&) const = default;
};

// Turns a tar stream (ustar, GNU long names and links, pax records, octal and base-256 numbers),
// fed in chunks of any size, into begin / data / end events. Between calls it keeps less than one
// header block and at most one metadata entry (1 MiB), so any archive passes in bounded memory.
// Bytes after the end-of-archive marker are never looked at.
class TarReader {
public:
    class Failure final : public Error {
    public:
        enum class Code { malformed };
        Code code = Code::malformed;
        QString message() const override;
        bool operator==(const Failure&) const = default;
    };

    struct Event {
        enum class Kind { begin, data, end };
        Kind kind = Kind::end;
        TarEntry entry {};       // begin
        QByteArrayView data {};  // data: points into the fed chunk, valid during the call only
    };
    using Handler = std::function<void(const Event&)>;

    static constexpr std::int64_t sizeLimit = std::int64_t(1) << 50;
    static constexpr std::int64_t metaLimit = 1'048'576;

    // Consumes what it can and calls `handler` for each event in stream order. Throws Failure on a
    // bad header; the handler's own exceptions pass through. Not to be used after a throw.
    void feed(QByteArrayView data, const Handler& handler);
    bool isFinished() const noexcept { return m_state == State::finished; }

    // The pieces of a header, public for the tests of hostile input.
    static std::optional<std::int64_t> number(QByteArrayView field);
    static bool checksumMatches(QByteArrayView block);
    static std::map<std::string, std::string> paxRecords(QByteArrayView data);

private:
    enum class State { header, body, padding, meta, finished };

    void header(QByteArrayView block, const Handler& handler);
    void entry(QByteArrayView block, char flag, std::int64_t size, const Handler& handler);
    void applyMeta(char kind);
    void skip(std::int64_t count);

    State m_state = State::header;
    QByteArray m_block;  // the start of an incomplete header block
    QByteArray m_meta;   // the metadata entry being collected
    char m_metaKind = 0;
    std::int64_t m_left = 0;
    std::int64_t m_padding = 0;
    std::optional<std::string> m_longName;
    std::optional<std::string> m_longLink;
    std::map<std::string, std::string> m_pax;
    int m_zeroBlocks = 0;
};

} // namespace vf
