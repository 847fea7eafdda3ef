#pragma once

#include "Platform/Cancel.h"

namespace vf {

// A one-way flag that any thread may set and read, for background loops that poll between
// steps (walks, searches, lookups) rather than register a handler. Once set it stays set.
class CancelFlag {
public:
    CancelFlag() = default;
    CancelFlag(const CancelFlag&) = delete;
    CancelFlag& operator=(const CancelFlag&) = delete;

    void set() noexcept { m_source.cancel(); }
    bool isSet() const noexcept { return m_source.isCancelled(); }
    // The same flag as a token, for work that takes one.
    CancelToken token() const { return m_source.token(); }

private:
    CancelSource m_source;
};

} // namespace vf
