#pragma once

#include "Platform/FileDescriptor.h"

#include <string>
#include <vector>

namespace vf {

// A small private file saying what a piece of work is about to leave behind (a staging folder, a
// temporary on a server), kept while the work lives and held locked, so that a later start or
// connection finds the records of work that a kill or a crash cut off, and no running work's.
// Written under a hidden name, locked, then named: a reader only ever sees whole records.
class HeldRecord {
public:
    HeldRecord() = default;
    ~HeldRecord() { clear(); }
    HeldRecord(const HeldRecord&) = delete;
    HeldRecord& operator=(const HeldRecord&) = delete;

    // Writes `text` as a new record in `folder` (opened and made as a program folder: a link or a
    // folder others could change is refused), replacing the one this keeper held. False, with
    // errno set, when it could not be written.
    bool write(const std::string& folder, const std::string& text);
    // Removes the record.
    void clear();
    // Lets the record go without removing it: what it names is left for a later clean-up.
    void release();
    bool isKept() const noexcept { return m_lock.isOpen(); }

    // "$XDG_DATA_HOME/VellFiles/<name>" (~/.local/share when the variable is unset or relative).
    static std::string dataFolder(const char* name);

    struct Unheld {
        std::string name;
        std::string text;
    };
    // The records in `folder` that no running work holds, at most `limit` bytes of each; records
    // cut off before they were named are removed on the way.
    static std::vector<Unheld> unheld(const std::string& folder, std::size_t limit = 8192);
    // Removes a record unheld() gave.
    static void remove(const std::string& folder, const std::string& name);

private:
    std::string m_path;
    FileDescriptor m_lock;
};

} // namespace vf
