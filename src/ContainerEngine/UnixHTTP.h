#pragma once

#include "Platform/Error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace vf {

// A minimal HTTP/1.1 client over a unix-domain stream socket: one request per connection
// ("Connection: close"), synchronous and blocking. Callers run it on a thread of their own.
namespace UnixHTTP {

struct Head {
    int status = 0;
    // Names lower-cased and trimmed, values trimmed; a repeated name keeps its last value.
    QMap<QString, QString> headers;

    bool operator==(const Head&) const = default;
};

struct Response {
    Head head;
    QByteArray body;

    int status() const noexcept { return head.status; }
};

// The transport's failures. They carry no sentence of their own: whoever shows one words it.
class Failure final : public Error {
public:
    enum class Code { connect, pathTooLong, send, timeout, closed, tooLarge, malformed, stopped };

    static Failure connect(int systemError) { return Failure(Code::connect, systemError); }
    explicit Failure(Code code, int systemError = 0) : code(code), systemError(systemError) {}

    Code code;
    // The errno of a `connect` failure; 0 for the others.
    int systemError = 0;

    QString message() const override;
    bool operator==(const Failure& other) const { return code == other.code && systemError == other.systemError; }
};

// The most bytes buffered while the end of the response head is still missing.
inline constexpr qsizetype headLimit = 65536;
// The longest socket path: the address holds the path and its terminating NUL.
inline constexpr std::size_t pathLimit = 107;
inline constexpr qsizetype defaultLimit = 33'554'432;

// Answers false to end the body read early (the call then returns normally).
using Receiver = std::function<bool(QByteArrayView piece)>;

// Makes the request and returns the whole body, which may hold at most `limit` bytes.
// `idle` bounds every wait for bytes, `total` (seconds from the start) the whole exchange.
// Throws Failure.
Response send(QByteArrayView method, QByteArrayView path, const std::string& socket,
              const std::optional<QByteArray>& json = std::nullopt, double idle = 10,
              std::optional<double> total = std::nullopt, qsizetype limit = defaultLimit);

// Makes the request, hands the head to `onHead` before any body byte is read, then each piece
// of the body to `receive`. `shouldStop` is asked at every receive and at least once a second
// while waiting. Empty functions stand for "never stop" and "ignore the head". Errors thrown by
// `onHead` and `receive` pass through; the transport's are Failure.
Head stream(QByteArrayView method, QByteArrayView path, const std::string& socket,
            const std::optional<QByteArray>& json, double idle, std::optional<double> total,
            const std::function<bool()>& shouldStop, const std::function<void(const Head&)>& onHead,
            const Receiver& receive);

// The request bytes; `path` already holds its query, escaped with queryEscaped.
QByteArray request(QByteArrayView method, QByteArrayView path, const std::optional<QByteArray>& json);

// Parses a response head without its closing empty line. Throws Failure (malformed).
Head parseHead(QByteArrayView data);

} // namespace UnixHTTP

// Percent-encodes every byte except A–Z, a–z, 0–9, "-", ".", "_", "~" and "/". Works on bytes, so
// a container path that is not UTF-8 reaches the engine as it is.
QByteArray queryEscaped(QByteArrayView value);

} // namespace vf
