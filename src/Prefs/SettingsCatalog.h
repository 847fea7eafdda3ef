#pragma once

#include "Prefs/SettingID.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <span>

namespace vf {

struct SettingEntry {
    SettingID id;
    SettingsPage page;
    QString title;
    // The phrase, "settings " and "preferences " + phrase (English), then the page title + " " +
    // title, "settings " and "preferences " + title (localised).
    QStringList keywords;
};

// Every setting once, with its page, title and search words; built on first use, kept for the
// process (titles in the language in force then). Main thread only.
namespace SettingsCatalog {

std::span<const SettingEntry> entries();
std::optional<SettingEntry> entry(SettingID id);

} // namespace SettingsCatalog

} // namespace vf
