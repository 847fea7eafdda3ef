#pragma once

#include <QString>

#include <optional>

namespace vf {

// The access key pair an S3 client signs with. The secret only derives the signing key.
struct S3Credentials {
    QString accessKeyID;
    QString secretAccessKey;
    std::optional<QString> sessionToken;

    bool operator==(const S3Credentials&) const = default;
};

} // namespace vf
