#pragma once

#include "Platform/URL.h"

#include <QWidget>

#include <optional>
#include <vector>

namespace vf {

// Stand-in for the Compose card until it is built: it stays hidden and takes no room, and keeps
// the folders it was given.
class ComposeInspectorView final : public QWidget {
    Q_OBJECT
public:
    explicit ComposeInspectorView(QWidget* parent = nullptr);

    void configure(const std::optional<URL>& folder);
    const std::vector<std::optional<URL>>& configured() const noexcept { return m_configured; }

private:
    std::vector<std::optional<URL>> m_configured;
};

} // namespace vf
