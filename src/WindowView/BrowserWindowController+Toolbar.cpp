/*
 * Builds the window's toolbar, keeps its items in step with the active pane and sends their
 * commands. The toolbar asks this class, its delegate, for items through toolbarItem; inserted
 * ones that need later updates are adopted into m_toolbarItems, and toolbarDidRemoveItem drops
 * them again. refreshToolbar brings view mode, location and dual-pane symbol up to date and then
 * has the items validated. Commands are validated again at the moment they are performed, not just
 * when their item is refreshed. The path bar widget stays the window's and moves between its
 * toolbar item and m_page.
 */
#include "WindowView/BrowserWindowController.h"
#include "WindowView/BrowserWindowSearch.h"

#include "Browser/BrowserServices.h"
#include "BrowserView/BrowserViewController.h"
#include "Commands/VellFilesCommand.h"
#include "Prefs/Prefs.h"
#include "Support/Format.h"
#include "Toolbar/BrowserToolbar.h"
#include "Toolbar/ToolbarIcon.h"
#include "TransfersView/TransfersToolbarItem.h"
#include "WindowSheets/ElidedLabel.h"
#include "WindowSheets/SheetPresenter.h"
#include "WindowView/BrowserTabGroup.h"
#include "WindowView/MainSplitViewController.h"
#include "WindowView/Pane.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <algorithm>
#include <array>

namespace vf {

namespace {

// Translates in the context named BrowserWindowController, so that free functions can do it too;
// without a translation the source text comes back.
QString localized(const char* text, const char* comment = nullptr)
{
    return QCoreApplication::translate("BrowserWindowController", text, comment);
}

bool is(const QString& identifier, const char* name)
{
    return identifier == QLatin1String(name);
}

// Read-only fields do not count, since nothing can be typed there. QTextEdit and QPlainTextEdit
// are unrelated classes, so both are asked for; a null widget fails every cast and gives false.
bool isEditableText(const QWidget* widget)
{
    if (const auto* line = qobject_cast<const QLineEdit*>(widget))
        return !line->isReadOnly();
    if (const auto* text = qobject_cast<const QTextEdit*>(widget))
        return !text->isReadOnly();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget))
        return !plain->isReadOnly();
    return false;
}

// The view-mode segments in their order on screen.
using BrowserViewModes::segment;

// A text with the command's live shortcut in parentheses; the text alone without one.
QString withShortcut(const QString& text, const VellFilesCommand& command, const ShortcutStore* shortcuts)
{
    const std::optional<QString> keys = command.shortcut(shortcuts);
    // Both values go into one arg() call, so a percent sign in the text is not taken for a
    // placeholder. List with Ctrl+2 gives “List (Ctrl+2)”.
    return keys ? QStringLiteral("%1 (%2)").arg(text, *keys) : text;
}

// The commands the toolbar's own sidebar and inspector buttons send.
const VellFilesCommand* commandSent(const QByteArray& action)
{
    // Compared by action name; any action but these two gives null, which callers take as not
    // theirs to handle.
    for (const VellFilesCommand* command : {&VellFilesCommand::toggleSidebar(), &VellFilesCommand::toggleInspector()}) {
        if (command->action() == action)
            return command;
    }
    return nullptr;
}

// Validates the command again and performs it where the window sends commands of its owner, as
// a menu item or a shortcut of the command would; whether it did.
bool perform(BrowserWindowController& window, const VellFilesCommand& command)
{
    // The target is looked up when the dispatcher asks for its responders, and a missing one
    // becomes an empty list rather than a null entry.
    const CommandDispatcher dispatcher([target = window.commandTarget(command.owner())] {
        return target ? std::vector<CommandResponder*> {target} : std::vector<CommandResponder*> {};
    });
    return dispatcher.perform(command.item());
}

} // namespace

