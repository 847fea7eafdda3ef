#pragma once

#include "ContainerEngine/UnixHTTP.h"
#include "Platform/Error.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace vf {

// The one failure of the engine's requests. It carries no wording of the engine's state: the
// places that show it word it; message() is only the fallback sentence.
class ContainerAPIError final : public Error {
public:
    enum class Code { status, transport, notRunning, notFound, noShell, malformed, tooManyEvents, tooManyEntries };

    explicit ContainerAPIError(Code code) : code(code) {}
    // An unexpected HTTP status and the engine's cleaned message (possibly empty).
    static ContainerAPIError status(int status, QString text);
    static ContainerAPIError transport(UnixHTTP::Failure failure);
    // A bound of the client that the engine went past: events in a second, entries of a copy.
    static ContainerAPIError beyond(Code code, std::int64_t limit);

    Code code;
    int statusCode = 0;
    QString text;
    std::optional<UnixHTTP::Failure> failure;
    std::int64_t limit = 0;   // of tooManyEvents and tooManyEntries

    QString message() const override;
    bool operator==(const ContainerAPIError& other) const
    {
        return code == other.code && statusCode == other.statusCode && text == other.text && failure == other.failure
               && limit == other.limit;
    }
};

} // namespace vf
