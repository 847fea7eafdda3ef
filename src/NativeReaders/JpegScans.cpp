/*
 * Counts the scans of a JPEG by walking its markers, without decoding. Counter is a state machine
 * fed with pieces of any size, and it keeps its place between them, so a marker or length may be
 * split across two pieces. One caller feeds a whole byte array, the other reads a device in
 * windows until the counter says it is settled.
 */
#include "NativeReaders/JpegScans.h"

#include <QIODevice>

#include <algorithm>
#include <array>
#include <cstring>

namespace vf::JpegScans {

bool Counter::feed(const char* bytes, std::size_t count)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    const auto* const end = p + count;
    while (p < end && m_state != State::done) {
        switch (m_state) {
        case State::start:
        case State::skipping: {
            // Skips as much of the segment as this piece holds; the remainder carries over to the
            // next call.
            const std::size_t taken = std::min(m_remaining, std::size_t(end - p));
            p += taken;
            m_remaining -= taken;
            if (m_remaining == 0)
                m_state = State::seeking;
            break;
        }
        case State::seeking: {
            const auto* mark = static_cast<const unsigned char*>(std::memchr(p, 0xFF, std::size_t(end - p)));
            p = mark ? mark + 1 : end;
            if (mark)
                m_state = State::marker;
            break;
        }
        case State::marker: {
            const unsigned char marker = *p++;
            // Stays in this state, so the byte after any run of 0xFF is taken as the marker.
            if (marker == 0xFF)
                break;   // fill
            if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
                m_state = State::seeking;   // stuffed byte or restart within a scan's data
            else if (marker == 0xD8 || marker == 0xD9)
                m_state = State::done;
            else {
                m_marker = marker;
                m_state = State::lengthHigh;
            }
            break;
        }
        case State::lengthHigh:
            m_remaining = std::size_t(*p++) << 8;
            m_state = State::lengthLow;
            break;
        case State::lengthLow:
            m_remaining |= *p++;
            // The length includes its own two bytes, so a smaller one is damage and ends the
            // count.
            if (m_remaining < 2) {
                m_state = State::done;
                break;
            }
            m_remaining -= 2;
            // With a limit of 64 the count stops at 65, enough to tell that it was exceeded.
            // Otherwise the scan's header is skipped and the search resumes in its data.
            if (m_marker == 0xDA && ++m_scans > m_limit)
                m_state = State::done;
            else
                m_state = m_remaining ? State::skipping : State::seeking;
            break;
        case State::done: break;
        }
    }
    return m_state != State::done;
}

unsigned count(const QByteArray& jpeg, unsigned limit)
{
    Counter counter(limit);
    counter.feed(jpeg.constData(), std::size_t(jpeg.size()));
    return counter.scans();
}

bool hasTooMany(QIODevice& device)
{
    if (device.isSequential())
        return true;
    const qint64 start = device.pos();
    Counter counter(scanLimit);
    std::array<char, 64 * 1024> window {};
    for (;;) {
        const qint64 read = device.read(window.data(), qint64(window.size()));
        // End of data, a read error and a settled count all end the loop; the scans found so far
        // decide.
        if (read <= 0 || !counter.feed(window.data(), std::size_t(read)))
            break;
    }
    device.seek(start);
    return counter.scans() > scanLimit;
}

} // namespace vf::JpegScans
