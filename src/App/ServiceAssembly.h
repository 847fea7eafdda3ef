#pragma once

#include "Browser/BrowserServices.h"
#include "PreviewsView/RichPreview.h"

namespace vf {
class ArchiveCache;
class CloudStore;
class Clipboard;
class ContainerFiles;
class ContainerStore;
class FileIndex;
class Frecency;
class GitStatusStore;
class IconCache;
class InotifyHub;
class OperationLog;
class RemoteServices;
class SemanticIndex;
class SettingsWindowController;
class ShortcutStore;
class TagStore;
class TransferQueue;
} // namespace vf

// The program's one place that makes the process-wide services and wires them to each other.
// Each is made on first use, on the main thread, and kept for the life of the process: work
// they started may still end while the process exits.
namespace vf::ServiceAssembly {

// The copy providers of server and container copies, asked by every service that reads files.
const CopyProviders& copies();
// The unpacked copies of archives opened as folders, in the storage's caches folder.
ArchiveCache& archiveCache();
TransferQueue& transfers();
OperationLog& history();
IconCache& icons();
// The one inotify descriptor of the process (the per-user limit on them is small).
InotifyHub& watchHub();
ShortcutStore& shortcuts();
Clipboard& clipboard();
Frecency& visits();
TagStore& tags();
CloudStore& cloud();
RemoteServices& remote();
ContainerFiles& containers();
ContainerStore& containerStore();
GitStatusStore& git();
FileIndex& index();
SemanticIndex& contentIndex();

// The views of the preview kinds made above the preview frame (the web previews).
RichPreview::Makers previewMakers();

// The settings window, given the process's store, theme and updater on first use.
SettingsWindowController& settingsWindow();
// The parts with every service the caller left absent taken from the process-wide instance.
BrowserServices::Parts completed(BrowserServices::Parts parts = {});

} // namespace vf::ServiceAssembly
