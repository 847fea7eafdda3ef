/*
 * Keeps the last server kind and the recent addresses directly in the preferences' defaults, each
 * under its own key. Reads tidy what is stored instead of rejecting it, and remember() builds on
 * recents(), so its next write also stores the tidied list.
 */
#include "Prefs/ServerConnectionSettings.h"

#include "Platform/URL.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"

namespace vf {

namespace {

// The server address as shown and remembered: never with its password.
QString displayString(const URL& server)
{
    if (server.isFileURL())
        return server.toQUrl().toString();
    return server.displayPath();
}

} // namespace

std::optional<ServerConnectionSettings::Kind> ServerConnectionSettings::kindFromRawValue(qint64 rawValue)
{
    // These numbers are the stored form of Kind and must match its enumerators, because setKind()
    // writes the enumerator's value. A stored 7 gives none here and share from kind().
    switch (rawValue) {
    case 0:
        return Kind::share;
    case 1:
        return Kind::sftp;
    case 2:
        return Kind::s3;
    default:
        return std::nullopt;
    }
}

ServerConnectionSettings::Kind ServerConnectionSettings::kind() const
{
    return kindFromRawValue(m_preferences.defaults().integerForKey(QLatin1String(kindKey))).value_or(Kind::share);
}

void ServerConnectionSettings::setKind(Kind kind)
{
    m_preferences.defaults().setInteger(QLatin1String(kindKey), static_cast<qint64>(kind));
}

QStringList ServerConnectionSettings::recents() const
{
    QStringList list = m_preferences.defaults().stringArray(QLatin1String(recentsKey)).value_or(QStringList());
    // Qt treats a null and an empty string as equal, so this removes both.
    list.removeAll(QString());
    return list;
}

void ServerConnectionSettings::remember(const URL& server)
{
    const QString address = displayString(server);
    QStringList list = recents();
    // Removing before prepending moves a known address to the front in its newest spelling instead
    // of listing it twice.
    list.removeIf([&](const QString& entry) { return entry.compare(address, Qt::CaseInsensitive) == 0; });
    list.prepend(address);
    // With ten entries stored, a new address makes eleven and the last, oldest one is dropped. A
    // known address leaves the count at ten.
    if (list.size() > recentLimit)
        list.resize(recentLimit);
    m_preferences.defaults().set(QLatin1String(recentsKey), list);
}

void ServerConnectionSettings::clearRecents()
{
    m_preferences.defaults().remove(QLatin1String(recentsKey));
}

} // namespace vf
