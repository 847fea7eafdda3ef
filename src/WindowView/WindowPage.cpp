/*
 * Builds a window's page and moves it between tab groups, the top-level windows that show it. The
 * page carries its window as a dynamic property, which windowOf finds by walking up the widget
 * tree. The current group is not stored but looked up from the page, and the one lasting tie to it
 * is the connection made by follow, which has to be cut before a group is given up on purpose.
 */
#include "WindowView/WindowPage.h"

#include "ThemeView/ThemeSplitWindowContent.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/MainSplitViewController.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QVariant>
#include <QWidget>

namespace vf {

namespace {

const char* const windowProperty = "vfBrowserWindowController";

// A browser window's page: the theme colours it as a browser window without being bound first.
class BrowserPage final : public QWidget, public ThemeSplitWindowContent {};

} // namespace

WindowPage::WindowPage(QObject& window, MainSplitViewController* split, UserDefaults& defaults)
    : m_split(split)
{
    auto* page = new BrowserPage;
    page->setProperty(windowProperty, QVariant::fromValue(&window));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(split);
    m_page = page;

    auto* group = new BrowserTabGroup;
    follow(*group);
    group->addTabbedWindow(page);
    // Adding the content sized the window to it.
    group->resize(contentSize);
    // The default size is set before this, so that a restored frame replaces it and not the other
    // way round.
    if (!group->setFrameAutosaveName(QString::fromLatin1(frameAutosaveName), defaults))
        group->centre();
}

WindowPage::~WindowPage()
{
    discard();
}

void WindowPage::discard()
{
    // The QPointer clears itself when the page dies, so a second call, such as the destructor's
    // after an explicit discard, deletes null and does nothing.
    delete m_page.data();
}

QObject* WindowPage::windowOf(QWidget* widget)
{
    if (!widget)
        return nullptr;
    // A group lies above its pages, so the upward walk would miss the property; the search starts
    // from its current page instead.
    if (auto* tabs = qobject_cast<BrowserTabGroup*>(widget))
        widget = tabs->currentPage();
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* object = w->property(windowProperty).value<QObject*>())
            return object;
    }
    return nullptr;
}

BrowserTabGroup* WindowPage::group() const
{
    return BrowserTabGroup::of(m_page);
}

bool WindowPage::hasSheet() const
{
    // A window-modal dialog blocks the whole group, as a sheet blocks its window.
    const BrowserTabGroup* tabs = group();
    const QWidget* modal = QApplication::activeModalWidget();
    return tabs && modal && modal->parentWidget() && modal->parentWidget()->window() == tabs;
}

void WindowPage::showWindow()
{
    BrowserTabGroup* tabs = group();
    if (!tabs)
        return;
    tabs->setCurrentPage(m_page);
    tabs->show();
    tabs->raise();
    tabs->activateWindow();
}

void WindowPage::joinTabGroup(BrowserTabGroup& target)
{
    BrowserTabGroup* old = group();
    if (old == &target)
        return;
    if (old) {
        // Cut before the old group can be deleted below, or its destruction would be announced as
        // groupDestroyed although the page has merely moved.
        disconnect(old, &QObject::destroyed, this, nullptr);
        old->removePage(m_page);
    }
    target.addTabbedWindow(m_page);
    follow(target);
    if (old && old->pages().isEmpty())
        old->deleteLater();
}

void WindowPage::detach()
{
    if (!m_page)
        return;
    if (BrowserTabGroup* tabs = group())
        tabs->removePage(m_page);
    // Without a parent the page is no longer deleted along with a group; it lives until discard.
    m_page->setParent(nullptr);
    m_page->hide();
}

void WindowPage::leaveGroup()
{
    BrowserTabGroup* tabs = group();
    if (!tabs)
        return;
    tabs->removePage(m_page);
    if (tabs->pages().isEmpty()) {
        // Closing may delete the group, and that must not come back as groupDestroyed.
        disconnect(tabs, &QObject::destroyed, this, nullptr);
        tabs->close();
    }
}

void WindowPage::follow(BrowserTabGroup& group)
{
    // The unique connection keeps a group followed twice from announcing its deletion twice.
    connect(&group, &QObject::destroyed, this, &WindowPage::groupDestroyed, Qt::UniqueConnection);
}

} // namespace vf
