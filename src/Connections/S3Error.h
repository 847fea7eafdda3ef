#pragma once

#include "Platform/Error.h"

#include <QString>

namespace vf {

// A failure of the S3 client; message() is the sentence shown to the user.
class S3Error final : public Error {
public:
    enum class Kind { service, badResponse, tooLarge, insecure, changed, timedOut, transport };

    static S3Error service(int status, QString code, QString message)
    {
        return S3Error(Kind::service, status, std::move(code), std::move(message));
    }
    static S3Error badResponse() { return S3Error(Kind::badResponse); }
    static S3Error tooLarge() { return S3Error(Kind::tooLarge); }
    static S3Error insecure() { return S3Error(Kind::insecure); }
    static S3Error changed() { return S3Error(Kind::changed); }
    // The transport's own failures: the time-out has its sentence, the rest carry the transport's text.
    static S3Error timedOut() { return S3Error(Kind::timedOut); }
    static S3Error transport(QString description) { return S3Error(Kind::transport, 0, {}, std::move(description)); }

    Kind kind;
    int status = 0;
    QString code;
    QString text; // the store's message, or the transport's description

    QString message() const override;
    bool operator==(const S3Error& other) const
    {
        return kind == other.kind && status == other.status && code == other.code && text == other.text;
    }

private:
    explicit S3Error(Kind kind, int status = 0, QString code = {}, QString text = {})
        : kind(kind), status(status), code(std::move(code)), text(std::move(text))
    {
    }
};

} // namespace vf
