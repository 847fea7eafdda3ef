/*
 * Builds a menu of two commands and, when there are any, a submenu of places, each item calling a
 * closure supplied by the owner. The closures are copied into the items' connections, so a menu
 * keeps working after the DockMenu that built it has changed or gone. Labels and tool tips are
 * escaped so that they show as written.
 */
#include "Palette/DockMenu.h"

#include "Commands/VellFilesCommand.h"
#include "Icons/SymbolPixmap.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QMenu>
#include <QPalette>
#include <QTextDocument>

namespace vf {

namespace {

QIcon symbol(const QString& name)
{
    // The text colour is read once, when the icon is made; a later palette change shows in the
    // next menu built.
    return symbolIcon(name, 16, QApplication::palette().color(QPalette::Text));
}

QAction* commandItem(QMenu& menu, const VellFilesCommand& command, const std::function<void()>& perform)
{
    QIcon icon = command.image();
    // A command without an image of its own gets a general symbol.
    if (icon.isNull())
        icon = symbol(QStringLiteral("command"));
    QAction* item = menu.addAction(icon, command.title());
    item->setObjectName(command.id());
    item->setData(command.id());
    QObject::connect(item, &QAction::triggered, item, [perform] {
        if (perform)
            perform();
    });
    return item;
}

} // namespace

QMenu* DockMenu::build() const
{
    auto* menu = new QMenu;
    commandItem(*menu, VellFilesCommand::newWindow(), newWindow);
    commandItem(*menu, VellFilesCommand::goRecents(), recents);
    // An unset closure counts as no places, and the submenu with its separator is left out.
    const std::vector<Place> places = favorites ? favorites() : std::vector<Place> {};
    if (!places.empty()) {
        menu->addSeparator();
        const QString title = QCoreApplication::translate("DockMenu", "Favorites", "Sidebar section title");
        QMenu* submenu = menu->addMenu(symbol(QStringLiteral("star")), title);
        submenu->setObjectName(QStringLiteral("favorites"));
        for (const Place& place : places) {
            // A symbol the catalogue does not know shows no image; the item still opens.
            QString text = place.title;
            // A menu takes a single & as the mark of a shortcut letter, so "R&D" is passed as
            // "R&&D" and shows as "R&D".
            QAction* item = submenu->addAction(symbol(place.symbol), text.replace(u'&', QStringLiteral("&&")));
            // A tool tip that looks like markup would be shown as markup: such a path is escaped.
            const QString path = place.url.displayPath();
            item->setToolTip(Qt::mightBeRichText(path) ? path.toHtmlEscaped() : path);
            const auto open = openFolder;
            QObject::connect(item, &QAction::triggered, item, [open, url = place.url] {
                if (open)
                    open(url);
            });
        }
        // A QMenu does not show its items' tool tips unless told to.
        submenu->setToolTipsVisible(true);
    }
    return menu;
}

} // namespace vf
