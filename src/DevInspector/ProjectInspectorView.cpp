#include "DevInspector/ProjectInspectorView.h"

namespace vf {

ProjectInspectorView::ProjectInspectorView(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(0);
    hide();
}

void ProjectInspectorView::configure(const std::optional<ProjectInfo>& info)
{
    m_info = info;
    ++m_configurations;
}

} // namespace vf
