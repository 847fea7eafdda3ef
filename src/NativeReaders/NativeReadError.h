#pragma once

#include "Platform/Error.h"

#include <QString>

namespace vf {

// The error of a native reader: a caught exception (domain nativeRead, code 1), a parser that
// failed without saying why (nativeRead, code 2), a document past the limits (nativeRead, code 3),
// one of the file codes below, an errno value from
// opening or reading an image file, or an XML parser's own error.
class NativeReadError final : public Error {
public:
    enum class Domain { nativeRead, file, posix, xml };

    static constexpr int exceptionCaught = 1;
    static constexpr int parserFailed = 2;
    // More attributes in one start tag than a reader takes, found before parsing.
    static constexpr int limitsExceeded = 3;
    static constexpr int fileCorrupt = 259;
    static constexpr int fileTooLarge = 263;
    static constexpr int writeUnknown = 512;
    static constexpr int featureUnsupported = 3328;
    static constexpr int userCancelled = 3072;

    NativeReadError(Domain domain, int code) : domain(domain), code(code) {}

    static NativeReadError file(int code) { return {Domain::file, code}; }
    static NativeReadError posix(int code) { return {Domain::posix, code}; }

    Domain domain;
    int code;
    // Code 1: the exception's reason (or its name); an XML error: the parser's message.
    QString description;
    // Code 1: the label of the operation that was running, and the exception's name.
    QString operation;
    QString exceptionName;

    QString message() const override;

    friend bool operator==(const NativeReadError& a, const NativeReadError& b) noexcept
    {
        return a.domain == b.domain && a.code == b.code && a.description == b.description
            && a.operation == b.operation && a.exceptionName == b.exceptionName;
    }
};

} // namespace vf
