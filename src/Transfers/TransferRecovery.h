#pragma once

#include "Platform/URL.h"

#include <QString>

#include <optional>
#include <vector>

// The clean-up at start after transfers that a kill, a crash or a power cut stopped midway, from
// the records they kept while landing (InFlightRecord). Nothing is deleted: a hidden temporary
// goes to the Trash with a record naming the place it was made for, a replaced item that was set
// aside goes back to its place when the new one never got there, and a folder left half-copied
// or half-moved is only reported.
namespace vf::TransferRecovery {

// One thing the clean-up did or found.
struct Recovered {
    enum class Kind {
        unfinishedToTrash,   // the hidden copy of a replacement that never took the place
        replacedToTrash,     // the replaced item, still set aside: the new one is in place
        putBack,             // the replaced item is back at its place; the new one never got there
        partialCopy,         // a folder copy stopped midway under its final name
        partialMove,         // a folder move stopped while copying; the original is whole
        splitMove,           // a folder move stopped while its original was being removed
        leftBehind,          // a hidden temporary that could not be moved to the Trash
    };
    Kind kind = Kind::partialCopy;
    URL destination{};
    std::optional<URL> source{};
    std::optional<URL> item{};   // where the item moved to the Trash now is; the leftover itself
    QString problem{};           // why a leftover stayed

    friend bool operator==(const Recovered&, const Recovered&) = default;
};

// Takes every record that no running transfer holds, acts on it as above and removes it, so each
// is reported once. A record whose destination folder is missing (its disk is not mounted) stays
// for a later start. Blocks: run it off the main thread.
std::vector<Recovered> recover();

// What the window says about it: none when there is nothing to say.
struct Report {
    QString message;
    QString informativeText;
};
std::optional<Report> report(const std::vector<Recovered>& recovered);

} // namespace vf::TransferRecovery
