#pragma once

#include "Commands/ShortcutStore.h"

#include <QPushButton>
#include <QString>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

class QKeyEvent;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace vf {

class NotificationCenter;
class SettingsFocus;
class ThemeAppearance;
class ThemeTextField;

// Turns a recorded combination (or a command's built-in one) into a change of the store, asking
// first where another command holds it, and refusing one a menu item outside the commands holds.
namespace ShortcutChange {

// `window` carries the alerts as sheets; without one the refusal is application-modal and a
// conflict is applied without asking. `reset` gives the command its built-in shortcut back.
void apply(const ShortcutStore::Combo& combo, const QString& id, const QString& title, QWidget* window, bool reset,
           ShortcutStore& store);

} // namespace ShortcutChange

// The shortcut field of one command: shows the combination in effect, and after a click records
// the next key press. While it records, every key of its window comes to it first, menu
// shortcuts included (Ctrl+Q records instead of quitting); a key in another window, the window
// losing focus or closing, or the field losing focus end the recording. Main thread only.
class RecorderButton final : public QPushButton {
    Q_OBJECT
public:
    // Room for the usual combinations whole ("Ctrl+Shift+Backspace"); longer ones are cut.
    static constexpr int width = 150;
    static constexpr int height = 22;

    RecorderButton(ShortcutStore& store, QString id, QString title, QWidget* parent = nullptr);
    ~RecorderButton() override;

    bool recording() const noexcept { return m_recording; }
    const QString& id() const noexcept { return m_id; }
    // Shows the store's combination unless recording.
    void refresh();

    // The combination a key press stands for, modifiers already limited to Ctrl, Alt, Shift and
    // Meta; none for a key with no stored form.
    static std::optional<ShortcutStore::Combo> combo(int key, Qt::KeyboardModifiers modifiers);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void clicked();
    void start();
    void stop();
    void handle(const QKeyEvent& event);
    bool inOwnWindow(QObject* watched) const;

    ShortcutStore& m_store;
    QString m_id;
    QString m_commandTitle;
    bool m_recording = false;
};

// A command's recorder as its row holds it: the field, updated when the row's display changes.
class ShortcutRecorder final : public QWidget {
    Q_OBJECT
public:
    ShortcutRecorder(ShortcutStore& store, const QString& id, const QString& title, QWidget* parent = nullptr);

    RecorderButton* button() const noexcept { return m_button; }
    void update(const QString& display);

private:
    RecorderButton* m_button;
    QString m_display;
};

// One command of the list: its title, the restore button while the user changed its shortcut,
// and its recorder.
class ShortcutRowView final : public QWidget {
    Q_OBJECT
public:
    ShortcutRowView(ShortcutStore& store, ShortcutStore::Command command, QString display, bool customized,
                    QWidget* parent = nullptr);

    const ShortcutStore::Command& command() const noexcept { return m_command; }
    const QString& display() const noexcept { return m_display; }
    bool customized() const noexcept { return m_customized; }
    // None unless customized.
    QToolButton* restoreButton() const noexcept { return m_restore; }
    ShortcutRecorder* recorder() const noexcept { return m_recorder; }

private:
    ShortcutStore::Command m_command;
    QString m_display;
    bool m_customized;
    QToolButton* m_restore = nullptr;
    ShortcutRecorder* m_recorder = nullptr;
};

// The settings window's Shortcuts pane: every menu command by menu, searchable by title, menu
// or shortcut, each with its recorder; "Restore Defaults" gives every command its built-in
// shortcut back. The list is rebuilt whenever the store's shortcuts change. Main thread only.
class ShortcutSettings final : public QWidget {
    Q_OBJECT
public:
    static constexpr int listHeight = 360;
    using Group = std::pair<QString, std::vector<ShortcutStore::Command>>;

    ShortcutSettings(ShortcutStore& store, NotificationCenter& notifications, ThemeAppearance& theme,
                     SettingsFocus& focus, QWidget* parent = nullptr);

    // The kept commands by menu, in the store's order, for the search text.
    static std::vector<Group> groups(const ShortcutStore& store, const QString& query);

    const QString& query() const noexcept { return m_query; }
    ThemeTextField* searchField() const noexcept { return m_search; }
    QScrollArea* list() const noexcept { return m_list; }
    QPushButton* restoreDefaultsButton() const noexcept { return m_restoreDefaults; }
    std::vector<ShortcutRowView*> rows() const;
    ShortcutRowView* row(const QString& id) const;
    // The menu titles heading the list's sections, in order.
    QStringList sections() const;

private:
    void setQuery(const QString& query);
    void rebuild();

    ShortcutStore& m_store;
    ThemeAppearance& m_theme;
    QString m_query;
    ThemeTextField* m_search = nullptr;
    QScrollArea* m_list = nullptr;
    QPushButton* m_restoreDefaults = nullptr;
};

} // namespace vf
