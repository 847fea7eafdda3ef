#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string_view>

namespace vf {

// The one writer to the SFTP child's standard input: whole packets one at a time, never after a
// close. A close during a write waits for nothing: the writer closes when its write returns.
class SFTPInput {
public:
    enum class State { open, writing, closing, closed };

    using WriteFunction = std::function<void(std::string_view)>;
    using CloseFunction = std::function<void()>;
    // The bytes that can be written now without waiting for the child to read.
    using RoomFunction = std::function<std::size_t()>;

    SFTPInput(WriteFunction write, CloseFunction close, RoomFunction room = {})
        : m_write(std::move(write)), m_close(std::move(close)), m_room(std::move(room))
    {
    }
    ~SFTPInput() { close(); }
    SFTPInput(const SFTPInput&) = delete;
    SFTPInput& operator=(const SFTPInput&) = delete;

    // Throws SFTPError::disconnected("") after a close, or what the write function threw.
    void write(std::string_view bytes);
    // Writes the whole buffer only when that cannot wait: false, with nothing written, while
    // another write is in progress or the room is short (always without a room function). For a
    // thread that must never block on the child, such as the one reading its replies. Throws as
    // write() does.
    bool tryWrite(std::string_view bytes);
    void close();
    State state() const;

private:
    WriteFunction m_write;
    CloseFunction m_close;
    RoomFunction m_room;
    void writeHeld(std::string_view bytes);
    std::mutex m_writes;
    mutable std::mutex m_lock;
    State m_state = State::open;
};

} // namespace vf
