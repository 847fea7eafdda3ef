/*
 * Converts a workspace to and from JSON, looks up details by tab and pane, and builds a copy
 * without given folders. The modes, navigation and active panes are optional lists parallel to
 * `tabs`: position alone ties an entry to its tab, so code that drops a tab must drop it from each
 * list. Lookups give none where a list is missing or too short. Reading fails only over the name
 * or the tabs; a malformed optional field is left out whole.
 */
#include "Records/Workspace.h"

#include <QJsonArray>
#include <QUrl>

#include <cmath>

namespace vf {

namespace {

// 2001-01-01 00:00:00 UTC in Unix milliseconds: "saved" counts seconds from there.
constexpr qint64 referenceEpochMilliseconds = 978'307'200'000;
// Further from 2001 than this (about 3000 years) is no moment this program saved.
constexpr double largestReferenceSeconds = 1e11;

// Null for an index outside the list, which stored data can well contain. The pointer leads into
// the list itself, so it holds only while the list is alive and unchanged.
template <typename T>
const T* at(const std::vector<T>& list, qint64 index)
{
    if (index < 0 || static_cast<quint64>(index) >= list.size())
        return nullptr;
    return &list[static_cast<std::size_t>(index)];
}

// Matches whole folder names: "/mnt/a" contains "/mnt/a" and "/mnt/a/x", but not "/mnt/ab". The
// size comparison comes first because at() needs a character behind the prefix.
bool contains(const QString& mountPoint, const QString& path)
{
    return path == mountPoint
        || (path.size() > mountPoint.size() && path.startsWith(mountPoint) && path.at(mountPoint.size()) == QLatin1Char('/'));
}

std::optional<qint64> integerOf(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    // toInteger gives the default for a number that is not whole: two defaults tell it apart.
    const qint64 one = value.toInteger(0);
    // 2.5 gives 0 and then 1, so it is refused; 7 gives 7 twice. A stored 0 also gives the same
    // answer twice, which one default alone could not tell from 2.5.
    if (one != value.toInteger(1))
        return std::nullopt;
    return one;
}

// Two whole numbers a window can be.
std::optional<QSize> sizeOf(const QJsonValue& value)
{
    // toArray() gives an empty array for any other kind of value, so reading before the check does
    // no harm.
    const QJsonArray pair = value.toArray();
    if (!value.isArray() || pair.size() != 2)
        return std::nullopt;
    const std::optional<qint64> width = integerOf(pair.at(0));
    const std::optional<qint64> height = integerOf(pair.at(1));
    constexpr qint64 largest = 100'000;
    // The upper bound also guarantees that the casts to int below lose nothing.
    if (!width || !height || *width < 1 || *height < 1 || *width > largest || *height > largest)
        return std::nullopt;
    return QSize(int(*width), int(*height));
}

// One bad element voids the whole list: skipping it would move the later numbers to the wrong tab
// or pane.
std::optional<std::vector<qint64>> integersOf(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    std::vector<qint64> list;
    list.reserve(static_cast<std::size_t>(array.size()));
    for (const QJsonValue& element : array) {
        const std::optional<qint64> number = integerOf(element);
        if (!number)
            return std::nullopt;
        list.push_back(*number);
    }
    return list;
}

// As strict as integersOf(), one level up: a bad tab voids all modes, so none slides to a
// neighbouring tab.
std::optional<std::vector<std::vector<qint64>>> modesOf(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    std::vector<std::vector<qint64>> modes;
    for (const QJsonValue& element : value.toArray()) {
        std::optional<std::vector<qint64>> tab = integersOf(element);
        if (!tab)
            return std::nullopt;
        modes.push_back(std::move(*tab));
    }
    return modes;
}

std::optional<QDateTime> dateOf(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double seconds = value.toDouble();
    // Checked before the rounding: the largest value passed on is 1e14 milliseconds, which fits a
    // qint64 with the epoch added. A stored 86400 becomes 2001-01-02 00:00 UTC.
    if (!std::isfinite(seconds) || std::fabs(seconds) > largestReferenceSeconds)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(std::llround(seconds * 1000.0) + referenceEpochMilliseconds, Qt::UTC);
}

// A single address that is not text makes the whole map none, not just that entry.
std::optional<std::map<QString, QString>> sharesOf(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    std::map<QString, QString> shares;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            return std::nullopt;
        shares.emplace(it.key(), it.value().toString());
    }
    return shares;
}

std::optional<std::vector<std::vector<SavedNavigation>>> navigationOf(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    std::vector<std::vector<SavedNavigation>> navigation;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isArray())
            return std::nullopt;
        std::vector<SavedNavigation> tab;
        // Each pane element adds exactly one entry, whatever it holds, so the positions still
        // match the panes in `tabs`.
        for (const QJsonValue& pane : element.toArray())
            tab.push_back(SavedNavigation::fromJson(pane));
        navigation.push_back(std::move(tab));
    }
    return navigation;
}

