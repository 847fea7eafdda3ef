#pragma once

namespace vf {

// Browsing of saved servers. Stand-in: no server is browsed yet.
class RemoteBrowsing {
public:
    virtual ~RemoteBrowsing() = default;
};

} // namespace vf
