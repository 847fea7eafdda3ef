/*
 * Lists the commands with their key combinations, filtered by a search text, and lets the user
 * record new ones. A recorder does not keep the new combination itself: it hands the change to the
 * shortcut store, directly or through ShortcutChange, and the shortcutsChanged notification has
 * the list built anew from the store. While it records, a button filters the events of the whole
 * application, so that it sees the keys before the menus do. Recording ends before a change is
 * made, since that may open a dialog or replace the row that asked for it.
 */
#include "Settings/ShortcutSettings.h"

#include "Commands/VellFilesCommand.h"
#include "Platform/NotificationCenter.h"
#include "Settings/SettingsFocus.h"
#include "Settings/SettingsForm.h"
#include "Settings/ThemeTextField.h"
#include "Support/Sounds.h"
#include "ThemeView/ThemedFormBackground.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <iterator>

namespace vf {

namespace {

using Combo = ShortcutStore::Combo;
using Modifiers = VellFilesCommand::Modifiers;

constexpr char32_t firstFunctionKey = 0xF704;  // F1
constexpr char32_t lastFunctionKey = 0xF726;   // F35

bool isFunctionKey(const QString& key)
{
    // An empty key gives 0 here, which is outside the range, so it is no function key.
    const char32_t first = key.toUcs4().value(0);
    return first >= firstFunctionKey && first <= lastFunctionKey;
}

// Keys that only change others: pressing one alone is no combination yet.
bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch:
    // A key Qt can't name is passed over in the same way: no beep, and the recording goes on.
    case Qt::Key_unknown:
        return true;
    default:
        return false;
    }
}

// Translates Qt's flags into the store's: Ctrl becomes command, Alt option, Shift shift and Meta
// control. Ctrl+Shift gives command | shift.
Modifiers storedModifiers(Qt::KeyboardModifiers modifiers)
{
    Modifiers flags = 0;
    if (modifiers & Qt::ControlModifier)
        flags |= VellFilesCommand::command;
    if (modifiers & Qt::AltModifier)
        flags |= VellFilesCommand::option;
    if (modifiers & Qt::ShiftModifier)
        flags |= VellFilesCommand::shift;
    if (modifiers & Qt::MetaModifier)
        flags |= VellFilesCommand::control;
    return flags;
}

// Leaves out flags such as the keypad's. With that one kept, Delete on the keypad would not
// compare equal to Qt::NoModifier in handle().
constexpr Qt::KeyboardModifiers countedModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// Spaces and tabs, but not line breaks, as the search field's ends are trimmed.
bool isBlank(QChar character)
{
    switch (character.unicode()) {
    case u'\n':
    case u'\r':
    case u'\v':
    case u'\f':
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return false;
    default:
        return character.isSpace();
    }
}

// A text of blanks alone moves begin up to end and gives an empty string, which groups() takes as
// no search.
QString trimmedOfBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

QMessageBox* alert(const QString& text, const QString& informative, QWidget* window)
{
    auto* box = new QMessageBox(window);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    box->setInformativeText(informative);
    // The box deletes itself once closed, so a caller shows it and need not keep the pointer.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Without a window to block, the box blocks the whole application.
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    return box;
}

} // namespace

