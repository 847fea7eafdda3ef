#pragma once

#include "Platform/URL.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace vf {

// The cloud state of one item: in the cloud only, on its way in either direction, or here. Read
// on demand; absent for an item in no cloud storage.
enum class CloudStatus : std::uint8_t {
    cloudOnly,
    providerOnly,
    local,
    downloading,
    uploading,
    waitingToUpload,
    downloaded,
};

namespace CloudStatuses {

// The download state a synced-drive item reports.
enum class DownloadingStatus { notDownloaded, downloaded, current };

QString symbolName(CloudStatus status);
QString label(CloudStatus status);
// Downloading, uploading or waiting to upload.
bool isActive(CloudStatus status);
// Only in the cloud.
bool isPlaceholder(CloudStatus status);

// The status of one item (links are not followed). Linux has no synced drive or provider
// facts, so every item is absent: in no cloud storage.
std::optional<CloudStatus> read(const URL& item, const URL& home);
// The synced-drive rule on facts read elsewhere; first match wins.
CloudStatus ubiquitousStatus(std::optional<bool> downloading, std::optional<bool> uploading,
                             std::optional<DownloadingStatus> downloadStatus, std::optional<bool> uploaded);
// A provider item: a placeholder while the dataless flag is set.
inline constexpr std::uint32_t datalessFlag = 0x40000000;
CloudStatus providerStatus(std::uint32_t flags);
// Whether a folder lies in cloud storage: never on Linux.
bool isCloudFolder(const URL& folder);

} // namespace CloudStatuses

} // namespace vf