void BrowserWindowController::setUpToolbar()
{
    auto* label = new ElidedLabel(Qt::ElideMiddle, m_page);
    label->setObjectName(QStringLiteral("location"));
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumWidth(160);
    label->hide();
    m_locationLabel = label;
    // The label also serves as the path bar until setPathBar replaces it, so the toolbar item has
    // a view from the start.
    m_pathBar = label;

    auto* toolbar = new Toolbar(m_page);
    toolbar->setObjectName(QStringLiteral("toolbar"));
    m_toolbar = toolbar;
    connect(toolbar, &Toolbar::didRemoveItem, this, &BrowserWindowController::toolbarDidRemoveItem);
    toolbar->setDelegate(this);
    m_toolbarCustomization = std::make_unique<BrowserToolbar>(*toolbar, m_services.preferences(), m_page);
}

void BrowserWindowController::setPathBar(QWidget* bar)
{
    if (!bar || bar == m_pathBar)
        return;
    QPointer<QWidget> old = m_pathBar;
    // Cleared because the label, if it is the old bar, is deleted below and updateLocation would
    // otherwise write to it.
    m_locationLabel = nullptr;
    // Set before the item is removed and inserted: toolbarDidRemoveItem and makeLocationItem both
    // read m_pathBar and must find the new bar.
    m_pathBar = bar;
    bar->hide();
    bar->setParent(m_page);
    // The item is made again around the new bar, in the same place.
    if (Toolbar* bar = toolbar()) {
        // Inside this block bar is the toolbar. The index is taken before the removal, so an item
        // at 3 comes back at 3; with no path bar item in the toolbar, index is -1 and nothing is
        // inserted.
        const int index = bar->itemIdentifiers().indexOf(QLatin1String(BrowserToolbar::pathBar));
        if (index >= 0) {
            bar->removeItem(index);
            bar->insertItem(QString::fromLatin1(BrowserToolbar::pathBar), index);
        }
    }
    // Deleted last, once its item has been taken out. The QPointer reads null if the removal
    // already destroyed the widget, and deleting null does nothing.
    delete old.data();
    updateLocation();
}

void BrowserWindowController::refreshToolbar()
{
    if (m_isClosed || !toolbar() || !m_pane)
        return;
    // This comes before validateVisibleItems, as validateToolbarItem answers for the view mode
    // item with the enabled state set here.
    if (m_toolbarItems.viewMode)
        configureViewModeItem(*m_toolbarItems.viewMode);
    updateLocation();
    updateDualPaneItem();
    toolbar()->validateVisibleItems();
}

void BrowserWindowController::updateLocation()
{
    if (!m_pane)
        return;
    if (m_locationLabel) {
        const Destination& destination = m_pane->destination();
        if (destination.folderURL()) {
            // A folder opened in a column counts as the shown place, as in syncPathBar. The label
            // gets the tilde form and the tooltip the display path.
            const URL shown = m_pane->columnLocation.value_or(m_pane->location());
            m_locationLabel->setText(Format::tildePath(shown));
            m_locationLabel->setToolTip(shown.displayPath());
        } else {
            // Places without a folder have a title but no path to show, so the tooltip is emptied
            // to drop the last folder's.
            m_locationLabel->setText(m_pane->title().text);
            m_locationLabel->setToolTip(QString());
        }
    }
    // Each pane shows its own address then.
    if (m_toolbarItems.pathBar)
        m_toolbarItems.pathBar->setHidden(m_panes.size() > 1 && m_services.preferences().dualPaneAddressBars());
}

void BrowserWindowController::updateDualPaneItem()
{
    if (!m_toolbarItems.dualPane)
        return;
    const QString symbol = m_panes.size() > 1 ? QStringLiteral("rectangle.split.2x1.fill")
                                               : QStringLiteral("rectangle.split.2x1");
    if (m_toolbarItems.dualPane->symbol() != symbol)
        m_toolbarItems.dualPane->setImage(symbol, toolbarIcon(symbol));
}

bool BrowserWindowController::hasAttachedSheet() const
{
    return SheetPresenter::hasAttachedSheet(group());
}

// Stricter than the check Back and Forward get: a sheet, the customization palette or a text field
// in use also blocks the command.
bool BrowserWindowController::toolbarCommandAvailable(const VellFilesCommand& command)
{
    const Toolbar* bar = toolbar();
    if (m_isClosed || hasAttachedSheet() || (bar && bar->customizationPaletteIsRunning()))
        return false;
    QWidget* focus = QApplication::focusWidget();
    // Focus counts just in this window's own fields; typing in another window blocks nothing here.
    if (focus && m_page && focus->window() == m_page->window() && isEditableText(focus))
        return false;
    CommandItem item = command.item();
    return validateCommand(command.owner(), item);
}

