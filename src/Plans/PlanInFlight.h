#pragma once

#include "FileOps/FileOps.h"
#include "History/HistoryEntry.h"
#include "Platform/URL.h"

#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vf {

class OperationLog;

// What a plan is about to rename or move, kept in a small private file while its moves run, so
// that the next start can finish what a kill or a crash cut off: items a chain or a change of case
// left under a hidden parking name go back under a name of theirs, and what was done gets its
// history entry, so that it can be undone.
struct PlanInFlightRecord {
    struct Item {
        URL from;
        URL to;
        std::string key;   // the history key of the item before it moved; empty when unknown

        friend bool operator==(const Item&, const Item&) = default;
    };
    QString action;   // the history's action name
    std::vector<Item> items;

    // One key a line, paths and the action percent-encoded so that any bytes survive.
    std::string encoded() const;
    static std::optional<PlanInFlightRecord> decoded(std::string_view text);
    // "$XDG_DATA_HOME/VellFiles/plans", read from the environment at each call.
    static std::string folderPath();
    // The record of the moves, each item's key read now. Blocking.
    static PlanInFlightRecord of(const QString& action, const std::vector<FileOps::Move>& moves);

    friend bool operator==(const PlanInFlightRecord&, const PlanInFlightRecord&) = default;
};

namespace PlanRecovery {

// What the clean-up found of one plan that was cut off.
struct Recovered {
    QString action;
    std::vector<FileOps::Move> done;   // moves that had happened, for the history
    HistoryKeys keys;                  // the moved items' keys by where they are now
    std::vector<URL> putBack;          // parked items now under their new or old name
    std::vector<FileOps::Move> aside;  // parked items that found both names taken: old name, numbered one

    friend bool operator==(const Recovered&, const Recovered&) = default;
};

// Takes every plan record that no running plan holds, puts its parked items back and tells what
// was done, removing the record so each is told once. A record whose folders are all missing (a
// disk not mounted) stays for a later start. Blocks: run it off the main thread.
std::vector<Recovered> recover();
// Records a history entry for each plan's done moves. Main thread.
void record(const std::vector<Recovered>& recovered, OperationLog& history);

struct Report {
    QString message;
    QString informativeText;
};
// What the window says about it: none when there is nothing to say.
std::optional<Report> report(const std::vector<Recovered>& recovered);

} // namespace PlanRecovery
} // namespace vf
