/*
 * Caps a pane's height at a room it shares with the other panes: the size hint is the smaller of
 * the content's own height and the room's. When the room changes, a pane has its hint read again
 * and its top-level window fit itself to it.
 */
#include "Settings/SettingsPaneView.h"

#include "ThemeView/ThemedFormBackground.h"

#include <QScrollBar>
#include <QStyle>

#include <algorithm>

namespace vf {

void SettingsRoom::setHeight(int height)
{
    // Without a change there is no signal, so no pane lays itself out for nothing.
    if (height == m_height)
        return;
    m_height = height;
    Q_EMIT heightChanged();
}

SettingsPaneView::SettingsPaneView(SettingsRoom& room, SettingsPage page, QWidget* content, ThemeAppearance& theme,
                                   QWidget* parent)
    : QScrollArea(parent), m_room(room), m_page(page)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    content->setFixedWidth(width);
    setWidget(content);
    setWidgetResizable(false);
    content->adjustSize();
    // The scroll bar sits beside the content, never over it.
    setFixedWidth(width + style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this));
    ThemedFormBackground::install(*this, theme);
    connect(&room, &SettingsRoom::heightChanged, this, [this] {
        updateGeometry();
        if (QWidget* top = window(); top && top != this)
            top->adjustSize();
    });
}

QSize SettingsPaneView::sizeHint() const
{
    const int natural = widget() ? widget()->sizeHint().height() : 0;
    // In a room of 520, content of 700 gives 520 and scrolls, content of 300 gives 300.
    return {minimumWidth(), std::min(natural, m_room.height())};
}

} // namespace vf
