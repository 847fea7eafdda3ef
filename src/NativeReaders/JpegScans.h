#pragma once

#include <QByteArray>

#include <cstddef>

class QIODevice;

namespace vf::JpegScans {

// Scans a JPEG may have before it is refused undecoded. Each scan of a progressive picture is a
// pass over all of it, and a repeated scan can take a few bytes: a hostile file made of them
// would hold a decoder for minutes, while a camera or an editor writes a dozen at most.
inline constexpr unsigned scanLimit = 64;

// The scans of a JPEG, counted up to one past `limit`, as a decoder finds them: markers past
// stuffed and fill bytes, a scan's data searched for the next marker but for its restarts.
class Counter {
public:
    explicit Counter(unsigned limit) : m_limit(limit) {}

    // The next bytes of the picture, its start marker first; false once the count is settled
    // (past the limit, at its end or at damage), and more bytes change nothing.
    bool feed(const char* bytes, std::size_t count);
    unsigned scans() const { return m_scans; }

private:
    enum class State { start, seeking, marker, lengthHigh, lengthLow, skipping, done };

    unsigned m_limit;
    unsigned m_scans = 0;
    State m_state = State::start;
    unsigned char m_marker = 0;
    std::size_t m_remaining = 2;   // of the start marker, then of a segment
};

unsigned count(const QByteArray& jpeg, unsigned limit);

// Whether a JPEG the device holds from its position has more than scanLimit scans, read in
// windows; a device that cannot go back counts as having too many. The device is left where it was.
bool hasTooMany(QIODevice& device);

} // namespace vf::JpegScans
