#pragma once

#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "Settings/GeneralSettings.h"
#include "Settings/Updates.h"
#include "TestSupport/TempTree.h"
#include "Theme/ThemeAppearance.h"

#include <QObject>

#include <memory>
#include <vector>

namespace vf::test {

// A store of its own, the notices it posts, and the General pane's parts over it; the quick
// search calls are recorded.
class SettingsFixture {
public:
    SettingsFixture()
    {
        QObject::connect(&prefs.notifications(), &NotificationCenter::posted, &receiver,
                         [this](const Notification& n) { posted.push_back(n.name); });
    }

    GeneralSettings::Parts parts()
    {
        GeneralSettings::Parts made;
        made.preferences = &prefs;
        made.theme = &theme;
        made.updates = &updates;
        made.quickSearch = [this](bool on) { quickSearchCalls.push_back(on); };
        made.shortcut = [](const QString& id) {
            return id == QLatin1String("toggleHiddenFiles:") ? QStringLiteral("Ctrl+Shift+.") : QString();
        };
        return made;
    }

    TempTree tree;
    QString suite = QString::fromStdString(tree.path("prefs"));
    Prefs prefs {std::make_shared<UserDefaults>(suite), suite};
    ThemeAppearance theme;
    Updates updates;
    QObject receiver;
    std::vector<QString> posted;
    std::vector<bool> quickSearchCalls;
};

} // namespace vf::test
