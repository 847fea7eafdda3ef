/*
 * Holds the user's key changes as JSON in the preferences and turns them, with the menu's own
 * defaults, into the keys the items answer to. install() must run first: it names the items,
 * records their defaults and links aliases and alternates to their commands, and the lookups read
 * those tables. A change flows from set() or reset() through setOverrides(), which stores, applies
 * and notifies in that order. Overrides are not cached, so the preferences stay their one source;
 * the conflict checks ask the items instead, because those carry the result.
 */
#include "Commands/ShortcutStore.h"

#include "Commands/CommandMenuItem.h"
#include "Platform/NotificationCenter.h"
#include "Platform/ResumeContext.h"
#include "Platform/UserDefaults.h"
#include "Prefs/Prefs.h"

#include <QAction>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMenu>

#include <QSet>

#include <cmath>
#include <functional>
#include <utility>

namespace vf {

namespace {

Q_LOGGING_CATEGORY(shortcutsLog, "vellfiles.shortcuts")

constexpr std::uint64_t optionFlag = 0x80000;
constexpr char32_t backspaceKey = 0x0008;
constexpr char32_t deleteCharacter = 0x007F;
constexpr char32_t forwardDeleteKey = 0xF728;
// JSON numbers are doubles: integers above this are no longer exact.
constexpr double largestExactInteger = 9007199254740992.0;

// A title without its mnemonic marker ("&File" is "File", "&&" an ampersand).
QString plainTitle(QString title)
{
    // A doubled marker is parked as \x01 so that the removal below cannot eat it: "Cut && &Paste"
    // becomes "Cut & Paste".
    title.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    title.remove(QLatin1Char('&'));
    title.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return title;
}

// Accepts an object like {"key": "n", "modifiers": 524288}, which gives the option flag 0x80000.
// An empty key is valid and means the shortcut was taken away; a missing member is undefined and
// fails the type checks.
std::optional<ShortcutStore::Combo> decodeCombo(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue key = object.value(QLatin1String("key"));
    const QJsonValue modifiers = object.value(QLatin1String("modifiers"));
    if (!key.isString() || !modifiers.isDouble())
        return std::nullopt;
    const double number = modifiers.toDouble();
    // The range is checked before the cast, since converting a negative or too large double to an
    // unsigned integer is undefined. 1.5 fails the floor comparison.
    if (number < 0 || number > largestExactInteger || std::floor(number) != number)
        return std::nullopt;
    return ShortcutStore::Combo {key.toString(), std::uint64_t(number)};
}

// Ctrl+Alt+Backspace ends the X session where the server allows it, and Ctrl+Alt+Delete is the
// desktop's log-out: no item may hold either.
bool isSessionChord(const QString& key, std::uint64_t flags)
{
    // Counted in code points, so a surrogate pair is one character. The flags must be exactly Ctrl
    // and Alt: with Shift added it is no session chord.
    const QList<uint> characters = key.toUcs4();
    if (characters.size() != 1 || (flags & ShortcutStore::flagMask) != (VellFilesCommand::command | VellFilesCommand::option))
        return false;
    const char32_t character = characters.front();
    return character == backspaceKey || character == deleteCharacter || character == forwardDeleteKey;
}

} // namespace

QString ShortcutStore::Combo::keyName(const QString& key)
{
    if (key.isEmpty())
        return {};
    const char32_t first = key.toUcs4().value(0);
    // Keys that type nothing (and space) go by Qt's names; the others are shown as typed.
    if (first <= 0x20 || first >= 0x7F) {
        const QKeySequence named = VellFilesCommand::keySequence(QString::fromUcs4(&first, 1), 0);
        if (!named.isEmpty())
            return named.toString(QKeySequence::PortableText);
    }
    return key.toUpper();
}

QString ShortcutStore::Combo::display() const
{
    if (key.isEmpty())
        return {};
    const std::uint64_t flags = modifiers & flagMask;
    const QKeySequence keys = VellFilesCommand::keySequence(key, flags);
    if (!keys.isEmpty())
        return keys.toString(QKeySequence::PortableText);
    // A key Qt has no name for: the same words in the same order.
    QString shown;
    if (flags & VellFilesCommand::control)
        shown += QLatin1String("Meta+");
    if (flags & VellFilesCommand::command)
        shown += QLatin1String("Ctrl+");
    if (flags & VellFilesCommand::option)
        shown += QLatin1String("Alt+");
    if (flags & VellFilesCommand::shift)
        shown += QLatin1String("Shift+");
    return shown + keyName(key);
}

ShortcutStore::ShortcutStore(UserDefaults& preferences, NotificationCenter& notifications)
    : m_preferences(preferences)
    , m_notifications(notifications)
{
}

// May be called again. The old defaults are taken out before the tables are cleared, because items
// may by then carry overrides, and their keys would no longer tell what the defaults were.
void ShortcutStore::install(QMenu& menu)
{
    assertMainThread();
    const QHash<QString, Combo> previousDefaults = std::exchange(m_defaults, {});
    m_menu = &menu;
    m_commands.clear();
    m_items.clear();
    m_aliasOf.clear();
    m_alternateOf.clear();
    m_idByDefaultDisplay.clear();
    QHash<QString, int> counters;
    // One set of counters serves the whole tree, so equal commands in different submenus still get
    // different identifiers.
    walk(menu, {}, counters, previousDefaults);

    QMap<QString, Combo> kept = overrides();
    bool pruned = false;
    for (auto it = kept.begin(); it != kept.end();) {
        if (m_items.contains(it.key())) {
            ++it;
        } else {
            it = kept.erase(it);
            pruned = true;
        }
    }
    // Written only if something was dropped. A value that cannot be decoded reads as empty, so
    // nothing is pruned and it stays stored as it was.
    if (pruned)
        store(kept);
    apply();
}

void ShortcutStore::walk(QMenu& menu, const QStringList& path, QHash<QString, int>& counters,
                         const QHash<QString, Combo>& previousDefaults)
{
    std::vector<QAction*> items;
    for (QAction* item : menu.actions()) {
        items.push_back(item);
        // Followers are not in actions(), so each is put right behind its item; the alias search
        // below looks backwards and needs its command listed first.
        if (QAction* hidden = CommandMenuItem::hiddenFollower(item))
            items.push_back(hidden);
    }
    for (QAction* item : items) {
        if (QMenu* submenu = item->menu()) {
            walk(*submenu, path + QStringList {plainTitle(item->text())}, counters, previousDefaults);
            continue;
        }
        const QByteArray action = CommandMenuItem::action(item);
        if (item->isSeparator() || action.isEmpty())
            continue;

        // An object name wins, which also keeps identifiers stable when the same menu is installed
        // again. Otherwise action "sort:" with tag 2 gives "sort:#2", and a second such item
        // "sort:#2~1".
        QString base = item->objectName();
        if (base.isEmpty()) {
            base = QString::fromLatin1(action);
            if (const int tag = CommandMenuItem::tag(item); tag != 0)
                base += QLatin1Char('#') + QString::number(tag);
        }
        const int n = counters.value(base, 0);
        counters.insert(base, n + 1);
        const QString id = n == 0 ? base : base + QLatin1Char('~') + QString::number(n);
        item->setObjectName(id);

        const Combo defaultCombo = previousDefaults.contains(id) ? previousDefaults.value(id) : current(item);
        m_items.insert(id, item);
        m_defaults.insert(id, defaultCombo);
        if (!defaultCombo.key.isEmpty() && !m_idByDefaultDisplay.contains(defaultCombo.display()))
            m_idByDefaultDisplay.insert(defaultCombo.display(), id);

        // An alternate belongs to the command listed just before it, so the menu must place it
        // there. It gets no entry of its own in the list.
        if (CommandMenuItem::isAlternate(item) && !m_commands.empty()) {
            m_alternateOf.insert(id, m_commands.back().id);
        } else if (CommandMenuItem::isHidden(item)) {
            // Takes the nearest earlier command whose identifier starts with the action:
            // "biggerIcons:~1" finds "biggerIcons:". Without a match the item keeps its own key
            // and belongs to no command.
            const QString prefix = QString::fromLatin1(action);
            for (auto it = m_commands.rbegin(); it != m_commands.rend(); ++it) {
                if (it->id.startsWith(prefix)) {
                    m_aliasOf.insert(id, it->id);
                    break;
                }
            }
        } else {
            m_commands.push_back(Command {id, plainTitle(item->text()), path.join(QStringLiteral(" \u25B8 ")),
                                          defaultCombo});
        }
    }
}

// Drops the mask of an item without a key, so that having no shortcut equals Combo {} and set()
// can recognise it as a default.
ShortcutStore::Combo ShortcutStore::current(const QAction* item)
{
    const QString key = CommandMenuItem::keyEquivalent(item);
    if (key.isEmpty())
        return {};
    return Combo {key, CommandMenuItem::modifierMask(item)};
}

// Bits outside the four flags are ignored here, though Combo's == compares them. An empty combo
// could match keyless items, so the callers rule it out first.
bool ShortcutStore::answers(const QAction* item, const Combo& combo)
{
    return CommandMenuItem::keyEquivalent(item) == combo.key
        && (CommandMenuItem::modifierMask(item) & flagMask) == (combo.modifiers & flagMask);
}

const ShortcutStore::Command* ShortcutStore::command(const QString& id) const
{
    for (const Command& candidate : m_commands) {
        if (candidate.id == id)
            return &candidate;
    }
    return nullptr;
}

void ShortcutStore::apply()
{
    const QMap<QString, Combo> stored = overrides();
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it) {
        QAction* item = it.value();
        if (!item)
            continue;
        const QString& id = it.key();
        // Once the command has an override its alias loses its key; otherwise Ctrl+= would still
        // enlarge icons after Bigger Icons was given other keys.
        if (const auto alias = m_aliasOf.constFind(id); alias != m_aliasOf.cend() && stored.contains(*alias)) {
            CommandMenuItem::setKeyEquivalent(item, QString(), CommandMenuItem::modifierMask(item));
            continue;
        }
        if (const auto base = m_alternateOf.constFind(id); base != m_alternateOf.cend()) {
            // An alternate's own default is not used: it takes its command's keys and adds Alt, so
            // Ctrl+D would become Ctrl+Alt+D. A command without a key leaves it without one.
            const Combo followed = stored.contains(*base) ? stored.value(*base) : m_defaults.value(*base);
            const std::uint64_t mask = followed.key.isEmpty() ? 0 : (followed.modifiers & flagMask) | optionFlag;
            // Delete Immediately, the one alternate, beside Move to Trash's Ctrl+Backspace: it
            // takes the desktop's Shift+Delete instead of the session's chord.
            if (isSessionChord(followed.key, mask))
                CommandMenuItem::setKeyEquivalent(item, QString(QChar(ushort(forwardDeleteKey))), VellFilesCommand::shift);
            else
                CommandMenuItem::setKeyEquivalent(item, followed.key, mask);
            continue;
        }
        // Membership decides, not the key: a stored empty combo means the shortcut was removed and
        // must beat the default.
        const Combo own = stored.contains(id) ? stored.value(id) : m_defaults.value(id);
        CommandMenuItem::setKeyEquivalent(item, own.key, own.modifiers & flagMask);
    }
}

