/*
 * Themes the back and forward actions of a window's toolbars and keeps them themed. The first pass
 * over an action stores a record in a process-wide map; later passes and the action's own change
 * signal apply the theme again from that record.
 */
#include "ThemeView/ToolbarThemeController.h"

#include "ThemeView/NavigationItemTheme.h"

#include <QAction>
#include <QPointer>
#include <QToolBar>
#include <QToolButton>

#include <map>

namespace vf {

namespace {

struct Navigation {
    NavigationItemTheme theme;
    QPointer<QToolBar> toolbar;
};

// The navigation actions' records; an entry goes with its action.
std::map<const QAction*, Navigation>& navigation()
{
    // Keyed by address, so an entry must go with its action: a new action at the same address
    // would otherwise be given the old record.
    static std::map<const QAction*, Navigation> made;
    return made;
}

} // namespace

void ToolbarThemeController::apply(QWidget& window)
{
    for (QToolBar* toolbar : window.findChildren<QToolBar*>())
        for (QAction* action : toolbar->actions())
            if (action->objectName() == QLatin1String(back) || action->objectName() == QLatin1String(forward))
                applyNavigation(*action, *toolbar);
}

void ToolbarThemeController::applyNavigation(QAction& action, QToolBar& toolbar)
{
    auto* button = qobject_cast<QToolButton*>(toolbar.widgetForAction(&action));
    auto found = navigation().find(&action);
    if (found == navigation().end()) {
        found = navigation().emplace(&action, Navigation {NavigationItemTheme(action, button), &toolbar}).first;
        QObject::connect(&action, &QObject::destroyed, [key = &action] { navigation().erase(key); });
        // The toolbar sets the item's own icon again whenever the item changes.
        QObject::connect(&action, &QAction::changed, &action, [key = &action] {
            // The record is looked up anew and its toolbar checked, since the toolbar can be
            // destroyed while the action lives on.
            const auto again = navigation().find(key);
            if (again != navigation().end() && again->second.toolbar)
                again->second.theme.apply(*key, qobject_cast<QToolButton*>(again->second.toolbar->widgetForAction(key)));
        });
    }
    found->second.theme.apply(action, button);
}

} // namespace vf
