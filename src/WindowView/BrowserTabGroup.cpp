#include "WindowView/BrowserTabGroup.h"

#include "WindowView/BrowserWindowController.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTabWidget>

namespace vf {

BrowserTabGroup::BrowserTabGroup(QWidget* parent)
    : QMainWindow(parent)
    , m_tabs(new QTabWidget(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    m_tabs->setDocumentMode(true);
    m_tabs->setTabBarAutoHide(true);
    setCentralWidget(m_tabs);
    setMinimumSize(BrowserWindowController::minimumSize);
    resize(BrowserWindowController::contentSize);
}

BrowserTabGroup* BrowserTabGroup::of(QWidget* widget)
{
    return widget ? qobject_cast<BrowserTabGroup*>(widget->window()) : nullptr;
}

void BrowserTabGroup::addTabbedWindow(QWidget* page)
{
    const int index = m_tabs->insertTab(m_tabs->currentIndex() + 1, page, page->windowTitle());
    m_tabs->setCurrentIndex(index);
}

void BrowserTabGroup::removePage(QWidget* page)
{
    const int index = m_tabs->indexOf(page);
    if (index >= 0)
        m_tabs->removeTab(index);
}

QWidget* BrowserTabGroup::currentPage() const
{
    return m_tabs->currentWidget();
}

QList<QWidget*> BrowserTabGroup::pages() const
{
    QList<QWidget*> result;
    for (int i = 0; i < m_tabs->count(); ++i)
        result.append(m_tabs->widget(i));
    return result;
}

QPoint BrowserTabGroup::cascadeTopLeft(QPoint from) const
{
    QPoint point = from + QPoint(22, 22);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        if (point.x() + width() > area.right() || point.y() + height() > area.bottom())
            point = area.topLeft();
    }
    return point;
}

void BrowserTabGroup::setFrameTopLeftPoint(QPoint point)
{
    move(point);
}

} // namespace vf
