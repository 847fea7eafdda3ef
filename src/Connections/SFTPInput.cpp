/*
 * Puts packets on one output in turn and settles a close that meets a write. m_writes is held
 * through a whole write, m_lock just for the state changes, so close() and state() don't wait for
 * a blocked write. Whichever side moves the state to closed calls m_close, so it runs once.
 */
#include "Connections/SFTPInput.h"

#include "Connections/SFTPPackets.h"

namespace vf {

void SFTPInput::write(std::string_view bytes)
{
    std::lock_guard whole(m_writes);
    writeHeld(bytes);
}

bool SFTPInput::tryWrite(std::string_view bytes)
{
    std::unique_lock whole(m_writes, std::try_to_lock);
    if (!whole.owns_lock())
        return false;
    // After a close the room is not asked for, so writeHeld() throws instead of false being
    // returned.
    if (state() == State::open && (!m_room || m_room() < bytes.size()))
        return false;
    writeHeld(bytes);
    return true;
}

void SFTPInput::writeHeld(std::string_view bytes)
{
    {
        std::lock_guard lock(m_lock);
        if (m_state != State::open)
            throw SFTPError::disconnected({});
        m_state = State::writing;
    }
    std::exception_ptr failure;
    try {
        m_write(bytes);
    } catch (...) {
        failure = std::current_exception();
    }
    bool closeNow = false;
    {
        std::lock_guard lock(m_lock);
        if (m_state == State::closing) {
            m_state = State::closed;
            closeNow = true;
        } else {
            m_state = State::open;
        }
    }
    if (closeNow)
        m_close();
    // Rethrown last, so a failed write still leaves the writing state and runs a pending close.
    if (failure)
        std::rethrow_exception(failure);
}

void SFTPInput::close()
{
    bool closeNow = false;
    {
        std::lock_guard lock(m_lock);
        if (m_state == State::open) {
            m_state = State::closed;
            closeNow = true;
        } else if (m_state == State::writing) {
            m_state = State::closing;
        }
    }
    if (closeNow)
        m_close();
}

SFTPInput::State SFTPInput::state() const
{
    std::lock_guard lock(m_lock);
    return m_state;
}

} // namespace vf
