/*
 * Builds a window's toolbar, answers the toolbar's questions as its delegate, and carries clicks
 * back to the window through the host interface. setUp must run first; the toolbar then asks
 * toolbarItem for each item by identifier, and items made for insertion that need later updates
 * are adopted into m_items. Changes in the window reach those handles through refresh and the
 * narrower update methods, while button clicks come back through onActivate callbacks or
 * toolbarSendAction and end in perform or a host call. The path bar is one widget shared between
 * the page and its toolbar item, so it is reparented as the item comes and goes. letGo cuts the
 * link when the controller goes before the toolbar.
 */
#include "WindowView/WindowToolbarController.h"

#include "Browser/BrowserOrdering.h"
#include "Browser/BrowserServices.h"
#include "Browser/PaneResults.h"
#include "BrowserView/BrowserViewController.h"
#include "BrowserView/PaneModes.h"
#include "Commands/VellFilesCommand.h"
#include "Prefs/Prefs.h"
#include "Support/Format.h"
#include "Toolbar/BrowserToolbar.h"
#include "Toolbar/ToolbarIcon.h"
#include "TransfersView/TransfersToolbarItem.h"
#include "WindowSheets/ElidedLabel.h"
#include "WindowSheets/SheetPresenter.h"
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

// The context string is part of the key under which Qt finds a translation. With a different
// context the lookup misses and the source text is shown.
QString localized(const char* text, const char* comment = nullptr)
{
    return QCoreApplication::translate("BrowserWindowController", text, comment);
}

bool is(const QString& identifier, const char* name)
{
    return identifier == QLatin1String(name);
}

// QTextEdit and QPlainTextEdit are unrelated classes in Qt, so each needs its own test. Read-only
// fields do not count as editing, and a null widget fails every cast and gives false.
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
    return keys ? QStringLiteral("%1 (%2)").arg(text, *keys) : text;
}

// The commands the toolbar's own sidebar and inspector buttons send.
const VellFilesCommand* commandSent(const QByteArray& action)
{
    // The match is on the item's action rather than its identifier, since these two buttons are
    // not made by toolbarItem's factories. Any other action gives null, which callers read as "not
    // one of ours".
    for (const VellFilesCommand* command : {&VellFilesCommand::toggleSidebar(), &VellFilesCommand::toggleInspector()}) {
        if (command->action() == action)
            return command;
    }
    return nullptr;
}

} // namespace

// Only stores its references; no widget exists until setUp. Until then toolbar() is null, and the
// methods that need it return early.
WindowToolbarController::WindowToolbarController(WindowToolbarHost& host, BrowserServices& services,
                                                 const ShortcutStore* shortcuts)
    : m_host(host)
    , m_services(services)
    , m_shortcuts(shortcuts)
{
}

WindowToolbarController::~WindowToolbarController()
{
    letGo();
}

// Runs from the destructor and may also be called earlier; a second call finds the customization
// already gone and merely clears the delegate again. Clearing it matters because the toolbar is a
// child of the page and would otherwise keep a pointer to a destroyed delegate.
void WindowToolbarController::letGo()
{
    m_customization.reset();
    if (Toolbar* bar = toolbar())
        bar->setDelegate(nullptr);
}

bool WindowToolbarController::perform(const VellFilesCommand& command)
{
    // The target is looked up once, when the dispatcher is built, and is the sole responder
    // offered. With no target the list is empty, so the command has nobody to run it.
    const CommandDispatcher dispatcher([target = m_host.commandTarget(command.owner())] {
        return target ? std::vector<CommandResponder*> {target} : std::vector<CommandResponder*> {};
    });
    return dispatcher.perform(command.item());
}

