/*
 * Builds the records that describe user commands, and makes menu items, icons, shortcut text and
 * validation data from them. The named rows come from one table included twice, first as accessor
 * functions with a static record each, then as the list of their addresses; view and container
 * return fresh records by value. A key is stored as one character plus modifier bits, and
 * keySequence and keyEquivalent translate between that form and Qt through the same key table.
 * ShortcutStore is asked by identifier, so changing a record's identifier changes what is looked
 * up for it.
 */
#include "Commands/VellFilesCommand.h"

#include "Commands/CommandMenuItem.h"
#include "Commands/ShortcutStore.h"
#include "Icons/SymbolPixmap.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QPalette>

#include <array>
#include <utility>

namespace vf {

namespace {

// Named rows keep the text returned at their first use, so a translator has to be installed before
// that; container calls this again for each record.
QString tr(const char* text)
{
    return QCoreApplication::translate("VellFilesCommand", text);
}

// The platform's characters for keys that type nothing.
constexpr char32_t upArrow = 0xF700;
constexpr char32_t downArrow = 0xF701;
constexpr char32_t leftArrow = 0xF702;
constexpr char32_t rightArrow = 0xF703;
constexpr char32_t firstFunctionKey = 0xF704;   // F1
constexpr char32_t lastFunctionKey = 0xF726;    // F35
constexpr char32_t backspace = 0x0008;
constexpr char32_t deleteCharacter = 0x007F;
constexpr char32_t forwardDelete = 0xF728;
constexpr char32_t home = 0xF729;
constexpr char32_t end = 0xF72B;
constexpr char32_t pageUp = 0xF72C;
constexpr char32_t pageDown = 0xF72D;
constexpr char32_t f5 = firstFunctionKey + 4;
constexpr char32_t f6 = firstFunctionKey + 5;

// Keys that type nothing, both ways between the stored character and Qt's key. Backspace also
// comes stored as U+007F; it is kept as U+0008.
constexpr std::array<std::pair<char32_t, Qt::Key>, 14> namedKeys {{
    {upArrow, Qt::Key_Up},
    {downArrow, Qt::Key_Down},
    {leftArrow, Qt::Key_Left},
    {rightArrow, Qt::Key_Right},
    {backspace, Qt::Key_Backspace},
    {forwardDelete, Qt::Key_Delete},
    {home, Qt::Key_Home},
    {end, Qt::Key_End},
    {pageUp, Qt::Key_PageUp},
    {pageDown, Qt::Key_PageDown},
    {0x000D, Qt::Key_Return},
    {0x0003, Qt::Key_Enter},
    {0x0009, Qt::Key_Tab},
    {0x001B, Qt::Key_Escape},
}};

// Null means no symbol, which lets imageSymbol go on to its fallback list; an empty string would
// count as a symbol and stop it there.
std::optional<QString> symbolNamed(const char* symbol)
{
    if (!symbol)
        return std::nullopt;
    return QString::fromLatin1(symbol);
}

// Null becomes the empty string that the constructor replaces with the action's name.
QString latin1(const char* text)
{
    return text ? QString::fromLatin1(text) : QString();
}

} // namespace

// The identifier is built from m_action because the parameter has been moved from by then, so
// m_action has to stay declared before m_id.
VellFilesCommand::VellFilesCommand(QString title, QByteArray action, Owner owner, QString key, Modifiers modifiers,
                                   std::optional<QString> symbol, int tag, QString id, QVariant representedObject)
    : m_title(std::move(title))
    , m_action(std::move(action))
    , m_owner(owner)
    , m_key(std::move(key))
    , m_modifiers(modifiers)
    , m_id(id.isEmpty() ? QString::fromLatin1(m_action) : std::move(id))
    , m_symbol(std::move(symbol))
    , m_tag(tag)
    , m_representedObject(std::move(representedObject))
{
}

// The named rows, one function each over the table; a row is made on first use.
#define VF_COMMAND(name, title, action, owner, key, modifiers, symbol, id) \
    const VellFilesCommand& VellFilesCommand::name() \
    { \
        static const VellFilesCommand row(tr(title), action, Owner::owner, (key) == 0 ? QString() : function(key), \
                                          modifiers, symbolNamed(symbol), 0, latin1(id)); \
        return row; \
    }
#include "Commands/VellFilesCommandRows.inc"
#undef VF_COMMAND

// The first call makes every row. The addresses stay valid because each points to a function's
// static record, not to a copy.
const std::vector<const VellFilesCommand*>& VellFilesCommand::all()
{
    static const std::vector<const VellFilesCommand*> rows = {
#define VF_COMMAND(name, ...) &name(),
#include "Commands/VellFilesCommandRows.inc"
#undef VF_COMMAND
    };
    return rows;
}

QString VellFilesCommand::function(char32_t code)
{
    // Surrogates and values past U+10FFFF are not characters. Zero passes this test, so the rows
    // check for it beforehand to get an empty key.
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return {};
    return QString::fromUcs4(&code, 1);
}

QKeySequence VellFilesCommand::keySequence(const QString& key, Modifiers modifiers)
{
    const QList<uint> characters = key.toUcs4();
    // A command without a default key ends here whatever its modifiers: container records carry
    // the command bit and still give an empty sequence.
    if (characters.size() != 1)
        return {};
    const char32_t character = characters.front();

    Qt::KeyboardModifiers qtModifiers;
    if (modifiers & command)
        qtModifiers |= Qt::ControlModifier;
    if (modifiers & option)
        qtModifiers |= Qt::AltModifier;
    if (modifiers & shift)
        qtModifiers |= Qt::ShiftModifier;
    if (modifiers & control)
        qtModifiers |= Qt::MetaModifier;

    int qtKey = 0;
    for (const auto& [stored, named] : namedKeys) {
        if (character == stored)
            qtKey = named;
    }
    if (qtKey == 0) {
        // Kept out of namedKeys because keyEquivalent takes the last match there, and a second
        // Backspace row could make it return U+007F instead of U+0008.
        if (character == deleteCharacter) {
            qtKey = Qt::Key_Backspace;
        } else if (character >= firstFunctionKey && character <= lastFunctionKey) {
            // Relies on Qt numbering F1 to F35 consecutively: U+F708 is 4 past U+F704 and so gives
            // Key_F5.
            qtKey = int(Qt::Key_F1) + int(character - firstFunctionKey);
        } else if (character >= 0x20 && character < 0x7F) {
            // Printable ASCII: Qt names these keys by their character, letters upper-case.
            const QChar typed {char16_t(character)};
            // "N" without modifiers and "n" with the shift bit therefore give the same Shift+N.
            if (typed.isUpper())
                qtModifiers |= Qt::ShiftModifier;
            qtKey = typed.toUpper().unicode();
        } else {
            return {};
        }
    }
    return QKeySequence(QKeyCombination(qtModifiers, Qt::Key(qtKey)));
}

// Reverses keySequence but returns one normal form: a stored "N" goes out as Shift+N and comes
// back as "n" with the shift bit, so it does not compare equal to the key it started from.
std::optional<VellFilesCommand::KeyEquivalent> VellFilesCommand::keyEquivalent(QKeyCombination combination)
{
    const Qt::KeyboardModifiers qtModifiers = combination.keyboardModifiers();
    Modifiers modifiers = 0;
    if (qtModifiers & Qt::ControlModifier)
        modifiers |= command;
    if (qtModifiers & Qt::AltModifier)
        modifiers |= option;
    if (qtModifiers & Qt::ShiftModifier)
        modifiers |= shift;
    if (qtModifiers & Qt::MetaModifier)
        modifiers |= control;

    const int qtKey = combination.key();
    char32_t character = 0;
    for (const auto& [stored, named] : namedKeys) {
        if (qtKey == named)
            character = stored;
    }
    // Zero can stand for no match because no character in namedKeys is 0.
    if (character == 0) {
        if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F35)
            character = firstFunctionKey + char32_t(qtKey - Qt::Key_F1);
        else if (qtKey >= 0x20 && qtKey < 0x7F)
            character = QChar(char16_t(qtKey)).toLower().unicode();
        else
            return std::nullopt;
    }
    return KeyEquivalent {function(character), modifiers};
}

