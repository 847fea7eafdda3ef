#pragma once

#include "Platform/CommandDispatcher.h"
#include "Platform/CommandOwner.h"

#include <QByteArray>
#include <QKeySequence>
#include <QString>

#include <cstdint>
#include <optional>

namespace vf {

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
                     std::optional<QString> symbol, int tag = 0, QString id = {});

    // The registry's rows, each made once.
    static const VellFilesCommand& newWindow();
    static const VellFilesCommand& newWindowForTab();
    static const VellFilesCommand& goBack();
    static const VellFilesCommand& goForward();
    static const VellFilesCommand& goToEnclosingFolder();
    static const VellFilesCommand& goHome();
    static const VellFilesCommand& goDesktop();
    static const VellFilesCommand& goDocuments();
    static const VellFilesCommand& goDownloads();
    static const VellFilesCommand& goApplications();

    const QString& title() const noexcept { return m_title; }
    const QByteArray& action() const noexcept { return m_action; }
    Owner owner() const noexcept { return m_owner; }
    // The default key as typed ("n", "[", U+F700 for Up Arrow); empty without a default shortcut.
    const QString& key() const noexcept { return m_key; }
    Modifiers modifiers() const noexcept { return m_modifiers; }
    const QString& id() const noexcept { return m_id; }
    const std::optional<QString>& symbol() const noexcept { return m_symbol; }
    int tag() const noexcept { return m_tag; }

    // The default shortcut as Qt keys.
    QKeySequence keySequence() const { return keySequence(m_key, m_modifiers); }
    // A stored key and modifiers as Qt keys: command is Ctrl, option Alt, shift Shift and
    // control Meta; an upper-case letter adds Shift. Empty for no key and for keys other than
    // printable ASCII, arrows, function keys, Backspace and Delete.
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
};

} // namespace vf
