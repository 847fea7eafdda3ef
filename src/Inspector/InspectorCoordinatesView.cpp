/*
 * Shows a location's coordinates above two links, one copying them and one opening a map. The
 * links sit side by side or stacked, decided anew at each resize from the widths they ask for.
 */
#include "Inspector/InspectorCoordinatesView.h"

#include "Desktop/Clipboard.h"
#include "Inspecting/InspectorColors.h"
#include "Inspector/InspectorRows.h"
#include "Theme/ThemeStyle.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vf {

namespace {

// A flat button made to look like a link, in type 11/12 of the platform's size. Its fixed size
// policy keeps it at its hint, which the width sums in this view rely on.
QPushButton* link(const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    QFont font = button->font();
    font.setPointSizeF(font.pointSizeF() * 11.0 / 12.0);
    button->setFont(font);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, InspectorColors::link(ThemeStyle::appearance(), palette));
    button->setPalette(palette);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

} // namespace

// The clipboard is captured by reference and must outlive the view; the open callback is moved
// into its connection.
InspectorCoordinatesView::InspectorCoordinatesView(const MediaLocation& location, Clipboard& clipboard,
                                                   std::function<void(const QUrl&)> open, QWidget* parent)
    : QWidget(parent)
    , m_location(location)
    , m_text(InspectorRows::text(location.coordinates()))
    , m_copy(link(QCoreApplication::translate("InspectorCoordinatesView", "Copy Coordinates"), this))
    , m_maps(link(QCoreApplication::translate("InspectorCoordinatesView", "Open in Maps"), this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(m_text);
    m_links = new QBoxLayout(QBoxLayout::LeftToRight);
    m_links->setSpacing(10);
    m_links->addWidget(m_copy, 0, Qt::AlignLeft);
    m_links->addWidget(m_maps, 0, Qt::AlignLeft);
    // Takes up the spare room, so the links stay together at the start.
    m_links->addStretch(1);
    column->addLayout(m_links);
    // The column may be narrower than both links side by side: then they stack.
    setMinimumWidth(std::max(m_copy->sizeHint().width(), m_maps->sizeHint().width()));
    // Copies the location's own string rather than reading back the label.
    connect(m_copy, &QPushButton::clicked, this, [this, &clipboard] { clipboard.copyText(m_location.coordinates()); });
    // Does nothing when the location yields no map URL or the caller gave no callback.
    connect(m_maps, &QPushButton::clicked, this, [this, open = std::move(open)] {
        if (const std::optional<QUrl> maps = m_location.mapsURL(); maps && open)
            open(*maps);
    });
}

InspectorCoordinatesView::~InspectorCoordinatesView() = default;

bool InspectorCoordinatesView::linksSideBySide() const
{
    return m_links->direction() == QBoxLayout::LeftToRight;
}

void InspectorCoordinatesView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Summed from the hints, not the present layout, so the answer does not depend on the current
    // direction. Links of 100 and 80 with spacing 10 need 190: at 190 they share a row, at 189
    // they stack.
    const int sideBySide = m_copy->sizeHint().width() + m_links->spacing() + m_maps->sizeHint().width();
    const QBoxLayout::Direction fits = width() >= sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // Set just on a real change, which spares a new layout pass on other resizes.
    if (m_links->direction() != fits)
        m_links->setDirection(fits);
}

} // namespace vf
