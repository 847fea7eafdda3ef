#pragma once

#include <QString>

#include <optional>

class QKeyEvent;

namespace vf {

// A key a file view reports to its pane.
class FileViewKey {
public:
    enum Kind { backspace, escape, returnKey, space, tab, typed };

    Kind kind;
    QString text;   // only for typed

    // Classifies a key press by key code, modifiers and the characters it produces. Control and
    // Command both map to Qt's Control and Meta modifiers; Alt keeps characters from the filter.
    static std::optional<FileViewKey> from(int key, Qt::KeyboardModifiers modifiers, const QString& text);
    static std::optional<FileViewKey> from(const QKeyEvent& event);

    friend bool operator==(const FileViewKey&, const FileViewKey&) = default;
};

} // namespace vf
