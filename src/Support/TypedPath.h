#pragma once

#include "Platform/URL.h"

#include <QString>

namespace vf::TypedPath {

// The location a user typed: an absolute path as it is, anything else relative to the folder
// (the disk is asked whether it names a folder). Then as location(of:) below. Blocks briefly.
URL location(const QString& of, const URL& in);

// The URL with its parent folded ("." and ".." removed) and its last name kept exactly as typed,
// so a name that is itself a symbolic link stays visible; a last name of "." or ".." is folded.
URL location(const URL& of);

} // namespace vf::TypedPath