// A missing "tabs" arrives as an undefined value and fails the first check. Empty lists are
// accepted, both for the tabs and for the panes of one tab.
std::optional<std::vector<QStringList>> tabsOf(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    std::vector<QStringList> tabs;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isArray())
            return std::nullopt;
        QStringList panes;
        for (const QJsonValue& path : element.toArray()) {
            if (!path.isString())
                return std::nullopt;
            panes.push_back(path.toString());
        }
        tabs.push_back(std::move(panes));
    }
    return tabs;
}

// A password typed into a server address is not kept in a stored workspace.
QString storableAddress(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    // Without a password to remove, the text goes back exactly as it came and is not reformatted
    // by QUrl. The user name stays in either case.
    if (!url.isValid() || url.password().isEmpty())
        return address;
    return url.toString(QUrl::RemovePassword);
}

} // namespace

std::optional<SavedNavigation> Workspace::history(qint64 tab, qint64 pane) const
{
    if (!navigation)
        return std::nullopt;
    if (const auto* panes = at(*navigation, tab)) {
        if (const SavedNavigation* found = at(*panes, pane))
            return *found;
    }
    return std::nullopt;
}

std::optional<qint64> Workspace::mode(qint64 tab, qint64 pane) const
{
    if (!modes)
        return std::nullopt;
    if (const auto* panes = at(*modes, tab)) {
        if (const qint64* found = at(*panes, pane))
            return *found;
    }
    return std::nullopt;
}

// The number comes back as stored, not checked against the panes of that tab.
std::optional<qint64> Workspace::activePane(qint64 tab) const
{
    if (!activePanes)
        return std::nullopt;
    if (const qint64* found = at(*activePanes, tab))
        return *found;
    return std::nullopt;
}

bool Workspace::isDualPane() const
{
    for (const QStringList& panes : tabs) {
        if (panes.size() >= 2)
            return true;
    }
    return false;
}

// The longest matching mount point wins, so a share mounted inside another is found: with "/mnt/a"
// and "/mnt/a/b", the path "/mnt/a/b/c" belongs to the second.
std::optional<Workspace::Share> Workspace::share(const QString& path) const
{
    if (!shares)
        return std::nullopt;
    const std::pair<const QString, QString>* best = nullptr;
    for (const auto& entry : *shares) {
        if (contains(entry.first, path) && (!best || entry.first.size() > best->first.size()))
            best = &entry;
    }
    if (!best)
        return std::nullopt;
    return Share {best->first, best->second};
}

// Rebuilds the parallel lists together and renumbers what refers to a position. With tabs [A] and
// [B, C], removing A and B leaves one tab [C]; an active pane 1 in the second tab becomes 0, and a
// selected tab 1 becomes 0.
Workspace Workspace::removing(const QSet<QString>& paths) const
{
    std::vector<QStringList> newTabs;
    std::vector<std::vector<qint64>> newModes;
    std::vector<std::vector<SavedNavigation>> newNavigation;
    std::vector<qint64> newActive;
    std::vector<qint64> surviving;
    for (std::size_t index = 0; index < tabs.size(); ++index) {
        const auto t = static_cast<qint64>(index);
        const QStringList& panes = tabs[index];
        // Old pane positions, needed to read the old lists; an entry's place in `kept` is its new
        // position.
        std::vector<qint64> kept;
        for (qsizetype p = 0; p < panes.size(); ++p) {
            if (!paths.contains(panes[p]))
                kept.push_back(p);
        }
        // A tab left without panes goes away, and nothing is added to any list for it.
        if (kept.empty())
            continue;
        QStringList tab;
        std::vector<qint64> tabModes;
        std::vector<SavedNavigation> tabNavigation;
        for (const qint64 p : kept) {
            tab.push_back(panes[p]);
            // Fillers stand in for missing entries, so the new lists have one entry for each
            // remaining pane even if the old ones were short. A later mode() can therefore return
            // -1.
            tabModes.push_back(mode(t, p).value_or(-1));
            tabNavigation.push_back(history(t, p).value_or(SavedNavigation {}));
        }
        // Falls back to the first pane when the active one was removed or was never recorded.
        qint64 active = 0;
        if (const std::optional<qint64> old = activePane(t)) {
            if (const auto found = std::ranges::find(kept, *old); found != kept.end())
                active = found - kept.begin();
        }
        newTabs.push_back(std::move(tab));
        newModes.push_back(std::move(tabModes));
        newNavigation.push_back(std::move(tabNavigation));
        newActive.push_back(active);
        // Remembers which old tab each new one came from, for translating the selected tab below.
        surviving.push_back(t);
    }

    Workspace result;
    result.name = name;
    result.saved = saved;
    result.size = size;
    result.tabs = std::move(newTabs);
    // A list the original lacked stays absent; otherwise the fillers would pass for stored values.
    if (modes)
        result.modes = std::move(newModes);
    if (navigation)
        result.navigation = std::move(newNavigation);
    if (activePanes)
        result.activePanes = std::move(newActive);
    if (selectedTab) {
        // If the selected tab itself was removed, the result has no selection.
        if (const auto found = std::ranges::find(surviving, *selectedTab); found != surviving.end())
            result.selectedTab = found - surviving.begin();
    }
    if (shares) {
        std::map<QString, QString> kept;
        for (const auto& [mountPoint, address] : *shares) {
            // Tested against the remaining tabs, so a share goes once no remaining folder lies in
            // it.
            const bool used = std::ranges::any_of(result.tabs, [&](const QStringList& tab) {
                return std::ranges::any_of(tab, [&](const QString& path) { return contains(mountPoint, path); });
            });
            if (used)
                kept.emplace(mountPoint, address);
        }
        // With no share left the field is absent, not an empty map.
        if (!kept.empty())
            result.shares = std::move(kept);
    }
    return result;
}

