/*
 * Supplies the item lists of a window's toolbar and carries the user's layout and display mode
 * between the preferences and the toolbar. The constructor applies what was saved first and
 * listens for changes only afterwards, so restoring a layout does not write it back. A saved
 * layout passes through layout(), which filters it against allowed(), itself built from defaults()
 * and commands(). These lists are made once, on first use, and shared by every window.
 */
#include "Toolbar/BrowserToolbar.h"

#include "Commands/VellFilesCommand.h"
#include "Prefs/Prefs.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QSet>
#include <QWidget>

namespace vf {

const QStringList& BrowserToolbar::defaults()
{
    static const QStringList items = {
        QString::fromLatin1(Toolbar::toggleSidebarItem),
        QString::fromLatin1(sidebarMode),
        QString::fromLatin1(Toolbar::sidebarTrackingSeparatorItem),
        QString::fromLatin1(back),
        QString::fromLatin1(forward),
        QString::fromLatin1(Toolbar::flexibleSpaceItem),
        QString::fromLatin1(pathBar),
        QString::fromLatin1(Toolbar::flexibleSpaceItem),
        QString::fromLatin1(viewMode),
        QString::fromLatin1(dualPane),
        QString::fromLatin1(share),
        QString::fromLatin1(search),
        QString::fromLatin1(transfers),
        QString::fromLatin1(Toolbar::inspectorTrackingSeparatorItem),
        QString::fromLatin1(Toolbar::toggleInspectorItem),
    };
    return items;
}

const std::vector<const VellFilesCommand*>& BrowserToolbar::commands()
{
    static const std::vector<const VellFilesCommand*> offered = {
        &VellFilesCommand::newFolder(),           &VellFilesCommand::newFile(),
        &VellFilesCommand::moveToTrash(),         &VellFilesCommand::copyToOtherPane(),
        &VellFilesCommand::moveToOtherPane(),     &VellFilesCommand::compareWithOtherPane(),
        &VellFilesCommand::connectToServer(),     &VellFilesCommand::openInTerminal(),
        &VellFilesCommand::toggleQuickLook(),     &VellFilesCommand::reloadFolder(),
        &VellFilesCommand::showCommandPalette(),
    };
    return offered;
}

const QStringList& BrowserToolbar::allowed()
{
    static const QStringList items = [] {
        QStringList list = defaults();
        for (const VellFilesCommand* offered : commands()) {
            const QString button = identifier(*offered);
            if (!defaults().contains(button))
                list << button;
        }
        // The flexible space is already among the defaults, so only the fixed one is added.
        list << QString::fromLatin1(Toolbar::spaceItem);
        return list;
    }();
    return items;
}

QString BrowserToolbar::identifier(const VellFilesCommand& command)
{
    return QLatin1String(commandPrefix) + command.id();
}

const VellFilesCommand* BrowserToolbar::command(const QString& identifier)
{
    // Whole identifiers are compared, so a well-formed one whose command is not offered still
    // gives null.
    for (const VellFilesCommand* offered : commands()) {
        if (BrowserToolbar::identifier(*offered) == identifier)
            return offered;
    }
    return nullptr;
}

QString BrowserToolbar::label(const VellFilesCommand& command)
{
    struct Short {
        const char* id;
        const char* label;
    };
    // The macro only marks the texts for translation; they are translated at each call, by the
    // translator installed then.
    static constexpr Short labels[] = {
        {"copyToOtherPane:", QT_TRANSLATE_NOOP("BrowserToolbar", "Copy To")},
        {"moveToOtherPane:", QT_TRANSLATE_NOOP("BrowserToolbar", "Move To")},
        {"compareWithOtherPane:", QT_TRANSLATE_NOOP("BrowserToolbar", "Sync")},
        {"connectToServer:", QT_TRANSLATE_NOOP("BrowserToolbar", "Connect")},
    };
    for (const Short& entry : labels) {
        if (command.id() == QLatin1String(entry.id))
            return QCoreApplication::translate("BrowserToolbar", entry.label);
    }
    return command.title();
}

std::optional<QStringList> BrowserToolbar::layout(const std::optional<QStringList>& saved)
{
    // No value makes the constructor leave the toolbar's items alone, whereas an empty list is a
    // layout in its own right: a toolbar the user emptied stays empty.
    if (!saved || saved->size() > maximumSavedItems)
        return std::nullopt;
    if (saved->isEmpty())
        return QStringList();
    const QSet<QString> permitted(allowed().begin(), allowed().end());
    QSet<QString> taken;
    QStringList kept;
    // Order is kept and the first of two equal items wins: back, space, an unknown name, back,
    // space becomes back, space, space.
    for (const QString& identifier : *saved) {
        if (!permitted.contains(identifier))
            continue;
        const bool repeats = identifier == QLatin1String(Toolbar::flexibleSpaceItem)
            || identifier == QLatin1String(Toolbar::spaceItem);
        if (!repeats && taken.contains(identifier))
            continue;
        taken.insert(identifier);
        kept << identifier;
    }
    // A layout that lost all its items here counts as unusable, unlike one that was saved empty.
    if (kept.isEmpty())
        return std::nullopt;
    return kept;
}

BrowserToolbar::BrowserToolbar(Toolbar& toolbar, Prefs& preferences, QWidget* window)
{
    toolbar.setAllowsUserCustomization(true);
    // The preferences read a mode outside 1...3 as icons only.
    toolbar.setDisplayMode(Toolbar::DisplayMode(preferences.toolbarDisplayMode()));
    if (window) {
        // A toolbar already in the layout keeps its place, and a window whose layout is not a box
        // is left as it is.
        if (auto* box = qobject_cast<QBoxLayout*>(window->layout()); box && box->indexOf(&toolbar) < 0)
            box->insertWidget(0, &toolbar);
    }
    if (const std::optional<QStringList> saved = layout(preferences.toolbarItems());
        saved && *saved != toolbar.itemIdentifiers())
        toolbar.setItemIdentifiers(*saved);

    // The toolbar is the context object, so both connections also end with it. The lambdas hold
    // `preferences` by reference, so it must outlive this object or the toolbar, whichever goes
    // first.
    m_observations.push_back(QObject::connect(&toolbar, &Toolbar::itemIdentifiersChanged, &toolbar,
                                              [&toolbar, &preferences] {
                                                  preferences.setToolbarItems(toolbar.itemIdentifiers());
                                              }));
    m_observations.push_back(QObject::connect(&toolbar, &Toolbar::displayModeChanged, &toolbar,
                                              [&toolbar, &preferences] {
                                                  preferences.setToolbarDisplayMode(int(toolbar.displayMode()));
                                              }));
}

BrowserToolbar::~BrowserToolbar()
{
    for (const QMetaObject::Connection& observation : m_observations)
        QObject::disconnect(observation);
}

} // namespace vf
