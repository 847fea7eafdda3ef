#include "WindowView/BrowserTabGroup.h"

#include "Platform/UserDefaults.h"
#include "WindowSheets/FrameAutosave.h"
#include "WindowView/BrowserWindowController.h"
#include "WindowView/WindowPage.h"

#include <QCloseEvent>
#include <QDataStream>
#include <QGuiApplication>
#include <QHash>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>

namespace vf {

namespace {

// The open window that keeps its frame under each autosave name.
QHash<QString, QPointer<BrowserTabGroup>>& autosaveHolders()
{
    static QHash<QString, QPointer<BrowserTabGroup>> holders;
    return holders;
}

} // namespace

BrowserTabGroup::BrowserTabGroup(QWidget* parent)
    : QMainWindow(parent)
    , m_tabs(new QTabWidget(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    m_tabs->setDocumentMode(true);
    m_tabs->setTabBarAutoHide(true);
    m_tabs->setTabsClosable(true);
    m_tabs->setMovable(true);
    setCentralWidget(m_tabs);
    m_tabs->installEventFilter(this);
    setMinimumSize(WindowPage::minimumSize);
    resize(WindowPage::contentSize);

    connect(m_tabs, &QTabWidget::tabCloseRequested, this, [this](int index) {
        if (BrowserWindowController* controller = BrowserWindowController::of(m_tabs->widget(index)))
            controller->close();
        else
            m_tabs->removeTab(index);
    });
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] { showCurrentTitle(); });

    m_saveLater.setSingleShot(true);
    m_saveLater.setInterval(500);
    connect(&m_saveLater, &QTimer::timeout, this, &BrowserTabGroup::saveFrame);
}

BrowserTabGroup::~BrowserTabGroup()
{
    if (m_saveLater.isActive())
        saveFrame();
    // Deleted without a close: the tabs' windows still close, while their pages can leave.
    closeTabs();
    releaseAutosaveName();
}

BrowserTabGroup* BrowserTabGroup::of(QWidget* widget)
{
    return widget ? qobject_cast<BrowserTabGroup*>(widget->window()) : nullptr;
}

void BrowserTabGroup::addTabbedWindow(QWidget* page)
{
    const int index = m_tabs->insertTab(m_tabs->currentIndex() + 1, page, page->windowTitle());
    page->installEventFilter(this);
    m_tabs->setCurrentIndex(index);
}

void BrowserTabGroup::removePage(QWidget* page)
{
    const int index = m_tabs->indexOf(page);
    if (index < 0)
        return;
    page->removeEventFilter(this);
    m_tabs->removeTab(index);
}

QWidget* BrowserTabGroup::currentPage() const
{
    return m_tabs->currentWidget();
}

void BrowserTabGroup::setCurrentPage(QWidget* page)
{
    if (m_tabs->indexOf(page) >= 0)
        m_tabs->setCurrentWidget(page);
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

void BrowserTabGroup::centre()
{
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

bool BrowserTabGroup::setFrameAutosaveName(const QString& name, UserDefaults& defaults)
{
    if (name == m_autosaveName && m_defaults == &defaults)
        return true;
    QPointer<BrowserTabGroup>& holder = autosaveHolders()[name];
    if (holder && holder != this)
        return false;
    releaseAutosaveName();
    holder = this;
    m_autosaveName = name;
    m_defaults = &defaults;
    // A frame saved by another build or damaged on disk is not used: the window keeps its
    // default size, centred.
    const std::optional<QByteArray> saved = defaults.data(name);
    if (!saved || !FrameAutosave::isWholeFrame(*saved) || !restoreGeometry(*saved))
        centre();
    return true;
}

void BrowserTabGroup::saveFrame()
{
    m_saveLater.stop();
    if (m_defaults && !m_autosaveName.isEmpty())
        m_defaults->setData(m_autosaveName, saveGeometry());
}

void BrowserTabGroup::releaseAutosaveName()
{
    if (m_autosaveName.isEmpty())
        return;
    auto& holders = autosaveHolders();
    const auto it = holders.find(m_autosaveName);
    if (it != holders.end() && (!it.value() || it.value() == this))
        holders.erase(it);
    m_autosaveName.clear();
    m_defaults = nullptr;
}

void BrowserTabGroup::frameChanged()
{
    if (!m_autosaveName.isEmpty())
        m_saveLater.start();
}

void BrowserTabGroup::closeTabs()
{
    // Each tab's window closes as it would on its own; its controller takes its page out.
    QList<QPointer<QWidget>> open;
    for (QWidget* page : pages())
        open.append(page);
    for (const QPointer<QWidget>& page : open) {
        if (!page)
            continue;
        if (BrowserWindowController* controller = BrowserWindowController::of(page))
            controller->windowWillClose();
    }
}

void BrowserTabGroup::closeEvent(QCloseEvent* event)
{
    // Always accepted: the pages' previews stop while they are still in the window.
    Q_EMIT closing();
    saveFrame();
    closeTabs();
    releaseAutosaveName();
    event->accept();
}

void BrowserTabGroup::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    frameChanged();
}

void BrowserTabGroup::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    frameChanged();
}

bool BrowserTabGroup::eventFilter(QObject* watched, QEvent* event)
{
    // Any layout change inside a page comes up to the tab widget, whose handling repaints the
    // whole window. With its bar hidden the page fills it whatever the page's size hints, so only
    // the hints go on up; a tab added or removed lays the tabs out itself.
    if (watched == m_tabs && event->type() == QEvent::LayoutRequest && m_tabs->isVisible()
        && m_tabs->tabBar()->isHidden()) {
        m_tabs->updateGeometry();
        return true;
    }
    if (event->type() == QEvent::WindowTitleChange) {
        auto* page = qobject_cast<QWidget*>(watched);
        const int index = page ? m_tabs->indexOf(page) : -1;
        if (index >= 0) {
            // Through the bar: the tab widget's own setTabText repaints the whole window, and the
            // title changes with every key typed into the search field.
            m_tabs->tabBar()->setTabText(index, page->windowTitle());
            showCurrentTitle();
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void BrowserTabGroup::showCurrentTitle()
{
    if (QWidget* page = currentPage())
        setWindowTitle(page->windowTitle());
}

} // namespace vf
