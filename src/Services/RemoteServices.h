/*
 * Bundles one browsing object and one copy store behind shared pointers, so that a caller can
 * supply subclasses of either or share them with other owners.
 */
#pragma once

#include "Services/RemoteBrowsing.h"
#include "Services/RemoteCopyStore.h"

#include <memory>

namespace vf {

// Saved servers, their browsing and their copies. Stand-in: no servers.
class RemoteServices {
public:
    RemoteServices()
        : m_browsing(std::make_shared<RemoteBrowsing>())
        , m_copies(std::make_shared<RemoteCopyStore>())
    {
    }
    // Neither pointer may be null, since the accessors dereference them unchecked.
    RemoteServices(std::shared_ptr<RemoteBrowsing> browsing, std::shared_ptr<RemoteCopyStore> copies)
        : m_browsing(std::move(browsing))
        , m_copies(std::move(copies))
    {
    }
    static RemoteServices& shared()
    {
        static RemoteServices services;
        return services;
    }
    // Const applies to the holder only; callers get a mutable object.
    RemoteBrowsing& browsing() const noexcept { return *m_browsing; }
    RemoteCopyStore& copies() const noexcept { return *m_copies; }

private:
    std::shared_ptr<RemoteBrowsing> m_browsing;
    std::shared_ptr<RemoteCopyStore> m_copies;
};

} // namespace vf
