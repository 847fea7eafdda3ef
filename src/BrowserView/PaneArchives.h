#pragma once

#include "Places/ArchiveCache.h"
#include "Platform/URL.h"

#include <QObject>

#include <memory>
#include <optional>
#include <vector>

namespace vf {

class ArchiveOperationJob;
class BrowserServices;
class CopyProviders;
class FileEntry;
class PaneContextMenu;
class PaneFetches;
class PaneRereads;

// What the archive commands need from their pane.
class PaneArchivesHost {
public:
    virtual std::vector<URL> selectedURLs() const = 0;
    // The folder new items go to; none while results are shown.
    virtual std::optional<URL> targetDirectory() const = 0;
    // The folder the pane reads, also while results are shown.
    virtual std::optional<URL> shownFolder() const = 0;
    virtual bool showsResults() const = 0;
    // The selection to apply when the next listing lands.
    virtual void setPendingSelection(std::vector<URL> urls) = 0;
    // The folder, or the items a command changed, read again.
    virtual PaneRereads& reads() = 0;
    // Placeholders are fetched and the cache looked up through it, off the main thread.
    virtual PaneFetches& fetches() = 0;
    // Shows the archive's copy (looked up in the cache) as a read-only folder in the pane.
    virtual void showArchiveCopy(const URL& archive, const std::optional<ArchiveCache::Lookup>& copy) = 0;
    // The window shows the item selected in its folder; nothing while the pane has no window.
    virtual void reveal(const URL& item) = 0;

protected:
    ~PaneArchivesHost() = default;
};

// A pane's archive commands: Extract and Compress on the selection (what they make gets
// selected where the pane shows it), an archive opened as a read-only folder, extracted on its
// own, or shown by the desktop's file manager. Main thread only.
class PaneArchives final : public QObject {
public:
    PaneArchives(PaneArchivesHost& host, BrowserServices& services, const PaneContextMenu& menu);

    // One extract job per selected archive, into the archive's folder.
    void extractSelection();
    // One job zipping the selection beside its first item.
    void compressSelection();
    // The first selected item shown as a read-only folder.
    void openArchiveAsFolder();
    // The archive whose copy the pane shows, shown selected by the desktop's file manager.
    void showArchiveInFileManager();
    // Whether the folder lies in the unpacked copy of an archive.
    bool isArchiveCopy(const URL& folder) const;
    // Shows the archive as a read-only folder, through the archive cache.
    void browseArchive(const URL& archive);
    // Extracts one archive beside itself (or into Downloads where it can't be) and reveals the result.
    void extractArchive(const URL& archive);
    // The archive's folder when something can be made there and it is no copy or trash; else the
    // user's Downloads folder.
    static URL extractDestination(const URL& archive, const CopyProviders& copies, const ArchiveCache& archives);
    // An entry opened alone that the preference opens as a folder is browsed (once fetched);
    // false leaves it to be opened as a document.
    bool browsesInstead(const FileEntry& entry);

private:
    // Whether a command that makes something beside the selection is refused here: in a trash
    // folder (unless results show) or in a read-only copy.
    bool refuses() const;
    // Starts the jobs of one command; what they make is selected where the pane shows it.
    void run(std::vector<std::shared_ptr<ArchiveOperationJob>> jobs);

    PaneArchivesHost& m_host;
    BrowserServices& m_services;
    const PaneContextMenu& m_menu;
};

} // namespace vf
