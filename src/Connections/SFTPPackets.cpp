/*
 * Turns SFTP wire bytes into values and back, and failures into text for the user. Reader walks a
 * body front to back and checks the bytes left before each step, so short input ends as a
 * malformed error, not a read past the end. Writer appends fields in wire order: packet() leaves
 * room for the length and finish() fills it in. The read functions at the end use Reader to take
 * reply bodies apart.
 */
#include "Connections/SFTPPackets.h"

#include <QCoreApplication>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <sys/stat.h>

namespace vf {

QString SFTPError::message() const
{
    switch (kind) {
    case Kind::status:
        if (code == noSuchFile)
            return QCoreApplication::translate("SFTPError", "It isn’t on the server anymore.");
        if (code == permissionDenied)
            return QCoreApplication::translate("SFTPError", "The server doesn’t allow that (permission denied).");
        if (code == unsupported)
            return QCoreApplication::translate("SFTPError", "The server doesn’t support that.");
        // The server's own words are shown just for codes without a sentence above.
        if (!text.isEmpty())
            return text;
        return QCoreApplication::translate("SFTPError", "The server couldn’t do that.");
    case Kind::disconnected:
        if (text.isEmpty())
            return QCoreApplication::translate("SFTPError", "The connection to the server ended.");
        //: What ssh said follows
        return QCoreApplication::translate("SFTPError", "The connection to the server ended: ") + text;
    case Kind::malformed:
        return QCoreApplication::translate("SFTPError", "The server sent something VellFiles doesn’t understand.");
    case Kind::stopped:
        return QCoreApplication::translate("SFTPError", "Stopped.");
    case Kind::tooLarge:
        return QCoreApplication::translate(
            "SFTPError", "It changed on the server while it was being read. Reload the folder and try again.");
    case Kind::stoppedAnswering:
        return QCoreApplication::translate(
            "SFTPError", "The server stopped answering, so VellFiles disconnected. Reload the folder to connect again.");
    }
    return {};
}

std::optional<std::uint32_t> SFTPAttributes::fileType() const
{
    if (!permissions)
        return std::nullopt;
    // Keeps the type bits and drops the mode: 0100644 gives 0100000, a regular file.
    return *permissions & S_IFMT;
}

bool SFTPAttributes::isDirectory() const
{
    // Without permissions fileType() is empty, which equals no value, so this and the two tests
    // below are all false.
    return fileType() == std::uint32_t(S_IFDIR);
}

bool SFTPAttributes::isSymlink() const
{
    return fileType() == std::uint32_t(S_IFLNK);
}

bool SFTPAttributes::isRegularFile() const
{
    return fileType() == std::uint32_t(S_IFREG);
}

namespace SFTP {

std::uint32_t Reader::uint32()
{
    // The position advances only after such a check, so it stays within the body and the
    // subtraction can't wrap.
    if (m_body.size() - m_position < 4)
        throw SFTPError::malformed();
    const auto* p = reinterpret_cast<const unsigned char*>(m_body.data() + m_position);
    m_position += 4;
    // Most significant byte first: 00 00 80 00 gives 32,768. The unsigned pointer keeps bytes from
    // 0x80 up from being sign-extended.
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

std::uint64_t Reader::uint64()
{
    // Read in a statement of its own, because the operands of | may be evaluated in either order
    // and the halves could be swapped.
    const std::uint64_t high = uint32();
    return (high << 32) | uint32();
}

std::string Reader::bytes()
{
    return std::string(view());
}

// The result points into the body and is valid only as long as those bytes are; bytes() makes a
// copy.
std::string_view Reader::view()
{
    const std::uint32_t count = uint32();
    if (m_body.size() - m_position < count)
        throw SFTPError::malformed();
    const std::string_view result = m_body.substr(m_position, count);
    m_position += count;
    return result;
}

SFTPAttributes Reader::attributes()
{
    SFTPAttributes attributes;
    // The fields carry no tags: the flags alone tell which follow, so they must be read in exactly
    // this order.
    const std::uint32_t flags = uint32();
    if (flags & flagSize)
        attributes.size = uint64();
    if (flags & flagUIDGID) {
        attributes.uid = uint32();
        attributes.gid = uint32();
    }
    if (flags & flagPermissions)
        attributes.permissions = uint32();
    if (flags & flagTimes) {
        attributes.accessTime = uint32();
        attributes.modificationTime = uint32();
    }
    if (flags & flagExtended) {
        const std::uint32_t count = uint32();
        if (count > 1000)
            throw SFTPError::malformed();
        // The pairs are dropped, but must be read to leave the position at whatever follows the
        // attributes.
        for (std::uint32_t i = 0; i < count; ++i) {
            bytes();
            bytes();
        }
    }
    return attributes;
}

Writer& Writer::uint32(std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        m_body += static_cast<char>((value >> shift) & 0xFF);
    return *this;
}

Writer& Writer::uint64(std::uint64_t value)
{
    return uint32(static_cast<std::uint32_t>(value >> 32)).uint32(static_cast<std::uint32_t>(value));
}

Writer& Writer::string(std::string_view bytes)
{
    uint32(static_cast<std::uint32_t>(bytes.size()));
    m_body += bytes;
    return *this;
}

Writer& Writer::permissions(std::uint32_t mode)
{
    return uint32(flagPermissions).uint32(mode);
}

Writer Writer::packet(Packet type)
{
    Writer writer;
    writer.m_body.reserve(64);
    // Four bytes held for the length, which finish() overwrites.
    writer.uint32(0);
    writer.m_body += static_cast<char>(type);
    return writer;
}

std::string Writer::finish() &&
{
    // The length doesn't count its own four bytes: a type and one uint32 make 9 bytes in all and a
    // length of 5.
    const auto length = static_cast<std::uint32_t>(m_body.size() - 4);
    for (int i = 0; i < 4; ++i)
        m_body[static_cast<std::size_t>(i)] = static_cast<char>((length >> (24 - 8 * i)) & 0xFF);
    return std::move(m_body);
}

std::string frame(Packet type, std::string_view body)
{
    Writer writer;
    // One more than the body, for the type byte.
    writer.uint32(static_cast<std::uint32_t>(body.size() + 1));
    std::string packet = writer.body();
    packet += static_cast<char>(type);
    packet += body;
    return packet;
}

QString repaired(std::string_view bytes)
{
    // Invalid sequences become replacement characters, so this can't fail, but the original bytes
    // can't be recovered from the text; validated() refuses them instead.
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::optional<QString> validated(std::string_view bytes)
{
    // Stateless makes a sequence cut off at the end an error, rather than something held back for
    // a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding runs in this conversion to QString, so hasError() means something only after
    // it.
    QString text = decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::map<QString, QString> readVersion(std::uint8_t type, std::string_view body)
{
    if (type != static_cast<std::uint8_t>(Packet::version))
        throw SFTPError::malformed();
    Reader reader(body);
    // Higher versions are accepted as well.
    if (reader.uint32() < 3)
        throw SFTPError::malformed();
    std::map<QString, QString> extensions;
    while (!reader.atEnd()) {
        const QString name = repaired(reader.bytes());
        // A repeated name keeps its last value, and a name without a value throws.
        extensions[name] = repaired(reader.bytes());
    }
    return extensions;
}

SFTPError readStatus(std::string_view body)
{
    // Code 0 comes back as a status like any other, so the caller has to look at the code. A body
    // too short for the code throws.
    Reader reader(body);
    const std::uint32_t code = reader.uint32();
    QString message;
    if (!reader.atEnd()) {
        try {
            message = repaired(reader.bytes());
        } catch (const SFTPError&) {
            // A broken message costs only the text; the code is still reported.
            message.clear();
        }
    }
    // Keeps at most 300 user-visible characters and cuts between them, so no surrogate pair or
    // combining mark is split. `end` counts UTF-16 units: 301 plain letters stop at 300, while an
    // empty message leaves it 0.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, message);
    qsizetype end = 0;
    for (int kept = 0; kept < 300; ++kept) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        end = next;
    }
    message.truncate(end);
    return SFTPError::status(code, message);
}

std::string readHandle(std::string_view body)
{
    Reader reader(body);
    std::string handle = reader.bytes();
    // The handle is opaque bytes, so just its size is checked, not its encoding.
    if (handle.size() > maxHandleBytes)
        throw SFTPError::malformed();
    return handle;
}

} // namespace SFTP

} // namespace vf
