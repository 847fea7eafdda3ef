#pragma once

#include "Platform/Cancel.h"
#include "Platform/URL.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vf {

class PlaceChecks;
class Prefs;

// A folder suggested for a typed path.
struct PathSuggestion {
    URL url;
    int score = 0;
    // Positions (characters of the shown name, from 0) of the name's characters the text matched.
    std::vector<int> matches;

    friend bool operator==(const PathSuggestion&, const PathSuggestion&) = default;
};

// Turns the text typed into a path field into a short ranked list of folders: subfolders of a
// typed path, of the pane's folder, folders reached by a typed relative path, the most visited
// folders and the file index's folders. Only folders, never files. Main thread.
class PathSuggestions final : public QObject {
    Q_OBJECT
public:
    // A folder or file a relative path led to.
    struct QueryHit {
        URL url;
        int score = 0;
        bool isFolder = false;
        std::vector<int> nameMatches;
    };
    struct IndexHit {
        std::string path;
        int score = 0;
        bool isPackage = false;
    };
    // Where suggestions come from; tests give their own.
    struct Sources {
        std::function<bool()> showHidden;
        // Asks for a fresh check of the places; does not wait for it.
        std::function<void()> refresh;
        // The most visited folders that the last check did not find missing, best first.
        std::function<std::vector<URL>(std::size_t limit)> visited;
        // The roots under which a relative path is looked up.
        std::function<std::vector<URL>(const std::vector<URL>& visited)> lookupRoots;
        // Blocking: runs on a thread of its own.
        std::function<std::vector<URL>(const std::string& path, bool showHidden)> listFolder;
        // Stops walking folders once the token is cancelled.
        std::function<QCoro::Task<std::vector<QueryHit>>(QString query, std::vector<URL> roots, std::vector<URL> visited,
                                                         CancelToken token)>
            resolve;
        // None while the index has no store. Stops searching once the token is cancelled.
        std::function<QCoro::Task<std::optional<std::vector<IndexHit>>>(QString text, int limit, CancelToken token)>
            search;
    };

    static constexpr int maxEntriesRead = 5000;
    static constexpr int maxPerListing = 40;
    static constexpr int maxIndexHits = 30;
    static constexpr std::size_t maxVisited = 400;
    static constexpr int rankedVisits = 50;
    static constexpr int maxMerged = 12;

    // The program's sources: the preferences, the place checks, the folders on disk. Relative
    // paths lead nowhere and the index adds nothing until those searches exist.
    static Sources live(Prefs& preferences, PlaceChecks& places);

    explicit PathSuggestions(Sources sources, QObject* parent = nullptr);

    // A fresh snapshot of the visited folders and lookup roots, and an empty listing cache.
    void begin(const std::optional<URL>& location);
    // `token` ends the look-ups under way once it is cancelled (the text changed).
    QCoro::Task<std::vector<PathSuggestion>> suggestions(QString text, std::optional<URL> folder, CancelToken token = {});

    const std::vector<URL>& visited() const noexcept { return m_visited; }
    const std::vector<URL>& roots() const noexcept { return m_roots; }
    // The cached listings by key: the folder's path, then NUL and "hidden" when hidden folders
    // were included.
    const std::map<std::string, std::vector<URL>>& listings() const noexcept { return m_listings; }

    // One blocking read of a folder's subfolders among its first `maxEntries` entries, in the
    // order the disk gives them; nothing for a folder that cannot be listed.
    static std::vector<URL> subfolders(const std::string& path, bool showHidden, int maxEntries = maxEntriesRead);
    // The text without the spaces and tabs around it.
    static QString trimmed(const QString& text);
    // The typed text as path bytes: a leading "~" is the home folder; escaped bytes are bytes.
    static std::string expandedPath(const QString& text);

private:
    static QCoro::Task<std::vector<PathSuggestion>> suggest(QPointer<PathSuggestions> self, QString text,
                                                            std::optional<URL> folder, CancelToken token);
    static QCoro::Task<std::optional<std::vector<PathSuggestion>>> inside(QPointer<PathSuggestions> self,
                                                                          std::string path, bool keepTrailingSlash);

    Sources m_sources;
    std::vector<URL> m_visited;
    std::vector<URL> m_roots;
    std::map<std::string, std::vector<URL>> m_listings;
};

} // namespace vf
