/*
 * Bytes gather in m_pending until a frame is whole; its payload then goes to m_output or m_errors
 * or is dropped. A frame split over several calls waits there. Limits are tested on the header
 * alone.
 */
#include "ContainerEngine/StreamDemux.h"

#include "ContainerEngine/UnixHTTP.h"

#include <algorithm>
#include <cstdint>

namespace vf {

namespace {

constexpr qsizetype headerSize = 8;
constexpr qsizetype otherStreamLimit = 1'048'576;

} // namespace

bool StreamDemux::feed(QByteArrayView data)
{
    m_pending.append(data);
    qsizetype start = 0;
    while (m_pending.size() - start >= headerSize) {
        const auto* header = reinterpret_cast<const unsigned char*>(m_pending.constData() + start);
        const unsigned char stream = header[0];
        // Bytes 00 00 01 02 give 1 * 256 + 2 = 258.
        const std::uint32_t length = (std::uint32_t(header[4]) << 24) | (std::uint32_t(header[5]) << 16)
            | (std::uint32_t(header[6]) << 8) | std::uint32_t(header[7]);
        const qsizetype size = qsizetype(length);
        const qsizetype allowed = stream == 1 ? m_outputLimit - m_output.size()
                                              : std::max({m_outputLimit, m_errorLimit, otherStreamLimit});
        if (size > allowed) {
            // The refused header stays in front, so a further call throws again; output of earlier
            // frames is kept.
            m_pending.remove(0, start);
            throw UnixHTTP::Failure(UnixHTTP::Failure::Code::tooLarge);
        }
        if (m_pending.size() - start - headerSize < size)
            break;
        const QByteArrayView payload(m_pending.constData() + start + headerSize, size);
        if (stream == 1)
            m_output.append(payload);
        else if (stream == 2 && m_errors.size() < m_errorLimit)
            m_errors.append(payload.first(std::min(size, m_errorLimit - m_errors.size())));
        start += headerSize + size;
    }
    // Finished frames are cut off together, which moves the remaining bytes only once.
    m_pending.remove(0, start);
    return true;
}

} // namespace vf
