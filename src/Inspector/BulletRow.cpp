/*
 * Lays out a dot beside a wrapping label and colours both from the current theme. The constructor
 * calls recolour() once, and changeEvent() calls it again on a palette or style change.
 */
#include "Inspector/BulletRow.h"

#include "Inspecting/InspectorColors.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace vf {

namespace {

// Draws a filled circle in `colour`. Setting the field does not repaint, so recolour() calls
// update() after it.
class Dot final : public QWidget {
public:
    explicit Dot(QWidget* parent) : QWidget(parent) { setFixedSize(BulletRow::dotSide, BulletRow::dotSide); }
    QColor colour;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(QRectF(rect()));
    }
};

} // namespace

BulletRow::BulletRow(const QString& text, QWidget* parent)
    : QWidget(parent), m_dot(new Dot(this)), m_label(new QLabel(text, this))
{
    // Markup in the text is shown literally.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The label's width hint is ignored, so a long text wraps in the space left over instead of
    // widening the row.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // The first line stays beside the dot however tall the row is made.
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    // The dot's centre sits 4 pixels above the label's first baseline.
    const int top = std::max(0, int(std::lround(m_label->fontMetrics().ascent() - 4 - dotSide / 2.0)));
    // With an ascent of 12 the top margin is 12 - 4 - 2.5 = 5.5, rounded to 6; a very small font
    // is held at 0.
    auto* dotColumn = new QVBoxLayout;
    dotColumn->setContentsMargins(0, top, 0, 0);
    dotColumn->setSpacing(0);
    dotColumn->addWidget(m_dot);
    // Takes up spare height, so the dot stays at the first line.
    dotColumn->addStretch(1);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(1, 0, 0, 0);
    // Margin 1, dot 5 and spacing 8 put the label's left edge at `labelLeading`, 14.
    row->setSpacing(labelLeading - 1 - dotSide);
    row->addLayout(dotColumn);
    row->addWidget(m_label, 1);
    recolour();
}

QColor BulletRow::dotColor() const
{
    // The cast holds because the constructor always makes `m_dot` a Dot.
    return static_cast<const Dot*>(m_dot)->colour;
}

void BulletRow::recolour()
{
    QColor colour = InspectorColors::accent(ThemeStyle::appearance(), palette());
    colour.setAlphaF(0.85);
    static_cast<Dot*>(m_dot)->colour = colour;
    m_dot->update();
    // Only the text colour changes in a copy of the label's palette. Setting it on the label, not
    // on this row, keeps changeEvent() from being triggered again.
    QPalette text = m_label->palette();
    text.setColor(QPalette::WindowText, InspectorColors::primary(ThemeStyle::appearance(), palette()));
    m_label->setPalette(text);
}

void BulletRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A new appearance arrives as a new palette.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        recolour();
}

} // namespace vf
