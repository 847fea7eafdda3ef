#pragma once

#include "ContainerEngine/UnixHTTP.h"
#include "Platform/Error.h"

#include <QString>

#include <optional>

namespace vf {

// The one failure of the engine's requests. It carries no wording of the engine's state: the
// places that show it word it; message() is only the fallback sentence.
class ContainerAPIError final : public Error {
public:
    enum class Code { status, transport, notRunning, notFound, noShell, malformed };

    explicit ContainerAPIError(Code code) : code(code) {}
    // An unexpected HTTP status and the engine's cleaned message (possibly empty).
    static ContainerAPIError status(int status, QString text);
    static ContainerAPIError transport(UnixHTTP::Failure failure);

    Code code;
    int statusCode = 0;
    QString text;
    std::optional<UnixHTTP::Failure> failure;

    QString message() const override;
    bool operator==(const ContainerAPIError& other) const
    {
        return code == other.code && statusCode == other.statusCode && text == other.text && failure == other.failure;
    }
};

} // namespace vf
