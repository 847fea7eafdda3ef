/*
 * Shows one plan step as a widget made of child controls placed by hand. The show methods take
 * their values from the shared row content, so this row and the painted list agree. A row can be
 * configured again for another step; the description reads the names back from their labels, so it
 * has to follow them.
 */
#include "PlansView/PlanRowView.h"

#include "Icons/SymbolPixmap.h"
#include "PlansView/PlanNameLabel.h"
#include "Theme/SystemColors.h"

#include <QCheckBox>
#include <QLabel>

namespace vf {

PlanRowView::PlanRowView(QWidget* parent)
    : QWidget(parent)
    , m_checkbox(new QCheckBox(this))
    , m_icon(new QLabel(this))
    , m_before(new PlanNameLabel(this))
    , m_arrow(new QLabel(this))
    , m_after(new PlanNameLabel(this))
{
    setObjectName(QString::fromLatin1(identifier));
    // Only a click is a toggle: showing a step sets the box without telling anyone.
    connect(m_checkbox, &QCheckBox::clicked, this, [this] { toggled(); });
    m_icon->setAlignment(Qt::AlignCenter);
    m_arrow->setAlignment(Qt::AlignCenter);
    m_arrow->setPixmap(symbolPixmap(QStringLiteral("arrow.right"), 10, SystemColors::tertiaryLabel(palette())));
    m_arrow->setAccessibleDescription(tr("becomes", "Plan row: the arrow between the old and the new name"));
    place();
}

void PlanRowView::toggled()
{
    // The box has already changed when clicked is emitted, so isChecked() gives the new state.
    // Without a handler the click only changes the box.
    if (onToggle)
        onToggle(m_checkbox->isChecked());
}

void PlanRowView::showCheckbox(const PlanStep& step, bool editable)
{
    const PlanRowCheck check = PlanRowCheck::of(step, editable);
    m_checkbox->setChecked(check.checked);
    m_checkbox->setEnabled(check.enabled);
    m_checkbox->setVisible(check.visible);
    m_arrow->setVisible(true);
}

void PlanRowView::showIcon(const PlanStep& step)
{
    // The plain tint and the opacity stay apart in m_shownIcon; only the pixmap gets their
    // product.
    m_shownIcon = PlanRowIcon::of(step, palette());
    // The opacity goes into the tint, so the icon needs no effect of its own.
    const QColor tint = SystemColors::withAlpha(m_shownIcon.tint, m_shownIcon.tint.alphaF() * m_shownIcon.opacity);
    m_icon->setPixmap(symbolPixmap(m_shownIcon.symbol, PlanRowIcon::size, tint));
    m_icon->setAccessibleDescription(m_shownIcon.description);
}

void PlanRowView::showNames(const PlanStep& step, const URL& base)
{
    PlanRowNames names = PlanRowNames::of(step, base, palette());
    m_before->setStyledText(std::move(names.before));
    m_after->setStyledText(std::move(names.after));
}

void PlanRowView::describe(const PlanStep& step)
{
    setToolTip(planRowToolTip(step));
    // Takes the names from the labels, so calling this before showNames would describe the
    // previous step. The labels return the whole text, not the cut one.
    setAccessibleName(planRowAccessibleName(step, m_before->text(), m_after->text()));
}

void PlanRowView::truncateNames()
{
    m_before->setElideMode(Qt::ElideMiddle);
    m_after->setElideMode(Qt::ElideMiddle);
}

void PlanRowView::configure(const PlanStep& step, const URL& base, bool editable, std::function<void(bool)> toggle)
{
    // Replaced first, and emptied when no handler is given, so a reused row never reports to the
    // previous step's handler.
    onToggle = std::move(toggle);
    showCheckbox(step, editable);
    showIcon(step);
    showNames(step, base);
    describe(step);
    place();
    truncateNames();
}

QSize PlanRowView::sizeHint() const { return QSize(600, PlanRowGeometry::rowHeight); }

// size() is already the new one here, so place() works from the current width.
void PlanRowView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

// At 600 wide the names share 524, and 46 percent of that rounds to 241. The old name runs from 62
// to 295, the arrow starts at 303, and the new name runs from 327 to 586. The labels round their
// own frames; the other parts get whole pixels here.
void PlanRowView::place()
{
    const PlanRowGeometry geometry = frames();
    m_checkbox->setGeometry(geometry.checkbox.toAlignedRect());
    m_icon->setGeometry(geometry.icon.toAlignedRect());
    m_before->setFrame(geometry.before);
    m_arrow->setGeometry(geometry.arrow.toAlignedRect());
    m_after->setFrame(geometry.after);
}

} // namespace vf
