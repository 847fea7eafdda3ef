#pragma once

#include "Platform/Error.h"

#include <QString>

namespace vf {

// The error of every archive read.
class ArchiveReadError final : public Error {
public:
    enum class Code { password, limit, unsafe, unreadable, encryption, needsExtraction };

    explicit ArchiveReadError(Code code) : code(code) {}
    Code code;
    QString message() const override;
    friend bool operator==(const ArchiveReadError& a, const ArchiveReadError& b) { return a.code == b.code; }

    // “name” is password-protected, with how to open it.
    static QString passwordProtected(const QString& name);
};

} // namespace vf
