/*
 * Lists the apps that can open the shown item and stores the user's choice, for that file or for
 * its whole kind. show() fills the menu with the current app only; opening the menu starts
 * readList(), and listed() merges the result. A pick goes through chosen() to storeForFile(),
 * while the button asks first and then runs storeForKind(). Both write on another thread, count
 * themselves in m_changes while they run, and report through finish() if the item is still shown.
 * Menu rows and m_apps share their indexes, so a change to one needs fill() to rebuild the other.
 */
#include "Inspector/InfoEditorOpenWith.h"

#include "Files/ChosenFile.h"
#include "Platform/Alert.h"
#include "Platform/AlertWindow.h"
#include "Platform/Error.h"
#include "Platform/MimeApplications.h"
#include "Platform/MimeAppsList.h"
#include "Platform/Spawn.h"
#include "Support/OwnThread.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>

namespace vf {

namespace {

using InfoEditorParts::text;

} // namespace

// The callback runs before the base class opens the list, so the reading is under way when the
// popup appears. The list can still arrive later and fill the open popup.
void InfoEditorAppMenu::showPopup()
{
    if (aboutToShow)
        aboutToShow();
    QComboBox::showPopup();
}

InfoEditorOpenWith::InfoEditorOpenWith(InfoEditorHost& host, QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_content(new QWidget)
    , m_menu(new InfoEditorAppMenu)
    , m_changeAll(new QPushButton(text("Change All…")))
    , m_note(new QLabel)
    , m_message(InfoEditorParts::messageLabel())
{
    m_menu->setAccessibleName(text("Open With"));
    m_menu->setToolTip(text("Applies when you open it in VellFiles."));
    m_menu->setIconSize(QSize(16, 16));
    m_menu->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_menu->aboutToShow = [this] { menuNeedsUpdate(); };
    // QComboBox sends activated only for a choice by the user, not for setCurrentIndex(), so
    // fill() and selectCurrent() can move the selection without storing anything.
    connect(m_menu, &QComboBox::activated, this, &InfoEditorOpenWith::chosen);
    m_changeAll->setToolTip(text("Open all documents like this one with this app"));
    connect(m_changeAll, &QPushButton::clicked, this, &InfoEditorOpenWith::changeAllClicked);
    m_note->setTextFormat(Qt::PlainText);
    m_note->setWordWrap(true);
    InfoEditorParts::setPoints(*m_note, 11);
    InfoEditorParts::setForeground(*m_note, InfoEditorParts::secondaryColour(*m_note));
    // The width hint is ignored, so a long kind name wraps inside the card instead of widening it.
    m_note->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(8);
    rowLayout->addWidget(m_note, 1);
    rowLayout->addWidget(m_changeAll, 0, Qt::AlignVCenter);
    auto* layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(m_menu);
    layout->addWidget(row);
    layout->addWidget(m_message);
    // With no apps yet this puts in the “No App” row and disables both controls.
    fill();
}

InfoEditorOpenWith::~InfoEditorOpenWith()
{
    // A content widget that was placed somewhere belongs to its parent; only one without a parent
    // is deleted here.
    if (!m_content->parent())
        delete m_content;
}

void InfoEditorOpenWith::clear()
{
    m_message->hide();
    m_apps.clear();
    m_currentApp.reset();
    m_typeName.reset();
    m_item.reset();
    forget();
}

// Drops the result of a list reading under way but keeps the apps and the pinned item. m_reading
// is reset so that the next opening of the menu can start a reading at once.
void InfoEditorOpenWith::forget()
{
    // A list being read belongs to what was shown.
    ++m_generation;
    m_reading = false;
}

void InfoEditorOpenWith::show(const std::optional<OpenWithApp>& current, const std::optional<QString>& typeName,
                              const QString& contentType, const InfoEditorPinning& item)
{
    m_item = item;
    m_apps.clear();
    if (current)
        m_apps.push_back(*current);
    m_currentApp = current ? std::optional(current->url) : std::nullopt;
    m_typeName = typeName;
    m_contentType = contentType;
    // Only the current app is known so far; this lets the next opening of the menu read the full
    // list.
    m_complete = false;
    fill();
    m_note->setText(typeName ? text("For this file. Change All… sets it for every “%1”.").arg(*typeName)
                             : text("For this file. Change All… sets it for every document like it."));
}

void InfoEditorOpenWith::setEnabled(bool enabled)
{
    // Remembered even while the list is empty, because fill() applies it again once there are
    // apps.
    m_enabled = enabled;
    m_menu->setEnabled(enabled && !m_apps.empty());
    m_changeAll->setEnabled(enabled && !m_apps.empty());
}

// Rebuilds the menu row by row in the order of m_apps, which is what lets chosen() use a row
// number as an index. The “No App” row has no entry behind it, and the range checks there turn it
// away.
void InfoEditorOpenWith::fill()
{
    m_menu->clear();
    if (m_apps.empty()) {
        m_menu->addItem(text("No App"));
        m_menu->setEnabled(false);
        m_changeAll->setEnabled(false);
        return;
    }
    for (const OpenWithApp& app : m_apps)
        m_menu->addItem(app.look.icon ? QIcon(QPixmap::fromImage(*app.look.icon)) : QIcon(), app.look.name);
    selectCurrent();
    // The list may be open while it fills: its keyboard starts on the shown app.
    m_menu->view()->setCurrentIndex(m_menu->model()->index(m_menu->currentIndex(), 0));
    setEnabled(m_enabled);
}

// Matches by the app's URL, not its name, since two apps may share a name. If the current app is
// not listed, the selection stays where it is.
void InfoEditorOpenWith::selectCurrent()
{
    if (!m_currentApp)
        return;
    const auto found = std::find_if(m_apps.begin(), m_apps.end(),
                                    [this](const OpenWithApp& app) { return app.url == *m_currentApp; });
    if (found != m_apps.end())
        m_menu->setCurrentIndex(int(found - m_apps.begin()));
}

void InfoEditorOpenWith::menuNeedsUpdate()
{
    const std::optional<URL>& url = m_host.shownURL();
    // The full list is read once per shown item; opening the menu again while the reading runs, or
    // after it, starts no second one.
    if (m_complete || m_reading || !url)
        return;
    m_reading = true;
    spawn(readList(QPointer(this), m_generation, *url), "InfoEditor.apps");
}

QCoro::Task<void> InfoEditorOpenWith::readList(QPointer<InfoEditorOpenWith> self, std::uint64_t generation, URL url)
{
    std::vector<OpenWithApp> apps = co_await OpenWithApp::all(url, appListLimit);
    // A stale reading leaves m_reading alone: forget() has already reset it, and a newer reading
    // may have set it again.
    if (!self || self->m_generation != generation || self->m_host.shownURL() != url)
        co_return;
    self->listed(std::move(apps));
}

void InfoEditorOpenWith::listed(std::vector<OpenWithApp> apps)
{
    m_reading = false;
    m_complete = true;
    // What was shown and is not in the list (a default past the limit) stays first.
    std::vector<OpenWithApp> merged;
    // With A shown and B, C read, the menu becomes A, B, C. If the reading returns B, A, C, the
    // old A is dropped and that order is kept.
    for (const OpenWithApp& old : m_apps) {
        if (std::none_of(apps.begin(), apps.end(), [&old](const OpenWithApp& app) { return app.url == old.url; }))
            merged.push_back(old);
    }
    for (OpenWithApp& app : apps)
        merged.push_back(std::move(app));
    m_apps = std::move(merged);
    fill();
}

void InfoEditorOpenWith::finish(const std::optional<QString>& error)
{
    InfoEditorParts::finish(error, *m_message);
    // A refused choice shows the app that still opens the file.
    if (error)
        selectCurrent();
}

void InfoEditorOpenWith::chosen(int index)
{
    const std::optional<URL>& url = m_host.shownURL();
    // Row 0 of an empty list is “No App”: 0 >= 0 holds, so it is never looked up in m_apps.
    if (!m_host.isShownLoaded() || !url || !m_item || index < 0 || std::size_t(index) >= m_apps.size())
        return;
    const URL app = m_apps[std::size_t(index)].url;
    if (m_currentApp && app == *m_currentApp)
        return;
    spawn(storeForFile(QPointer(this), *url, app, *m_item), "InfoEditor.openWith");
}

// Takes its arguments by value, as the card may show another item or be gone before the write
// ends. The write goes to the pinned file, not to whatever is shown by then.
QCoro::Task<void> InfoEditorOpenWith::storeForFile(QPointer<InfoEditorOpenWith> self, URL url, URL app,
                                                   InfoEditorPinning item)
{
    if (self)
        self->m_changes++;
    // Only this program reads the choice: every open path of it asks the file first.
    auto storing = [app, item]() -> std::optional<QString> {
        if (!item.file)
            return InfoEditorParts::posixText(item.error);
        const std::optional<QString> id = MimeApplications::desktopID(app.path());
        if (!id)
            return InfoEditorParts::posixText(ENOENT);
        try {
            FileInfoEditing::setOpenWith(*id, *item.file);
        } catch (const Error& error) {
            return error.message();
        }
        return std::nullopt;
    };
    const std::optional<QString> error = co_await OwnThread::run(std::move(storing));
    if (!self)
        co_return;
    // Counted down before the URL check; otherwise a change that outlives its item would leave
    // isChanging() true.
    self->m_changes--;
    if (self->m_host.shownURL() != url)
        co_return;
    // Set only on success and before finish(), so that after an error the menu returns to the
    // previous app.
    if (!error)
        self->m_currentApp = app;
    self->finish(error);
}

void InfoEditorOpenWith::changeAllClicked()
{
    const int index = m_menu->currentIndex();
    const std::optional<URL>& url = m_host.shownURL();
    if (!m_host.isShownLoaded() || !url || index < 0 || std::size_t(index) >= m_apps.size())
        return;
    const std::shared_ptr<AlertWindow> window = m_host.confirmationWindow();
    // Without a visible window, or with another sheet already on it, nothing is asked and nothing
    // is changed.
    if (!window || !window->isVisible() || window->hasSheet())
        return;
    const OpenWithApp& app = m_apps[std::size_t(index)];
    // An app without a name is called by its file name without the extension, such as “viewer” for
    // viewer.desktop.
    const QString name = app.look.name.isEmpty() ? app.url.deletingPathExtension().displayName() : app.look.name;
    Alert alert;
    alert.message = m_typeName ? text("Open every “%1” with “%2”?").arg(*m_typeName, name)
                               : text("Open every document like this one with “%1”?").arg(name);
    alert.informativeText =
        text("This changes the app the system uses for every document of this kind, in other file managers too.");
    alert.buttons = {text("Change All"), text("Cancel")};
    alert.cancelButton = 1;
    // Copies the URLs and the type, because app refers into m_apps, which may be rebuilt while the
    // sheet is open. Button 0 is “Change All”; any other answer changes nothing.
    window->showSheet(std::move(alert), [self = QPointer(this), shown = *url, appURL = app.url,
                                         type = m_contentType](int button) {
        // Asked for this item: it is changed even if the inspector moved on meanwhile.
        if (self && button == 0)
            spawn(storeForKind(self, shown, appURL, type), "InfoEditor.changeAll");
    });
}

QCoro::Task<void> InfoEditorOpenWith::storeForKind(QPointer<InfoEditorOpenWith> self, URL url, URL app, QString type)
{
    if (self)
        self->m_changes++;
    auto storing = [app, type]() -> std::optional<QString> {
        const std::optional<QString> id = MimeApplications::desktopID(app.path());
        // Without an ID for the app or a content type there is nothing to write, and the change
        // fails before the list is touched.
        if (!id || type.isEmpty())
            return InfoEditorParts::posixText(ENOENT);
        try {
            MimeAppsList::setDefault(type, *id);
        } catch (const Error& error) {
            return error.message();
        }
        // A desktop's own list (gnome-mimeapps.list…) is read before the user's.
        if (MimeApplications::forType(type).defaultID != *id)
            return text("another setting of your desktop takes precedence.");
        return std::nullopt;
    };
    const std::optional<QString> error = co_await OwnThread::run(std::move(storing));
    if (!self)
        co_return;
    self->m_changes--;
    // If another item is shown by now, the result is dropped, so its error does not appear under
    // the wrong file.
    if (self->m_host.shownURL() == url)
        self->finish(error);
}

} // namespace vf
