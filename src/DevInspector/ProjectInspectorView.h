#pragma once

#include "Dev/ProjectInfo.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace vf {

// Stand-in for the project card until it is built: it takes no room and draws nothing, keeps
// the project it was given and how often it was given one.
class ProjectInspectorView final : public QWidget {
    Q_OBJECT
public:
    explicit ProjectInspectorView(QWidget* parent = nullptr);

    void configure(const std::optional<ProjectInfo>& info);
    const std::optional<ProjectInfo>& info() const noexcept { return m_info; }
    int configurations() const noexcept { return m_configurations; }

    // Build folders moved to the Trash from the card.
    std::function<void(const std::vector<URL>& cleaned)> onCleaned;

private:
    std::optional<ProjectInfo> m_info;
    int m_configurations = 0;
};

} // namespace vf
