#pragma once

#include "Browser/SelectionSum.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace vf {

class BrowserListing;
class BrowserLoading;
class BrowserOrdering;
class BrowserStatus;
class PaneResults;

// What the status line needs from its pane beyond the state it reads.
class PaneStatusHost {
public:
    // The selection's count and size, folders counted by their known sizes.
    virtual SelectionSum selectionSum() const = 0;

protected:
    ~PaneStatusHost() = default;
};

// A pane's status line (counts, selection size, free space, loading state) and free-space
// tooltip, computed when asked from the pane's loading, listing, order and results.
class PaneStatus final {
public:
    PaneStatus(const PaneStatusHost& host, const BrowserLoading& loading, const BrowserListing& listing,
               const BrowserOrdering& ordering, const PaneResults& results);

    QString text() const;
    std::optional<QString> volumeSpaceDescription() const;

private:
    BrowserStatus status(bool withSelection) const;

    const PaneStatusHost& m_host;
    const BrowserLoading& m_loading;
    const BrowserListing& m_listing;
    const BrowserOrdering& m_ordering;
    const PaneResults& m_results;
};

} // namespace vf