void BrowserWindowController::performToolbarCommand(ToolbarItem& sender)
{
    const Toolbar* bar = toolbar();
    if (!bar)
        return;
    // The sender is compared by address, so an item that is not in this toolbar, such as one made
    // for the palette, does nothing.
    const auto& items = bar->items();
    if (std::find(items.begin(), items.end(), &sender) == items.end())
        return;
    const VellFilesCommand* command = BrowserToolbar::command(sender.identifier());
    // Checked again here because the state may have changed since the item was last validated.
    if (command && toolbarCommandAvailable(*command))
        perform(*this, *command);
}

void BrowserWindowController::customizeToolbar()
{
    if (m_isClosed || hasAttachedSheet() || !toolbar())
        return;
    toolbar()->runCustomizationPalette();
}

void BrowserWindowController::revealToolbarItem(const QString& identifier)
{
    Toolbar* bar = toolbar();
    if (m_isClosed || !bar)
        return;
    bar->show();
    // An item already present stays where the user put it; a missing one is appended, at index 5
    // in a toolbar of five items.
    if (!bar->itemIdentifiers().contains(identifier))
        bar->insertItem(identifier, int(bar->items().size()));
}

void BrowserWindowController::toolbarDidRemoveItem(ToolbarItem* item)
{
    if (!item)
        return;
    // Forgotten at once, or later updates would reach for an item that has left the toolbar.
    m_toolbarItems.forget(item);
    // The path bar stays the window's while it is out of the toolbar.
    if (m_pathBar && item->view() == m_pathBar) {
        // Hidden and back under m_page, the bar no longer depends on the removed item and can go
        // into a new one.
        m_pathBar->hide();
        m_pathBar->setParent(m_page);
    }
}

QStringList BrowserWindowController::toolbarDefaultItemIdentifiers(Toolbar&)
{
    return BrowserToolbar::defaults();
}

QStringList BrowserWindowController::toolbarAllowedItemIdentifiers(Toolbar&)
{
    return BrowserToolbar::allowed();
}

// The inserted flag goes only to makers whose item is tracked or takes over something of the
// window's, so that an item made merely for display does not replace the live one. An unknown
// identifier gives null.
ToolbarItem* BrowserWindowController::toolbarItem(Toolbar&, const QString& identifier, bool inserted)
{
    if (const VellFilesCommand* command = BrowserToolbar::command(identifier))
        return makeCommandItem(identifier, *command);
    if (is(identifier, BrowserToolbar::back) || is(identifier, BrowserToolbar::forward))
        return makeNavigationItem(identifier);
    if (is(identifier, BrowserToolbar::pathBar))
        return makeLocationItem(identifier, inserted);
    if (is(identifier, BrowserToolbar::sidebarMode))
        return makeSidebarModeItem(identifier, inserted);
    if (is(identifier, BrowserToolbar::viewMode))
        return makeViewModeItem(identifier, inserted);
    if (is(identifier, BrowserToolbar::dualPane))
        return makeDualPaneItem(identifier, inserted);
    if (is(identifier, BrowserToolbar::share))
        return makeShareItem(identifier);
    if (is(identifier, BrowserToolbar::transfers))
        return makeTransfersItem(identifier);
    if (is(identifier, BrowserToolbar::search))
        return makeSearchItem(identifier, inserted);
    return nullptr;
}

