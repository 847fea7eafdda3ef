#pragma once

#include "Platform/URL.h"

#include <QWidget>

#include <optional>
#include <vector>

namespace vf {

// Stand-in for the container card group until the container cards are built: it stays hidden
// and takes no room, and keeps what it was asked to show.
class ContainerInspectorView final : public QWidget {
    Q_OBJECT
public:
    explicit ContainerInspectorView(QWidget* parent = nullptr);

    void configure(const std::optional<URL>& url);
    const std::vector<std::optional<URL>>& configured() const noexcept { return m_configured; }

private:
    std::vector<std::optional<URL>> m_configured;
};

} // namespace vf
