#pragma once

#include <QString>
#include <QUuid>

namespace vf {

// A saved server as the window reads it: what it is called and what kind of service it is.
struct RemoteServer {
    enum class Kind { sftp, s3 };

    QString id;
    Kind kind = Kind::sftp;
    QString name;

    // A server id is a UUID in its canonical upper-case text, nothing else.
    static bool isValidID(const QString& text)
    {
        const QUuid parsed = QUuid::fromString(text);
        return !parsed.isNull() && parsed.toString(QUuid::WithoutBraces).toUpper() == text;
    }

    friend bool operator==(const RemoteServer&, const RemoteServer&) = default;
};

} // namespace vf
