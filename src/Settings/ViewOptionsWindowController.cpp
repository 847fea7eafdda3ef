/*
 * Builds a tool window with a scrolling form once, in the constructor, and leaves it hidden until
 * asked for. A reveal passes its checks, binds the folder options to the pane, points the focus
 * object at the setting and, if wanted, shows the window. A close event, seen through an event
 * filter, undoes both the binding and the focus. The form is given references to those two
 * objects, so they have to outlive it.
 */
#include "Settings/ViewOptionsWindowController.h"

#include "Prefs/FolderViewSettings.h"
#include "Prefs/SettingsCatalog.h"
#include "Settings/FolderPresentationPane.h"
#include "Settings/FolderViewOptions.h"
#include "Settings/SettingsFocus.h"
#include "Settings/ViewOptionsView.h"
#include "ThemeView/ThemeStyleView.h"
#include "ThemeView/ThemedFormBackground.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

namespace vf {

ViewOptionsWindowController::ViewOptionsWindowController(FolderViewSettings& settings, ThemeAppearance& theme,
                                                         QObject* parent)
    : QObject(parent),
      m_folderOptions(std::make_unique<FolderViewOptions>(settings)),
      m_settingsFocus(std::make_unique<SettingsFocus>())
{
    m_window = new QWidget(nullptr, Qt::Tool);
    m_window->setObjectName(QStringLiteral("VellFiles.ViewOptions"));
    m_window->setWindowTitle(
        QCoreApplication::translate("ViewOptionsWindowController", "View Options", "Title of the window opened with Ctrl+J"));
    auto* layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(m_window);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view = new ViewOptionsView(*m_folderOptions, *m_settingsFocus);
    m_scroll->setWidget(m_view);
    layout->addWidget(m_scroll);
    ThemedFormBackground::install(*m_scroll, theme);

    // The window keeps its own size whatever the form asks for.
    m_window->resize(contentSize);
    m_window->installEventFilter(this);
    ThemeStyleView::bindWindow(*m_window);
    // Centres the window on the primary screen's available area: with 1920 by 1040 free at the
    // origin the centre is (959, 519), so the window goes to (755, 195). Without a screen the
    // position is left to the platform.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), contentSize);
        frame.moveCenter(screen->availableGeometry().center());
        m_window->move(frame.topLeft());
    }
}

ViewOptionsWindowController::~ViewOptionsWindowController()
{
    // The window has no parent, so Qt does not delete it with this object. Deleting it here,
    // before the members go, lets the form end while the options and focus objects still exist;
    // the QPointer is null if the window went earlier.
    delete m_window.data();
}

void ViewOptionsWindowController::showWindow()
{
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void ViewOptionsWindowController::reveal(SettingID id, FolderPresentationPane& pane, bool present)
{
    const std::optional<SettingEntry> entry = SettingsCatalog::entry(id);
    if (!entry || entry->page != SettingsPage::viewOptions)
        return;
    // Compares addresses, not values: a pane that uses another preferences object would be shown
    // options this form does not edit.
    if (&pane.panePreferences() != &m_folderOptions->settings().preferences())
        return;
    if (SettingIDs::requiresFolder(id) && (!pane.isFolderLoaded() || !pane.canCustomizeFolderPresentation()))
        return;
    // Reached only after the checks, so a refused call leaves the earlier binding and focus as
    // they were.
    m_folderOptions->bind(pane);
    m_settingsFocus->reveal(*entry);
    if (present)
        showWindow();
}

bool ViewOptionsWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // The event is only observed: the base filter returns false, so the close goes on and hides
    // the window.
    if (watched == m_window && event->type() == QEvent::Close)
        windowWillClose();
    return QObject::eventFilter(watched, event);
}

void ViewOptionsWindowController::windowWillClose()
{
    m_settingsFocus->clear();
    m_folderOptions->unbind();
}

} // namespace vf
