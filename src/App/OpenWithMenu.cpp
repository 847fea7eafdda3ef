/*
 * Fills a submenu with applications when it is first opened. The constructor adds a disabled
 * placeholder and listens for aboutToShow; menuNeedsUpdate() then starts the loading() coroutine,
 * which hands its result to show() to replace the placeholder. Each application's item carries the
 * action, the responder and the URL, and a click on it goes out through MainMenu::perform().
 */
#include "App/OpenWithMenu.h"

#include "App/MainMenu.h"
#include "Commands/CommandMenuItem.h"
#include "Icons/SymbolPixmap.h"
#include "Platform/Spawn.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QMenu>
#include <QPalette>
#include <QPixmap>

namespace vf {

namespace {

QString localized(const char* text, const char* comment = nullptr)
{
    return QCoreApplication::translate("OpenWithMenu", text, comment);
}

} // namespace

OpenWithMenu::OpenWithMenu(QObject* target, QByteArray action, Load load)
    : m_menu(new QMenu)
    , m_target(target)
    , m_action(std::move(action))
    , m_load(std::move(load))
{
    m_menu->setTitle(localized("Open With"));
    QAction* placeholder = m_menu->addAction(localized("Loading…"));
    placeholder->setEnabled(false);
    connect(m_menu, &QMenu::aboutToShow, this, &OpenWithMenu::menuNeedsUpdate);
}

OpenWithMenu::~OpenWithMenu()
{
    // The menu has no parent, and QAction::setMenu() does not take ownership, so it is deleted
    // here.
    delete m_menu;
}

QAction* OpenWithMenu::item()
{
    auto* item = new QAction(localized("Open With"));
    item->setMenu(m_menu);
    const QPixmap symbol = symbolPixmap(QStringLiteral("app.badge"), 16, QApplication::palette().color(QPalette::Text));
    if (!symbol.isNull())
        item->setIcon(QIcon(symbol));
    // From here on, deleting the item deletes this object and its menu. A second call would hand
    // ownership to the newer item.
    setParent(item);
    return item;
}

void OpenWithMenu::menuNeedsUpdate()
{
    if (m_loading)
        return;
    // Set before the load starts and not reset, so reopening the menu during or after the load
    // does not start another.
    m_loading = true;
    spawn(loading(this, m_load), "OpenWithMenu.load");
}

// Static with by-value parameters: the coroutine frame keeps its own copy of the load function, so
// it survives this object being deleted during the wait, and self is then null.
QCoro::Task<void> OpenWithMenu::loading(QPointer<OpenWithMenu> self, Load load)
{
    const std::vector<OpenWithApp> apps = co_await load();
    if (self)
        self->show(apps);
}

void OpenWithMenu::show(const std::vector<OpenWithApp>& apps)
{
    m_menu->clear();
    if (apps.empty()) {
        QAction* none = m_menu->addAction(localized("No App", "Inspector Open With menu: no app can open the item"));
        none->setEnabled(false);
        Q_EMIT shown();
        return;
    }
    // Null when the target is gone or is not a CommandResponder.
    auto* responder = dynamic_cast<CommandResponder*>(m_target.data());
    for (const OpenWithApp& app : apps) {
        const QString title =
            app.isDefault ? localized("%1 (default)", "Open With submenu: the app that opens the file by default").arg(app.look.name)
                          : app.look.name;
        QAction* item = m_menu->addAction(title);
        CommandMenuItem::setAction(item, m_action);
        CommandMenuItem::setTarget(item, responder);
        item->setProperty("vfTitle", title);
        item->setData(QVariant::fromValue(app.url));
        if (app.look.icon)
            item->setIcon(QIcon(QPixmap::fromImage(*app.look.icon)));
        connect(item, &QAction::triggered, item, [item] { MainMenu::perform(*item); });
    }
    Q_EMIT shown();
}

} // namespace vf