void WindowToolbarController::setUp()
{
    auto* label = new ElidedLabel(Qt::ElideMiddle, m_host.page());
    label->setObjectName(QStringLiteral("location"));
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumWidth(160);
    label->hide();
    // Both pointers name the same label for now. m_pathBar is whatever widget serves as path bar,
    // while m_locationLabel says that updateLocation must write the text itself.
    m_locationLabel = label;
    m_pathBar = label;

    auto* toolbar = new Toolbar(m_host.page());
    toolbar->setObjectName(QStringLiteral("toolbar"));
    m_toolbar = toolbar;
    connect(toolbar, &Toolbar::didRemoveItem, this, &WindowToolbarController::toolbarDidRemoveItem);
    // By this point the path bar, m_toolbar and the removal signal are all in place, so an item
    // requested from here on finds its view and its removal is noticed. The customization is
    // created after the delegate for the same reason: items it brings in can be answered.
    toolbar->setDelegate(this);
    m_customization = std::make_unique<BrowserToolbar>(*toolbar, m_services.preferences(), m_host.page());
}

void WindowToolbarController::setPathBar(QWidget* bar)
{
    if (!bar || bar == m_pathBar)
        return;
    // A QPointer, because removing the toolbar item below may already destroy the old bar; it then
    // reads null and the final delete does nothing.
    QPointer<QWidget> old = m_pathBar;
    // With the label pointer cleared, updateLocation stops writing text and from now on only
    // decides whether the item is hidden.
    m_locationLabel = nullptr;
    m_pathBar = bar;
    bar->hide();
    bar->setParent(m_host.page());
    // The item is made again around the new bar, in the same place.
    if (Toolbar* bar = toolbar()) {
        // m_pathBar already names the new widget here, so makeLocationItem wraps that one when the
        // item is made again. An index of -1 means the user has taken the item out, and the new
        // bar just waits hidden in the page.
        const int index = bar->itemIdentifiers().indexOf(QLatin1String(BrowserToolbar::pathBar));
        if (index >= 0) {
            bar->removeItem(index);
            bar->insertItem(QString::fromLatin1(BrowserToolbar::pathBar), index);
        }
    }
    delete old.data();
    updateLocation();
}

void WindowToolbarController::refresh()
{
    if (m_host.isClosed() || !toolbar() || !m_host.activePane())
        return;
    // The view-mode control is set up before the validation at the end, because
    // validateToolbarItem answers for it with the enabled state set here.
    if (m_items.viewMode)
        configureViewModeItem(*m_items.viewMode);
    updateLocation();
    updateDualPaneItem();
    toolbar()->validateVisibleItems();
}

void WindowToolbarController::updateLocation()
{
    const Pane* pane = m_host.activePane();
    if (!pane)
        return;
    if (m_locationLabel) {
        const Destination& destination = pane->destination();
        if (destination.folderURL()) {
            // In a folder, columnLocation is preferred when it has a value, and the pane's own
            // location is used otherwise. The label gets the shortened tilde form and the tooltip
            // the display path.
            const URL shown = pane->columnLocation.value_or(pane->location());
            m_locationLabel->setText(Format::tildePath(shown));
            m_locationLabel->setToolTip(shown.displayPath());
        } else {
            // A destination without a folder URL has no path to show, so the title stands in, and
            // the tooltip is emptied to remove the path of the previous folder.
            m_locationLabel->setText(pane->title().text);
            m_locationLabel->setToolTip(QString());
        }
    }
    // Each pane shows its own address then.
    if (m_items.pathBar)
        m_items.pathBar->setHidden(m_host.paneCount() > 1 && m_services.preferences().dualPaneAddressBars());
}

void WindowToolbarController::updateDualPaneItem()
{
    if (!m_items.dualPane)
        return;
    const QString symbol = m_host.paneCount() > 1 ? QStringLiteral("rectangle.split.2x1.fill")
                                               : QStringLiteral("rectangle.split.2x1");
    // The image is replaced only when the symbol differs, so the frequent calls from refresh do
    // not build the same icon again.
    if (m_items.dualPane->symbol() != symbol)
        m_items.dualPane->setImage(symbol, toolbarIcon(symbol));
}