// These commands all send the same action, so the tag carries the mode and the identifier tells
// the records apart. A mode with the value 2 gets tag 2 and "syncViewMode:#2", while list keeps
// the bare action name.
VellFilesCommand VellFilesCommand::view(BrowserViewMode mode)
{
    const int raw = int(mode);
    const QString id = mode == BrowserViewMode::list ? QStringLiteral("syncViewMode:")
                                                     : QStringLiteral("syncViewMode:#%1").arg(raw);
    return VellFilesCommand(BrowserViewModes::menuTitle(mode), "syncViewMode:", Owner::window,
                            QString::number(BrowserViewModes::shortcutDigit(mode)), command,
                            QString::fromLatin1(BrowserViewModes::symbol(mode)), raw, id);
}

// These commands share one action and tag 0, so the raw word tells them apart, both as represented
// object and as the identifier's suffix.
VellFilesCommand VellFilesCommand::container(ContainerAction action)
{
    const char* title = "";
    const char* symbol = "";
    switch (action) {
    case ContainerAction::start:
        // The macro only marks the text for extraction, and its context has to match the one in
        // tr, which translates the chosen title at the end.
        title = QT_TRANSLATE_NOOP("VellFilesCommand", "Start");
        symbol = "play.fill";
        break;
    case ContainerAction::stop:
        title = QT_TRANSLATE_NOOP("VellFilesCommand", "Stop");
        symbol = "stop.fill";
        break;
    case ContainerAction::restart:
        title = QT_TRANSLATE_NOOP("VellFilesCommand", "Restart");
        symbol = "arrow.clockwise";
        break;
    case ContainerAction::pause:
        title = QT_TRANSLATE_NOOP("VellFilesCommand", "Pause");
        symbol = "pause.fill";
        break;
    case ContainerAction::unpause:
        title = QT_TRANSLATE_NOOP("VellFilesCommand", "Resume");
        symbol = "playpause.fill";
        break;
    }
    const QString word = rawValue(action);
    return VellFilesCommand(tr(title), "containerAction:", Owner::browser, QString(), command,
                            QString::fromLatin1(symbol), 0, QStringLiteral("containerAction:") + word, word);
}

