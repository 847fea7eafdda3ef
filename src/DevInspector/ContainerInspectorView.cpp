#include "DevInspector/ContainerInspectorView.h"

namespace vf {

ContainerInspectorView::ContainerInspectorView(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(0);
    hide();
}

void ContainerInspectorView::configure(const std::optional<URL>& url)
{
    m_configured.push_back(url);
}

} // namespace vf