bool WindowToolbarController::toolbarCommandAvailable(const VellFilesCommand& command)
{
    const Toolbar* bar = toolbar();
    if (m_host.isClosed() || m_host.hasAttachedSheet() || (bar && bar->customizationPaletteIsRunning()))
        return false;
    QWidget* focus = QApplication::focusWidget();
    // The focus widget counts only if it is in this window: typing in another window does not
    // disable these buttons. A read-only field with the focus does not either.
    if (focus && m_host.page() && focus->window() == m_host.page()->window() && isEditableText(focus))
        return false;
    // validateCommand takes a non-const reference, so it gets a local copy of the command's item.
    CommandItem item = command.item();
    return m_host.validateCommand(command.owner(), item);
}

void WindowToolbarController::performToolbarCommand(ToolbarItem& sender)
{
    const Toolbar* bar = toolbar();
    if (!bar)
        return;
    const auto& items = bar->items();
    // The sender is compared by address with the items now in the toolbar, which rules out an item
    // that was made but never inserted, or one already removed, before its identifier is read.
    if (std::find(items.begin(), items.end(), &sender) == items.end())
        return;
    const VellFilesCommand* command = BrowserToolbar::command(sender.identifier());
    // Availability is asked again at the click, since the button's enabled state dates from the
    // last validation and a sheet may have opened since.
    if (command && toolbarCommandAvailable(*command))
        perform(*command);
}

void WindowToolbarController::customizeToolbar()
{
    if (m_host.isClosed() || m_host.hasAttachedSheet() || !toolbar())
        return;
    toolbar()->runCustomizationPalette();
}

void WindowToolbarController::revealToolbarItem(const QString& identifier)
{
    Toolbar* bar = toolbar();
    if (m_host.isClosed() || !bar)
        return;
    // The toolbar is shown even when the item is already in it, because a hidden toolbar would
    // keep the item out of sight.
    bar->show();
    // The check prevents a second copy. The size is the index just past the end: with five items
    // the new one goes in at 5.
    if (!bar->itemIdentifiers().contains(identifier))
        bar->insertItem(identifier, int(bar->items().size()));
}

void WindowToolbarController::toolbarDidRemoveItem(ToolbarItem* item)
{
    if (!item)
        return;
    // The handle is dropped first, so later updates such as refresh do not reach an item that has
    // left the toolbar.
    m_items.forget(item);
    // The path bar stays the window's while it is out of the toolbar.
    if (m_pathBar && item->view() == m_pathBar) {
        // The bar is hidden before it moves to the page; otherwise it could show there outside any
        // layout. During setPathBar this branch is not taken for the old bar, since m_pathBar
        // already names the new one.
        m_pathBar->hide();
        m_pathBar->setParent(m_host.page());
    }
}

QStringList WindowToolbarController::toolbarDefaultItemIdentifiers(Toolbar&)
{
    return BrowserToolbar::defaults();
}

QStringList WindowToolbarController::toolbarAllowedItemIdentifiers(Toolbar&)
{
    return BrowserToolbar::allowed();
}

// Turns an identifier into a new item. Plain command buttons are tried first, then the special
// items one by one; an unknown identifier gives null. Factories that take `inserted` register the
// item with the window only when it is true, so an item made for another purpose does not replace
// the live handle.
ToolbarItem* WindowToolbarController::toolbarItem(Toolbar&, const QString& identifier, bool inserted)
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

