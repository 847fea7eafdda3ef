#pragma once

#include "Desktop/OpenWithApp.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class QAction;
class QMenu;

namespace vf {

// A submenu of the applications that can open something, filled the first time it is about to
// open and never again. Its items send `action` to `target` (while it exists; else they go to
// the window's dispatcher) with the application's URL as their data. It lives as long as the
// item that shows it. Main thread.
class OpenWithMenu final : public QObject {
    Q_OBJECT
public:
    using Load = std::function<QCoro::Task<std::vector<OpenWithApp>>()>;

    // `target` should be a CommandResponder; the menu starts with the disabled "Loading…".
    OpenWithMenu(QObject* target, QByteArray action, Load load);
    ~OpenWithMenu() override;

    QMenu* menu() const noexcept { return m_menu; }
    // A new "Open With" item with the submenu; it owns this object.
    QAction* item();
    // Starts the load once in the menu's life.
    void menuNeedsUpdate();
    bool hasStartedLoading() const noexcept { return m_loading; }

Q_SIGNALS:
    // The applications are shown.
    void shown();

private:
    static QCoro::Task<void> loading(QPointer<OpenWithMenu> self, Load load);
    void show(const std::vector<OpenWithApp>& apps);

    QMenu* m_menu;
    QPointer<QObject> m_target;
    QByteArray m_action;
    Load m_load;
    bool m_loading = false;
};

} // namespace vf
