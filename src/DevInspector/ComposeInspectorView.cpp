#include "DevInspector/ComposeInspectorView.h"

namespace vf {

ComposeInspectorView::ComposeInspectorView(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(0);
    hide();
}

void ComposeInspectorView::configure(const std::optional<URL>& folder)
{
    m_configured.push_back(folder);
}

} // namespace vf
