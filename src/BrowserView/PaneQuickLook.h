#pragma once

#include "Model/ApplicationsFolders.h"
#include "Model/FileEntry.h"
#include "Platform/QuickLookPanel.h"
#include "Platform/URL.h"
#include "Previewing/PreviewCoordinator.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace vf {

class AlertWindow;
class BrowserServices;
class PaneFetches;
class PaneModes;
class PaneNameEditor;
class PaneSelectionFacts;

// What the preview key needs from its pane.
class PaneQuickLookHost {
public:
    virtual BrowserServices& services() = 0;
    virtual QObject* object() = 0;
    virtual std::vector<URL> selectedURLs() const = 0;
    virtual std::int64_t navigationRevision() const = 0;
    // The pane's root widget, none before it is built.
    virtual QWidget* builtView() const = 0;
    virtual PaneFetches& fetches() = 0;
    virtual std::shared_ptr<AlertWindow> alertWindow() = 0;
    virtual ApplicationsFolders applicationFolders() const = 0;
    virtual void openFolder(const URL& folder) = 0;
    virtual void reveal(const URL& item) = 0;

protected:
    ~PaneQuickLookHost() = default;
};

// The preview key of a pane: the program's own panel (the preview coordinator) for one selected
// item, the several-item panel for more, which the pane then feeds and steers with the arrow
// keys. Main thread only.
class PaneQuickLook final : public QObject,
                            public PreviewCoordinator::Owner,
                            public QuickLookPanel::DataSource,
                            public QuickLookPanel::Delegate {
public:
    using ShowPanel = std::function<void(QuickLookPanel& panel)>;

    // The panel goes back to the view of the current mode that takes the keys; nothing previews
    // while a name is edited inline.
    PaneQuickLook(PaneQuickLookHost& host, PaneModes& modes, const PaneSelectionFacts& selection,
                  const PaneNameEditor& editor);
    ~PaneQuickLook() override;

    void toggleQuickLook();
    // Fetches the selected placeholders, then shows the panel while the pane still shows (in
    // part) the same selection.
    void openQuickLook(ShowPanel showPanel);
    // The entries to fetch before previewing: files and symbolic links, never folders.
    static std::vector<URL> quickLookItems(const std::vector<FileEntry>& entries);
    // Whether toggling does something now: a panel to close, or something to show.
    bool canToggle() const;

    // The pane's selection changed: the open panels follow it.
    void selectionChanged();
    // The pane's folder changed: previewed files there were fetched, the panel shows them anew.
    void refreshPanel();

    // Panel control: the pane becomes the several-item panel's data source and delegate.
    void beginPreviewPanelControl(QuickLookPanel& panel);
    void endPreviewPanelControl(QuickLookPanel& panel);

    // The data source and delegate.
    int numberOfPreviewItems() override;
    std::optional<URL> previewItem(int index) override;
    bool handle(const QuickLookPanel::Key& key) override;

    // As the owner of the one-item panel.
    QObject* ownerObject() override;
    std::vector<FileEntry> selectedEntries() const override;
    std::int64_t navigationRevision() const override { return m_host.navigationRevision(); }
    QWidget* ownerWindow() override;
    void focusOwner() override;
    ApplicationsFolders applicationFolders() const override { return m_host.applicationFolders(); }
    void openFolder(const URL& folder) override { m_host.openFolder(folder); }
    void reveal(const URL& item) override { m_host.reveal(item); }

private:
    // The several-item panel when it exists, without making it.
    QuickLookPanel* existingPanel() const;

    PaneQuickLookHost& m_host;
    PaneModes& m_modes;
    const PaneSelectionFacts& m_selection;
    const PaneNameEditor& m_editor;
};

} // namespace vf
