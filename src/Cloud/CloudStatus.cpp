/*
 * Turns a cloud status into a symbol name and a translated label, and derives a status from facts
 * the caller has gathered. The functions share no state, so they can be called in any order. read
 * answers with no status for every item and isCloudFolder with false for every folder, so statuses
 * made here come from ubiquitousStatus and providerStatus.
 */
#include "Cloud/CloudStatus.h"

#include "Files/FileStatus.h"

#include <QCoreApplication>

namespace vf::CloudStatuses {

QString symbolName(CloudStatus status)
{
    switch (status) {
    case CloudStatus::cloudOnly:
    case CloudStatus::providerOnly:
        return QStringLiteral("icloud");
    case CloudStatus::local:
        return QStringLiteral("arrow.down.circle");
    case CloudStatus::downloading:
        return QStringLiteral("icloud.and.arrow.down");
    case CloudStatus::uploading:
    case CloudStatus::waitingToUpload:
        return QStringLiteral("icloud.and.arrow.up");
    case CloudStatus::downloaded:
        return QStringLiteral("checkmark.icloud");
    }
    return {};
}

QString label(CloudStatus status)
{
    // The context and the comment take part in the lookup of a translation. The two "Downloaded"
    // texts differ in their comments, so they can be translated apart.
    const auto tr = [](const char* text, const char* comment) {
        return QCoreApplication::translate("CloudStatus", text, comment);
    };
    switch (status) {
    case CloudStatus::cloudOnly:
    case CloudStatus::providerOnly:
        return tr("Only in the cloud", "Cloud status of an item");
    case CloudStatus::local:
        return tr("Downloaded", "Cloud status: local content; does not assert an upload has completed");
    case CloudStatus::downloading:
        return tr("Downloading", "Cloud status of an item");
    case CloudStatus::uploading:
        return tr("Uploading", "Cloud status of an item");
    case CloudStatus::waitingToUpload:
        return tr("Waiting to upload", "Cloud status of an item");
    case CloudStatus::downloaded:
        return tr("Downloaded", "Cloud status of an item: here and in the cloud");
    }
    return {};
}

bool isActive(CloudStatus status)
{
    return status == CloudStatus::downloading || status == CloudStatus::uploading
        || status == CloudStatus::waitingToUpload;
}

bool isPlaceholder(CloudStatus status)
{
    return status == CloudStatus::cloudOnly || status == CloudStatus::providerOnly;
}

std::optional<CloudStatus> read(const URL& item, const URL& home)
{
    (void)home;
    const auto status = FileStatus::ofPath(item.path());
    if (!status || !(FileStatus::isRegularFile(*status) || FileStatus::isFolder(*status)))
        return std::nullopt;
    // No synced drive reports its items here, and no provider marks a file dataless.
    return std::nullopt;
}

CloudStatus ubiquitousStatus(std::optional<bool> downloading, std::optional<bool> uploading,
                             std::optional<DownloadingStatus> downloadStatus, std::optional<bool> uploaded)
{
    // A running transfer outranks the stored state: downloading = true with notDownloaded gives
    // downloading, not cloudOnly.
    if (downloading.value_or(false))
        return CloudStatus::downloading;
    if (uploading.value_or(false))
        return CloudStatus::uploading;
    // An empty optional is unequal to any value, so an unknown download state falls through to the
    // upload check.
    if (downloadStatus == DownloadingStatus::notDownloaded)
        return CloudStatus::cloudOnly;
    // Without an upload fact the item counts as local, which claims nothing about the cloud; a
    // known false means waitingToUpload.
    if (!uploaded)
        return CloudStatus::local;
    return *uploaded ? CloudStatus::downloaded : CloudStatus::waitingToUpload;
}

CloudStatus providerStatus(std::uint32_t flags)
{
    return (flags & datalessFlag) ? CloudStatus::providerOnly : CloudStatus::local;
}

bool isCloudFolder(const URL& folder)
{
    (void)folder;
    return false;
}

} // namespace vf::CloudStatuses
