#pragma once

#include "Platform/MimeApplications.h"

#include <QString>

namespace vf {

// Whether folders open in VellFiles: the default of "inode/directory" in the user's
// mimeapps.list names our desktop entry. Only our id is added or taken out; every other line of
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

State state(const Environment& environment = Environment::current());
bool isVellFiles(const Environment& environment = Environment::current());
// Switches, then reads the state again, which tells whether the desktop now follows.
State setVellFiles(bool on, const Environment& environment = Environment::current());

} // namespace FileViewer

} // namespace vf
