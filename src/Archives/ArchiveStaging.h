#pragma once

#include "Platform/HeldRecord.h"
#include "Platform/URL.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace vf {

// A private folder (0700) inside the destination folder, on its disk, where an archive operation
// makes what it makes before placing it; removed with everything in it on every path out. A kill
// or a crash skips that removal, so while the folder lives a small record naming it is kept,
// locked, among the program's data (written before the folder is made): the next start removes
// the folder of every record no running operation holds.
class ArchiveStaging {
private:
    HeldRecord m_record;

public:
    // Throws PosixError when the folder cannot be made. `prefix` starts the hidden name. A record
    // that cannot be written is logged and the operation goes on without one.
    ArchiveStaging(const URL& folder, const char* prefix);
    ~ArchiveStaging();
    ArchiveStaging(const ArchiveStaging&) = delete;
    ArchiveStaging& operator=(const ArchiveStaging&) = delete;

    const std::string path;

    // "$XDG_DATA_HOME/VellFiles/staging" (~/.local/share when the variable is unset or relative).
    static std::string recordFolder();

    // Removes the staging folders left by operations that a kill or a crash cut off, and their
    // records; a record whose folder's disk is missing stays for a later start. Returns the
    // destination folders cleaned. Blocks: run it off the main thread.
    static std::vector<URL> recover();

    struct Report {
        QString message;
        QString informativeText;
    };
    // What the window says about a clean-up: none when there is nothing to say.
    static std::optional<Report> report(const std::vector<URL>& cleaned);
};

} // namespace vf
