#pragma once

#include "DevInspector/ComposeInspectorView.h"

#include <QWidget>

#include <functional>
#include <vector>

namespace vf {

class ActionButton;

// One service of the Compose card: a state dot, the name, its containers as links (or "not
// created"), and a button that stops it when one of its containers runs, else starts it.
// Assistive technology reads it as one group: the name and the state. Main thread.
class ServiceRow final : public QWidget {
    Q_OBJECT
public:
    using Open = std::function<void(const QString& id)>;
    using Act = std::function<void(ContainerAction action, std::vector<ContainerInfo> containers)>;

    ServiceRow(const ComposeInspectorView::Service& service, Open open, Act act, QWidget* parent = nullptr);

    // The dot, the name, then the links or the "not created" label. When the line is narrow the
    // links give way first, then the name; the dot and the label keep their room.
    static std::vector<QWidget*> parts(const ComposeInspectorView::Service& service, bool running, const Open& open);
    static ActionButton* actionButton(ContainerAction action, const ComposeInspectorView::Service& service, Act act);

    bool isRunning() const noexcept { return m_running; }
    // None for a service without containers.
    ActionButton* button() const noexcept { return m_button; }
    std::vector<QWidget*> partViews() const noexcept { return m_parts; }

private:
    bool m_running = false;
    ActionButton* m_button = nullptr;
    std::vector<QWidget*> m_parts;
};

} // namespace vf