bool BrowserWindowController::validateToolbarItem(ToolbarItem& item)
{
    const QString& identifier = item.identifier();
    if (const VellFilesCommand* command = BrowserToolbar::command(identifier))
        return toolbarCommandAvailable(*command);
    if (is(identifier, BrowserToolbar::back) || is(identifier, BrowserToolbar::forward)) {
        const VellFilesCommand& command =
            is(identifier, BrowserToolbar::back) ? VellFilesCommand::goBack() : VellFilesCommand::goForward();
        CommandItem asked = command.item();
        return !m_isClosed && validateCommand(command.owner(), asked);
    }
    // The view-mode control is enabled as the active pane's mode allows.
    if (is(identifier, BrowserToolbar::viewMode))
        return item.isEnabled();
    if (is(identifier, BrowserToolbar::sidebarMode))
        return !m_isClosed;
    if (is(identifier, BrowserToolbar::search))
        return !m_isClosed;
    // Sharing does not exist yet.
    if (is(identifier, BrowserToolbar::share))
        return false;
    // The sidebar and inspector buttons are recognised by the action they carry, not by
    // identifier. Items matching nothing above, such as the dual-pane one, are left enabled.
    if (const VellFilesCommand* command = commandSent(item.action())) {
        CommandItem asked = command->item();
        return !m_isClosed && validateCommand(command->owner(), asked);
    }
    return true;
}

void BrowserWindowController::toolbarSendAction(ToolbarItem& item)
{
    const VellFilesCommand* command = commandSent(item.action());
    if (command && !m_isClosed)
        perform(*this, *command);
}

ToolbarItem* BrowserWindowController::makeCommandItem(const QString& identifier, const VellFilesCommand& command)
{
    auto* item = new ToolbarItem(identifier);
    item->setLabel(BrowserToolbar::label(command));
    item->setPaletteLabel(command.title());
    item->setToolTip(command.title());
    if (const std::optional<QString> symbol = command.imageSymbol())
        item->setImage(*symbol, toolbarIcon(*symbol));
    // The callback keeps no command: performToolbarCommand finds it again from the sender's
    // identifier and refuses when it is unavailable.
    item->onActivate = [window = QPointer(this)](ToolbarItem& sender) {
        if (window)
            window->performToolbarCommand(sender);
    };
    return item;
}

ToolbarItem* BrowserWindowController::makeNavigationItem(const QString& identifier)
{
    const bool back = is(identifier, BrowserToolbar::back);
    const VellFilesCommand& command = back ? VellFilesCommand::goBack() : VellFilesCommand::goForward();
    auto* item = new ToolbarItem(identifier);
    item->setLabel(command.title());
    const std::optional<QString> keys = command.shortcut(m_shortcuts);
    const QString tip = back ? localized("Back (%1)", "Toolbar tooltip with its shortcut")
                             : localized("Forward (%1)", "Toolbar tooltip with its shortcut");
    item->setToolTip(keys ? tip.arg(*keys) : command.title());
    if (const std::optional<QString> symbol = command.imageSymbol())
        item->setImage(*symbol, toolbarIcon(*symbol));
    item->setVisibilityPriority(ToolbarItem::priorityHigh);
    // Through the window's own commands, as the menu's Back and Forward go.
    item->onActivate = [window = QPointer(this), &command](ToolbarItem&) {
        if (window && !window->m_isClosed)
            perform(*window, command);
    };
    return item;
}

ToolbarItem* BrowserWindowController::makeLocationItem(const QString& identifier, bool inserted)
{
    auto* item = new ToolbarItem(identifier);
    item->setLabel(localized("Location", "Toolbar item: the path bar"));
    item->setImage(QStringLiteral("folder"), toolbarIcon(QStringLiteral("folder")));
    item->setVisibilityPriority(ToolbarItem::priorityHigh);
    // There is one path bar widget, so only an inserted item takes it; any other copy shows the
    // folder icon. The item is hidden from the start if the panes show their own bars, by the same
    // rule as in updateLocation.
    if (inserted && m_pathBar) {
        m_pathBar->setParent(nullptr);
        item->setView(m_pathBar);
        item->setHidden(m_panes.size() > 1 && m_services.preferences().dualPaneAddressBars());
        m_toolbarItems.adopt(item);
    }
    return item;
}