QJsonObject Workspace::toJson() const
{
    QJsonArray tabArray;
    for (const QStringList& panes : tabs)
        tabArray.append(QJsonArray::fromStringList(panes));
    QJsonObject object {{QStringLiteral("name"), name}, {QStringLiteral("tabs"), tabArray}};
    if (modes) {
        QJsonArray array;
        for (const auto& tab : *modes) {
            QJsonArray numbers;
            for (const qint64 number : tab)
                numbers.append(QJsonValue(number));
            array.append(numbers);
        }
        object.insert(QStringLiteral("modes"), array);
    }
    if (saved) {
        // Written as seconds with a fraction: 1250 ms after the reference becomes 1.25, which
        // dateOf() rounds back to the same millisecond.
        const qint64 milliseconds = saved->toMSecsSinceEpoch() - referenceEpochMilliseconds;
        object.insert(QStringLiteral("saved"), static_cast<double>(milliseconds) / 1000.0);
    }
    if (shares) {
        QJsonObject map;
        // The password is removed only in the written value; the workspace in memory keeps its
        // address.
        for (const auto& [mountPoint, address] : *shares)
            map.insert(mountPoint, storableAddress(address));
        object.insert(QStringLiteral("shares"), map);
    }
    if (navigation) {
        QJsonArray array;
        for (const auto& tab : *navigation) {
            QJsonArray panes;
            for (const SavedNavigation& pane : tab)
                panes.append(pane.toJson());
            array.append(panes);
        }
        object.insert(QStringLiteral("navigation"), array);
    }
    if (activePanes) {
        QJsonArray array;
        for (const qint64 number : *activePanes)
            array.append(QJsonValue(number));
        object.insert(QStringLiteral("activePanes"), array);
    }
    if (selectedTab)
        object.insert(QStringLiteral("selectedTab"), QJsonValue(*selectedTab));
    // Width first, then height, the order sizeOf() reads.
    if (size)
        object.insert(QStringLiteral("size"), QJsonArray {size->width(), size->height()});
    return object;
}

std::expected<Workspace, QString> Workspace::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::unexpected(QStringLiteral("A workspace is not a JSON object."));
    const QJsonObject object = value.toObject();
    const QJsonValue name = object.value(QLatin1StringView("name"));
    // An empty name is accepted; a missing one or one that is not text is refused.
    if (!name.isString())
        return std::unexpected(QStringLiteral("A workspace has no \"name\" text."));
    std::optional<std::vector<QStringList>> tabs = tabsOf(object.value(QLatin1StringView("tabs")));
    if (!tabs)
        return std::unexpected(QStringLiteral("A workspace has no \"tabs\" list of folder lists."));

    Workspace workspace;
    workspace.name = name.toString();
    workspace.tabs = std::move(*tabs);
    // From here on a missing field and a malformed one look the same: the reader gives none and
    // the rest still loads. List lengths are not compared with `tabs`, so use the lookups, which
    // allow for short lists, rather than indexing directly.
    workspace.modes = modesOf(object.value(QLatin1StringView("modes")));
    workspace.saved = dateOf(object.value(QLatin1StringView("saved")));
    workspace.shares = sharesOf(object.value(QLatin1StringView("shares")));
    workspace.navigation = navigationOf(object.value(QLatin1StringView("navigation")));
    workspace.activePanes = integersOf(object.value(QLatin1StringView("activePanes")));
    workspace.selectedTab = integerOf(object.value(QLatin1StringView("selectedTab")));
    workspace.size = sizeOf(object.value(QLatin1StringView("size")));
    return workspace;
}

} // namespace vf
