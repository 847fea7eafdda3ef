#pragma once

namespace vf::test {

// While it lives, the calling thread and the threads it starts meet file permission checks even
// when the tests run as root: the capabilities that skip those checks (CAP_DAC_OVERRIDE,
// CAP_DAC_READ_SEARCH) are taken out of the thread's effective set and put back afterwards.
// Capabilities belong to a thread, so the rest of the process keeps its rights.
class AccessChecks {
public:
    AccessChecks();
    ~AccessChecks();
    AccessChecks(const AccessChecks&) = delete;
    AccessChecks& operator=(const AccessChecks&) = delete;

    // False when the checks could not be turned on (the test should skip).
    bool active() const noexcept { return m_active; }

private:
    bool m_active = false;
    bool m_restore = false;
    unsigned m_effective[2] {};
};

} // namespace vf::test
