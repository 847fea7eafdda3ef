/*
 * Stacks a tinted symbol over a centred, word-wrapped label and sets both once, in the
 * constructor; text() reads the sentence back from the label.
 */
#include "PreviewsView/PreviewMessageView.h"

#include "Icons/SymbolPixmap.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vf {

PreviewMessageView::PreviewMessageView(const QString& symbol, const QString& text, QWidget* parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_image(new QLabel(this))
    , m_label(new QLabel(this))
{
    const QColor faint = palette().color(QPalette::PlaceholderText);
    m_image->setAlignment(Qt::AlignCenter);
    m_image->setPixmap(symbolPixmap(symbol, 26, faint));

    // Set before the text, so a message holding markup characters is shown literally.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setText(text);
    m_label->setWordWrap(true);
    m_label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QFont font = m_label->font();
    font.setPixelSize(12);
    m_label->setFont(font);
    QPalette palette = m_label->palette();
    // darker(130) divides the colour's brightness by 1.3, so a value of 130 becomes 100. Only this
    // label's copy of the palette changes.
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText).darker(130));
    m_label->setPalette(palette);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    stack->addWidget(m_image);
    stack->addWidget(m_label);
}

QString PreviewMessageView::text() const
{
    return m_label->text();
}

} // namespace vf
