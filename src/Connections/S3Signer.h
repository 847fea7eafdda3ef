#pragma once

#include "Connections/S3Credentials.h"

#include <QDateTime>
#include <QMap>
#include <QString>

#include <span>
#include <utility>
#include <vector>

namespace vf {

// AWS Signature Version 4 for the "s3" service. Stateless: every call may run on any thread.
namespace S3Signer {

inline constexpr char emptyHash[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
inline constexpr char unsignedPayload[] = "UNSIGNED-PAYLOAD";

using Query = std::vector<std::pair<QString, QString>>;

// Percent-encodes everything outside A-Z a-z 0-9 - . _ ~ (and "/" when keepSlash) as upper-case
// %XX of its UTF-8 bytes. Text that is not valid Unicode comes back unchanged.
QString encode(const QString& text, bool keepSlash);

QString hex(std::span<const std::uint8_t> digest);

// The headers to add to the request: "x-amz-date", "x-amz-content-sha256", "Authorization" and,
// with a session token, "x-amz-security-token". "host" is signed from `host` but not returned:
// the transport writes it from the same authority.
QMap<QString, QString> sign(const QString& method, const QString& host, const QString& path, const Query& query,
    const QMap<QString, QString>& headers, const QString& payloadHash, const S3Credentials& credentials,
    const QString& region, const QDateTime& date);

} // namespace S3Signer

} // namespace vf
