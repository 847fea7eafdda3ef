#include "PreviewsView/PreviewWindow.h"

#include "PreviewsView/PreviewItemView.h"

#include <QKeyEvent>
#include <QVBoxLayout>

namespace vf {

PreviewWindow::PreviewWindow(const QString& name, PreviewTextSettings& preferences, Clipboard* clipboard,
                             MediaAnalysisReader& media)
    : QWidget(nullptr, Qt::Tool)
    , m_item(new PreviewItemView(preferences, clipboard, media, this))
{
    setObjectName(name);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_item);
    resize(defaultSize);
}

PreviewWindow::~PreviewWindow() = default;

void PreviewWindow::placeOver(const QWidget& window)
{
    QRect frame(QPoint(), size());
    frame.moveCenter(window.frameGeometry().center());
    move(frame.topLeft());
}

bool PreviewWindow::isCloseKey(const QKeyEvent& event)
{
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    return (event.key() == Qt::Key_Space || event.key() == Qt::Key_Escape) && modifiers == Qt::NoModifier;
}

} // namespace vf