ToolbarItem* BrowserWindowController::makeSidebarModeItem(const QString& identifier, bool inserted)
{
    // The order is fixed: sidebarModeChanged reads index 1 as the folder tree, and the preference
    // is written to the control as 1 or 0.
    std::vector<ToolbarItemGroup::Segment> segments = {
        {localized("Places", "Sidebar switch: Favorites, Locations and the other sections"),
         localized("Favorites, disks and other places", "Tooltip of the sidebar's Places switch"), QStringLiteral("star"),
         toolbarIcon(QStringLiteral("star")), true},
        {localized("Folders", "Sidebar switch: the tree of folders"),
         localized("Every folder, as a tree", "Tooltip of the sidebar's Folders switch"), QStringLiteral("list.bullet.indent"),
         toolbarIcon(QStringLiteral("list.bullet.indent")), true},
    };
    auto* group = new ToolbarItemGroup(identifier, std::move(segments));
    group->setLabel(localized("Sidebar", "Toolbar item label: switch between Places and the folder tree"));
    group->setPaletteLabel(localized("Sidebar Contents", "Toolbar customization palette label"));
    group->setSelectedIndex(m_services.preferences().sidebarShowsTree() ? 1 : 0);
    group->setVisibilityPriority(ToolbarItem::priorityLow);
    group->onActivate = [window = QPointer(this), group](ToolbarItem&) {
        if (window)
            window->sidebarModeChanged(*group);
    };
    if (inserted)
        m_toolbarItems.adopt(group);
    return group;
}

ToolbarItem* BrowserWindowController::makeViewModeItem(const QString& identifier, bool inserted)
{
    std::vector<ToolbarItemGroup::Segment> segments;
    for (BrowserViewMode mode : BrowserViewModes::segments) {
        const VellFilesCommand command = VellFilesCommand::view(mode);
        const QString symbol = command.symbol().value_or(QString());
        segments.push_back({BrowserViewModes::title(mode),
                            withShortcut(command.title(), command, m_shortcuts), symbol, toolbarIcon(symbol), true});
    }
    auto* group = new ToolbarItemGroup(identifier, std::move(segments));
    group->setLabel(localized("View", "Toolbar item label: the view mode control"));
    group->setPaletteLabel(localized("View Mode", "Toolbar customization palette label"));
    const std::optional<QString> first =
        VellFilesCommand::view(BrowserViewModes::ordered.front()).shortcut(m_shortcuts);
    const std::optional<QString> last = VellFilesCommand::view(BrowserViewModes::ordered.back()).shortcut(m_shortcuts);
    // A range is shown only if both ends have a shortcut: Ctrl+1 and Ctrl+4 give
    // “(Ctrl+1–Ctrl+4)”. One missing end drops the whole parenthesis.
    group->setToolTip(first && last ? localized("Change how items are shown (%1–%2)").arg(*first, *last)
                                    : localized("Change how items are shown"));
    // A starting value; configureViewModeItem below replaces it when the pane's mode has a
    // segment.
    group->setSelectedIndex(0);
    group->setVisibilityPriority(ToolbarItem::priorityHigh);
    group->onActivate = [window = QPointer(this), group](ToolbarItem&) {
        if (window)
            window->viewModeChanged(*group);
    };
    configureViewModeItem(*group);
    if (inserted)
        m_toolbarItems.adopt(group);
    return group;
}

ToolbarItem* BrowserWindowController::makeDualPaneItem(const QString& identifier, bool inserted)
{
    auto* item = new ToolbarItem(identifier);
    item->setLabel(localized("Dual Pane"));
    const std::optional<QString> keys = VellFilesCommand::toggleDualPane().shortcut(m_shortcuts);
    item->setToolTip(
        localized("Show two folders side by side (%1). Tab switches sides; F5 copies and F6 moves to the other side.")
            .arg(keys.value_or(QString())));
    // The symbols have to match those in updateDualPaneItem, which compares against them to decide
    // whether a new icon is needed.
    const QString symbol = m_panes.size() > 1 ? QStringLiteral("rectangle.split.2x1.fill")
                                               : QStringLiteral("rectangle.split.2x1");
    item->setImage(symbol, toolbarIcon(symbol));
    item->onActivate = [window = QPointer(this)](ToolbarItem&) {
        if (window && !window->m_isClosed)
            window->toggleDualPane();
    };
    if (inserted)
        m_toolbarItems.adopt(item);
    return item;
}

