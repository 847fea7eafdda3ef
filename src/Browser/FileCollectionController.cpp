/*
 * Makes the text shown under collected items and gathers the selection's URLs. The URLs come
 * through the virtual visitSelectedEntries(), so a mode's own override decides their order and how
 * the entries are read.
 */
#include "Browser/FileCollectionController.h"

#include "Support/Format.h"

#include <QCoreApplication>

namespace vf {

QString DiskSizeMeasurement::partialExplanation()
{
    return QCoreApplication::translate("DiskSizeMeasurement", "Some sizes are unavailable. “+” marks a lower bound.",
                                       "Storage measurement: totals exclude unreadable or unmeasured contents");
}

QString FileCollectionDetails::text(const FileEntry& entry) const
{
    const URL parent = entry.url().deletingLastPathComponent();
    QString folder;
    // A parent that the copy providers contain is shown by its clipboard path, or by a dash when
    // they give none; the tilde form is for other folders.
    if (copies.contains(parent)) {
        const std::optional<std::string> own = copies.clipboardPath(parent);
        folder = own ? QString::fromStdString(*own) : QStringLiteral("—");
    } else {
        folder = Format::tildePath(parent);
    }
    QStringList parts;
    if (!groups.empty()) {
        // An empty label is skipped, so no line starts with a bare separator.
        if (const auto found = groups.find(entry.locationKey()); found != groups.end() && !found->second.isEmpty())
            parts << found->second;
    }
    if (!folder.isEmpty())
        parts << folder;
    return parts.join(QStringLiteral(" · "));
}

std::vector<URL> FileCollectionController::selectedURLs() const
{
    // Read in place where the mode can: a copy of every selected entry only to take its URL.
    std::vector<URL> urls;
    visitSelectedEntries([&urls](const FileEntry& entry) { urls.push_back(entry.url()); });
    return urls;
}

} // namespace vf
