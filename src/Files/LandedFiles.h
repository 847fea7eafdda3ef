#pragma once

#include "Files/FileIdentity.h"
#include "Platform/URL.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vf {

// The identities of the items the program itself put somewhere, keyed by the text of their
// path. Undo acts only on items that are still the recorded ones. Main thread only; the
// asynchronous members copy what they need, do their file-system work on own threads and
// answer on the main thread.
class LandedFiles {
public:
    using Identities = std::map<std::string, FileIdentity>;
    // Path → history key; the empty string for items that are not (or no longer) the recorded ones.
    using HistoryKeys = std::map<std::string, std::string>;

    explicit LandedFiles(const std::vector<URL>& urls = {});
    // A shared object whose teardown runs on the main thread wherever the last reference goes.
    static std::shared_ptr<LandedFiles> make(const std::vector<URL>& urls = {});

    // Records the current identity of each item; forgets a URL whose item cannot be found.
    void record(const std::vector<URL>& urls);
    // Stores the identity for the URL's path; std::nullopt removes the entry.
    void set(const std::optional<FileIdentity>& identity, const URL& url);
    std::optional<FileIdentity> identity(const URL& url) const;
    Identities recorded() const;

    bool holdsNow(const URL& url) const;
    QCoro::Task<bool> holds(URL url) const;
    // The URLs, in the given order, whose items are still the recorded ones.
    QCoro::Task<std::vector<URL>> holding(std::vector<URL> urls) const;
    // A predicate usable from any thread over the records as they are now; later changes do not
    // reach it.
    std::function<bool(const URL&)> owns() const;

    QCoro::Task<HistoryKeys> historyKeys(const std::vector<URL>& urls) const;
    HistoryKeys historyKeysNow(const std::vector<URL>& urls) const;
    // Every path of the list is a key of the result; with an empty list, the map's paths.
    static QCoro::Task<HistoryKeys> historyKeys(Identities identities, std::vector<std::string> paths = {});

private:
    static bool isHeld(const Identities& identities, const URL& url);
    static HistoryKeys computeHistoryKeys(const Identities& identities, const std::vector<std::string>& paths);
    static QCoro::Task<std::vector<URL>> holdingIn(Identities identities, std::vector<URL> urls);
    static QCoro::Task<bool> holdsIn(Identities identities, URL url);
    Identities recordedAmong(const std::vector<URL>& urls, std::vector<std::string>& paths) const;

    Identities m_identities;
};

} // namespace vf
