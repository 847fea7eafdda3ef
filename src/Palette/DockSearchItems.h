#pragma once

#include "AI/SearchFilter.h"
#include "Index/IndexSearch.h"
#include "Index/IndexUnderstanding.h"
#include "Palette/PaletteItem.h"
#include "Platform/Cancel.h"
#include "Platform/DesktopEntry.h"
#include "Platform/MimeApplications.h"
#include "Platform/URL.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vf {

class BrowserServices;
class ShortcutStore;
struct SemanticHit;
struct Workspace;

// Everything the quick search can offer: the source list it ranks as the user types (visited
// folders, places and volumes, workspaces, installed applications, seven commands) and the late
// rows of one text (file-index hits, content hits, a row that searches everywhere). The rows act
// through the application shell's actions. Main thread, but for the reads of the disk.
namespace DockSearchItems {

// What the rows do in the application; supplied by the shell.
struct Actions {
    std::function<void(const URL&)> showFolder;
    std::function<void(const std::vector<URL>&)> reveal;
    // A document of an index or content hit, through the guarded opener (never run).
    std::function<void(const URL&)> openFile;
    // An application or window command by its id ("newWindow:", "goRecents:", …), performed in
    // the front window where it is a window's (opening one when there is none).
    std::function<void(const QString& commandID)> perform;
    // The text searched everywhere in the front window.
    std::function<void(const QString& query)> searchEverywhere;
    // Something the user started failed: said in an alert.
    std::function<void(const QString& message)> alert;
};

// Where the late rows come from; of() gives the program's.
struct Sources {
    std::function<QCoro::Task<std::optional<IndexSearch::Understood>>(QString text, int limit, CancelToken token)>
        understand;
    std::function<QCoro::Task<std::vector<SemanticHit>>(QString text, int limit, CancelToken token)> contentSearch;
    // The XDG applications folders: a launcher the index found there is offered by apps().
    std::vector<std::string> applicationFolders;

    static Sources of(BrowserServices& services);
};

// One installed application.
struct App {
    QString id;   // the desktop file id
    QString name;
    DesktopEntry entry;
};

inline constexpr int visitedLimit = 400;
inline constexpr int indexLimit = 30;
inline constexpr int contentLimit = 8;
inline constexpr int appsFreshSeconds = 60;

std::vector<PaletteItem> folders(BrowserServices& services, const Actions& actions);
std::vector<PaletteItem> workspaces(BrowserServices& services);
std::vector<PaletteItem> apps(const Actions& actions);
std::vector<PaletteItem> commands(const Actions& actions, const ShortcutStore* shortcuts);
// The four in the source list's order.
std::vector<PaletteItem> source(BrowserServices& services, const Actions& actions, const ShortcutStore* shortcuts);

// The late rows for the typed text; none for a text under 2 characters or one that starts with
// "/" or "~", and none once the token is cancelled.
QCoro::Task<std::vector<PaletteItem>> lateItems(QString query, Sources sources, BrowserServices* services,
                                                Actions actions, CancelToken token);

// Starts reading the installed applications unless a read runs; apps() serves the last read
// until this one lands.
void readApps(const MimeApplications::Environment& environment = MimeApplications::Environment::current());
// Whether a read runs now.
bool readingApps();
// The installed applications in the folders, first entry of an id only, without those that are
// hidden, not meant for the desktop, or whose Exec cannot be run. Blocking: own threads only.
std::vector<App> appsOnDisk(const MimeApplications::Environment& environment);

// The content hits to show: those the index did not return, and with a filter only those whose
// file passes it.
QCoro::Task<std::vector<SemanticHit>> unseen(std::vector<SemanticHit> hits, std::set<std::string> known,
                                             std::optional<SearchFilter> passing);

// Brings a folder up in a browser window, or a file (or a missing item) selected in its folder.
void show(const URL& url, const Actions& actions);

// The boost of the visited folder at `position`.
int visitedBoost(std::size_t position);

} // namespace DockSearchItems
} // namespace vf
