/*
 * Runs a settings window whose toolbar tabs and stacked pages share one index, so that a click on
 * a tab, the revealing of a setting and the first selection all go through select(). The parts
 * must be provided before the shared instance is first asked for. The window takes its size from
 * the current pane, so showing it first works out the room that the screen leaves, which the
 * panes' size hints obey, and only then places and raises it. Closing the window cancels the
 * highlight of a revealed setting.
 */
#include "Settings/SettingsWindowController.h"

#include "Prefs/SettingsCatalog.h"
#include "Settings/AppearanceSettings.h"
#include "Settings/IndexSettings.h"
#include "Settings/SettingsFocus.h"
#include "Settings/SettingsPaneView.h"
#include "Settings/ShortcutSettings.h"
#include "Settings/TerminalSettings.h"
#include "ThemeView/ThemeStyleView.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QStackedWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <optional>

namespace vf {

namespace {

// A static inside a function is made on first use, so provide() may be called whatever the order
// in which other statics are set up.
std::optional<SettingsWindowController::Parts>& providedParts()
{
    static std::optional<SettingsWindowController::Parts> parts;
    return parts;
}

// Set when the shared window is made; provide() changes nothing from then on, nor once it has
// stored a first set of parts.
bool made = false;

} // namespace

void SettingsWindowController::provide(Parts parts)
{
    if (!made && !providedParts())
        providedParts() = std::move(parts);
}

SettingsWindowController& SettingsWindowController::shared()
{
    // The lambda runs on the first call only. The instance gets no parent and nothing here deletes
    // it, so the reference holds for the run.
    static SettingsWindowController* instance = [] {
        if (!providedParts())
            qFatal("The settings window was asked for before the program gave its parts");
        made = true;
        return new SettingsWindowController(*providedParts());
    }();
    return *instance;
}

// Builds the empty frame, then the panes, then selects the first tab. The room and the focus are
// made in the initializer list because the panes are built on them.
SettingsWindowController::SettingsWindowController(Parts parts, QObject* parent)
    : QObject(parent), m_room(std::make_unique<SettingsRoom>()), m_focus(std::make_unique<SettingsFocus>())
{
    m_window = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    m_window->setObjectName(QStringLiteral("VellFiles.Settings"));
    auto* layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The window takes the size of the selected pane; the user does not resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_toolBar = new QToolBar(m_window);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    layout->addWidget(m_toolBar);
    m_tabs = new QActionGroup(m_window);
    m_tabs->setExclusive(true);
    m_pages = new QStackedWidget(m_window);
    layout->addWidget(m_pages);

    m_theme = parts.theme;
    Prefs& preferences = *parts.preferences;
    const auto shortcut = parts.shortcut;
    if (!parts.shortcuts)
        qFatal("The settings window was given no shortcut store");
    ShortcutStore& store = *parts.shortcuts;
    auto* index = new IndexSettings(parts.index, *m_focus);
    auto* appearance = new AppearanceSettings(preferences, *m_focus);
    // The last use of parts: the move may empty it, so whatever the other panes need has been read
    // from it above.
    m_general = new GeneralSettings(std::move(parts), *m_focus);
    // The order of the addPane() calls is the order of the tabs; the order in which the panes were
    // constructed does not matter.
    addPane(SettingsPage::general, tr("General", "Settings pane: general settings"), QStringLiteral("preferences-system"),
            m_general);
    addPane(SettingsPage::search, tr("Search & Index"), QStringLiteral("edit-find"), index);
    m_terminal = new TerminalSettings(preferences, shortcut, *m_focus);
    addPane(SettingsPage::terminal, tr("Terminal", "Settings pane: terminal"), QStringLiteral("utilities-terminal"), m_terminal);
    addPane(SettingsPage::appearance, tr("Appearance"), QStringLiteral("preferences-desktop-theme"), appearance);
    m_shortcuts = new ShortcutSettings(store, store.notifications(), *m_theme, *m_focus);
    addPane(SettingsPage::shortcuts, tr("Shortcuts", "Settings pane: keyboard shortcuts"), QStringLiteral("input-keyboard"), m_shortcuts);
    select(0);

    m_window->installEventFilter(this);
    ThemeStyleView::bindWindow(*m_window);
}

SettingsWindowController::~SettingsWindowController()
{
    // Deleted here because the room and the focus that the panes refer to are still alive; members
    // go only after this body. If the window is already gone, the QPointer is null and the delete
    // does nothing.
    delete m_window.data();
}

int SettingsWindowController::paneHeight(int availableHeight, int chrome)
{
    // With 100 of chrome, 1080 available leaves 980, cut to 520; 600 leaves 500, kept as it is;
    // 300 leaves 200, raised to 240.
    return std::max(std::min(availableHeight - chrome, SettingsRoom::largest), SettingsRoom::smallest);
}

// Adds page and tab together, so that a tab's place in m_tabs is also its page's index in m_pages.
// select() and reveal() rely on this.
void SettingsWindowController::addPane(SettingsPage page, const QString& title, const QString& icon, QWidget* content)
{
    auto* pane = new SettingsPaneView(*m_room, page, content, *m_theme, m_pages);
    const int index = m_pages->addWidget(pane);
    QAction* tab = m_toolBar->addAction(QIcon::fromTheme(icon), title);
    // The button would take "&" as a mnemonic mark: "Search & Index" must show its "&".
    tab->setIconText(QString(title).replace(QLatin1Char('&'), QLatin1String("&&")));
    tab->setCheckable(true);
    tab->setData(SettingsPages::rawValue(page));
    tab->setObjectName(QStringLiteral("VellFiles.SettingsTab.") + SettingsPages::rawValue(page));
    m_tabs->addAction(tab);
    connect(tab, &QAction::triggered, this, [this, index] { select(index); });
}

void SettingsWindowController::select(int index)
{
    const QList<QAction*> tabs = m_tabs->actions();
    if (index < 0 || index >= tabs.size())
        return;
    // A hidden page must not size the stack, or every pane would take the tallest one's height.
    for (int i = 0; i < m_pages->count(); ++i)
        m_pages->widget(i)->setSizePolicy(i == index ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                                          i == index ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    m_pages->setCurrentIndex(index);
    tabs[index]->setChecked(true);
    // text() is still the plain title; the doubled "&" is in the icon text only.
    m_window->setWindowTitle(tabs[index]->text());
    m_window->adjustSize();
}

SettingsPage SettingsWindowController::selectedPage() const
{
    const auto* pane = qobject_cast<const SettingsPaneView*>(m_pages->currentWidget());
    return pane ? pane->page() : SettingsPage::general;
}

void SettingsWindowController::fitToScreen()
{
    if (!m_window)
        return;
    // A window without a screen of its own is measured against the primary one; with no screen at
    // all the room keeps its height.
    const QScreen* screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Title bar and toolbar: what the window has above its pane.
    const int chrome = m_window->frameGeometry().height() - m_window->geometry().height() + m_toolBar->sizeHint().height();
    // Setting the room is enough: its signal makes the panes renew their hints and the window
    // adjust its size.
    m_room->setHeight(paneHeight(screen->availableGeometry().height(), chrome));
}

void SettingsWindowController::present()
{
    // Only a hidden window is centred; one that is on show stays where the user moved it.
    if (!m_window->isVisible()) {
        m_window->adjustSize();
        if (const QScreen* screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen()) {
            QRect frame = m_window->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            m_window->move(frame.topLeft());
        }
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    // A widget may have no QWindow before it is first shown, so the constructor could not connect
    // to it. The flag keeps later calls from connecting again.
    if (!m_screenFollowed && m_window->windowHandle()) {
        m_screenFollowed = true;
        connect(m_window->windowHandle(), &QWindow::screenChanged, this, &SettingsWindowController::fitToScreen);
    }
}

void SettingsWindowController::show()
{
    fitToScreen();
    present();
}

void SettingsWindowController::reveal(SettingID id, bool present)
{
    const std::optional<SettingEntry> entry = SettingsCatalog::entry(id);
    // An unknown setting, or one of the view options, returns before the tab or the highlight has
    // changed.
    if (!entry || entry->page == SettingsPage::viewOptions)
        return;
    const QList<QAction*> tabs = m_tabs->actions();
    const auto tab = std::find_if(tabs.begin(), tabs.end(), [&](const QAction* action) {
        return action->data().toString() == SettingsPages::rawValue(entry->page);
    });
    if (tab == tabs.end())
        return;
    // The pane is selected first, so that the row is on the current page when the focus is told to
    // reveal it.
    select(int(tab - tabs.begin()));
    m_focus->reveal(*entry);
    if (present) {
        fitToScreen();
        // The bool parameter hides the method of the same name, hence the explicit this.
        this->present();
    }
}

bool SettingsWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // The filter only watches: the event is passed on, and the window closes as usual.
    if (watched == m_window && event->type() == QEvent::Close)
        windowWillClose();
    return QObject::eventFilter(watched, event);
}

void SettingsWindowController::windowWillClose()
{
    m_focus->clear();
}

} // namespace vf
