/*
 * Draws the row of tag circles, tracks which one the pointer is over and reports a pick to a
 * callback. Painting, hovering and clicking share the geometry of circle() and hitArea(), so a
 * change there moves all of them together. Invisible child buttons lie over the circles for
 * accessibility tools, and their clicks end in the same pick() as the mouse. The tags and their
 * applied flags are filled in once by the constructor and stay parallel by index.
 */
#include "Views/TagMenuView.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>

namespace vf {

TagMenuView::TagMenuView(const std::map<QString, bool>& applied, std::function<void(const FinderTag&)> onPick,
                         QWidget* parent)
    : QWidget(parent), m_tags(FinderTag::standard()), m_onPick(std::move(onPick)), m_caption(new QLabel(this))
{
    for (const FinderTag& tag : m_tags) {
        // A tag missing from the map counts as not applied. The flags must be complete before
        // actionTitle() is called below.
        const auto found = applied.find(tag.name.toLower());
        m_applied.push_back(found != applied.end() && found->second);
    }
    const int n = int(m_tags.size());
    // Each circle takes 16 with gaps of 7, plus 20 at either end, matching the step of 23 in
    // circle(). Ten tags need 160 + 40 + 63 = 263; shorter rows are widened to 220.
    setFixedSize(std::max(220, n * 16 + 40 + (n - 1) * 7), height);
    // Without tracking, Qt sends move events only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    QFont font = QApplication::font("QMenu");
    font.setPointSizeF(11);
    m_caption->setFont(font);
    m_caption->setForegroundRole(QPalette::PlaceholderText);
    m_caption->setTextFormat(Qt::PlainText);
    // The caption heads the row, as a menu section's title does, and the dots follow it.
    m_caption->setGeometry(18, 3, width() - 40, 14);
    m_caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(tr("Tags", "Finder tags (accessibility label or caption)"));
    for (std::size_t i = 0; i < m_tags.size(); ++i) {
        auto* element = new TagCircleElement(this);
        element->setObjectName(QStringLiteral("tag:") + m_tags[i].name.toLower());
        element->setAccessibleName(actionTitle(i));
        element->setCheckable(true);
        element->setChecked(m_applied[i]);
        element->setGeometry(circle(i).toRect());
        // Lets the pointer through to the row, whose own handlers do the hit test.
        element->setAttribute(Qt::WA_TransparentForMouseEvents);
        element->setFocusPolicy(Qt::NoFocus);
        connect(element, &QAbstractButton::clicked, this, [this, i] { pick(i); });
    }
    m_caption->setText(caption());
}

QRectF TagMenuView::circle(std::size_t index)
{
    return {20.0 + 23.0 * double(index), 22, side, side};
}

QRectF TagMenuView::hitArea(std::size_t index)
{
    // Widening by 3.5 on each side makes the area 23 wide, equal to the step. Circle 0 covers x
    // from 16.5 to 39.5 and circle 1 starts at 39.5. The top at y = 18 stays below the caption,
    // which ends at 17.
    return circle(index).adjusted(-3.5, -4, 3.5, 4);
}

std::optional<std::size_t> TagMenuView::index(QPointF point) const
{
    for (std::size_t i = 0; i < m_tags.size(); ++i) {
        const QRectF area = hitArea(i);
        if (point.x() >= area.left() && point.x() < area.right() && point.y() >= area.top() && point.y() < area.bottom())
            return i;
    }
    return std::nullopt;
}

QString TagMenuView::actionTitle(std::size_t index) const
{
    const QString name = m_tags[index].shownName();
    if (m_applied[index])
        return tr("Remove Tag “%1”", "Placeholder: a tag name, e.g. Red").arg(name);
    return tr("Tag “%1”", "Command: add this tag; placeholder: a tag name, e.g. Red").arg(name);
}

QString TagMenuView::caption() const
{
    return m_hovered ? actionTitle(*m_hovered) : tr("Tags", "Finder tags (accessibility label or caption)");
}

void TagMenuView::setHovered(std::optional<std::size_t> index)
{
    // Moves within one circle change nothing, so they cause no repaint.
    if (index == m_hovered)
        return;
    m_hovered = index;
    m_caption->setText(caption());
    update();
}

void TagMenuView::mouseMoveEvent(QMouseEvent* event)
{
    setHovered(index(event->position()));
}

void TagMenuView::leaveEvent(QEvent*)
{
    setHovered(std::nullopt);
}

void TagMenuView::mousePressEvent(QMouseEvent* event)
{
    // The menu would take a press as a click on its item and close without a pick.
    event->accept();
}

void TagMenuView::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // A release between or outside the areas picks nothing, and the accepted event keeps the menu
    // from acting on it.
    if (const std::optional<std::size_t> found = index(event->position()))
        pick(*found);
}

void TagMenuView::pick(std::size_t index)
{
    // The menu closes first; the tag is written after.
    const FinderTag tag = m_tags[index];
    // The tag and the callback are local copies, so nothing after the close reads a member, even
    // if closing the menu destroys this view.
    std::function<void(const FinderTag&)> onPick = m_onPick;
    for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
        if (auto* menu = qobject_cast<QMenu*>(up)) {
            menu->close();
            break;
        }
    }
    if (onPick)
        onPick(tag);
}

void TagMenuView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (std::size_t i = 0; i < m_tags.size(); ++i) {
        QRectF rect = circle(i);
        // An empty m_hovered equals no index. The hovered circle grows from 16 to 20, and the
        // check mark grows along because its points are fractions of the rectangle.
        if (m_hovered == i)
            rect.adjust(-2, -2, 2, 2);
        painter.setPen(Qt::NoPen);
        // A tag without a colour of its own is drawn grey.
        painter.setBrush(m_tags[i].displayColor().value_or(QColor(Qt::gray)));
        painter.drawEllipse(rect);
        if (!m_applied[i])
            continue;
        QPainterPath check;
        check.moveTo(rect.left() + 0.28 * rect.width(), rect.center().y());
        check.lineTo(rect.left() + 0.44 * rect.width(), rect.top() + 0.68 * rect.height());
        check.lineTo(rect.left() + 0.74 * rect.width(), rect.top() + 0.32 * rect.height());
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(check);
    }
}

} // namespace vf
