#include "Views/FileViewKey.h"

#include <QKeyEvent>

namespace vf {

std::optional<FileViewKey> FileViewKey::from(int key, Qt::KeyboardModifiers modifiers, const QString& text)
{
    const Qt::KeyboardModifiers commandLike = Qt::ControlModifier | Qt::MetaModifier;
    const bool command = (modifiers & commandLike) != 0;
    const Qt::KeyboardModifiers flags = modifiers & ~Qt::KeypadModifier;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (command)
            return std::nullopt;
        return FileViewKey {returnKey, {}};
    case Qt::Key_Tab:
        if (flags != Qt::NoModifier)
            return std::nullopt;
        return FileViewKey {tab, {}};
    case Qt::Key_Space:
        if (command)
            return std::nullopt;
        return FileViewKey {space, {}};
    case Qt::Key_Backspace:
        if (!command && (modifiers & Qt::AltModifier) == 0)
            return FileViewKey {backspace, {}};
        break;
    case Qt::Key_Escape:
        return FileViewKey {escape, {}};
    default:
        break;
    }
    // Alt with a letter belongs to the menus (their mnemonics), never to type-to-filter. AltGr
    // characters arrive without the Alt modifier and are typed.
    if (command || (modifiers & Qt::AltModifier) != 0)
        return std::nullopt;
    // Special keys (arrows, function keys, Home, Page Up ...) live in Qt's 0x01000000 range.
    if ((key & 0x01000000) != 0 && key != Qt::Key_Backspace)
        return std::nullopt;
    if (text.isEmpty())
        return std::nullopt;
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return std::nullopt;
    }
    return FileViewKey {typed, text};
}

std::optional<FileViewKey> FileViewKey::from(const QKeyEvent& event)
{
    return from(event.key(), event.modifiers(), event.text());
}

} // namespace vf
