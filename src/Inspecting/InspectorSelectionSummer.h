#pragma once

#include "Inspecting/InspectorSelectionSizes.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace vf {

// The summing of the selection the inspector shows. A newer start or a stop cancels the summing
// before it, whose result is then never delivered. Main thread.
class InspectorSelectionSummer final : public QObject {
    Q_OBJECT
public:
    using Read = std::function<QCoro::Task<std::optional<InspectorSelectionSizes>>(InspectorSelectionSizes::Input input,
                                                                                   CancelToken token)>;
    using Done = std::function<void(const InspectorSelectionSizes& sizes)>;

    explicit InspectorSelectionSummer(Read read = &InspectorSelectionSizes::read, QObject* parent = nullptr);
    ~InspectorSelectionSummer() override;

    // `done` runs on the main thread with the result, unless a start or stop came first.
    void start(InspectorSelectionSizes::Input input, Done done);
    void stop();
    bool isRunning() const noexcept { return m_running; }

private:
    static QCoro::Task<void> run(QPointer<InspectorSelectionSummer> self, std::uint64_t generation, Read read,
                                 InspectorSelectionSizes::Input input, CancelToken token, Done done);

    Read m_read;
    CancelSource m_task;
    std::uint64_t m_generation = 0;
    bool m_running = false;
};

} // namespace vf
