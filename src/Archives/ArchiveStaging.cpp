#include "Archives/ArchiveStaging.h"

#include "Archives/Archiver.h"

#include <cerrno>
#include <cstdlib>

namespace vf {

namespace {

std::string made(const URL& folder, const char* prefix)
{
    std::string pattern = folder.path() + "/" + prefix + "XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw PosixError(errno);
    return pattern;
}

} // namespace

ArchiveStaging::ArchiveStaging(const URL& folder, const char* prefix) : path(made(folder, prefix)) {}

ArchiveStaging::~ArchiveStaging() { Archiver::removeTree(path); }

} // namespace vf
