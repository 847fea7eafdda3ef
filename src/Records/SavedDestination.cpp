#include "Records/SavedDestination.h"

namespace vf {

namespace {

// A string member read on its own: a string sets it, missing or null leaves it absent; any other
// type leaves it absent and marks the destination as bad.
std::optional<QString> stringMember(const QJsonObject& object, QLatin1StringView key, bool& bad)
{
    const QJsonValue value = object.value(key);
    if (value.isString())
        return value.toString();
    if (!value.isUndefined() && !value.isNull())
        bad = true;
    return std::nullopt;
}

} // namespace

bool SavedDestination::validPath(const QString& path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    const QByteArray bytes = path.toUtf8();
    return bytes.size() <= pathByteLimit && !bytes.contains('\0');
}

QJsonObject SavedDestination::toJson() const
{
    QJsonObject object {{QStringLiteral("kind"), kind}};
    if (path)
        object.insert(QStringLiteral("path"), *path);
    if (server)
        object.insert(QStringLiteral("server"), *server);
    if (query)
        object.insert(QStringLiteral("query"), *query);
    return object;
}

SavedDestination SavedDestination::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return {};
    const QJsonObject object = value.toObject();
    bool bad = false;
    SavedDestination result;
    result.path = stringMember(object, QLatin1StringView("path"), bad);
    result.server = stringMember(object, QLatin1StringView("server"), bad);
    result.query = stringMember(object, QLatin1StringView("query"), bad);
    const std::optional<QString> kind = stringMember(object, QLatin1StringView("kind"), bad);
    // One mistyped member makes the whole destination restore to nothing.
    if (kind && !bad)
        result.kind = *kind;
    return result;
}

} // namespace vf
