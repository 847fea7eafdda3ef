/*
 * Turns one pane's navigation into JSON and back, and leaves the form of each entry to
 * SavedDestination.
 */
#include "Records/SavedNavigation.h"

#include <QJsonArray>

namespace vf {

namespace {

QJsonArray arrayOf(const std::vector<SavedDestination>& list)
{
    QJsonArray array;
    for (const SavedDestination& destination : list)
        array.append(destination.toJson());
    return array;
}

// The nearest `limit` entries of a stored list; a member that is not an array gives none.
std::vector<SavedDestination> listOf(const QJsonValue& value)
{
    if (!value.isArray())
        return {};
    const QJsonArray array = value.toArray();
    // Both lists end with their nearest entry, so the cut falls at the front: 130 stored entries
    // give first = 30 and keep 30 to 129, while 40 give max(0, -60) = 0 and keep all. The cast to
    // a signed type lets the difference go below zero.
    const qsizetype first = std::max<qsizetype>(0, array.size() - static_cast<qsizetype>(SavedNavigation::limit));
    std::vector<SavedDestination> list;
    list.reserve(static_cast<std::size_t>(array.size() - first));
    for (qsizetype i = first; i < array.size(); ++i)
        list.push_back(SavedDestination::fromJson(array.at(i)));
    return list;
}

} // namespace

QJsonObject SavedNavigation::toJson() const
{
    QJsonObject object {{QStringLiteral("back"), arrayOf(back)}, {QStringLiteral("forward"), arrayOf(forward)}};
    if (current)
        object.insert(QStringLiteral("current"), current->toJson());
    return object;
}

SavedNavigation SavedNavigation::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return {};
    const QJsonObject object = value.toObject();
    SavedNavigation result;
    // Looked up with find, so only a missing member leaves `current` absent; a mistyped one sets
    // it to an empty destination.
    if (const auto found = object.find(QLatin1StringView("current")); found != object.end())
        result.current = SavedDestination::fromJson(found.value());
    result.back = listOf(object.value(QLatin1StringView("back")));
    result.forward = listOf(object.value(QLatin1StringView("forward")));
    return result;
}

} // namespace vf
