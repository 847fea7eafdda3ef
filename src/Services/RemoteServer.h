#pragma once

#include <QString>

namespace vf {

// A saved server as the window reads it: what it is called and what kind of service it is.
struct RemoteServer {
    enum class Kind { sftp, s3 };

    QString id;
    Kind kind = Kind::sftp;
    QString name;

    friend bool operator==(const RemoteServer&, const RemoteServer&) = default;
};

} // namespace vf
