#pragma once

#include "Archives/ArchiveReader.h"
#include "Platform/Cancel.h"
#include "Platform/URL.h"

#include <QByteArray>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <map>

namespace vf {

class FileReadSource;

// A 3MF package carried to the 3D viewer: its root relationships and its ".model" parts, read
// singly through the archive worker within fixed budgets and packed as base64 into one JSON text.
// The model XML is the viewer's to read; a part that declares entities or holds a tag of too many
// attributes is refused before the viewer gets anything.
namespace ThreeMFPackage {

inline const QStringList relationshipsPath{QStringLiteral("_rels"), QStringLiteral(".rels")};

inline constexpr std::int64_t fileLimit = 67'108'864;
inline constexpr int partLimit = 32;
inline constexpr std::int64_t partByteLimit = 16'777'216;
inline constexpr std::int64_t partsByteLimit = 33'554'432;
inline constexpr std::int64_t relationshipsLimit = 1'048'576;
inline constexpr std::int64_t payloadLimit = 67'108'864;
// Attributes of one start tag in a part (namespace declarations apart).
inline constexpr int xmlAttributeLimit = 256;

struct Payload {
    QByteArray relationships;                  // the part's bytes
    std::map<QByteArray, QByteArray> parts;    // joined path (UTF-8) to the part's bytes
    // {"relationships": base64, "parts": {path: base64}}, compact, built as bytes: a package's
    // JSON may reach 64 MiB and is never held as text.
    QByteArray json() const;
};

// How the package is read; the worker's runs unless a test counts them.
struct Archive {
    std::function<ArchiveReadListing(const FileReadSource&, const CancelToken&)> list;
    std::function<QByteArray(const FileReadSource&, const QStringList&, const CancelToken&)> read;
    static Archive worker();
};

// The payload's JSON bytes. Throws PreviewError (too large, unsupported, also for a DOCTYPE or
// entity declaration or an overloaded tag in a part), the read source's
// PosixError, ArchiveReadError unchanged, or Cancelled. Blocks.
QByteArray payload(const URL& url, const CancelToken& token, const Archive& archive = Archive::worker());
// The same on an own thread.
QCoro::Task<QByteArray> read(URL url, CancelToken token = {});

} // namespace ThreeMFPackage

} // namespace vf
