#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace vf {

// One line of the keyboard-shortcuts window: its key caps from left to right, in the shortcut
// store's own key words ("Ctrl", "Shift", "G"), and the untranslated text of what they do.
struct Shortcut {
    QStringList keys;
    const char* action = nullptr;
};

struct ShortcutSection {
    QString title;
    std::vector<Shortcut> entries;
};

// The fixed table the keyboard-shortcuts window lists, built on first use; its titles are
// translated then, its entry texts (context "ShortcutsWindowController") each time they are shown.
const std::vector<ShortcutSection>& shortcutSections();

} // namespace vf