// The answer becomes the item's enabled state. Identifiers are tested first and the action last;
// an item that matches nothing, such as the transfers item, stays enabled.
bool WindowToolbarController::validateToolbarItem(ToolbarItem& item)
{
    const QString& identifier = item.identifier();
    if (const VellFilesCommand* command = BrowserToolbar::command(identifier))
        return toolbarCommandAvailable(*command);
    // Back and Forward skip toolbarCommandAvailable, so an open sheet or a focused text field does
    // not disable them by itself; the window's validation decides.
    if (is(identifier, BrowserToolbar::back) || is(identifier, BrowserToolbar::forward)) {
        const VellFilesCommand& command =
            is(identifier, BrowserToolbar::back) ? VellFilesCommand::goBack() : VellFilesCommand::goForward();
        CommandItem asked = command.item();
        return !m_host.isClosed() && m_host.validateCommand(command.owner(), asked);
    }
    // The view-mode control is enabled as the active pane's mode allows.
    if (is(identifier, BrowserToolbar::viewMode))
        return item.isEnabled();
    if (is(identifier, BrowserToolbar::sidebarMode))
        return !m_host.isClosed();
    if (is(identifier, BrowserToolbar::search))
        return !m_host.isClosed();
    // Sharing does not exist yet.
    if (is(identifier, BrowserToolbar::share))
        return false;
    if (const VellFilesCommand* command = commandSent(item.action())) {
        CommandItem asked = command->item();
        return !m_host.isClosed() && m_host.validateCommand(command->owner(), asked);
    }
    return true;
}

// Handles buttons that carry an action instead of an onActivate callback. Actions other than the
// two in commandSent are ignored.
void WindowToolbarController::toolbarSendAction(ToolbarItem& item)
{
    const VellFilesCommand* command = commandSent(item.action());
    if (command && !m_host.isClosed())
        perform(*command);
}

ToolbarItem* WindowToolbarController::makeCommandItem(const QString& identifier, const VellFilesCommand& command)
{
    auto* item = new ToolbarItem(identifier);
    item->setLabel(BrowserToolbar::label(command));
    item->setPaletteLabel(command.title());
    item->setToolTip(command.title());
    if (const std::optional<QString> symbol = command.imageSymbol())
        item->setImage(*symbol, toolbarIcon(*symbol));
    // The callback holds a QPointer because the item can outlive this controller; a late click
    // then does nothing. The command is not captured: performToolbarCommand finds it again from
    // the sender's identifier.
    item->onActivate = [self = QPointer(this)](ToolbarItem& sender) {
        if (self)
            self->performToolbarCommand(sender);
    };
    return item;
}

ToolbarItem* WindowToolbarController::makeNavigationItem(const QString& identifier)
{
    const bool back = is(identifier, BrowserToolbar::back);
    const VellFilesCommand& command = back ? VellFilesCommand::goBack() : VellFilesCommand::goForward();
    auto* item = new ToolbarItem(identifier);
    item->setLabel(command.title());
    const std::optional<QString> keys = command.shortcut(m_shortcuts);
    const QString tip = back ? localized("Back (%1)", "Toolbar tooltip with its shortcut")
                             : localized("Forward (%1)", "Toolbar tooltip with its shortcut");
    // The "(%1)" text is used only when a shortcut exists; without one the plain title avoids a
    // tooltip with an unfilled placeholder.
    item->setToolTip(keys ? tip.arg(*keys) : command.title());
    if (const std::optional<QString> symbol = command.imageSymbol())
        item->setImage(*symbol, toolbarIcon(*symbol));
    item->setVisibilityPriority(ToolbarItem::priorityHigh);
    // Through the window's own commands, as the menu's Back and Forward go.
    item->onActivate = [self = QPointer(this), &command](ToolbarItem&) {
        if (self && !self->m_host.isClosed())
            self->perform(command);
    };
    return item;
}

ToolbarItem* WindowToolbarController::makeLocationItem(const QString& identifier, bool inserted)
{
    auto* item = new ToolbarItem(identifier);
    item->setLabel(localized("Location", "Toolbar item: the path bar"));
    item->setImage(QStringLiteral("folder"), toolbarIcon(QStringLiteral("folder")));
    item->setVisibilityPriority(ToolbarItem::priorityHigh);
    // There is a single path bar widget, so only an inserted item may take it. An item made with
    // `inserted` false shows just the folder icon and label, and the bar in use is not pulled out
    // of the toolbar.
    if (inserted && m_pathBar) {
        m_pathBar->setParent(nullptr);
        item->setView(m_pathBar);
        // The same rule as in updateLocation, applied at once so that an item added while two
        // panes show their own address bars does not appear until the next refresh.
        item->setHidden(m_host.paneCount() > 1 && m_services.preferences().dualPaneAddressBars());
        m_items.adopt(item);
    }
    return item;
}

