#pragma once

#include "Platform/URL.h"

#include <QString>
#include <QStringList>

#include <optional>

// Starts a terminal application from its desktop entry with a folder as its working directory,
// never as an argument: the folder's bytes reach chdir() unchanged and no shell reads them.
namespace vf::TerminalLauncher {

// The program and arguments of a desktop entry's Exec value, the field codes dropped; none when
// the value is malformed (an unterminated quote).
std::optional<QStringList> execArguments(const QString& exec);
// The Exec value of the "[Desktop Entry]" group of a desktop file; none when it has none.
std::optional<QString> execOf(const URL& desktopFile);
// Starts the program detached (it is not our child once running); false when it could not start.
bool launch(const QStringList& arguments, const URL& folder);

} // namespace vf::TerminalLauncher
