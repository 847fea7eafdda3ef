#pragma once

#include "ContainerEngine/ContainerAction.h"
#include "ContainerEngine/ContainerEngine.h"
#include "ContainerEngine/ContainerInfo.h"
#include "Containers/EventWatcher.h"
#include "Copies/ContainerCopyStore.h"
#include "Platform/URL.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace vf {

class NotificationCenter;

// The container store's timers; tests shorten them.
struct ContainerStoreTiming {
    std::chrono::milliseconds retry {std::chrono::seconds(60)};   // the search while no engine is known
    std::chrono::milliseconds delayedRefresh {400};   // after an event
    // One more search after losing the engine, or after an engine answered too late.
    std::chrono::milliseconds lostRetry {std::chrono::seconds(5)};
    std::chrono::milliseconds rewatch {std::chrono::seconds(10)};   // a new event stream after one ended
};

// What the program knows of the local container engine: the engine in use, its containers and
// which of them an action is running on. Main thread only. It looks for an engine at start,
// keeps the list current through the engine's events, on activation and after every action,
// and looks again when the engine goes away. Engine calls run off the main thread.
class ContainerStore : public QObject {
    Q_OBJECT
public:
    // Posted on the store's center with the store as sender whenever engine, containers or
    // busy marks change.
    static constexpr char containersChanged[] = "VellFilesContainersChanged";
    // Actions of one batch running at once.
    static constexpr std::size_t actionsInFlight = 4;

    // The engine calls: blocking, run on threads of their own; failures are thrown.
    struct Backend {
        std::function<std::optional<ContainerEngine>()> discover;
        std::function<std::vector<ContainerInfo>(const ContainerEngine&)> containers;
        std::function<void(ContainerAction, const ContainerEngine&, const QString& id)> perform;
        EventWatcher::Read readEvents = &EventWatcher::readEvents;
        EventWatcher::Updates::Schedule scheduleEvents = &EventWatcher::Updates::onMain;

        // Discovery over the default candidates and the engine's own requests.
        static Backend real();

    };
    using Timing = ContainerStoreTiming;
    // Connects `activated` to the application's becoming active, for as long as `context` lives.
    using Activation = std::function<void(QObject* context, std::function<void()> activated)>;
    struct Failure {
        QString name;
        QString message;
        friend bool operator==(const Failure&, const Failure&) = default;
    };

    ContainerStore(Backend backend, Activation activation, NotificationCenter& center, Timing timing = {});
    // A store of the given contents that never asks an engine.
    explicit ContainerStore(std::optional<ContainerEngine> engine = std::nullopt,
                            std::vector<ContainerInfo> containers = {},
                            std::map<QString, ContainerAction> busy = {});
    ~ContainerStore() override;

    const std::optional<ContainerEngine>& engine() const noexcept { return m_engine; }
    // Running containers first, then by name as a file browser orders names.
    const std::vector<ContainerInfo>& containers() const noexcept { return m_containers; }
    // Container id → the action running on it.
    const std::map<QString, ContainerAction>& busy() const noexcept { return m_busy; }
    bool isBusy(const QString& id) const { return m_busy.contains(id); }
    // The first listed container with that id.
    std::optional<ContainerInfo> container(const QString& id) const;

    // Once, when the program has finished launching; later calls do nothing.
    void start();
    // Brings the list up to date, or looks for an engine when none is known.
    void refresh();
    // Runs the action on those of the containers it applies to that are not busy, at most
    // actionsInFlight at a time; one failure per container that did not take it, in the order
    // the requests finished.
    QCoro::Task<std::vector<Failure>> perform(ContainerAction action, std::vector<ContainerInfo> containers);

    // The sentence for a failed action, naming the engine.
    static QString message(const std::exception& error, const ContainerEngine& engine);
    static QString noEngineMessage();
    // The container whose copy has the folder as its top, by id.
    static std::optional<QString> topOf(const ContainerCopyStore& copies, const URL& folder);

protected:
    // For stores of given contents: replaces them without posting anything.
    void replaceContents(std::optional<ContainerEngine> engine, std::vector<ContainerInfo> containers,
                         std::map<QString, ContainerAction> busy = {});

private:
    void discover();
    void searched(std::optional<ContainerEngine> found, bool late);
    void use(std::optional<ContainerEngine> found);
    void scheduleDiscovery();
    void scheduleRefresh();
    void lost(std::chrono::milliseconds retryIn);
    void eventsEnded(const ContainerEngine& engine);
    void watch(const ContainerEngine& engine);
    void listed(const ContainerEngine& engine, std::optional<std::vector<ContainerInfo>> listing);
    void checked(const ContainerEngine& engine, bool answered);
    void post();

    static QCoro::Task<void> discovering(QPointer<ContainerStore> self, Backend backend);
    static QCoro::Task<void> listing(QPointer<ContainerStore> self, Backend backend, ContainerEngine engine);
    static QCoro::Task<void> checking(QPointer<ContainerStore> self, Backend backend, ContainerEngine engine);

    std::optional<ContainerEngine> m_engine;
    std::vector<ContainerInfo> m_containers;
    std::map<QString, ContainerAction> m_busy;
    std::unique_ptr<EventWatcher> m_watcher;
    bool m_discovering = false;
    bool m_discoverAgain = false;
    bool m_refreshing = false;
    bool m_refreshAgain = false;
    bool m_refreshScheduled = false;
    QTimer* m_retry = nullptr;
    bool m_started = false;
    Backend m_backend;
    Activation m_activation;
    NotificationCenter* m_center = nullptr;
    Timing m_timing;
};

} // namespace vf
