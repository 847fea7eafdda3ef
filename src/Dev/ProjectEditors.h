#pragma once

#include "Desktop/OpenWithApp.h"
#include "Platform/MimeApplications.h"
#include "Platform/URL.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <vector>

namespace vf {

// The code editors and developer tools installed on this computer, with which project and stack
// folders are opened: a short-lived list, found once at launch and again at most every 30
// seconds. The list is main-thread state; the search runs on a thread of its own.
namespace ProjectEditors {

// How long a found list is served without a new search.
inline constexpr std::chrono::seconds lifetime {30};

// Whether an installed application (its desktop-file id and entry) counts as a code editor:
// never one that runs in a terminal, is hidden or cannot take a folder; else a known editor, an
// id of a known family, or an entry in Development with IDE or TextEditor.
bool isEditor(const QString& id, const DesktopEntry& entry);

// The qualifying applications (entry file and look source), each once, unsorted. Blocking.
struct Found {
    URL url;
    FinderLook::Source source;
};
std::vector<Found> find(const MimeApplications::Environment& environment = MimeApplications::Environment::current());
// find() on a thread of its own, the looks drawn on the caller's thread, sorted by name as the
// file browser sorts names.
QCoro::Task<std::vector<OpenWithApp>> findOffMain();

// Main thread. Starts a search unless one runs; returns at once.
void warm();
// Main thread. The cached list, even a stale one (a search then starts in the background); the
// first call before any list waits for the search.
QCoro::Task<std::vector<OpenWithApp>> installed();
// Main thread. Opens the folder with the application entry as one argument of its own; false
// when the entry cannot be read or started.
bool open(const URL& folder, const URL& application);

// For tests: what searches and what the time is; reset forgets the list.
using Search = std::function<QCoro::Task<std::vector<OpenWithApp>>()>;
using Clock = std::function<std::chrono::steady_clock::time_point()>;
void setSearch(Search search);
void setClock(Clock clock);
void reset();

} // namespace ProjectEditors

// A stack's project folders that really exist here.
namespace StackProjects {

// The folders one can browse into, in order, tested on a thread of its own.
QCoro::Task<std::vector<URL>> existing(std::vector<URL> folders);
// Calls the action with the existing folders, or beeps when none is left. Main thread.
void open(std::vector<URL> folders, std::function<void(std::vector<URL>)> action);

} // namespace StackProjects
} // namespace vf