QMap<QString, ShortcutStore::Combo> ShortcutStore::overrides() const
{
    const std::optional<QByteArray> data = m_preferences.data(QString::fromLatin1(overridesKey));
    if (!data)
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qCWarning(shortcutsLog) << "Stored shortcut overrides are unreadable; the defaults apply";
        return {};
    }
    QMap<QString, Combo> decoded;
    const QJsonObject object = document.object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const std::optional<Combo> combo = decodeCombo(it.value());
        if (!combo) {
            // The whole value reads as none, as it was written as one.
            qCWarning(shortcutsLog) << "Stored shortcut override for" << it.key()
                                    << "is malformed; the defaults apply";
            return {};
        }
        decoded.insert(it.key(), *combo);
    }
    return decoded;
}

void ShortcutStore::store(const QMap<QString, Combo>& overrides)
{
    QJsonObject object;
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it) {
        object.insert(it.key(), QJsonObject {{QStringLiteral("key"), it->key},
                                             {QStringLiteral("modifiers"), double(it->modifiers)}});
    }
    m_preferences.setData(QString::fromLatin1(overridesKey), QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void ShortcutStore::setOverrides(const QMap<QString, Combo>& overrides)
{
    assertMainThread();
    // Stored first, because apply() reads the overrides back from the preferences; posted last, so
    // listeners find the items already changed.
    store(overrides);
    apply();
    m_notifications.post(QString::fromLatin1(shortcutsChanged));
}

ShortcutStore::Combo ShortcutStore::combo(const QString& id) const
{
    const QMap<QString, Combo> stored = overrides();
    if (stored.contains(id))
        return stored.value(id);
    return m_defaults.value(id);
}

QString ShortcutStore::display(const QString& id, const Combo& fallback) const
{
    const QPointer<QAction> item = m_items.value(id);
    if (!item)
        return fallback.display();
    // Read from the item, since aliases and alternates can hold other keys than combo() reports,
    // such as Shift+Delete on Delete Immediately.
    return current(item).display();
}

QString ShortcutStore::live(const QString& display) const
{
    const std::optional<Combo> now = liveCombo(display);
    return now ? now->display() : display;
}

std::optional<ShortcutStore::Combo> ShortcutStore::liveCombo(const QString& display) const
{
    const auto found = m_idByDefaultDisplay.constFind(display);
    if (found == m_idByDefaultDisplay.cend())
        return std::nullopt;
    return combo(*found);
}

std::optional<ShortcutStore::Command> ShortcutStore::conflict(const Combo& combo, const QString& except) const
{
    if (combo.key.isEmpty())
        return std::nullopt;
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it) {
        if (it.key() == except || !it.value() || !answers(it.value(), combo))
            continue;
        // An alias or alternate counts for its command, so Ctrl+= on the alias of Bigger Icons is
        // no conflict when Bigger Icons is `except`.
        QString owner = m_aliasOf.value(it.key(), m_alternateOf.value(it.key(), it.key()));
        if (owner == except)
            continue;
        if (const Command* holder = command(owner))
            return *holder;
    }
    return std::nullopt;
}

