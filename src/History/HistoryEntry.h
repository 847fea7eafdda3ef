#pragma once

#include "History/HistoryIdentity.h"
#include "History/HistoryMove.h"

#include <QString>
#include <QUuid>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vf {

// A moment of the history, kept to the microsecond so that it survives the stored form (seconds
// since 2001-01-01 00:00:00 UTC as a double) unchanged.
using HistoryDate = std::chrono::sys_time<std::chrono::microseconds>;
HistoryDate historyNow();

// Path → history key, as identities are handed to the history.
using HistoryKeys = std::map<std::string, std::string>;

// One undoable change the program made on disk: what it moved and created, and the identity each
// item it left behind had then. Paths are byte strings and map keys compare bytes.
struct HistoryEntry {
    enum class Kind { move, create };

    QUuid id = QUuid::createUuid();
    HistoryDate date = historyNow();
    QString name;   // untranslated English action name
    Kind kind = Kind::move;
    std::vector<HistoryMove> moves;
    std::vector<std::string> created;
    std::vector<HistoryMove> replacements;
    std::vector<std::string> containers;
    std::map<std::string, HistoryIdentity> ownership;
    bool undone = false;
    std::optional<HistoryDate> changed;
    // An undo of the entry began and did not finish: some of its items may be back, some not.
    // Stored only when set.
    bool partlyUndone = false;

    // An empty entry, filled in by the reader.
    HistoryEntry() = default;
    // A new entry; `ownership` holds the given identities of the containers and of every path the
    // change left an item at (missing ones are unavailable).
    HistoryEntry(QString name, Kind kind, std::vector<HistoryMove> moves, std::vector<std::string> created,
                 std::vector<HistoryMove> replacements, std::vector<std::string> containers,
                 const HistoryKeys& containerIdentities, const HistoryKeys& fileIdentities);

    QString displayName() const;
    HistoryIdentity expectation(const std::string& path) const;
    HistoryKeys identityKeys() const;
    // Same moves, created items, replacements, containers and identities.
    bool sameItems(const HistoryEntry& other) const;

    friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

// The shown text of a stored action name: the known names are translated, others stay.
QString historyDisplayName(const QString& name);

} // namespace vf
