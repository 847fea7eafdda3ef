#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

namespace vf::BinaryPropertyList {

// Writes a binary property list (version 00) object by object into a sink, so a large list is
// never held whole in memory: children are written before the containers that refer to them,
// and the offset table and trailer follow at finish(). An object written once may be referred to
// by any number of containers (shared dictionary keys).
class Writer {
public:
    using Sink = std::function<void(QByteArrayView)>;
    // The index of a written object.
    using Ref = std::uint32_t;

    explicit Writer(Sink sink);
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    Ref boolean(bool value);
    Ref integer(std::int64_t value);
    Ref real(double value);
    Ref string(const QString& value);
    Ref data(QByteArrayView value);
    Ref array(std::span<const Ref> elements);
    Ref dictionary(std::span<const std::pair<Ref, Ref>> entries);

    // Writes the offset table and the trailer naming `top`, and flushes the sink.
    void finish(Ref top);

    std::uint64_t bytesWritten() const noexcept { return m_position + std::uint64_t(m_buffer.size()); }

private:
    Ref begin();
    void marker(std::uint8_t type, std::uint64_t count);
    void bytes(const void* data, std::size_t size);
    void bigEndian(std::uint64_t value, unsigned size);
    void flush();

    Sink m_sink;
    QByteArray m_buffer;
    std::uint64_t m_position = 0;          // bytes already handed to the sink
    std::vector<std::uint64_t> m_offsets;  // of every object, by index
};

} // namespace vf::BinaryPropertyList
