#include "PreviewsView/PreviewPanel.h"

#include "PreviewsView/PreviewItemView.h"

#include <QCloseEvent>
#include <QKeyEvent>

namespace vf {

PreviewPanel::PreviewPanel(PreviewTextSettings& preferences, Clipboard* clipboard, MediaAnalysisReader& media,
                           RichPreview::Makers makers)
    : PreviewWindow(QStringLiteral("previewPanel"), preferences, clipboard, media, std::move(makers))
{
}

PreviewPanel::~PreviewPanel() = default;

void PreviewPanel::showEntry(const FileEntry& entry)
{
    m_entry = entry;
    setWindowTitle(entry.displayName());
    if (isVisible())
        itemView()->setItem(entry.url(), ContentType::of(entry.contentType()));
}

bool PreviewPanel::present(QWidget* window)
{
    if (!window || !window->isVisible() || window->isMinimized() || !m_entry)
        return false;
    if (!isVisible())
        placeOver(*window);
    QWidget::show();
    raise();
    activateWindow();
    // The card shows nothing before it is in a shown window.
    if (itemView()->item() != m_entry->url())
        itemView()->setItem(m_entry->url(), ContentType::of(m_entry->contentType()));
    return true;
}

void PreviewPanel::hide()
{
    itemView()->clear();
    QWidget::hide();
}

void PreviewPanel::closeEvent(QCloseEvent* event)
{
    itemView()->clear();
    PreviewWindow::closeEvent(event);
    if (onClosed)
        onClosed();
}

bool PreviewPanel::windowKey(const QKeyEvent& event)
{
    // The arrows stay with the shown item: they scroll its text or move in its outline.
    if (!isCloseKey(event))
        return false;
    close();
    return true;
}

} // namespace vf
