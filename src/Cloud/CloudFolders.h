#pragma once

#include "Platform/URL.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace vf {

// A cloud storage root: the synced drive or the folder of one storage provider.
struct CloudFolder {
    URL url;
    QString title;
    bool operator==(const CloudFolder&) const = default;
};

// Finds cloud storage roots under a home folder and answers containment questions.
class CloudFolders {
public:
    static constexpr char drivePath[] = "Library/Mobile Documents/com~apple~CloudDocs";
    static constexpr char providersPath[] = "Library/CloudStorage";
    static constexpr char containersPath[] = "Library/Mobile Documents";

    // The user's roots, read away from the main thread. Linux syncs no such folders: none.
    static QCoro::Task<std::vector<CloudFolder>> discover();
    // The roots under `home`, sorted by title (stable): the drive when it exists, and every
    // folder (never a link or a hidden entry) directly in the providers' folder. Nothing on the
    // way is followed when it is a link.
    static std::vector<CloudFolder> discover(const URL& home);
    // The provider folder that holds the item; none outside the providers' folder and for that
    // folder itself.
    static std::optional<URL> providerRoot(const URL& item, const URL& home);
    // Whether the item is the folder or lies below it; nothing on the disk is consulted.
    static bool contains(const URL& item, const URL& folder);
};

} // namespace vf
