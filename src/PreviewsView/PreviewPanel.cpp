#include "PreviewsView/PreviewPanel.h"

#include "PreviewsView/PreviewItemView.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace vf {

void placePreviewWindow(QWidget& panel, const QWidget& over)
{
    QRect frame(QPoint(), panel.size());
    frame.moveCenter(over.frameGeometry().center());
    panel.move(frame.topLeft());
}

PreviewPanel::PreviewPanel(PreviewTextSettings& preferences, Clipboard* clipboard, MediaAnalysisReader& media)
    : QWidget(nullptr, Qt::Tool)
    , m_item(new PreviewItemView(preferences, clipboard, media, this))
{
    setObjectName(QStringLiteral("previewPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_item);
    resize(defaultSize);
}

PreviewPanel::~PreviewPanel() = default;

void PreviewPanel::showEntry(const FileEntry& entry)
{
    m_entry = entry;
    setWindowTitle(entry.displayName());
    if (isVisible())
        m_item->setItem(entry.url(), ContentType::of(entry.contentType()));
}

bool PreviewPanel::present(QWidget* window)
{
    if (!window || !window->isVisible() || window->isMinimized() || !m_entry)
        return false;
    if (!isVisible())
        placePreviewWindow(*this, *window);
    QWidget::show();
    raise();
    activateWindow();
    // The card shows nothing before it is in a shown window.
    if (m_item->item() != m_entry->url())
        m_item->setItem(m_entry->url(), ContentType::of(m_entry->contentType()));
    return true;
}

void PreviewPanel::hide()
{
    m_item->clear();
    QWidget::hide();
}

void PreviewPanel::closeEvent(QCloseEvent* event)
{
    m_item->clear();
    QWidget::closeEvent(event);
    if (onClosed)
        onClosed();
}

void PreviewPanel::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Escape) && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace vf
