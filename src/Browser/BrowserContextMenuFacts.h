#pragma once

#include "ContainerEngine/ContainerAction.h"
#include "Model/FileEntry.h"

#include <QString>

#include <functional>
#include <map>
#include <vector>

namespace vf {

// What a pane tells its context menu, gathered when the menu is about to open; the menu decides
// from these alone which items it shows. Value.
struct BrowserContextMenuFacts {
    std::vector<FileEntry> selection;   // in selection order; empty for the folder's background
    bool showsHiddenFiles = false;
    bool isOnServer = false;
    bool serverHasShell = false;
    bool isInsideArchive = false;   // the folder or a selected item lies in a read-only copy
    bool isInContainerCopy = false;   // ... in a copy that the copy providers manage
    bool isShowingTrash = false;
    bool clipboardHasFiles = false;
    bool canTag = false;
    QString renameTitle;
    QString compressTitle;
    QString extractTitle;
    QString appUpdatesTitle;
    bool hasArchives = false;
    bool hasApps = false;
    // The ids of the containers the selected items stand for (none for ordinary files).
    std::vector<QString> containers;
    // What those containers allow, in the fixed order.
    std::vector<ContainerAction> containerActions;
    bool canDownload = false;
    bool canRemoveDownload = false;
    bool opensAsFolder = false;
    bool folderIsStack = false;
    bool folderIsEngine = false;
    bool folderIsArchiveCopy = false;
    bool selectionIsStacks = false;
    bool hasStackProjects = false;
    // Which standard tags (by lower-cased name) every selected item carries; asked when the tag
    // items are made.
    std::function<std::map<QString, bool>()> appliedTags;
};

} // namespace vf
