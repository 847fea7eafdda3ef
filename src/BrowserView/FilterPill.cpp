/*
 * Draws a floating capsule over the bottom of its parent and lets the query text decide whether it
 * shows. An update with text refreshes the labels, sizes and places the capsule, and starts a fade
 * in if it is hidden or on its way out. An update without text starts a fade out that ends in
 * hide(). Both directions share one opacity effect and one animation pointer, so a new fade
 * replaces the one before it.
 */
#include "BrowserView/FilterPill.h"

#include "Icons/Symbols.h"
#include "Platform/Plural.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>

namespace vf {

FilterPill::FilterPill(QWidget* parent)
    : QWidget(parent), m_query(new QLabel(this)), m_count(new QLabel(this)),
      m_opacity(new QGraphicsOpacityEffect(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(8);
    auto* icon = new QLabel(this);
    QColor secondary = palette().color(QPalette::PlaceholderText);
    if (std::optional<QImage> image = Symbols::image(QStringLiteral("line.3.horizontal.decrease"), QSize(14, 14))) {
        // SourceIn keeps the symbol's alpha and replaces its colour, so the glyph takes the
        // secondary text colour the palette has at construction.
        QPainter painter(&*image);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image->rect(), secondary);
        painter.end();
        icon->setPixmap(QPixmap::fromImage(*image));
    }
    icon->setAccessibleDescription(tr("Filter"));
    m_query->setTextFormat(Qt::PlainText);
    QFont bold = m_query->font();
    bold.setPointSizeF(13);
    bold.setWeight(QFont::DemiBold);
    m_query->setFont(bold);
    m_query->setMaximumWidth(260);
    m_count->setTextFormat(Qt::PlainText);
    QFont digits = m_count->font();
    digits.setPointSizeF(12);
    digits.setStyleHint(QFont::Monospace);
    digits.setFamilies({QStringLiteral("monospace")});
    m_count->setFont(digits);
    auto* hint = new QLabel(tr("Esc"), this);
    QFont small = hint->font();
    small.setPointSizeF(10);
    small.setWeight(QFont::Medium);
    hint->setFont(small);
    hint->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(icon);
    row->addWidget(m_query);
    row->addWidget(m_count);
    row->addSpacing(12);
    row->addWidget(hint);
    setFixedHeight(capsuleHeight);
    setMaximumWidth(capsuleWidthLimit);
    setAttribute(Qt::WA_TranslucentBackground);
    m_opacity->setOpacity(0);
    setGraphicsEffect(m_opacity);
    // Hidden explicitly, so showing the parent does not bring the capsule up and isHidden() stays
    // true until update() calls show().
    hide();
}

double FilterPill::opacity() const
{
    return m_opacity->opacity();
}

void FilterPill::update(const QString& query, int matches)
{
    if (query.isEmpty()) {
        if (isHidden())
            return;
        delete m_fade;
        // No start value is set, so the fade begins at the opacity reached so far and reversing a
        // half-finished fade does not jump.
        m_fade = new QPropertyAnimation(m_opacity, "opacity", this);
        m_fade->setDuration(150);
        m_fade->setEndValue(0.0);
        connect(m_fade, &QPropertyAnimation::finished, this, [this] {
            if (m_opacity->opacity() == 0)
                hide();
        });
        m_fade->start();
        return;
    }
    // Elided at the head, so the end of what was typed stays in sight.
    m_query->setText(m_query->fontMetrics().elidedText(query, Qt::ElideLeft, m_query->maximumWidth()));
    m_query->setToolTip(query);
    m_count->setText(plural(matches, tr("%1 match"), tr("%1 matches")).arg(matches));
    QPalette palette = m_count->palette();
    palette.setColor(QPalette::WindowText, matches == 0 ? QColor(Qt::red) : this->palette().color(QPalette::PlaceholderText));
    m_count->setPalette(palette);
    // The query is substituted last, so a "%1" inside it stays as typed and is not taken for the
    // count.
    setAccessibleName(plural(matches, tr("%1 match for %2"), tr("%1 matches for %2")).arg(matches).arg(query));
    adjustSize();
    place();
    // A fade in that is running or done is left alone, so further typing does not restart it.
    if (isHidden() || (m_fade && m_fade->endValue().toDouble() == 0.0)) {
        delete m_fade;
        m_fade = new QPropertyAnimation(m_opacity, "opacity", this);
        m_fade->setDuration(180);
        m_fade->setEndValue(1.0);
        show();
        raise();
        m_fade->start();
    }
}

void FilterPill::place()
{
    if (!parentWidget())
        return;
    const QSize size(std::min(sizeHint().width(), capsuleWidthLimit), capsuleHeight);
    const QSize area = parentWidget()->size();
    // In a 1000 by 600 parent, a capsule 300 wide lands at x = 350 and y = 600 - 14 - 36 = 550.
    setGeometry(QRect(QPoint((area.width() - size.width()) / 2, area.height() - 14 - size.height()), size));
}

void FilterPill::paintEvent(QPaintEvent* event)
{
    // No blur behind a Qt widget: the window colour, nearly opaque, with a hairline.
    Q_UNUSED(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::Window);
    fill.setAlphaF(0.94f);
    QColor line = palette().color(QPalette::Mid);
    painter.setPen(QPen(line, 1));
    painter.setBrush(fill);
    // The half-pixel inset puts the one-pixel line on pixel centres; a radius of 18 on a height of
    // 36 makes the ends semicircles.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
}

} // namespace vf
