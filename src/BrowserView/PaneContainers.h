#pragma once

#include "ContainerEngine/ContainerAction.h"
#include "ContainerEngine/ContainerInfo.h"
#include "Model/FileEntry.h"
#include "Platform/URL.h"

#include <QObject>

#include <optional>
#include <vector>

class QWidget;

namespace vf {

class BrowserServices;

// What the container commands need from their pane.
class PaneContainersHost {
public:
    virtual std::vector<URL> selectedURLs() const = 0;
    virtual std::vector<FileEntry> selectedFileEntries() const = 0;
    // The folder new items go to; none while results are shown.
    virtual std::optional<URL> targetDirectory() const = 0;
    // The folder the pane reads, also while results are shown.
    virtual std::optional<URL> shownFolder() const = 0;
    // The pane's window for alerts; none while the view is not built.
    virtual QWidget* viewWindow() const = 0;
    // Asks the window to show the folder in this pane.
    virtual void navigateContainerFolder(const URL& folder) = 0;
    // Reads the folder again with its sizes and git state, and redraws its cells.
    virtual void reloadFolder() = 0;

protected:
    ~PaneContainersHost() = default;
};

// A pane's commands on the containers behind its container copy: the actions on the selected
// containers, a shell in a container for Open in Terminal, and following the container list.
// Main thread only.
class PaneContainers final : public QObject {
public:
    PaneContainers(PaneContainersHost& host, BrowserServices& services);

    // The containers whose copies' top folders are selected, in selection order.
    std::vector<ContainerInfo> selectedContainers() const;
    // The actions the selected containers allow, in the fixed order.
    std::vector<ContainerAction> selectedActions() const;
    // Runs the action named by the word on the selected containers; another word does nothing.
    void containerAction(const QString& word);
    // True when Open in Terminal was handled here: a shell is being opened, or a beep.
    bool openTerminalInContainer();
    // None outside every container context.
    std::optional<bool> canOpenTerminalInContainer() const;
    // The container list changed.
    void containersChanged();

private:
    PaneContainersHost& m_host;
    BrowserServices& m_services;
};

} // namespace vf