ToolbarItem* BrowserWindowController::makeShareItem(const QString& identifier)
{
    auto* item = new ToolbarItem(identifier);
    item->setLabel(localized("Share", "Toolbar button: share the selection"));
    item->setToolTip(localized("Share the selection: email and more"));
    item->setImage(QStringLiteral("square.and.arrow.up"), toolbarIcon(QStringLiteral("square.and.arrow.up")));
    item->setVisibilityPriority(ToolbarItem::priorityLow);
    return item;
}

ToolbarItem* BrowserWindowController::makeTransfersItem(const QString& identifier)
{
    auto* item = new TransfersToolbarItem(m_services.transfers(), identifier);
    // The job's folder in this window, its last new item selected.
    item->setOnReveal([window = QPointer(this)](QueueJob& job) {
        if (!window || window->m_isClosed)
            return;
        // A job that made a, b and c, in that order, has c selected; one that made nothing opens
        // its destination with no selection.
        const std::vector<URL> created = job.createdItems();
        std::optional<URL> select;
        if (!created.empty())
            select = created.back();
        window->go(Destination::folder(job.destination().lexicallyStandardized()), nullptr, std::move(select));
        window->showWindow();
    });
    return item;
}

ToolbarItem* BrowserWindowController::makeSearchItem(const QString& identifier, bool inserted)
{
    auto* item = new SearchToolbarItem(identifier);
    item->setLabel(localized("Search"));
    item->searchField()->setPlaceholderText(localized("Search", "Placeholder of the toolbar search field"));
    item->setImage(QStringLiteral("magnifyingglass"), toolbarIcon(QStringLiteral("magnifyingglass")));
    item->setPreferredWidth(200);
    // Only an inserted item's field is handed to the search, so a copy made for display cannot
    // take it over. m_search is used without a check and has to exist before the toolbar inserts
    // this item.
    if (inserted) {
        m_toolbarItems.adopt(item);
        m_search->adopt(item->searchField());
    }
    return item;
}

void BrowserWindowController::configureViewModeItem(ToolbarItemGroup& group)
{
    if (!m_pane)
        return;
    BrowserViewController& browser = m_pane->browser();
    const int selected = segment(browser.currentMode());
    // A mode without a segment of its own maps past the end: with four segments, 0 to 3, an index
    // of 4 disables the whole control and leaves the selection as it was.
    if (selected >= group.subitemCount()) {
        group.setEnabled(false);
        return;
    }
    group.setSelectedIndex(selected);
    group.setEnabled(true);
    const bool results = browser.ordering().isShowingResults();
    for (int i = 0; i < group.subitemCount(); ++i) {
        const std::optional<BrowserViewMode> mode = BrowserViewModes::fromSegment(i);
        // While results are shown, a mode must be supported by PaneResults as well as offered by
        // the browser; otherwise its segment is disabled.
        group.setSegmentEnabled(i, mode && BrowserViewController::offers(*mode)
                                       && (!results || PaneResults::supports(*mode)));
    }
}

void BrowserWindowController::viewModeChanged(ToolbarItemGroup& group)
{
    if (m_isClosed || !m_pane)
        return;
    m_pane->browser().setViewModeSegment(group.selectedIndex());
    // Read back from the browser, so the control shows the mode actually in force even if the
    // request was not taken up.
    if (m_toolbarItems.viewMode)
        configureViewModeItem(*m_toolbarItems.viewMode);
}

void BrowserWindowController::sidebarModeChanged(ToolbarItemGroup& group)
{
    Prefs& preferences = m_services.preferences();
    const bool tree = group.selectedIndex() == 1;
    // Written only on a real change. Choosing the face already set still goes on to open a
    // collapsed sidebar.
    if (preferences.sidebarShowsTree() != tree)
        preferences.setSidebarShowsTree(tree);
    // A collapsed sidebar opens to show the face chosen.
    if (m_split && m_split->isSidebarCollapsed())
        m_split->toggleSidebar();
}

void BrowserWindowController::sidebarModePrefChanged()
{
    // The control follows the preference, so a change made outside this toolbar shows up in it
    // too.
    if (m_toolbarItems.sidebarMode)
        m_toolbarItems.sidebarMode->setSelectedIndex(m_services.preferences().sidebarShowsTree() ? 1 : 0);
    updateHeaders();
}

} // namespace vf
