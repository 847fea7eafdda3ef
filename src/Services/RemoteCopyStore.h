#pragma once

#include "Platform/URL.h"

namespace vf {

// The local copy tree of saved servers. Stand-in: no server has a copy yet.
class RemoteCopyStore {
public:
    virtual ~RemoteCopyStore() = default;
    virtual bool contains(const URL& url) const
    {
        static_cast<void>(url);
        return false;
    }
};

} // namespace vf
