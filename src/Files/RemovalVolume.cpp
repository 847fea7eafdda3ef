/*
 * Classifies the volume that holds an item's parent folder and, for a list of items, builds a
 * refusal from the first one that can't be changed. The refusal carries the item and its class,
 * from which both user-facing texts are chosen.
 */
#include "Files/RemovalVolume.h"

#include "Files/FileStatus.h"

#include <QCoreApplication>

#include <sys/statvfs.h>

namespace vf {

RemovalVolume RemovalVolume::read(const URL& item)
{
    // An item that is itself a mount point is judged by the disk its parent lies on.
    const std::string parent = item.deletingLastPathComponent().path();
    struct statvfs volume {};
    // A failed statvfs counts as writable, so an unknown state does not cause a refusal.
    if (::statvfs(parent.c_str(), &volume) != 0 || !(volume.f_flag & ST_RDONLY))
        return writable;
    // The root file system is the system's own volume; a folder on it shares its device.
    const auto parentStatus = FileStatus::ofPath(parent);
    const auto rootStatus = FileStatus::ofPath("/");
    // If either status is missing the devices can't be compared, and the answer falls back to
    // readOnly.
    if (parentStatus && rootStatus && FileStatus::device(*parentStatus) == FileStatus::device(*rootStatus))
        return protectedSystem;
    return readOnly;
}

std::optional<RemovalVolume::Refusal> RemovalVolume::refusal(const std::vector<URL>& items, const Classifier& classify)
{
    for (const URL& item : items) {
        const RemovalVolume volume = classify(item);
        if (volume != writable)
            return Refusal(item, volume);
    }
    return std::nullopt;
}

QString RemovalVolume::Refusal::errorDescription() const
{
    const QString name = displayString(item.lastPathComponent());
    if (volume == protectedSystem)
        return QCoreApplication::translate("RemovalVolume", "“%1” is protected by the system.",
                                           "File removal refused on the read-only system volume")
            .arg(name);
    // refusal() builds nothing for a writable volume, so readOnly is the case left here.
    return QCoreApplication::translate("RemovalVolume", "“%1” is on a read-only disk.",
                                       "File removal refused on a read-only volume")
        .arg(name);
}

QString RemovalVolume::Refusal::recoverySuggestion() const
{
    if (volume == protectedSystem)
        return QCoreApplication::translate("RemovalVolume",
                                           "The system does not allow this system item to be moved to Trash or deleted.");
    return QCoreApplication::translate(
        "RemovalVolume", "Files on this disk can’t be moved to Trash or deleted while the disk is read-only.");
}

} // namespace vf
