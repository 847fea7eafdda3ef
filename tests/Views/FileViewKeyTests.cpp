/*
 * Checks how a key press is sorted into the few kinds a file view acts on, or into none. The rows
 * of the table give key code, modifiers and text, since no single one of them settles the result.
 */
#include "Views/FileViewKey.h"

#include <gtest/gtest.h>

namespace vf {
namespace {

struct KeyCase {
    const char* what;
    int key;
    Qt::KeyboardModifiers modifiers;
    // The text as a key event carries it, control characters included: "\r" for Return, "\x03" for
    // Control+C.
    QString text;
    std::optional<FileViewKey> expected;
};

TEST(FileViewKey, ClassifiesKeysByCodeModifiersAndCharacters)
{
    // The text stays empty unless a row passes one, so Return must yield a key without the "\r"
    // that came with the event.
    const auto k = [](FileViewKey::Kind kind, QString text = {}) { return std::optional(FileViewKey {kind, text}); };
    // Modifiers are judged per key: Shift passes with Return but not with Tab, and Control stops
    // Return and Backspace but not Escape. Alt stops a character even together with Shift, while
    // GroupSwitch lets the @ through. The last row has no modifier at all, so there it is the
    // character "\x01" itself that must be turned down.
    const std::vector<KeyCase> cases {
        {"return", Qt::Key_Return, Qt::NoModifier, "\r", k(FileViewKey::returnKey)},
        {"keypad enter", Qt::Key_Enter, Qt::KeypadModifier, "\r", k(FileViewKey::returnKey)},
        {"control return", Qt::Key_Return, Qt::ControlModifier, "\r", std::nullopt},
        {"shift return", Qt::Key_Return, Qt::ShiftModifier, "\r", k(FileViewKey::returnKey)},
        {"tab", Qt::Key_Tab, Qt::NoModifier, "\t", k(FileViewKey::tab)},
        {"shift tab", Qt::Key_Tab, Qt::ShiftModifier, "\t", std::nullopt},
        {"space", Qt::Key_Space, Qt::NoModifier, " ", k(FileViewKey::space)},
        {"meta space", Qt::Key_Space, Qt::MetaModifier, " ", std::nullopt},
        {"delete", Qt::Key_Backspace, Qt::NoModifier, "\b", k(FileViewKey::backspace)},
        {"alt delete", Qt::Key_Backspace, Qt::AltModifier, "\b", std::nullopt},
        {"control delete", Qt::Key_Backspace, Qt::ControlModifier, "\b", std::nullopt},
        {"escape with control", Qt::Key_Escape, Qt::ControlModifier, "\x1b", k(FileViewKey::escape)},
        {"letter", Qt::Key_A, Qt::NoModifier, "a", k(FileViewKey::typed, "a")},
        {"shifted letter", Qt::Key_A, Qt::ShiftModifier, "A", k(FileViewKey::typed, "A")},
        {"alt letter", Qt::Key_E, Qt::AltModifier, "e", std::nullopt},
        {"alt shift letter", Qt::Key_E, Qt::AltModifier | Qt::ShiftModifier, "E", std::nullopt},
        {"alt digit", Qt::Key_1, Qt::AltModifier, "1", std::nullopt},
        {"altgr character", Qt::Key_At, Qt::GroupSwitchModifier, "@", k(FileViewKey::typed, "@")},
        {"command letter", Qt::Key_C, Qt::ControlModifier, "\x03", std::nullopt},
        {"arrow", Qt::Key_Down, Qt::NoModifier, "", std::nullopt},
        {"function key", Qt::Key_F2, Qt::NoModifier, "", std::nullopt},
        {"control character", Qt::Key_A, Qt::NoModifier, "\x01", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileViewKey::from(c.key, c.modifiers, c.text), c.expected) << c.what;
}

} // namespace
} // namespace vf
