/*
 * Keeps one presentation per folder in the user defaults, under a key derived from the folder's
 * path, and falls back on the general preferences for the rest. Changes are written first and
 * announced afterwards through changed(), so an observer that reads on notification finds the new
 * values. Validation is left to FolderPresentation, whose values() gives none for what must not be
 * stored.
 */
#include "Prefs/FolderViewSettings.h"

#include "Platform/NotificationCenter.h"
#include "Platform/URL.h"
#include "Platform/UserDefaults.h"
#include "Prefs/NotificationNames.h"
#include "Prefs/Prefs.h"
#include "Support/PathSpelling.h"

#include <QByteArray>

namespace vf {

QString FolderViewSettings::key(const URL& folder)
{
    const std::string path = PathSpelling::shortSpelling(folder);
    // fromRawData does not copy, so path must outlive this expression; toBase64 returns an array
    // of its own. The path bytes "/tmp" give "folderPresentation.L3RtcA==".
    const QByteArray bytes = QByteArray::fromRawData(path.data(), qsizetype(path.size())).toBase64();
    return QLatin1String(keyPrefix) + QString::fromLatin1(bytes);
}

FolderPresentation FolderViewSettings::defaultPresentation() const
{
    FolderPresentation presentation;
    // An unknown stored mode falls back to the list, and an unknown sort column below to the name.
    presentation.mode = BrowserViewModes::fromRawValue(m_preferences.viewMode()).value_or(BrowserViewMode::list);
    presentation.sort.key = SortKey::fromRawValue(m_preferences.sortColumn()).value_or(SortKey::name);
    presentation.sort.ascending = m_preferences.sortAscending();
    presentation.iconSize = m_preferences.gridIconSize();
    return presentation;
}

std::optional<FolderPresentation> FolderViewSettings::stored(const URL& folder) const
{
    const auto values = m_preferences.defaults().dictionary(key(folder));
    if (!values)
        return std::nullopt;
    return FolderPresentation::fromValues(*values);
}

void FolderViewSettings::save(const FolderPresentation& presentation, const URL& folder)
{
    const auto values = presentation.values();
    // With no readable entry stored() is none, which equals no presentation, so a first save is
    // written even if it matches the defaults.
    if (!values || stored(folder) == presentation)
        return;
    const QString folderKey = key(folder);
    m_preferences.defaults().set(folderKey, *values);
    changed(folderKey);
}

void FolderViewSettings::remove(const URL& folder)
{
    const QString folderKey = key(folder);
    m_preferences.defaults().remove(folderKey);
    changed(folderKey);
}

void FolderViewSettings::useAsDefaults(const FolderPresentation& presentation)
{
    if (!presentation.values())
        return;
    m_preferences.setViewMode(qint64(presentation.mode));
    m_preferences.setSortColumn(presentation.sort.key.rawValue());
    m_preferences.setSortAscending(presentation.sort.ascending);
    m_preferences.setGridIconSize(presentation.iconSize);
    // One announcement follows all four setters, and none as key tells observers that the defaults
    // changed.
    changed(std::nullopt);
}

void FolderViewSettings::changed(const std::optional<QString>& folderKey)
{
    QVariantMap info;
    if (folderKey)
        info.insert(QLatin1String(folderKeyInfo), *folderKey);
    m_preferences.notifications().post(QLatin1String(NotificationName::folderViewSettingsChanged), &m_preferences,
                                       info);
}

} // namespace vf