// Decides what becomes of a combination: one that systemConflict() reports is refused, one that
// another command holds is offered for taking over, and any other is stored at once. With reset
// set, the same checks are made on the combination given, but the change is a reset() of the
// command.
void ShortcutChange::apply(const Combo& combo, const QString& id, const QString& title, QWidget* window, bool reset,
                           ShortcutStore& store)
{
    // Runs after apply() has returned when the user has to answer the box first, so the
    // combination and the id are copied. The store is held by reference and must outlive the box.
    const auto change = [&store, combo, id, reset] {
        if (reset)
            store.reset(id);
        else
            store.set(combo, id);
    };
    const QString shown = combo.display();
    if (const std::optional<QString> holder = store.systemConflict(combo)) {
        QMessageBox* box = alert(QCoreApplication::translate("ShortcutChange", "%1 belongs to “%2”.").arg(shown, *holder),
                                 QCoreApplication::translate("ShortcutChange",
                                                             "That shortcut can’t be changed here. Choose another one."),
                                 window);
        box->setObjectName(QStringLiteral("VellFiles.ShortcutRefusal"));
        box->setStandardButtons(QMessageBox::Ok);
        // open() would make it window-modal, and without a window it is the application's.
        if (window)
            box->open();
        else
            box->show();
        return;
    }
    const std::optional<ShortcutStore::Command> other = store.conflict(combo, id);
    // Without a window the question is not put, and the change is made even when another command
    // holds the combination.
    if (!other || !window) {
        change();
        return;
    }
    // The arg() with two strings fills both places in one pass, so a "%2" inside a title would
    // stay as it is.
    QMessageBox* box = alert(
        QCoreApplication::translate("ShortcutChange", "%1 is used by “%2”.").arg(shown, other->title),
        QCoreApplication::translate("ShortcutChange", "Use it for “%1” instead? “%2” will have no shortcut.")
            .arg(title, other->title),
        window);
    box->setObjectName(QStringLiteral("VellFiles.ShortcutConflict"));
    QPushButton* useHere =
        box->addButton(QCoreApplication::translate("ShortcutChange", "Use Here", "Alert button: give the shortcut to this command"),
                       QMessageBox::AcceptRole);
    box->addButton(QCoreApplication::translate("ShortcutChange", "Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(useHere);
    // Any answer but "Use Here" leaves the store alone. The box is the context of the connection,
    // so the lambda goes when the box does.
    QObject::connect(box, &QMessageBox::buttonClicked, box, [useHere, change](QAbstractButton* pressed) {
        if (pressed == useHere)
            change();
    });
    box->open();
}

RecorderButton::RecorderButton(ShortcutStore& store, QString id, QString title, QWidget* parent)
    : QPushButton(parent), m_store(store), m_id(std::move(id)), m_commandTitle(std::move(title))
{
    setFixedSize(width, height);
    // A small control, as the list's rows are.
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    setFont(small);
    setAccessibleName(tr("Shortcut for %1", "Accessibility: the shortcut field of a command").arg(m_commandTitle));
    // The class has a clicked() of its own that hides the signal, so the signal is named through
    // QPushButton.
    connect(this, &QPushButton::clicked, this, &RecorderButton::clicked);
    refresh();
}

RecorderButton::~RecorderButton()
{
    // A button destroyed in mid-recording takes its filter off the application.
    if (m_recording)
        qApp->removeEventFilter(this);
}

void RecorderButton::refresh()
{
    // While recording, the text is the prompt and must stay. stop() clears the flag before it
    // calls this, which is how the combination comes back.
    if (m_recording)
        return;
    const QString shown = m_store.combo(m_id).display();
    QPalette colours = palette();
    if (!shown.isEmpty()) {
        // A long combination is cut in the middle; the whole of it is the tool tip.
        const QString fitted = fontMetrics().elidedText(shown, Qt::ElideMiddle, width - 12);
        setText(fitted);
        setToolTip(fitted == shown ? QString() : shown);
        // Read from the application's palette, because the button's own may still hold the
        // placeholder colour of an earlier refresh.
        colours.setColor(QPalette::ButtonText, QApplication::palette(this).color(QPalette::ButtonText));
        setAccessibleDescription(shown);
    } else {
        setText(tr("None", "Shortcut field: the command has no shortcut"));
        setToolTip(QString());
        colours.setColor(QPalette::ButtonText, QApplication::palette(this).color(QPalette::PlaceholderText));
        setAccessibleDescription(tr("No shortcut"));
    }
    setPalette(colours);
}

void RecorderButton::clicked()
{
    if (m_recording)
        stop();
    else
        start();
}

void RecorderButton::start()
{
    m_recording = true;
    setText(tr("Type shortcut…", "Shortcut field while recording: press the new keys"));
    // A click does not give a button the focus on every platform, and losing the focus is what
    // ends a recording in focusOutEvent().
    setFocus(Qt::OtherFocusReason);
    // Screen readers read an alert's object: the announcement is its description until the
    // recording ends (refresh() gives the combination back).
    setAccessibleDescription(tr("Type the new shortcut for %1. Escape keeps it, Delete removes it.").arg(m_commandTitle));
    QAccessibleEvent announcement(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&announcement);
    // Before the menus: Qt fires a shortcut on its override event, ahead of the key press.
    qApp->installEventFilter(this);
}

void RecorderButton::stop()
{
    // Focus loss, hiding, a second click and the filter can all end the same recording; only the
    // first of them does anything.
    if (!m_recording)
        return;
    m_recording = false;
    qApp->removeEventFilter(this);
    refresh();
}

void RecorderButton::focusOutEvent(QFocusEvent* event)
{
    stop();
    QPushButton::focusOutEvent(event);
}

void RecorderButton::hideEvent(QHideEvent* event)
{
    stop();
    QPushButton::hideEvent(event);
}

// Qt delivers a key to the QWindow first and then to a widget in it, so both kinds of receiver are
// compared with the window this button is in.
bool RecorderButton::inOwnWindow(QObject* watched) const
{
    if (watched->isWidgetType())
        return static_cast<QWidget*>(watched)->window() == window();
    if (watched->isWindowType())
        return window()->windowHandle() == watched;
    return false;
}

// Sees the events of the whole application while recording. Keys for this window are kept from
// their receivers, a key for another window ends the recording and goes on its way, and other
// events pass untouched.
bool RecorderButton::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_recording)
        return false;
    switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
        if (!watched->isWidgetType() && !watched->isWindowType())
            return false;
        if (!inOwnWindow(watched)) {
            stop();
            return false;
        }
        if (event->type() == QEvent::ShortcutOverride) {
            // Accepted: no menu item takes the keys; the press comes here next.
            event->accept();
            return true;
        }
        // The press is stopped at its first receiver, so it does not come round a second time for
        // the focused widget.
        handle(static_cast<const QKeyEvent&>(*event));
        return true;
    case QEvent::WindowDeactivate:
    case QEvent::Close:
        // Only this button's window counts; the event itself still reaches it.
        if (watched == window())
            stop();
        return false;
    default:
        return false;
    }
}

