#pragma once

#include "Platform/Error.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// SFTP version 3 on the wire: framing, message numbers, primitive encodings and attribute blocks.
namespace vf {

// Every failure of the SFTP layer, with the sentence shown for it.
class SFTPError final : public Error {
public:
    enum class Kind { status, disconnected, malformed, stopped, tooLarge, stoppedAnswering };

    static constexpr std::uint32_t eof = 1;
    static constexpr std::uint32_t noSuchFile = 2;
    static constexpr std::uint32_t permissionDenied = 3;
    static constexpr std::uint32_t failure = 4;
    static constexpr std::uint32_t unsupported = 8;

    static SFTPError status(std::uint32_t code, QString message) { return SFTPError(Kind::status, code, std::move(message)); }
    static SFTPError disconnected(QString text) { return SFTPError(Kind::disconnected, 0, std::move(text)); }
    static SFTPError malformed() { return SFTPError(Kind::malformed); }
    static SFTPError stopped() { return SFTPError(Kind::stopped); }
    static SFTPError tooLarge() { return SFTPError(Kind::tooLarge); }
    static SFTPError stoppedAnswering() { return SFTPError(Kind::stoppedAnswering); }

    Kind kind;
    std::uint32_t code = 0;
    // The server's status message, or what ssh last said for `disconnected`.
    QString text;

    QString message() const override;
    friend bool operator==(const SFTPError& a, const SFTPError& b)
    {
        return a.kind == b.kind && a.code == b.code && a.text == b.text;
    }

private:
    explicit SFTPError(Kind kind, std::uint32_t code = 0, QString text = {}) : kind(kind), code(code), text(std::move(text)) {}
};

struct SFTPAttributes {
    std::optional<std::uint64_t> size;
    std::optional<std::uint32_t> uid;
    std::optional<std::uint32_t> gid;
    std::optional<std::uint32_t> permissions;
    std::optional<std::uint32_t> accessTime;
    std::optional<std::uint32_t> modificationTime;

    std::optional<std::uint32_t> fileType() const;
    bool isDirectory() const;
    bool isSymlink() const;
    bool isRegularFile() const;
    friend bool operator==(const SFTPAttributes&, const SFTPAttributes&) = default;
};

struct SFTPEntry {
    QString name;
    SFTPAttributes attributes;
    friend bool operator==(const SFTPEntry&, const SFTPEntry&) = default;
};

namespace SFTP {

enum class Packet : std::uint8_t {
    init = 1, version = 2, open = 3, close = 4, read = 5, write = 6, lstat = 7, fstat = 8, setstat = 9,
    opendir = 11, readdir = 12, remove = 13, mkdir = 14, rmdir = 15, realpath = 16, stat = 17, rename = 18,
    readlink = 19, status = 101, handle = 102, data = 103, name = 104, attrs = 105, extended = 200,
    extendedReply = 201,
};

inline constexpr std::uint32_t maxPacketLength = 1'048'576;
inline constexpr std::size_t maxHandleBytes = 256;
inline constexpr std::uint32_t flagSize = 0x1;
inline constexpr std::uint32_t flagUIDGID = 0x2;
inline constexpr std::uint32_t flagPermissions = 0x4;
inline constexpr std::uint32_t flagTimes = 0x8;
inline constexpr std::uint32_t flagExtended = 0x80000000;
inline constexpr std::uint32_t openRead = 0x01;
inline constexpr std::uint32_t openWriteCreateTruncate = 0x1A;
inline constexpr char posixRename[] = "posix-rename@openssh.com";
inline constexpr char statvfs[] = "statvfs@openssh.com";

// A cursor over a reply body; every read past the end is `malformed`.
class Reader {
public:
    explicit Reader(std::string_view body) : m_body(body) {}
    std::uint32_t uint32();
    std::uint64_t uint64();
    std::string bytes();
    // The same string without a copy; valid while the body is.
    std::string_view view();
    SFTPAttributes attributes();
    bool atEnd() const noexcept { return m_position >= m_body.size(); }

private:
    std::string_view m_body;
    std::size_t m_position = 0;
};

// A growing request body, or a whole packet when made by packet().
class Writer {
public:
    // Room for the length, then the type: the body is appended in place and finish() fills in the
    // length, so a packet is built in one buffer without copying its data again.
    static Writer packet(Packet type);
    std::string finish() &&;

    Writer& uint32(std::uint32_t value);
    Writer& uint64(std::uint64_t value);
    Writer& string(std::string_view bytes);
    Writer& permissions(std::uint32_t mode);
    const std::string& body() const noexcept { return m_body; }

private:
    std::string m_body;
};

// One packet ready for the pipe: length, type and body in one buffer.
std::string frame(Packet type, std::string_view body);
// Text sent by the server, invalid UTF-8 repaired.
QString repaired(std::string_view bytes);
// A file name of a listing; none when it is not valid UTF-8.
std::optional<QString> validated(std::string_view bytes);
// The extensions of a VERSION reply body; `malformed` for another type or a version below 3.
std::map<QString, QString> readVersion(std::uint8_t type, std::string_view body);
// A STATUS body as an error (code 0 included); the message keeps at most 300 characters.
SFTPError readStatus(std::string_view body);
// A HANDLE body's handle (at most 256 bytes).
std::string readHandle(std::string_view body);

} // namespace SFTP

} // namespace vf
