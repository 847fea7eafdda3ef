#include "ShortcutsView/Keycap.h"

#include "Theme/SystemColors.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace vf {

namespace {

// Single keys and function keys read best in the text face; words and search tokens line up
// in the fixed one.
QFont capFont(const QString& text)
{
    const bool key = text.size() == 1 || (text.startsWith(QLatin1Char('F')) && text.size() < 4);
    QFont font = key ? QFont() : QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(key ? 12 : 11);
    font.setWeight(QFont::Medium);
    return font;
}

} // namespace

Keycap::Keycap(const QString& text, QWidget* parent)
    : QWidget(parent)
    , m_label(new QLabel(text, this))
{
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setFont(capFont(text));
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, SystemColors::secondaryLabel(palette));
    m_label->setPalette(palette);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 0, 6, 0);
    layout->addWidget(m_label, 0, Qt::AlignVCenter);
    setFixedHeight(capHeight);
    setMinimumWidth(capHeight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Keycap::paintEvent(QPaintEvent*)
{
    // Painted from the palette each time, so a change of appearance needs nothing more.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(SystemColors::separator(palette()), 1));
    painter.setBrush(SystemColors::withAlpha(palette().color(QPalette::WindowText), 0.12));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

} // namespace vf
