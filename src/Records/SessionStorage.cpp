/*
 * Cuts windows to fixed counts and byte sizes on their way into and out of compact JSON. Both
 * directions pass them through a fresh Bounds, whose tab and history counters run down from window
 * to window, so earlier windows are served first. encode() measures its result and gives up all
 * navigation when that is too large, while decode() checks the size before it parses.
 */
#include "Records/SessionStorage.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace vf::SessionStorage {

namespace {

constexpr int windowLimit = 20;
constexpr qint64 tabLimit = 80;
constexpr qsizetype tabsPerWindow = 20;
constexpr qsizetype panesPerTab = 2;
constexpr qsizetype nameByteLimit = 4096;
constexpr std::size_t shareEntryLimit = 64;
constexpr qsizetype shareValueByteLimit = 8192;
constexpr qsizetype kindByteLimit = 32;
constexpr qsizetype pathByteLimit = 4096;
constexpr qsizetype serverByteLimit = 128;
constexpr qsizetype queryByteLimit = 8192;
constexpr qint64 historyBudget = 2'097'152;

// Counts UTF-8 bytes, not QString's UTF-16 units: "é" has size 1 but counts as 2.
qsizetype bytes(const QString& text)
{
    return text.toUtf8().size();
}

qsizetype bytes(const std::optional<QString>& text)
{
    return text ? bytes(*text) : 0;
}

// A list shorter than `count` is copied whole, and a negative count gives an empty list.
template <typename List>
List firstOf(const List& list, qsizetype count)
{
    const auto keep = std::min<std::size_t>(list.size(), static_cast<std::size_t>(std::max<qsizetype>(count, 0)));
    return List(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(keep));
}

// The cutting shared by both directions; the two counters live for one call.
class Bounds {
public:
    std::vector<Workspace> bounded(const std::vector<Workspace>& windows)
    {
        std::vector<Workspace> result;
        int considered = 0;
        for (const Workspace& window : windows) {
            if (!restorable(window))
                continue;
            // Counts restorable windows, also those trim() then refuses; windows without a usable
            // folder take no place.
            if (++considered > windowLimit)
                break;
            if (std::optional<Workspace> trimmed = trim(window))
                result.push_back(std::move(*trimmed));
        }
        return result;
    }

private:
    qint64 m_tabsLeft = tabLimit;
    qint64 m_budget = historyBudget;

    // Looks no further than trim() can keep: a valid path in a 21st tab or a third pane does not
    // save a window.
    static bool restorable(const Workspace& window)
    {
        const auto tabs = firstOf(window.tabs, tabsPerWindow);
        return std::ranges::any_of(tabs, [](const QStringList& panes) {
            return std::ranges::any_of(panes.first(std::min(panes.size(), panesPerTab)), SavedDestination::validPath);
        });
    }

    std::optional<Workspace> trim(const Workspace& window)
    {
        // Four windows of 20 tabs use up the 80, so a fifth is dropped whole.
        if (m_tabsLeft < 1)
            return std::nullopt;
        // Starting from a full copy lets fields with no limit, such as `saved` and `size`, pass
        // through unchanged.
        Workspace result = window;
        if (bytes(result.name) > nameByteLimit)
            result.name.clear();
        result.tabs = firstOf(window.tabs, std::min<qsizetype>(m_tabsLeft, tabsPerWindow));
        for (QStringList& panes : result.tabs) {
            panes = panes.first(std::min(panes.size(), panesPerTab));
            // The position stays, so the parallel lists stay aligned.
            for (QString& path : panes) {
                if (!SavedDestination::validPath(path))
                    path.clear();
            }
        }
        if (window.shares) {
            std::map<QString, QString> shares;
            std::size_t looked = 0;
            for (const auto& [mountPoint, address] : *window.shares) {
                // Rejected entries count too, so at most 64 are examined however many turn out
                // unusable.
                if (looked++ == shareEntryLimit)
                    break;
                if (SavedDestination::validPath(mountPoint) && bytes(address) <= shareValueByteLimit)
                    shares.emplace(mountPoint, address);
            }
            result.shares = std::move(shares);
        }
        // The parallel lists are cut to the tabs really kept, not to the limit. With 5 tabs left,
        // a window of 12 keeps 5 tabs and at most 5 entries in each list; a shorter list is not
        // filled up.
        const auto kept = static_cast<qsizetype>(result.tabs.size());
        m_tabsLeft -= kept;
        if (result.modes) {
            result.modes = firstOf(*result.modes, kept);
            for (auto& tab : *result.modes)
                tab = firstOf(tab, panesPerTab);
        }
        if (result.activePanes)
            result.activePanes = firstOf(*result.activePanes, kept);
        if (result.navigation) {
            result.navigation = firstOf(*result.navigation, kept);
            for (auto& tab : *result.navigation) {
                tab = firstOf(tab, panesPerTab);
                for (SavedNavigation& pane : tab)
                    pane = history(pane);
            }
        }
        return result;
    }