ToolbarItem* WindowToolbarController::makeSidebarModeItem(const QString& identifier, bool inserted)
{
    // The order carries meaning: index 0 is Places and index 1 is Folders. The selection set
    // below, sidebarModeChanged and sidebarModePrefChanged all rely on 1 being the tree.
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
    group->onActivate = [self = QPointer(this), group](ToolbarItem&) {
        if (self)
            self->sidebarModeChanged(*group);
    };
    if (inserted)
        m_items.adopt(group);
    return group;
}

ToolbarItem* WindowToolbarController::makeViewModeItem(const QString& identifier, bool inserted)
{
    std::vector<ToolbarItemGroup::Segment> segments;
    // Segments are added in the order of BrowserViewModes::segments, which must agree with
    // segment() and fromSegment(), because configureViewModeItem converts between index and mode
    // through them.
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
    // The tooltip names a range of shortcuts, so it needs both ends; if either the first or the
    // last mode has no shortcut, the plain text is used.
    group->setToolTip(first && last ? localized("Change how items are shown (%1–%2)").arg(*first, *last)
                                    : localized("Change how items are shown"));
    // A starting value that holds when there is no active pane, since configureViewModeItem then
    // returns without touching the group.
    group->setSelectedIndex(0);
    group->setVisibilityPriority(ToolbarItem::priorityHigh);
    group->onActivate = [self = QPointer(this), group](ToolbarItem&) {
        if (self)
            self->viewModeChanged(*group);
    };
    configureViewModeItem(*group);
    if (inserted)
        m_items.adopt(group);
    return group;
}

ToolbarItem* WindowToolbarController::makeDualPaneItem(const QString& identifier, bool inserted)
{
    auto* item = new ToolbarItem(identifier);
    item->setLabel(localized("Dual Pane"));
    const std::optional<QString> keys = VellFilesCommand::toggleDualPane().shortcut(m_shortcuts);
    item->setToolTip(
        localized("Show two folders side by side (%1). Tab switches sides; F5 copies and F6 moves to the other side.")
            .arg(keys.value_or(QString())));
    // The image is chosen here as well as in updateDualPaneItem, so an item inserted while two
    // panes are open starts with the filled symbol.
    const QString symbol = m_host.paneCount() > 1 ? QStringLiteral("rectangle.split.2x1.fill")
                                               : QStringLiteral("rectangle.split.2x1");
    item->setImage(symbol, toolbarIcon(symbol));
    item->onActivate = [self = QPointer(this)](ToolbarItem&) {
        if (self && !self->m_host.isClosed())
            self->m_host.toggleDualPane();
    };
    if (inserted)
        m_items.adopt(item);
    return item;
}

// Has no onActivate callback, and validateToolbarItem answers false for it, so the button stays
// disabled.
ToolbarItem* WindowToolbarController::makeShareItem(const QString& identifier)
{
    auto* item = new ToolbarItem(identifier);
    item->setLabel(localized("Share", "Toolbar button: share the selection"));
    item->setToolTip(localized("Share the selection: email and more"));
    item->setImage(QStringLiteral("square.and.arrow.up"), toolbarIcon(QStringLiteral("square.and.arrow.up")));
    item->setVisibilityPriority(ToolbarItem::priorityLow);
    return item;
}

ToolbarItem* WindowToolbarController::makeTransfersItem(const QString& identifier)
{
    auto* item = new TransfersToolbarItem(m_services.transfers(), identifier);
    // The job's folder in this window, its last new item selected.
    item->setOnReveal([self = QPointer(this)](QueueJob& job) {
        if (!self || self->m_host.isClosed())
            return;
        const std::vector<URL> created = job.createdItems();
        // A job that created nothing leaves the selection empty, and the folder is revealed with
        // no item chosen. Otherwise the last created item is selected: of three, the third.
        std::optional<URL> select;
        if (!created.empty())
            select = created.back();
        self->m_host.reveal(job.destination().lexicallyStandardized(), std::move(select));
    });
    return item;
}

