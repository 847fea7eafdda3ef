// The session of windows: taken at quit, planned and reopened at launch.

#include "App/AppDelegate.h"

#include "Browser/BrowserServices.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"
#include "Records/SessionStorage.h"
#include "Records/Workspaces.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/WindowSnapshot.h"
#include "WindowView/WorkspaceWindows.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <set>

namespace vf {

std::vector<BrowserTabGroup*> AppDelegate::orderedGroups() const
{
    std::vector<BrowserTabGroup*> groups;
    const auto add = [&groups](BrowserTabGroup* group) {
        if (group && std::ranges::find(groups, group) == groups.end())
            groups.push_back(group);
    };
    for (const QPointer<QWidget>& window : m_activationOrder) {
        if (BrowserWindowController* shown = BrowserWindowController::of(window); shown && !shown->isClosed())
            add(qobject_cast<BrowserTabGroup*>(window.data()));
    }
    // Windows never activated (the platform may not tell) keep their opening order behind.
    for (const BrowserWindowController* controller : m_windowControllers) {
        if (!controller->isClosed())
            add(controller->page().group());
    }
    return groups;
}

namespace {

// Calls `began` when the application is asked to quit, before Qt closes its windows.
class QuitWatch final : public QObject {
public:
    QuitWatch(std::function<void()> began, QObject* parent) : QObject(parent), m_began(std::move(began)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit)
            m_began();
        return false;
    }

private:
    std::function<void()> m_began;
};

} // namespace

void AppDelegate::watchQuitForSession()
{
    auto* watch = new QuitWatch(
        [this] {
            m_sessionAtQuit = takeSession();
            // A quit that a window refused leaves the loop running: the next turn forgets it.
            QTimer::singleShot(0, this, [this] { m_sessionAtQuit.reset(); });
        },
        this);
    QCoreApplication::instance()->installEventFilter(watch);
}

void AppDelegate::saveSession()
{
    std::vector<Workspace> records = m_sessionAtQuit ? std::move(*m_sessionAtQuit) : takeSession();
    m_sessionAtQuit.reset();
    // A start without windows never opened the stored session: with no window open it stays as
    // it is, else the windows opened meanwhile go in front of it.
    if (m_keepsStoredSession) {
        if (records.empty())
            return;
        records.insert(records.end(), m_sessionNotOpened.begin(), m_sessionNotOpened.end());
    }
    // Nothing that fits: the session stored before stays.
    if (const std::optional<QByteArray> data = SessionStorage::encode(records))
        m_browserServices.preferences().defaults().setData(sessionKey, *data);
}

std::vector<Workspace> AppDelegate::takeSession() const
{
    const WorkspaceWindows windows(m_browserServices);
    std::set<const QWidget*> seen;
    std::vector<Workspace> records;
    for (BrowserTabGroup* group : orderedGroups()) {
        const QList<QWidget*> tabs = group->pages();
        if (tabs.isEmpty() || !seen.insert(tabs.front()).second)
            continue;
        std::vector<BrowserWindowController*> controllers;
        for (QWidget* page : tabs) {
            if (BrowserWindowController* controller = BrowserWindowController::of(page); controller && !controller->isClosed())
                controllers.push_back(controller);
        }
        if (controllers.empty())
            continue;
        const BrowserWindowController* lead = controllers.front();
        QString name;
        if (lead->window()) {
            for (const BrowserWindowController* owned : windows.ownedControllers(lead->window())) {
                if (owned->state().workspaceName) {
                    name = *owned->state().workspaceName;
                    break;
                }
            }
        } else if (lead->state().workspaceName) {
            name = *lead->state().workspaceName;
        }
        records.push_back(WorkspaceWindows::workspace(name, controllers, true));
    }
    records.insert(records.end(), m_sessionToOpen.begin(), m_sessionToOpen.end());
    return records;
}

QCoro::Task<std::vector<AppDelegate::SessionPlan>> AppDelegate::sessionPlans()
{
    Prefs& preferences = m_browserServices.preferences();
    if (!preferences.reopenWindows())
        co_return {};
    const std::optional<QByteArray> data = preferences.defaults().data(sessionKey);
    if (!data)
        co_return {};
    const std::optional<std::vector<Workspace>> windows = SessionStorage::decode(*data);
    if (!windows)
        co_return {};
    QPointer<AppDelegate> self(this);
    Workspaces& workspaces = m_browserServices.workspaces();
    const WorkspaceWindows arrangements(m_browserServices);
    // The plans start together: the launch waits for the slowest, not for their sum.
    std::vector<QCoro::Task<WorkspacePlan>> planning;
    for (const Workspace& window : *windows)
        planning.push_back(arrangements.plan(window));
    std::vector<WorkspacePlan> plans;
    for (QCoro::Task<WorkspacePlan>& plan : planning)
        plans.push_back(co_await std::move(plan));
    if (!self)
        co_return {};
    // The group that was in front at quit opens last and so ends in front.
    std::vector<SessionPlan> result;
    for (std::size_t i = plans.size(); i-- > 0;) {
        if (plans[i].tabs.empty())
            continue;
        QString name;
        if (const QString& saved = (*windows)[i].name; !saved.isEmpty()) {
            if (const std::optional<Workspace> stored = workspaces.named(saved))
                name = stored->name;
        }
        result.push_back(SessionPlan {std::move(plans[i]), std::move(name), (*windows)[i]});
    }
    co_return result;
}

bool AppDelegate::openSession(const std::vector<SessionPlan>& plans)
{
    bool opened = false;
    for (const SessionPlan& planned : plans) {
        if (!WorkspaceWindows(m_browserServices).openWindows(planned.plan, planned.name).empty())
            opened = true;
    }
    return opened;
}

} // namespace vf
