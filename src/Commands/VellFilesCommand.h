#pragma once

#include "ContainerEngine/ContainerAction.h"
#include "Platform/CommandDispatcher.h"
#include "Platform/CommandOwner.h"
#include "Prefs/BrowserViewMode.h"

#include <QByteArray>
#include <QKeySequence>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <optional>
#include <vector>

class QAction;
class QIcon;
class QObject;

namespace vf {

class ShortcutStore;

// One user command: its title, the action it sends, who performs it, its default shortcut and
// its stable identifier. Menus, shortcuts and every other place that shows a command are made
// from these records. Immutable.
class VellFilesCommand {
public:
    using Owner = CommandOwner;
    // Modifier bits of a shortcut as stored.
    using Modifiers = std::uint64_t;
    static constexpr Modifiers shift = 0x20000;
    static constexpr Modifiers control = 0x40000;
    static constexpr Modifiers option = 0x80000;
    static constexpr Modifiers command = 0x100000;

    // `title` is shown as given (translate it before). An empty `id` is the action's name.
    VellFilesCommand(QString title, QByteArray action, Owner owner, QString key, Modifiers modifiers,
                     std::optional<QString> symbol, int tag = 0, QString id = {},
                     QVariant representedObject = {});

    // The registry's rows, each made once on first use; the table is VellFilesCommandRows.inc.
#define VF_COMMAND(name, ...) static const VellFilesCommand& name();
#include "Commands/VellFilesCommandRows.inc"
#undef VF_COMMAND

    const QString& title() const noexcept { return m_title; }
    const QByteArray& action() const noexcept { return m_action; }
    Owner owner() const noexcept { return m_owner; }
    // The default key as typed ("n", "[", U+F700 for Up Arrow); empty without a default shortcut.
    const QString& key() const noexcept { return m_key; }
    Modifiers modifiers() const noexcept { return m_modifiers; }
    const QString& id() const noexcept { return m_id; }
    const std::optional<QString>& symbol() const noexcept { return m_symbol; }
    int tag() const noexcept { return m_tag; }
    // The raw word of a container command's action; invalid for the others.
    const QVariant& representedObject() const noexcept { return m_representedObject; }

    // Every named row, in the table's order.
    static const std::vector<const VellFilesCommand*>& all();
    // The command that shows a pane in `mode`; a new record each call.
    static VellFilesCommand view(BrowserViewMode mode);
    // The command that runs `action` on the selected containers; a new record each call.
    static VellFilesCommand container(ContainerAction action);

    // A new menu item for the command, titled `title` (none: the command's title), with the
    // default shortcut when `withShortcut` (the modifier mask is set either way), the command's
    // identifier, tag and represented object, and the command's own symbol as icon. Without a
    // target the item goes through the window's dispatcher.
    QAction* menuItem(const std::optional<QString>& title, CommandResponder* target, bool withShortcut,
                      QObject* parent = nullptr) const;
    // The shortcut in effect in `store` as shown ("Ctrl+Shift+N"), the default without a store;
    // none without one.
    std::optional<QString> shortcut(const ShortcutStore* store) const;
    // The image for places that show icons: the command's symbol, else a fixed one for a few
    // actions; a null icon when it has none or no image exists for the name.
    QIcon image() const;
    // The symbol name that `image` draws; none when the command has no image.
    std::optional<QString> imageSymbol() const;

    // A key and modifiers as stored; what a pressed combination is kept as.
    struct KeyEquivalent {
        QString key;
        Modifiers modifiers = 0;
        bool operator==(const KeyEquivalent&) const = default;
    };
    // A pressed Qt combination as a stored key: Ctrl is command, Alt option, Shift shift and
    // Meta control; letters are kept lower-case. None for keys that have no stored form.
    static std::optional<KeyEquivalent> keyEquivalent(QKeyCombination combination);

    // The default shortcut as Qt keys.
    QKeySequence keySequence() const { return keySequence(m_key, m_modifiers); }
    // A stored key and modifiers as Qt keys: command is Ctrl, option Alt, shift Shift and
    // control Meta; an upper-case letter adds Shift. Empty for no key and for keys other than
    // printable ASCII, space, return, tab, escape, arrows, Home, End, page keys, function keys,
    // Backspace and Delete.
    static QKeySequence keySequence(const QString& key, Modifiers modifiers);

    // What validation and performing are handed: action, tag and title.
    CommandItem item() const;

private:
    // The one-character key of a function-key code; empty for a code that is no Unicode scalar.
    static QString function(char32_t code);

    QString m_title;
    QByteArray m_action;
    Owner m_owner;
    QString m_key;
    Modifiers m_modifiers;
    QString m_id;
    std::optional<QString> m_symbol;
    int m_tag;
    QVariant m_representedObject;
};

} // namespace vf
