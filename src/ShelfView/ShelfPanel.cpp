/*
 * Wraps the shelf's well in a small top-level panel that a single toggle shows or hides. The
 * platform name decides the window flags and whether the panel positions itself. A frame restored
 * in the constructor counts as a placement, so toggle computes a position only if none was
 * restored and none has been set since. The margins around the well act as the handle for moving
 * the panel.
 */
#include "ShelfView/ShelfPanel.h"

#include "ShelfView/ShelfWell.h"
#include "WindowSheets/FrameAutosave.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace vf {

ShelfPanel::ShelfPanel(IconCache& icons, CopyProviders live, UserDefaults& defaults, const QString& platform)
    : QWidget(nullptr, flagsFor(platform))
    , m_placesItself(placesItself(platform))
{
    setObjectName(QStringLiteral("shelf"));
    //: Window title: the floating shelf for gathering files
    setWindowTitle(tr("Shelf"));
    if (m_placesItself)
        setAttribute(Qt::WA_ShowWithoutActivating);
    m_well = new ShelfWell(icons, std::move(live), this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 30, 10, 10);
    column->addWidget(m_well);
    resize(contentSize);
    m_frameAutosave = new FrameAutosave(*this, QString::fromLatin1(frameAutosaveName), defaults);
    m_placed = m_frameAutosave->restored();
}

ShelfPanel::~ShelfPanel() = default;

Qt::WindowFlags ShelfPanel::flagsFor(const QString& platform)
{
    if (!placesItself(platform))
        return Qt::Tool;
    return Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;
}

// A prefix test, so variants such as "wayland-egl" count as Wayland too, while "xcb" gives true.
bool ShelfPanel::placesItself(const QString& platform)
{
    return !platform.startsWith(QLatin1String("wayland"));
}

void ShelfPanel::toggle()
{
    if (isVisible()) {
        hide();
        return;
    }
    show();
    // Placed once shown, when the frame around it is known.
    if (!m_placed && m_placesItself)
        place();
    raise();
}

// With 1920 by 1040 available at the origin and a 240 by 240 frame, x is 1920 - 240 - 24 = 1656
// and y is 519 + 1 - 240 = 280, which puts the lower edge at 520. Without a screen it returns
// before m_placed is set, so the next showing tries again.
void ShelfPanel::place()
{
    const QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!shown)
        return;
    m_placed = true;
    const QRect visible = shown->availableGeometry();
    const QSize frame = frameGeometry().size();
    // The lower edge at mid-height, so the panel sits in the upper half by the right edge.
    move(visible.x() + visible.width() - frame.width() - edgeMargin, visible.center().y() + 1 - frame.height());
}

void ShelfPanel::mousePressEvent(QMouseEvent* event)
{
    // Movable by its background: the margins around the well.
    if (event->button() == Qt::LeftButton && windowHandle() && windowHandle()->startSystemMove()) {
        // Accepted only once the system has taken over the move; if it declines, the press gets
        // the default handling below.
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void ShelfPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The whole rectangle is filled first, so the corners outside the rounded surface show the
    // window colour.
    painter.fillRect(rect(), palette().window());
    QPainterPath surface;
    surface.addRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 16, 16);
    painter.fillPath(surface, palette().base());
}

} // namespace vf
