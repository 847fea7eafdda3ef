#pragma once

#include "ContainerEngine/ContainerAction.h"
#include "ContainerEngine/ContainerInfo.h"
#include "Model/FileEntry.h"
#include "Platform/URL.h"

#include <QObject>
#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace vf {

class BrowserServices;
class ContainerCopyStore;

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

    // With a selection, every selected item is a stack folder; without one, the folder is.
    bool isStackContext() const;
    // The Compose projects' working folders of the stacks in question, at most one per stack, in
    // order: the selection, else the folder.
    std::vector<URL> stackProjectDirectories() const;
    // For each candidate that is a stack folder: the absolute working folder of the first listed
    // container of the project named like the folder (ignoring case).
    static std::vector<URL> stackProjectDirectories(const std::vector<URL>& candidates, const ContainerCopyStore& copies,
                                                    const std::vector<ContainerInfo>& containers);
    // False outside a stack context; else the existing project folders go to the opener (a
    // beep when there are none) and it is true.
    bool openStackInTerminal(std::function<void(std::vector<URL>)> open);
    // Opens each existing project folder of the stacks with the application (the item's URL);
    // nothing without one. A folder the application cannot take beeps.
    void openStackWithApplication(const QVariant& application);

private:
    PaneContainersHost& m_host;
    BrowserServices& m_services;
};

} // namespace vf
