#pragma once

#include <QByteArray>
#include <QString>

namespace vf {

// Takes the code and message out of an S3 error body. Never fails: a body that cannot be read
// leaves both empty.
class S3ErrorParser {
public:
    static constexpr qsizetype maxBody = 1048576;
    static constexpr qsizetype textLimit = 1000;

    QString code;
    QString message;

    static S3ErrorParser parse(const QByteArray& body);

private:
    QString m_text;
};

} // namespace vf