    // The budget goes to the current destination first, then to the nearest back entries, then
    // to the nearest forward entries.
    SavedNavigation history(const SavedNavigation& navigation)
    {
        SavedNavigation result;
        if (navigation.current)
            result.current = place(*navigation.current);
        result.back = kept(navigation.back);
        result.forward = kept(navigation.forward);
        return result;
    }

    // The nearest entries stand at the end of the list, so it is walked backwards and the budget
    // reaches them first. With 10 entries and a limit of 4, indices 9 down to 6 are tried. An
    // entry that does not fit is skipped, and a smaller one further away may still get in. The
    // final reverse restores the stored order.
    std::vector<SavedDestination> kept(const std::vector<SavedDestination>& list)
    {
        const std::size_t first = list.size() - std::min(list.size(), SavedNavigation::limit);
        std::vector<SavedDestination> result;
        for (std::size_t i = list.size(); i-- > first;) {
            if (std::optional<SavedDestination> placed = place(list[i]))
                result.push_back(std::move(*placed));
        }
        std::ranges::reverse(result);
        return result;
    }

    std::optional<SavedDestination> place(const SavedDestination& destination)
    {
        const qsizetype kind = bytes(destination.kind);
        const qsizetype path = bytes(destination.path);
        const qsizetype server = bytes(destination.server);
        const qsizetype query = bytes(destination.query);
        // An oversized destination is refused whole, since a cut path would name another folder,
        // and it costs no budget.
        if (kind > kindByteLimit || path > pathByteLimit || server > serverByteLimit || query > queryByteLimit)
            return std::nullopt;
        // An estimate charged against the budget shared by all windows of the call. A destination
        // with 26 bytes of text costs 6 * 26 + 128 = 284; one at every limit costs 74,816, so 28
        // of those fit.
        const qint64 cost = 6 * (kind + path + server + query) + 128;
        if (m_budget < cost)
            return std::nullopt;
        m_budget -= cost;
        return destination;
    }
};

QByteArray encoded(const std::vector<Workspace>& windows)
{
    QJsonArray array;
    for (const Workspace& window : windows)
        array.append(window.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

} // namespace

std::optional<QByteArray> encode(const std::vector<Workspace>& windows)
{
    std::vector<Workspace> cut = Bounds().bounded(windows);
    if (QByteArray data = encoded(cut); data.size() <= byteLimit)
        return data;
    // The histories are what can grow large; the windows themselves are worth keeping.
    for (Workspace& window : cut)
        window.navigation.reset();
    if (QByteArray data = encoded(cut); data.size() <= byteLimit)
        return data;
    return std::nullopt;
}

std::optional<std::vector<Workspace>> decode(const QByteArray& data)
{
    if (data.size() > byteLimit)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    // An empty array is valid and gives an empty list, not nothing.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    std::vector<Workspace> windows;
    for (const QJsonValue& element : document.array()) {
        if (std::expected<Workspace, QString> window = Workspace::fromJson(element))
            windows.push_back(std::move(*window));
    }
    // Runs after the unreadable elements are gone, so they use up none of the window limit.
    return Bounds().bounded(windows);
}

} // namespace vf::SessionStorage
