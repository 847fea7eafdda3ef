#pragma once

#include "AppUpdates/InstalledApp.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vf {

// What Flatpak's remotes offer for the Flatpak applications of one update check: one question
// per installation (the user's and the system's) for all of them, through the flatpak tool, never
// a shell. Applications it does not list have no update waiting.
namespace FlatpakLookup {

// One application with an update waiting in its remote.
struct Listing {
    QString version;   // cleaned; empty when the remote does not say
    QString branch;
    QString origin;
    bool operator==(const Listing&) const = default;
};

struct Answers {
    std::map<QString, Listing> listings;   // by application id
    // The sentence of an installation that could not be asked; the other's listings are kept.
    std::optional<QString> failure;
    bool operator==(const Answers&) const = default;
};

struct Settings {
    // Where the tool is looked up; tests put their own first.
    std::string searchPath = "/usr/bin:/bin";
    // The remotes are asked over the network.
    std::chrono::seconds timeout {60};
};

// One installation's answer, its columns application, version, branch and origin split at tabs;
// none for an answer of another shape.
std::optional<std::map<QString, Listing>> parse(const std::string& output);

// Both installations for the applications' Flatpak ids; no question when there are none. Blocking.
Answers lookUp(const std::vector<QString>& ids, const Settings& settings = {});
// The same for the Flatpak applications among `apps`, on an own thread.
QCoro::Task<Answers> lookUp(std::vector<InstalledApp> apps, Settings settings = {});

} // namespace FlatpakLookup
} // namespace vf
