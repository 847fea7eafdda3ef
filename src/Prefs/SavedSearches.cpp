/*
 * Turns the list of saved searches into a compact JSON array in the preferences' defaults and
 * back. Adding and removing both read the whole list with all(), change that copy and hand it to
 * setAll(), the one place that writes and notifies. Nothing is kept between calls, so the stored
 * data alone decides what a caller sees.
 */
#include "Prefs/SavedSearches.h"

#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Prefs/NotificationNames.h"
#include "Prefs/Prefs.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

namespace vf {

namespace {

Q_LOGGING_CATEGORY(lcSavedSearches, "vellfiles.savedsearches")

std::optional<SavedSearch> decode(const QJsonValue& value)
{
    // A value that is not an object converts to an empty one, so the lookups are harmless before
    // isObject() is tested.
    const QJsonObject object = value.toObject();
    const QJsonValue name = object.value(QLatin1String("name"));
    const QJsonValue query = object.value(QLatin1String("query"));
    const QJsonValue scope = object.value(QLatin1String("scopePath"));
    // A missing or null scope means an unlimited search, but a scope of another type rejects the
    // element, so that a limited search is not read as an unlimited one.
    if (!value.isObject() || !name.isString() || !query.isString()
        || !(scope.isUndefined() || scope.isNull() || scope.isString()))
        return std::nullopt;
    SavedSearch search{name.toString(), query.toString(), std::nullopt};
    if (scope.isString())
        search.scopePath = scope.toString();
    return search;
}

} // namespace

QList<SavedSearch> SavedSearches::all() const
{
    const auto data = m_preferences.defaults().data(QLatin1String(key));
    if (!data)
        return {};
    // Data that fails to parse gives a null document, which is not an array and so ends in the
    // empty list below.
    const QJsonDocument document = QJsonDocument::fromJson(*data);
    if (!document.isArray())
        return {};
    // One bad element (say, one written by a newer version) must not cost the others.
    QList<SavedSearch> searches;
    const QJsonArray array = document.array();
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (auto search = decode(array.at(i)))
            searches.append(std::move(*search));
        else
            qCWarning(lcSavedSearches) << "Skipped unreadable saved search" << i;
    }
    return searches;
}

void SavedSearches::setAll(const QList<SavedSearch>& searches)
{
    QJsonArray array;
    for (const SavedSearch& search : searches) {
        QJsonObject object{{QLatin1String("name"), search.name}, {QLatin1String("query"), search.query}};
        // The key is left out when there is no scope, and decode() reads that back as none. An
        // empty scope string is written and stays distinct from none.
        if (search.scopePath)
            object.insert(QLatin1String("scopePath"), *search.scopePath);
        array.append(object);
    }
    m_preferences.defaults().setData(QLatin1String(key), QJsonDocument(array).toJson(QJsonDocument::Compact));
    // Posted after the data is stored, so an observer that calls all() in response reads the new
    // list.
    m_preferences.notifications().post(QLatin1String(NotificationName::savedSearchesChanged));
}

bool SavedSearches::save(const SavedSearch& search)
{
    QList<SavedSearch> searches = all();
    // Equality covers name, query and scope, so the same query under another name or folder is
    // stored as a separate search.
    if (searches.contains(search))
        return false;
    searches.append(search);
    setAll(searches);
    return true;
}

void SavedSearches::remove(const SavedSearch& search)
{
    QList<SavedSearch> searches = all();
    searches.removeAll(search);
    setAll(searches);
}

} // namespace vf
