/*
 * Defines the program's commands as fixed rows of title, action, owner, key, modifiers and symbol.
 * Each static function builds its row on first call and returns the same object ever after.
 * keySequence() turns a row's key, written as one character, into a Qt shortcut, and item() turns
 * the row into what the command dispatcher handles.
 */
#include "App/VellFilesCommand.h"

#include <QCoreApplication>

namespace vf {

namespace {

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

} // namespace

// An empty id falls back to the action's name, so New Window is known as "newWindow:". It is read
// from m_action because the parameter has been moved from.
VellFilesCommand::VellFilesCommand(QString title, QByteArray action, Owner owner, QString key, Modifiers modifiers,
                                   std::optional<QString> symbol, int tag, QString id)
    : m_title(std::move(title))
    , m_action(std::move(action))
    , m_owner(owner)
    , m_key(std::move(key))
    , m_modifiers(modifiers)
    , m_id(id.isEmpty() ? QString::fromLatin1(m_action) : std::move(id))
    , m_symbol(std::move(symbol))
    , m_tag(tag)
{
}

const VellFilesCommand& VellFilesCommand::newWindow()
{
    // tr() runs when the row is built, so the title keeps the language of that moment; a
    // translator has to be installed before the first call.
    static const VellFilesCommand row(tr("New Window"), "newWindow:", Owner::application, QStringLiteral("n"), command,
                                      QStringLiteral("macwindow.badge.plus"));
    return row;
}

const VellFilesCommand& VellFilesCommand::newWindowForTab()
{
    static const VellFilesCommand row(tr("New Tab"), "newWindowForTab:", Owner::window, QStringLiteral("t"), command,
                                      QStringLiteral("plus.rectangle.on.rectangle"));
    return row;
}

const VellFilesCommand& VellFilesCommand::goBack()
{
    static const VellFilesCommand row(tr("Back"), "goBack:", Owner::window, QStringLiteral("["), command,
                                      QStringLiteral("chevron.left"));
    return row;
}

const VellFilesCommand& VellFilesCommand::goForward()
{
    static const VellFilesCommand row(tr("Forward"), "goForward:", Owner::window, QStringLiteral("]"), command,
                                      QStringLiteral("chevron.right"));
    return row;
}

const VellFilesCommand& VellFilesCommand::goToEnclosingFolder()
{
    static const VellFilesCommand row(tr("Enclosing Folder"), "goToEnclosingFolder:", Owner::window, function(upArrow),
                                      command, QStringLiteral("arrow.up"));
    return row;
}

const VellFilesCommand& VellFilesCommand::goHome()
{
    static const VellFilesCommand row(tr("Home"), "goHome:", Owner::window, QStringLiteral("h"), shift | command,
                                      QStringLiteral("house"));
    return row;
}

const VellFilesCommand& VellFilesCommand::goDesktop()
{
    static const VellFilesCommand row(tr("Desktop"), "goDesktop:", Owner::window, QStringLiteral("d"), shift | command,
                                      QStringLiteral("menubar.dock.rectangle"));
    return row;
}

const VellFilesCommand& VellFilesCommand::goDocuments()
{
    static const VellFilesCommand row(tr("Documents"), "goDocuments:", Owner::window, QStringLiteral("o"),
                                      shift | command, QStringLiteral("doc"));
    return row;
}

const VellFilesCommand& VellFilesCommand::goDownloads()
{
    static const VellFilesCommand row(tr("Downloads"), "goDownloads:", Owner::window, QStringLiteral("l"),
                                      option | command, QStringLiteral("arrow.down.circle"));
    return row;
}

const VellFilesCommand& VellFilesCommand::goApplications()
{
    static const VellFilesCommand row(tr("Applications"), "goApplications:", Owner::window, QStringLiteral("a"),
                                      shift | command, QStringLiteral("square.grid.2x2"));
    return row;
}

QString VellFilesCommand::function(char32_t code)
{
    // Surrogates and values above the Unicode range are not characters and give an empty string,
    // which keySequence() turns into no shortcut. The arrow code 0xF700 passes.
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return {};
    return QString::fromUcs4(&code, 1);
}

QKeySequence VellFilesCommand::keySequence(const QString& key, Modifiers modifiers)
{
    // Counted in code points, not UTF-16 units; an empty key or one of several characters has no
    // shortcut.
    const QList<uint> characters = key.toUcs4();
    if (characters.size() != 1)
        return {};
    const char32_t character = characters.front();

    Qt::KeyboardModifiers qtModifiers;
    // Command becomes Qt's Control, so "n" with command gives Ctrl+N. Control itself then has to
    // move to Meta below, or the two would collide.
    if (modifiers & command)
        qtModifiers |= Qt::ControlModifier;
    if (modifiers & option)
        qtModifiers |= Qt::AltModifier;
    if (modifiers & shift)
        qtModifiers |= Qt::ShiftModifier;
    if (modifiers & control)
        qtModifiers |= Qt::MetaModifier;

    int qtKey = 0;
    // The special codes are tested before the printable range. Function keys run in step with
    // Qt's: 0xF708 is 4 past the first, which gives F5, and 0xF726 is 34 past it, which gives F35.
    if (character == upArrow)
        qtKey = Qt::Key_Up;
    else if (character == downArrow)
        qtKey = Qt::Key_Down;
    else if (character == leftArrow)
        qtKey = Qt::Key_Left;
    else if (character == rightArrow)
        qtKey = Qt::Key_Right;
    else if (character >= firstFunctionKey && character <= lastFunctionKey)
        qtKey = int(Qt::Key_F1) + int(character - firstFunctionKey);
    else if (character == backspace || character == deleteCharacter)
        qtKey = Qt::Key_Backspace;
    else if (character == forwardDelete)
        qtKey = Qt::Key_Delete;
    else if (character > 0x20 && character < 0x7F) {
        // Printable ASCII: Qt names these keys by their character, letters upper-case.
        const QChar typed {char16_t(character)};
        // An upper-case letter implies Shift: "N" and "n" both end as Key_N, but only "N" adds the
        // modifier. Characters without case, such as "[", pass unchanged.
        if (typed.isUpper())
            qtModifiers |= Qt::ShiftModifier;
        qtKey = typed.toUpper().unicode();
    } else {
        // Space, other control characters and anything beyond ASCII that is not listed above get
        // no shortcut.
        return {};
    }
    return QKeySequence(QKeyCombination(qtModifiers, Qt::Key(qtKey)));
}

CommandItem VellFilesCommand::item() const
{
    // Carries only action, tag and title; the responder that validates the item may then change
    // its title and enabled state without touching the shared row.
    CommandItem item(m_action, m_tag);
    item.title = m_title;
    return item;
}

} // namespace vf