std::optional<QString> ShortcutStore::systemConflict(const Combo& combo) const
{
    if (combo.key.isEmpty() || !m_menu)
        return std::nullopt;
    QSet<const QAction*> excluded;
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it) {
        // Alternates stay in the search: set() cannot take their keys away, as apply() derives
        // them from another command.
        if (!m_alternateOf.contains(it.key()))
            excluded.insert(it.value().data());
    }
    const std::function<std::optional<QString>(const QMenu&)> search = [&](const QMenu& menu)
        -> std::optional<QString> {
        for (const QAction* item : menu.actions()) {
            if (const QMenu* submenu = item->menu()) {
                if (std::optional<QString> found = search(*submenu))
                    return found;
            }
            if (!excluded.contains(item) && !item->isSeparator() && answers(item, combo))
                return plainTitle(item->text());
        }
        return std::nullopt;
    };
    return search(*m_menu);
}

void ShortcutStore::set(const Combo& combo, const QString& id)
{
    QMap<QString, Combo> changed = overrides();
    // Other holders get a stored empty combo. Alternates are left out, since apply() computes
    // their keys anew anyway. An empty `combo` only takes the shortcut from `id` and touches no
    // one else.
    if (!combo.key.isEmpty()) {
        for (auto it = m_items.cbegin(); it != m_items.cend(); ++it) {
            if (it.key() != id && it.value() && !m_alternateOf.contains(it.key()) && answers(it.value(), combo))
                changed.insert(it.key(), Combo {});
        }
    }
    const auto ownDefault = m_defaults.constFind(id);
    if (ownDefault != m_defaults.cend() && *ownDefault == combo)
        changed.remove(id);
    else
        changed.insert(id, combo);
    // Losing a shortcut can bring an item back to its default: Rename has none, so after giving up
    // a custom key its empty entry is erased.
    for (auto it = changed.begin(); it != changed.end();) {
        const auto itsDefault = m_defaults.constFind(it.key());
        if (itsDefault != m_defaults.cend() && *itsDefault == it.value())
            it = changed.erase(it);
        else
            ++it;
    }
    setOverrides(changed);
}

// set() finds the combo equal to the default and removes the entry, while other holders lose the
// key. A default without a key takes nothing from anyone.
void ShortcutStore::reset(const QString& id)
{
    set(m_defaults.value(id), id);
}

} // namespace vf
