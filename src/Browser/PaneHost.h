#pragma once

#include "Model/ApplicationsFolders.h"
#include "Model/FileEntry.h"
#include "Platform/URL.h"

#include <QString>

#include <optional>

class QObject;

namespace vf {

class BrowserServices;
class FileCollectionController;

// The window side of a pane: told when a column browser moves or a treemap drills down.
class PaneDelegate {
public:
    virtual ~PaneDelegate() = default;
    virtual void columnLocationChanged(const URL& folder) = 0;
    virtual void navigateTo(const URL& folder) = 0;
};

// The pane view as its view-mode presentations use it. The pane view implements it; tests use a
// recording one. Main thread only.
class PaneHost {
public:
    virtual ~PaneHost() = default;

    // The pane as a QObject: callbacks hold it weakly through this.
    virtual QObject* object() = 0;
    virtual BrowserServices& services() = 0;
    virtual double iconSize() const = 0;
    virtual ApplicationsFolders applicationFolders() const = 0;
    // The window, none while the pane has none.
    virtual PaneDelegate* paneDelegate() = 0;
    virtual void cancelInlineRename() = 0;
    // None for a non-folder, "—" when the folder may not be measured, "…" while it is measured.
    virtual std::optional<QString> iconFolderSizeText(const FileEntry& entry) = 0;

    // View work: the controller becomes a child of the pane; its view goes into the pane's view
    // above the list, pinned to the edges (or the safe area); the theme colours are reapplied to
    // it; it leaves the pane's view; the list's scroll view is hidden or shown.
    virtual void addChild(FileCollectionController& controller) = 0;
    virtual void attachView(FileCollectionController& controller, bool toSafeArea) = 0;
    virtual void refreshTheme(FileCollectionController& controller) = 0;
    virtual void detachView(FileCollectionController& controller) = 0;
    virtual void setListHidden(bool hidden) = 0;
};

} // namespace vf
