#pragma once

#include "Platform/Error.h"
#include "Platform/URL.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>

namespace vf {

// Bounded reading of files that may not be text. Nothing here reads more than limit + 1 bytes
// or waits on a pipe or a device. Reads block: run them on an own thread.
struct TextFile {
    // The file is not a regular file, is binary or cannot be decoded, or the limit is out of range.
    class NotText final : public Error {
    public:
        QString message() const override;
    };

    struct Prefix {
        QByteArray bytes;
        bool isTruncated = false;
    };

    static constexpr std::int64_t limit = 524'288;

    QString text;
    // The file was longer than the limit and `text` is a prefix of it.
    bool isTruncated = false;

    // The text of the file, cut before its last line when the file was longer than the limit.
    // Throws NotText, or a PosixError from opening or reading.
    static TextFile read(const URL& url, std::int64_t limit = TextFile::limit);
    // The first `limit` bytes of a regular file (following a final symbolic link).
    static Prefix readPrefix(const URL& url, std::int64_t limit);
    // Absent for binary or undecodable bytes: UTF-16 after its byte-order mark, else UTF-8
    // (a last character cut in two is dropped), else Windows-1252.
    static std::optional<QString> decode(QByteArrayView bytes);
    // The character Windows-1252 gives one byte; 0 for the five bytes it leaves unassigned.
    static char16_t windows1252(unsigned char byte) noexcept;
    // CR LF and lone CR become LF.
    static QString normalizeNewlines(const QString& text);
    // The limit as a formatted size, for the note that only the start of a file is shown.
    static QString limitDescription();
};

} // namespace vf
