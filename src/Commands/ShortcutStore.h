#pragma once

#include "Commands/VellFilesCommand.h"

#include <QHash>
#include <QMap>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class QAction;
class QMenu;

namespace vf {

class NotificationCenter;
class UserDefaults;

// The user's keyboard-shortcut overrides of main-menu commands: stored under
// "shortcutOverrides", applied to the menu items, and the source of every shown shortcut.
// Combinations keep the stored modifier bits; only the items' Qt keys map them. Main thread only.
class ShortcutStore final {
public:
    static constexpr char overridesKey[] = "shortcutOverrides";
    static constexpr char shortcutsChanged[] = "VellFilesShortcutsChanged";
    // The four flags that count: shift, control, option and command.
    static constexpr std::uint64_t flagMask = 0x1E0000;

    // A key combination: the key as a menu item holds it (empty: no shortcut) and modifier bits.
    struct Combo {
        QString key;
        std::uint64_t modifiers = 0;
        bool operator==(const Combo&) const = default;

        // The shown name of a key ("Backspace", "Up", "F5", "N").
        static QString keyName(const QString& key);
        // As shown: "Ctrl+Shift+N"; empty without a key.
        QString display() const;
    };

    // A command the settings list, in menu order.
    struct Command {
        QString id;
        QString title;
        // The titles of the enclosing submenus, from the menu bar down, joined with " ▸ ".
        QString menu;
        Combo defaultCombo;
    };

    ShortcutStore(UserDefaults& preferences, NotificationCenter& notifications);

    // Gives every actionable item of `menu` its identifier, records the defaults, drops stored
    // overrides of identifiers no item has, and applies the rest.
    void install(QMenu& menu);

    const std::vector<Command>& commands() const noexcept { return m_commands; }
    // Where "VellFilesShortcutsChanged" is posted.
    NotificationCenter& notifications() const noexcept { return m_notifications; }

    // Decoded afresh on every read; a stored value with any malformed entry reads as none.
    QMap<QString, Combo> overrides() const;
    // Stores, applies and posts "VellFilesShortcutsChanged"; an empty map restores the defaults.
    void setOverrides(const QMap<QString, Combo>& overrides);

    // The override, else the default, else no shortcut.
    Combo combo(const QString& id) const;
    // What the command's item carries now, as shown; `fallback` for an id without an item.
    QString display(const QString& id, const Combo& fallback) const;
    // A default combination's text turned into the text of what its command now has.
    QString live(const QString& display) const;
    // What the command whose default combination reads `display` has now (no key: none);
    // nothing when no command has that default.
    std::optional<Combo> liveCombo(const QString& display) const;
    // The command other than `except` whose item now answers to `combo`.
    std::optional<Command> conflict(const Combo& combo, const QString& except) const;
    // The title of a main-menu item outside the store's commands that answers to `combo`.
    std::optional<QString> systemConflict(const Combo& combo) const;
    // Gives `combo` to `id`, taking it from every other holder.
    void set(const Combo& combo, const QString& id);
    // Gives `id` its default back (taking it from whoever holds it now).
    void reset(const QString& id);

private:
    void walk(QMenu& menu, const QStringList& path, QHash<QString, int>& counters,
              const QHash<QString, Combo>& previousDefaults);
    void apply();
    void store(const QMap<QString, Combo>& overrides);
    static Combo current(const QAction* item);
    static bool answers(const QAction* item, const Combo& combo);
    const Command* command(const QString& id) const;

    UserDefaults& m_preferences;
    NotificationCenter& m_notifications;
    QPointer<QMenu> m_menu;
    std::vector<Command> m_commands;
    QHash<QString, QPointer<QAction>> m_items;
    QHash<QString, Combo> m_defaults;
    QHash<QString, QString> m_aliasOf;
    QHash<QString, QString> m_alternateOf;
    QHash<QString, QString> m_idByDefaultDisplay;
};

} // namespace vf
