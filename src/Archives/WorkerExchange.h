#pragma once

#include "ArchiveClient/ArchiveService.h"
#include "Platform/Cancel.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>

namespace vf {

class FileReadSource;

// One request to a worker through the read-worker route, on an own thread, with the chosen file
// open and checked for the whole exchange. Answers the worker's bytes and status; throws the
// errors of the file and of the route.
QCoro::Task<std::pair<std::string, ArchiveService::Status>>
exchangeWithWorker(std::shared_ptr<FileReadSource> source, std::string request, std::chrono::duration<double> timeout,
                   std::int64_t outputLimit, ArchiveService::Worker worker, ArchiveService::Limits limits,
                   CancelToken token);

} // namespace vf
