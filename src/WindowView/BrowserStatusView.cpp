/*
 * Lays out one row in which the elided text takes the width the clipboard indicator leaves.
 */
#include "WindowView/BrowserStatusView.h"

#include "WindowSheets/ElidedLabel.h"
#include "WindowView/ClipboardIndicator.h"

#include <QHBoxLayout>

namespace vf {

BrowserStatusView::BrowserStatusView(Clipboard& clipboard, QWidget* parent)
    : ThemeAccessoryView(ThemeSurfaceRole::content, parent)
    , m_label(new ElidedLabel(Qt::ElideMiddle, this))
    , m_clipboard(new ClipboardIndicator(clipboard, this))
{
    QFont font = m_label->font();
    font.setPixelSize(11);
    m_label->setFont(font);
    m_label->setForegroundRole(QPalette::PlaceholderText);
    m_label->setAlignment(Qt::AlignCenter);
    // Ignored horizontally, so a long text does not widen the row through its size hint; the label
    // shrinks and elides instead.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(m_label, 1);
    row->addWidget(m_clipboard);
}

} // namespace vf
