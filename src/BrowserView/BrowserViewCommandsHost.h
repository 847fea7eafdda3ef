#pragma once

#include "BrowserView/PaneArchives.h"
#include "BrowserView/PaneClipboard.h"
#include "BrowserView/PaneCloud.h"
#include "BrowserView/PaneCommands.h"
#include "BrowserView/PaneContainers.h"
#include "BrowserView/PaneContextMenu.h"
#include "BrowserView/PaneFileCommands.h"
#include "BrowserView/PaneRename.h"
#include "BrowserView/PaneServers.h"

namespace vf {

class BrowserViewController;

// The pane as the topics of its commands see it: servers, files, cloud downloads, the clipboard,
// the context menu, archives, containers, renaming and the command table, with what the table
// reaches beyond the pane (the shelf, View Options, app updates, the tag editor). Each is given
// only its narrow host interface; this object answers them over the pane's controller. Main
// thread only.
class BrowserViewCommandsHost final : public PaneServersHost,
                                      public PaneFileCommandsHost,
                                      public PaneCloudHost,
                                      public PaneClipboardHost,
                                      public PaneContextMenuHost,
                                      public PaneArchivesHost,
                                      public PaneContainersHost,
                                      public PaneCommandsHost,
                                      public PaneRenameHost {
public:
    explicit BrowserViewCommandsHost(BrowserViewController& pane) noexcept : m_pane(pane) {}

    std::int64_t navigationRevision() const override;
    std::vector<URL> selectedURLs() const override;
    std::vector<FileEntry> selectedFileEntries() const override;
    PaneSelectionFacts& selectionFacts() override;
    std::optional<URL> targetDirectory() const override;
    std::optional<URL> shownFolder() const override;
    bool showsResults() const override;
    bool isLoadingFolder() const override;
    bool loadFailed() const override;
    bool isEditingText() const override;
    QWidget* viewWindow() const override;
    std::shared_ptr<AlertWindow> alertWindow() override;
    std::shared_ptr<AlertWindow> viewAlertWindow() override;
    std::shared_ptr<AlertWindow> shownAlertWindow() override;
    PaneListingApply& listingApply() override;
    PaneRereads& reads() override;
    PaneRename& rename() override;
    PaneFetches& fetches() override;
    PaneInfo& info() override;
    void setPendingSelection(std::vector<URL> urls) override;
    void setCommandWork(std::shared_ptr<PaneTask> work) override;
    void showArchiveCopy(const URL& archive, const std::optional<ArchiveCache::Lookup>& copy) override;
    void reveal(const URL& item) override;
    void navigateContainerFolder(const URL& folder) override;
    void reloadFolder() override;
    void renameConfirmed(const URL& url, const std::string& name) override;
    QPointer<TagEditorController> editTags() override;
    bool hasShelf() const override;
    void addToShelf(const std::vector<URL>& items) override;
    bool hasViewOptions() const override;
    void showViewOptions() override;
    bool hasAppUpdates() const override;
    void checkAppsForUpdates() override;

private:
    BrowserViewController& m_pane;
};

} // namespace vf
