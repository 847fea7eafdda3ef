#pragma once

#include "Index/IndexSearch.h"
#include "Model/FileEntry.h"
#include "Platform/Cancel.h"

#include <qcoro/qcorotask.h>

#include <vector>

namespace vf::IndexHitEntries {

// The file record of an index hit, from the index's own facts: nothing is read from the disk.
FileEntry entry(const IndexHit& hit);

// One record per hit, in order, made on an own thread; none when the token is already cancelled.
QCoro::Task<std::vector<FileEntry>> entries(std::vector<IndexHit> hits, CancelToken token = {});

} // namespace vf::IndexHitEntries