// Turns a key press into the form the store uses: a letter in lower case with Shift as a flag, a
// symbol as it was typed with Shift dropped, and other keys by the name VellFilesCommand has for
// them. Ctrl+Shift+G gives "g" with command | shift, and Ctrl+Shift+/ on a US keyboard gives "?"
// with command alone. An empty result means that the key can't be used.
std::optional<Combo> RecorderButton::combo(int key, Qt::KeyboardModifiers modifiers)
{
    Modifiers flags = storedModifiers(modifiers & countedModifiers);
    QString typed;
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // The keypad's Enter counts as Return.
        typed = QStringLiteral("\r");
    } else if (key == Qt::Key_Backspace) {
        typed = QString(QChar(u'\b'));
    } else if (key == Qt::Key_Backtab) {
        // Shift+Tab comes as a key of its own.
        typed = QStringLiteral("\t");
        flags |= VellFilesCommand::shift;
    } else if (key == Qt::Key_Space) {
        typed = QStringLiteral(" ");
    } else if (key > 0x20 && key < 0x7F) {
        // In this range Qt's key code is the character's own code, with letters in upper case:
        // Key_G is 0x47, "G", and is stored as "g".
        const QChar character {char16_t(key)};
        if (character.isLetter()) {
            typed = character.toLower();
        } else {
            // The symbol Shift gave ("?" for Shift+/) is the key; Shift is in it already.
            typed = character;
            flags &= ~VellFilesCommand::shift;
        }
    } else if (key >= 0x01000000) {
        // Qt's codes for keys without a character, such as F5 or the arrows, start at this value.
        // The lookup goes without modifiers because flags already holds them.
        const std::optional<VellFilesCommand::KeyEquivalent> named =
            VellFilesCommand::keyEquivalent(QKeyCombination(Qt::NoModifier, Qt::Key(key)));
        if (!named)
            return std::nullopt;
        typed = named->key;
    } else {
        // Characters beyond ASCII end here, such as Key_Adiaeresis with its code 0xC4.
        return std::nullopt;
    }
    return Combo {typed, flags};
}

// The order of the tests matters: plain Backspace or Delete removes the shortcut and plain Escape
// keeps it, before either could be taken for a combination. Both need a bare key, so
// Ctrl+Backspace passes on and is recorded. A modifier alone is passed over in silence while the
// user is still building the combination.
void RecorderButton::handle(const QKeyEvent& event)
{
    const Qt::KeyboardModifiers modifiers = event.modifiers() & countedModifiers;
    const int key = event.key();
    // Taken out beforehand, so that a change does not lean on this button's fields while the list
    // is being rebuilt around it.
    ShortcutStore& store = m_store;
    const QString id = m_id;
    if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && modifiers == Qt::NoModifier) {
        stop();
        store.set(Combo {}, id);
        return;
    }
    if (key == Qt::Key_Escape && modifiers == Qt::NoModifier) {
        stop();
        return;
    }
    if (isModifierKey(key))
        return;
    const std::optional<Combo> pressed = combo(key, modifiers);
    if (!pressed) {
        // The recording goes on, so that another key can be tried at once.
        Sounds::beep();
        return;
    }
    // A function key may stand alone, while any other key needs Ctrl or Meta. F5 and Ctrl+G pass;
    // G, Shift+G and Alt+G beep, and the text then asks for the missing key.
    if (isFunctionKey(pressed->key) || (pressed->modifiers & (VellFilesCommand::command | VellFilesCommand::control))) {
        // Ended before apply(), whose box needs the keys for itself and takes the focus away from
        // this button.
        stop();
        ShortcutChange::apply(*pressed, id, m_commandTitle, window(), false, store);
        return;
    }
    Sounds::beep();
    setText(tr("Add Ctrl or Meta", "Shortcut field: the keys pressed need Ctrl or Meta too"));
}