// A parent deletes the item along with itself; without one, the caller has to.
QAction* VellFilesCommand::menuItem(const std::optional<QString>& title, CommandResponder* target, bool withShortcut,
                                    QObject* parent) const
{
    auto* item = new QAction(title.value_or(m_title), parent);
    CommandMenuItem::setAction(item, m_action);
    CommandMenuItem::setKeyEquivalent(item, withShortcut ? m_key : QString(), m_modifiers);
    item->setObjectName(m_id);
    CommandMenuItem::setTag(item, m_tag);
    item->setData(m_representedObject);
    CommandMenuItem::setTarget(item, target);
    // Tests m_symbol and not imageSymbol, so a "copy:" command without its own symbol gets no menu
    // icon although image uses "doc.on.doc" for it.
    if (m_symbol)
        item->setIcon(symbolIcon(*m_symbol, 16, QApplication::palette().color(QPalette::Text)));
    return item;
}

// The default is passed to the store as the fallback for this identifier. An empty text becomes
// none, so callers have one case to test.
std::optional<QString> VellFilesCommand::shortcut(const ShortcutStore* store) const
{
    const ShortcutStore::Combo fallback {m_key, m_modifiers};
    const QString shown = store ? store->display(m_id, fallback) : fallback.display();
    if (shown.isEmpty())
        return std::nullopt;
    return shown;
}

std::optional<QString> VellFilesCommand::imageSymbol() const
{
    if (m_symbol)
        return m_symbol;
    static const std::pair<const char*, const char*> fallbacks[] = {
        {"duplicate:", "plus.square.on.square"}, {"copy:", "doc.on.doc"},         {"cut:", "scissors"},
        {"paste:", "doc.on.clipboard"},          {"toggleSidebar:", "sidebar.left"},
    };
    // Compares the action's full text, colon included, and is reached only by commands without
    // their own symbol.
    for (const auto& [action, symbol] : fallbacks) {
        if (m_action == action)
            return QString::fromLatin1(symbol);
    }
    return std::nullopt;
}

QIcon VellFilesCommand::image() const
{
    const std::optional<QString> symbol = imageSymbol();
    if (!symbol)
        return {};
    return symbolIcon(*symbol, 16, QApplication::palette().color(QPalette::Text));
}

// Carries what separates commands with a common action: the tag for view modes, the represented
// object for containers.
CommandItem VellFilesCommand::item() const
{
    CommandItem item(m_action, m_tag);
    item.title = m_title;
    item.representedObject = m_representedObject;
    return item;
}

} // namespace vf
