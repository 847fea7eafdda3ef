#pragma once

#include "Platform/Error.h"

#include <QString>

#include <exception>

namespace vf {

// Failures of the remote layer that are not protocol errors.
class RemoteError final : public Error {
public:
    enum class Kind { exists, refused, unknownServer, noSecret };

    // The destination is taken; `text` is the item's name.
    static RemoteError exists(QString name) { return RemoteError(Kind::exists, std::move(name)); }
    // The backend will not do it; `text` is the whole sentence, already localised.
    static RemoteError refused(QString sentence) { return RemoteError(Kind::refused, std::move(sentence)); }
    static RemoteError unknownServer() { return RemoteError(Kind::unknownServer, {}); }
    static RemoteError noSecret() { return RemoteError(Kind::noSecret, {}); }

    Kind kind;
    QString text;

    QString message() const override;
    // The sentence an error carries itself (a vf::Error's message, another exception's text);
    // empty for anything else.
    static QString messageOf(const std::exception_ptr& error);
    friend bool operator==(const RemoteError& a, const RemoteError& b) { return a.kind == b.kind && a.text == b.text; }

private:
    RemoteError(Kind kind, QString text) : kind(kind), text(std::move(text)) {}
};

} // namespace vf