ShortcutRecorder::ShortcutRecorder(ShortcutStore& store, const QString& id, const QString& title, QWidget* parent)
    : QWidget(parent), m_button(new RecorderButton(store, id, title, this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_button);
    setFixedSize(RecorderButton::width, RecorderButton::height);
}

// The string only tells whether there is something to renew; what the button shows, it reads from
// the store.
void ShortcutRecorder::update(const QString& display)
{
    if (display == m_display)
        return;
    m_display = display;
    m_button->refresh();
}

// A row is a picture of one moment: whether it has a restore button is settled here, so a command
// that gains or loses its override needs a new row.
ShortcutRowView::ShortcutRowView(ShortcutStore& store, ShortcutStore::Command command, QString display,
                                 bool customized, QWidget* parent)
    : QWidget(parent), m_command(std::move(command)), m_display(std::move(display)), m_customized(customized)
{
    setObjectName(QStringLiteral("VellFiles.ShortcutRow.") + m_command.id);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 1, 8, 1);
    layout->addWidget(SettingsForm::plainLabel(m_command.title, this));
    layout->addStretch(1);
    if (m_customized) {
        m_restore = new QToolButton(this);
        m_restore->setAutoRaise(true);
        const QIcon icon = QIcon::fromTheme(QStringLiteral("edit-undo"));
        // An icon theme may lack this icon, and the button would then be blank.
        if (icon.isNull())
            m_restore->setText(QStringLiteral("↺"));
        else
            m_restore->setIcon(icon);
        m_restore->setAccessibleName(tr("Restore the built-in shortcut"));
        const QString builtIn = m_command.defaultCombo.display();
        m_restore->setToolTip(
            builtIn.isEmpty()
                ? tr("Back to no shortcut", "Help tag: restore a command’s built-in state, which has no shortcut")
                : tr("Back to %1", "Help tag: restore a command’s built-in shortcut (“Back to Ctrl+Shift+G”)").arg(builtIn));
        // The built-in combination goes through the same checks as a recorded one, since another
        // command may have taken it in the meantime. Capturing the reference parameter binds to
        // the store itself, so it holds after the constructor has returned.
        connect(m_restore, &QToolButton::clicked, this, [this, &store] {
            ShortcutChange::apply(m_command.defaultCombo, m_command.id, m_command.title, window(), true, store);
        });
        layout->addWidget(m_restore);
    }
    m_recorder = new ShortcutRecorder(store, m_command.id, m_command.title, this);
    m_recorder->update(m_display);
    layout->addWidget(m_recorder);
}

