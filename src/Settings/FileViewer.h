#pragma once

#include "Platform/MimeApplications.h"

#include <QString>

#include <string>

namespace vf {

// Whether folders open in VellFiles: the default of "inode/directory", read as
// `xdg-mime query default` reads it, is our desktop entry. A click puts our id first in, or takes
// it out of, the user's mimeapps.list. Only our id is added or taken out; every other line of
// the list stays as it was. Blocking: own threads.
namespace FileViewer {

inline constexpr char desktopID[] = "vellfiles.desktop";
inline constexpr char folderType[] = "inode/directory";

struct State {
    // Our desktop entry is installed where the desktop finds it; without it the role cannot be
    // given to us.
    bool installed = false;
    bool isVellFiles = false;
    // What went wrong or overrode the choice; empty when the switch did what was asked.
    QString problem;
};

using Environment = MimeApplications::Environment;

// The desktop's "show in folder" service on the session bus: served, queued for and started by
// the bus only while the user has chosen VellFiles.
inline constexpr char busName[] = "org.freedesktop.FileManager1";
// The first line of the bus's activation file we write; a file without it is someone else's.
inline constexpr char activationMark[] = "# VellFiles";

// The program's hold on the bus name, which the application provides. Main thread only.
class BusName {
public:
    virtual ~BusName() = default;
    // Asks for the name, waiting in the bus's queue behind its owner and letting others replace us.
    virtual void claim() = 0;
    // Gives the name back, or leaves the queue.
    virtual void release() = 0;
};

// The one the switch follows; none (no bus) by default. Main thread only.
void useBusName(BusName* name);
// Claims the name when folders open in VellFiles, releases it otherwise. Main thread only.
void followChoice(bool isVellFiles);

// $XDG_DATA_HOME/dbus-1/services/org.freedesktop.FileManager1.service
std::string activationFile(const Environment& environment);

State state(const Environment& environment = Environment::current());
bool isVellFiles(const Environment& environment = Environment::current());
// Switches, then reads the state again, which tells whether the desktop now follows. While it
// does, the bus's activation file starts `program` (the running one when empty) for the name;
// otherwise our activation file is removed.
State setVellFiles(bool on, const Environment& environment = Environment::current(), const QString& program = {});

} // namespace FileViewer

} // namespace vf
