#pragma once

#include "ArchiveClient/ArchiveService.h"
#include "Archives/ArchiveReadError.h"
#include "Platform/Cancel.h"

#include <QDateTime>
#include <QStringList>

#include <chrono>
#include <functional>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace vf {

class ArchiveReadAllowance;
class FileReadSource;
class PipeReader;

struct ArchiveRecord {
    QStringList path;               // never empty
    std::uint8_t kind = 1;          // 1 file, 2 folder, 3 anything else
    std::int64_t size = 0;
    QDateTime modified;
    std::optional<QByteArray> body; // member reads only
};

struct ArchiveReadListing {
    struct Complete {
        friend bool operator==(const Complete&, const Complete&) = default;
    };
    struct MoreEntries {
        friend bool operator==(const MoreEntries&, const MoreEntries&) = default;
    };
    using Stopped = ArchiveReadError::Code;
    // complete: every entry; moreEntries: a correct prefix cut at one of the worker's limits;
    // stopped: a prefix up to the problem.
    using End = std::variant<Complete, MoreEntries, Stopped>;

    std::vector<ArchiveRecord> records;
    End end = Complete{};
};

struct ArchiveSurvey {
    std::int64_t entries = 0;
    std::int64_t bytes = 0;
    bool encrypted = false;
    bool complete = false;
    bool limited = false;
    std::optional<std::int64_t> lowerBound() const
    {
        return complete || limited ? std::optional(bytes) : std::nullopt;
    }
    friend bool operator==(const ArchiveSurvey&, const ArchiveSurvey&) = default;
};

// The program's one way into archives: a request to the confined worker and the decoding of its
// answer. Blocks the calling thread (run it on an own thread). Never parses an archive itself.
namespace ArchiveReader {

inline constexpr std::int64_t memberLimit = ArchiveService::byteLimit;
inline constexpr int recordLimit = 50'000;

// Throws Cancelled, or ArchiveReadError(unreadable) when the file cannot be opened or changed
// under the read; what the worker or its answer reports ends the listing as stopped.
ArchiveReadListing list(const FileReadSource& source, std::chrono::duration<double> timeout, const CancelToken& token);
// Throws like list(); the worker's problems show in the fields.
ArchiveSurvey survey(const FileReadSource& source, std::chrono::duration<double> timeout, const CancelToken& token);
// The bytes of one file member (up to memberLimit). Throws like list(), and ArchiveReadError with
// the worker's problem when the member is missing, too large or not a plain file.
QByteArray read(const FileReadSource& source, const QStringList& member, std::chrono::duration<double> timeout,
                const CancelToken& token);

// The records of the whole archive (no member), of one file member or, as a directory, of
// everything at or below it, with their bytes, opened with the password when one is given.
// Throws Cancelled or ArchiveReadError, password when the archive wants another one.
std::vector<ArchiveRecord> records(const FileReadSource& source, const std::optional<QStringList>& member, bool directory,
                                   const std::optional<QString>& password, std::chrono::duration<double> timeout,
                                   const CancelToken& token);

// One file member streamed from the worker (up to 256 MiB) as it is read: `open` is called once
// with the member's size and gives the writer, which then gets every chunk. Throws Cancelled,
// ArchiveReadError, or what `open` and the writer throw.
using MemberWriter = std::function<void(const char* bytes, std::size_t count)>;
void stream(const FileReadSource& source, const QStringList& member, const std::optional<QString>& password,
            const std::function<MemberWriter(std::int64_t size)>& open, std::chrono::duration<double> timeout,
            const CancelToken& token);

// The records of a "SAP1" answer; with a member, only that member's (or, as a directory, those
// at or below it). Throws only Cancelled.
ArchiveReadListing decode(std::string_view answer, const std::optional<QStringList>& member, bool directory,
                          const CancelToken& token = {});
ArchiveSurvey decodeSurvey(std::string_view answer);
// The worker unpacks the open archive; `consume` reads its "SAU1" answer from the descriptor it is
// given through `reader`. Blocks until the worker ended; stopping the reader ends it early.
// Returns the worker's status; throws what `consume` throws, or PosixError.
ArchiveService::Status unpack(int archive, PipeReader& reader, const std::function<void(int)>& consume);
std::optional<ArchiveReadError::Code> error(ArchiveService::Status status);

} // namespace ArchiveReader

} // namespace vf
