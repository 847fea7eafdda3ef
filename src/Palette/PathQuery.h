#pragma once

#include "Platform/Cancel.h"
#include "Platform/CancelFlag.h"
#include "Platform/URL.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace vf {

namespace Fuzzy {
struct Match;
}

// Turns a typed relative path of fuzzy abbreviations ("github/acme", "proj/src/ma") into existing
// folders and files: whole visited paths matched with gaps, and walks down from the roots one
// typed component at a time. One object per resolution, used on one thread.
class PathQuery {
public:
    struct Hit {
        URL url;
        bool isFolder = false;
        int score = 0;
        // Positions (grapheme clusters) of the last name matched by the last typed component.
        std::vector<int> nameMatches;
    };

    static constexpr std::size_t listedRoots = 12;
    static constexpr std::size_t keptStarts = 6;
    static constexpr std::size_t frontierFolders = 8;
    static constexpr std::size_t entriesPerFolder = 5000;
    static constexpr std::size_t candidateLimit = 60;
    static constexpr std::size_t resultLimit = 60;

    explicit PathQuery(std::shared_ptr<const CancelFlag> stop = nullptr);

    // Blocking; reads the disk.
    std::vector<Hit> resolve(const QString& text, const std::vector<URL>& roots, const std::vector<URL>& visited);
    // resolve() on a thread of its own; cancelling the token stops the walk before the next folder
    // is listed, and the hits found until then still come back.
    // `listed` is called as `listed` of the query is (tests count the folders walked).
    static QCoro::Task<std::vector<Hit>> resolveOffMain(QString text, std::vector<URL> roots, std::vector<URL> visited,
                                                        CancelToken token, std::function<void(const URL&)> listed = {});

    // The visit bonus of the visited folder at `position`.
    static int visitBonus(std::size_t position);

    // Called on the resolving thread for every folder actually read from the disk (tests count them).
    std::function<void(const URL&)> listed;

private:
    struct Entry {
        URL url;
        bool isFolder = false;
    };
    std::vector<Entry> children(const URL& folder, bool includeFiles, bool includeHidden);
    std::optional<Fuzzy::Match> matchWithGaps(const std::vector<QString>& parts, const URL& url) const;

    std::unordered_map<std::string, std::vector<Entry>> m_listings;
    std::shared_ptr<const CancelFlag> m_stop;
};

} // namespace vf
