#include "WindowView/BrowserWindowController.h"

#include "Browser/BrowserServices.h"
#include "BrowserView/BrowserViewController.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/Pane.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>

namespace vf {

namespace {
const char* const controllerProperty = "vfBrowserWindowController";
}

BrowserWindowController::BrowserWindowController(URL location, std::optional<URL> select,
                                                 std::optional<URL> secondPane, BrowserServices& services,
                                                 QObject* parent)
    : QObject(parent)
    , m_services(services)
{
    (void)secondPane;
    m_panes.push_back(std::make_unique<Pane>(location, services));
    m_pane = m_panes.front().get();

    auto* page = new QWidget;
    page->setProperty(controllerProperty, QVariant::fromValue(static_cast<QObject*>(this)));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pane->browser().view());
    page->setWindowTitle(m_pane->location().displayName());
    m_page = page;

    auto* group = new BrowserTabGroup;
    group->addTabbedWindow(page);
    connect(group, &QObject::destroyed, this, [this] {
        if (!m_isClosed)
            windowWillClose();
    });

    m_pane->browser().load(m_pane->location(), std::move(select));
}

BrowserWindowController::~BrowserWindowController()
{
    if (BrowserTabGroup* tabs = group()) {
        tabs->removePage(m_page);
        if (tabs->pages().isEmpty())
            delete tabs;
    }
    delete m_page.data();
}

BrowserWindowController* BrowserWindowController::of(QWidget* widget)
{
    if (!widget)
        return nullptr;
    if (auto* tabs = qobject_cast<BrowserTabGroup*>(widget))
        widget = tabs->currentPage();
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* object = w->property(controllerProperty).value<QObject*>())
            return qobject_cast<BrowserWindowController*>(object);
    }
    return nullptr;
}

QWidget* BrowserWindowController::window() const
{
    return m_page;
}

BrowserTabGroup* BrowserWindowController::group() const
{
    return BrowserTabGroup::of(m_page);
}

void BrowserWindowController::showWindow()
{
    BrowserTabGroup* tabs = group();
    if (!tabs)
        return;
    tabs->addTabbedWindow(m_page);
    tabs->show();
    tabs->raise();
    tabs->activateWindow();
}

void BrowserWindowController::joinTabGroup(BrowserTabGroup& target)
{
    BrowserTabGroup* old = group();
    if (old == &target)
        return;
    if (old)
        old->removePage(m_page);
    target.addTabbedWindow(m_page);
    if (old && old->pages().isEmpty()) {
        disconnect(old, &QObject::destroyed, this, nullptr);
        old->deleteLater();
    }
}

void BrowserWindowController::close()
{
    if (m_isClosed)
        return;
    BrowserTabGroup* tabs = group();
    if (tabs)
        tabs->removePage(m_page);
    windowWillClose();
    if (tabs && tabs->pages().isEmpty())
        tabs->close();
}

void BrowserWindowController::privacyChanged()
{
    for (const auto& pane : m_panes)
        pane->browser().refresh(false);
}

void BrowserWindowController::windowWillClose()
{
    m_isClosed = true;
    if (onClose) {
        auto handler = std::move(onClose);
        onClose = nullptr;
        handler();
    }
}

} // namespace vf
