#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace vf {

// Splits the multiplexed output of an exec started without a terminal: frames of an 8-byte
// header (stream byte, three unread, big-endian 32-bit length) and their payload. Standard output
// past its limit is an error, standard error is cut silently, other streams are dropped. A frame
// too large for its limit is refused as soon as its header is complete, so memory stays bounded.
class StreamDemux {
public:
    StreamDemux(qsizetype outputLimit, qsizetype errorLimit) : m_outputLimit(outputLimit), m_errorLimit(errorLimit) {}

    // Consumes bytes of the stream; true whenever it does not throw UnixHTTP::Failure (tooLarge).
    bool feed(QByteArrayView data);

    const QByteArray& output() const noexcept { return m_output; }
    const QByteArray& errors() const noexcept { return m_errors; }
    qsizetype outputLimit() const noexcept { return m_outputLimit; }
    qsizetype errorLimit() const noexcept { return m_errorLimit; }

private:
    QByteArray m_output;
    QByteArray m_errors;
    QByteArray m_pending;
    qsizetype m_outputLimit;
    qsizetype m_errorLimit;
};

} // namespace vf
