#pragma once

namespace vf {

// Stand-in for the browsing of saved servers: no server is browsed yet.
class RemoteBrowsing {
public:
    virtual ~RemoteBrowsing() = default;
};

} // namespace vf
