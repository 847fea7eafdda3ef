#pragma once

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

    SFTPInput(WriteFunction write, CloseFunction close) : m_write(std::move(write)), m_close(std::move(close)) {}
    ~SFTPInput() { close(); }
    SFTPInput(const SFTPInput&) = delete;
    SFTPInput& operator=(const SFTPInput&) = delete;

    // Throws SFTPError::disconnected("") after a close, or what the write function threw.
    void write(std::string_view bytes);
    void close();
    State state() const;

private:
    WriteFunction m_write;
    CloseFunction m_close;
    std::mutex m_writes;
    mutable std::mutex m_lock;
    State m_state = State::open;
};

} // namespace vf
