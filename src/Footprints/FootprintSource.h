#pragma once

#include "Files/ChosenFile.h"
#include "Files/FileIdentity.h"
#include "Platform/FileDescriptor.h"
#include "Platform/URL.h"

#include <memory>

#include <sys/stat.h>

namespace vf {

class FootprintReader;

// An item chosen for measuring: a file or a folder pinned through its verified parent, so that a
// later measurement notices when the item was moved or replaced. Made off the main thread.
class FootprintSource {
public:
    // Throws vf::PosixError: EINVAL for an address that is not a local file or for an item that
    // is neither a file nor a folder, ESTALE when the item changed while it was chosen, and the
    // errors of ChosenFile.
    explicit FootprintSource(URL url);

    const URL url;
    const FileIdentity identity;
    const bool isDirectory;
    // Absent only for the root folder.
    const std::shared_ptr<ChosenFile> chosen;

private:
    friend class FootprintReader;
    struct Made;
    explicit FootprintSource(URL url, Made made);
    static Made make(const URL& url);

    // The item's status now; ESTALE when it is no longer the chosen item.
    struct statx inspect() const;
    // Opens the folder for listing after checking it is still the chosen one.
    FileDescriptor open() const;
};

} // namespace vf
