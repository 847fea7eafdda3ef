#pragma once

#include "Prefs/FolderPresentation.h"

#include <optional>

class QObject;

namespace vf {

class FolderViewOptions;
class Prefs;
class URL;

// What the View Options model needs of the pane it follows. The pane keeps a weak back-reference
// to the model that follows it, and refreshes that model whenever what it shows changes.
class FolderPresentationPane {
public:
    // The object whose life bounds the pane; the model holds it weakly.
    virtual QObject* paneObject() = 0;
    // The preferences of the pane's service container, compared by identity.
    virtual Prefs& panePreferences() const = 0;
    // A loaded local folder, not in a copy, not failed, not search results.
    virtual bool canCustomizeFolderPresentation() const = 0;
    virtual bool isFolderLoaded() const = 0;
    virtual std::optional<URL> paneFolder() const = 0;
    // The mode, sort and icon size the pane shows now.
    virtual FolderPresentation folderPresentation() const = 0;
    // Applies the fields that differ and remembers the result for the folder.
    virtual void customizeFolderPresentation(const FolderPresentationChange& change) = 0;
    virtual FolderViewOptions* folderOptions() const = 0;
    virtual void setFolderOptions(FolderViewOptions* options) = 0;

protected:
    ~FolderPresentationPane() = default;
};

} // namespace vf
