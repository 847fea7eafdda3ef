/*
 * Paints one capsule per page in allPages order; setCurrent() stores the page and asks for a
 * repaint. Just one capsule is long whichever page is current, so the total width stays the same
 * and the constructor can fix the size once.
 */
#include "App/PageDots.h"

#include "Theme/SystemColors.h"

#include <QPainter>

namespace vf {

namespace {
constexpr int kDot = 6;
constexpr int kCurrent = 18;
constexpr int kGap = 6;
} // namespace

PageDots::PageDots(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(sizeHint());
}

void PageDots::setCurrent(OnboardingModel::Page page)
{
    m_current = page;
    update();
}

QSize PageDots::sizeHint() const
{
    const int count = int(OnboardingModel::allPages.size());
    // Four pages give 18 + 3 × (6 + 6) = 54 wide and 6 high.
    return {kCurrent + (count - 1) * (kDot + kGap), kDot};
}

void PageDots::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    int x = 0;
    const int y = (height() - kDot) / 2;
    for (const OnboardingModel::Page page : OnboardingModel::allPages) {
        const bool current = page == m_current;
        const int width = current ? kCurrent : kDot;
        painter.setBrush(current ? palette().color(QPalette::Highlight)
                                 : SystemColors::withAlpha(SystemColors::gray(), 0.3));
        painter.drawRoundedRect(QRectF(x, y, width, kDot), kDot / 2.0, kDot / 2.0);
        // With the second page current, the capsules start at 0, 12, 36 and 48.
        x += width + kGap;
    }
}

} // namespace vf