ShortcutSettings::ShortcutSettings(ShortcutStore& store, NotificationCenter& notifications, ThemeAppearance& theme,
                                   SettingsFocus& focus, QWidget* parent)
    : QWidget(parent), m_store(store), m_theme(theme)
{
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(20, 20, 20, 20);
    page->setSpacing(10);

    // The callback leads to rebuild(), which uses m_list and m_restoreDefaults, so it must not run
    // before both are made below.
    m_search = new ThemeTextField(tr("Search commands or shortcuts"), true,
                                  [this](const QString& text) { setQuery(text); }, theme, this);
    page->addWidget(m_search);
    focus.mark(m_search, SettingID::shortcuts);

    m_list = new QScrollArea(this);
    m_list->setObjectName(QStringLiteral("VellFiles.ShortcutList"));
    m_list->setFixedHeight(listHeight);
    m_list->setWidgetResizable(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ThemedFormBackground::install(*m_list, theme);
    page->addWidget(m_list);

    auto* footer = new QHBoxLayout;
    footer->addWidget(SettingsForm::caption(tr("Click a shortcut, then press the keys. Backspace removes it; Esc keeps it."),
                                            this),
                      1);
    m_restoreDefaults = new QPushButton(tr("Restore Defaults"), this);
    // Gives the store an empty set of overrides and leaves the list to the notification observed
    // below.
    connect(m_restoreDefaults, &QPushButton::clicked, this, [this] { m_store.setOverrides({}); });
    footer->addWidget(m_restoreDefaults);
    page->addLayout(footer);

    notifications.observe(QString::fromLatin1(ShortcutStore::shortcutsChanged), this,
                          [this](const Notification&) { rebuild(); });
    // The first filling comes last, when the list and the button that rebuild() works on exist.
    rebuild();
}

// Keeps a command when the query, trimmed and in lower case, is part of its title, its menu or its
// displayed combination; an empty query keeps all. Groups stand in the order in which their menus
// first turn up: commands A (File), B (Edit) and C (File) give File with A and C, then Edit with
// B. A menu with no match gets no group.
std::vector<ShortcutSettings::Group> ShortcutSettings::groups(const ShortcutStore& store, const QString& query)
{
    const QString q = trimmedOfBlanks(query).toLower();
    std::vector<Group> kept;
    for (const ShortcutStore::Command& command : store.commands()) {
        if (!q.isEmpty() && !command.title.toLower().contains(q) && !command.menu.toLower().contains(q)
            && !store.combo(command.id).display().toLower().contains(q))
            continue;
        auto group = std::find_if(kept.begin(), kept.end(), [&](const Group& g) { return g.first == command.menu; });
        if (group == kept.end()) {
            kept.emplace_back(command.menu, std::vector<ShortcutStore::Command> {});
            // Adding to the vector may move its contents, so the old iterator can't be used and a
            // new one is taken.
            group = std::prev(kept.end());
        }
        group->second.push_back(command);
    }
    return kept;
}

void ShortcutSettings::setQuery(const QString& query)
{
    m_query = query;
    rebuild();
}

// Makes all rows anew from the store and the query instead of changing them in place, and so
// serves the first filling, a new search and a changed shortcut alike.
void ShortcutSettings::rebuild()
{
    // Read before the content is taken out, because the bar's range depends on it.
    const int scrolled = m_list->verticalScrollBar()->value();
    // A recorder that changed the store is still on the stack: its row goes when the loop is back.
    if (QWidget* old = m_list->takeWidget()) {
        // takeWidget() hands the old content over, so its deletion is up to this method. Hiding
        // comes first, and the rows take no more input while they wait to be deleted.
        old->hide();
        old->deleteLater();
    }
    // Has no parent until setWidget() below gives it to the scroll area, which then owns it.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("VellFiles.ShortcutRows"));
    content->setAutoFillBackground(false);
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(4, 6, 4, 6);
    rows->setSpacing(2);
    // One reading serves the rows and the Restore Defaults button, so they agree on what is
    // customized.
    const QMap<QString, Combo> overrides = m_store.overrides();
    for (const Group& group : groups(m_store, m_query)) {
        QLabel* header = SettingsForm::plainLabel(group.first, content);
        header->setObjectName(QStringLiteral("VellFiles.ShortcutSection"));
        QFont bold = header->font();
        bold.setBold(true);
        header->setFont(bold);
        header->setContentsMargins(4, 8, 4, 2);
        rows->addWidget(header);
        for (const ShortcutStore::Command& command : group.second) {
            rows->addWidget(new ShortcutRowView(m_store, command, m_store.combo(command.id).display(),
                                                overrides.contains(command.id), content));
        }
    }
    // Takes up the spare height, so that a few rows stay together at the top of the list.
    rows->addStretch(1);
    m_list->setWidget(content);
    // Keeps the list from jumping to the top after a change; a value beyond the bar's range is cut
    // to it.
    m_list->verticalScrollBar()->setValue(scrolled);
    m_restoreDefaults->setEnabled(!overrides.isEmpty());
}

// Looks only in the current content, so rows of an older one that still wait for deletion are not
// found. The order is that in which rebuild() made them.
std::vector<ShortcutRowView*> ShortcutSettings::rows() const
{
    std::vector<ShortcutRowView*> found;
    if (QWidget* content = m_list->widget()) {
        for (ShortcutRowView* row : content->findChildren<ShortcutRowView*>(Qt::FindDirectChildrenOnly))
            found.push_back(row);
    }
    return found;
}

// A command that the search has filtered out has no row, so null is an ordinary answer here.
ShortcutRowView* ShortcutSettings::row(const QString& id) const
{
    for (ShortcutRowView* candidate : rows()) {
        if (candidate->command().id == id)
            return candidate;
    }
    return nullptr;
}

QStringList ShortcutSettings::sections() const
{
    QStringList titles;
    if (QWidget* content = m_list->widget()) {
        // The object name that rebuild() sets tells the section titles from other labels; the
        // titles inside the rows are not direct children and stay out as well.
        for (QLabel* header : content->findChildren<QLabel*>(QStringLiteral("VellFiles.ShortcutSection"),
                                                              Qt::FindDirectChildrenOnly))
            titles.append(header->text());
    }
    return titles;
}

} // namespace vf
