/*
 * Finds a browser window by casting to its mark; a main window without a central widget has none.
 */
#include "ThemeView/ThemeSplitWindowContent.h"

#include <QMainWindow>

namespace vf {

bool ThemeSplitWindowContent::marks(const QWidget& window)
{
    if (dynamic_cast<const ThemeSplitWindowContent*>(&window))
        return true;
    const auto* main = qobject_cast<const QMainWindow*>(&window);
    return main && dynamic_cast<const ThemeSplitWindowContent*>(main->centralWidget());
}

} // namespace vf