ToolbarItem* WindowToolbarController::makeSearchItem(const QString& identifier, bool inserted)
{
    auto* item = new SearchToolbarItem(identifier);
    item->setLabel(localized("Search"));
    item->searchField()->setPlaceholderText(localized("Search", "Placeholder of the toolbar search field"));
    item->setImage(QStringLiteral("magnifyingglass"), toolbarIcon(QStringLiteral("magnifyingglass")));
    item->setPreferredWidth(200);
    // The window is handed the search field only for an inserted item; handing over the field of
    // any other item would make its searches follow a field that is not in the toolbar.
    if (inserted) {
        m_items.adopt(item);
        m_host.adoptSearchField(item->searchField());
    }
    return item;
}

void WindowToolbarController::configureViewModeItem(ToolbarItemGroup& group)
{
    Pane* pane = m_host.activePane();
    if (!pane)
        return;
    BrowserViewController& browser = pane->browser();
    const int selected = segment(browser.modes().currentMode());
    // The current mode may have no segment. With three segments, indexes 0 to 2 fit, while 3
    // disables the whole control and leaves its old selection. The enabled state is set back to
    // true below once a mode fits again.
    if (selected >= group.subitemCount()) {
        group.setEnabled(false);
        return;
    }
    group.setSelectedIndex(selected);
    group.setEnabled(true);
    const bool results = browser.ordering().isShowingResults();
    for (int i = 0; i < group.subitemCount(); ++i) {
        const std::optional<BrowserViewMode> mode = BrowserViewModes::fromSegment(i);
        // A segment needs a mode behind it that the panes offer; while the pane shows results,
        // that mode must also support them. In a plain folder the last condition is skipped.
        group.setSegmentEnabled(i, mode && PaneModes::offers(*mode)
                                       && (!results || PaneResults::supports(*mode)));
    }
}

void WindowToolbarController::viewModeChanged(ToolbarItemGroup& group)
{
    Pane* pane = m_host.activePane();
    if (m_host.isClosed() || !pane)
        return;
    pane->browser().modes().setViewModeSegment(group.selectedIndex());
    // The control is read back from the pane after the request, so it shows the mode the pane
    // really has, even if that is not the segment clicked.
    if (m_items.viewMode)
        configureViewModeItem(*m_items.viewMode);
}

void WindowToolbarController::sidebarModeChanged(ToolbarItemGroup& group)
{
    Prefs& preferences = m_services.preferences();
    const bool tree = group.selectedIndex() == 1;
    // The preference is written only when it changes, but the sidebar is opened in either case, so
    // choosing the face already selected still opens a collapsed sidebar.
    if (preferences.sidebarShowsTree() != tree)
        preferences.setSidebarShowsTree(tree);
    // A collapsed sidebar opens to show the face chosen.
    m_host.openCollapsedSidebar();
}

// Brings the switch in line when the preference was changed elsewhere, for example from another
// window. Without the item in the toolbar there is nothing to update, and a later one reads the
// preference when it is made.
void WindowToolbarController::sidebarModePrefChanged()
{
    if (m_items.sidebarMode)
        m_items.sidebarMode->setSelectedIndex(m_services.preferences().sidebarShowsTree() ? 1 : 0);
}

void WindowToolbarController::refreshViewMode()
{
    if (m_items.viewMode)
        configureViewModeItem(*m_items.viewMode);
}

void WindowToolbarController::revealPathBar()
{
    // The item must be in the toolbar before it can be unhidden, as inserting it is what fills
    // m_items.pathBar. Unhiding overrides the dual-pane rule until updateLocation next applies it.
    revealToolbarItem(QString::fromLatin1(BrowserToolbar::pathBar));
    if (m_items.pathBar)
        m_items.pathBar->setHidden(false);
}

} // namespace vf
