#pragma once

#include "Dev/ProjectInfo.h"
#include "Footprints/FolderSizer.h"
#include "Platform/Cancel.h"

#include <qcoro/qcorotask.h>

#include <vector>

namespace vf::ProjectDetector {

// Fills in `bytes` and `files` of every artifact that has no `bytes`, each artifact walked on a
// thread of its own, all at once; the folders of one artifact are walked one after another and
// add up. Same list, same order. Once the token is cancelled the walks stop within 64 entries and
// results that arrive later are dropped, leaving those artifacts unmeasured. Resumes on the
// caller's thread; the walk is FolderSizer::measure unless a test brings its own.
QCoro::Task<std::vector<ProjectArtifact>> measure(std::vector<ProjectArtifact> artifacts, CancelToken cancel = {},
                                                  FolderSizer::Reader walk = {});

} // namespace vf::ProjectDetector
