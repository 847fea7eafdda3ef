/*
 * Turns the preview key into one of two previews: the coordinator's for a single entry, or a panel
 * for several that this object feeds and steers. toggleQuickLook closes an open preview before it
 * considers opening one, and the panel route waits until the selected files are fetched. The
 * panel's count and items are answered from the live selection, so selectionChanged has to make it
 * reload. Arrow keys from the panel are passed to the pane's focus view.
 */
#include "BrowserView/PaneQuickLook.h"

#include "Browser/BrowserServices.h"
#include "Browser/PaneFetches.h"
#include "BrowserView/PaneModes.h"
#include "BrowserView/PaneNameEditor.h"
#include "BrowserView/PaneSelectionFacts.h"
#include "Platform/AlertWindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>
#include <set>

namespace vf {

namespace {

// Using a set makes the order of selection and repeated paths irrelevant when openQuickLook
// compares two moments.
std::set<std::string> selectionKey(const std::vector<URL>& urls)
{
    // Linux has one spelling of a path; the lexical folding stands in for the short one.
    std::set<std::string> key;
    for (const URL& url : urls)
        key.insert(url.lexicallyStandardized().path());
    return key;
}

bool isTextView(const QWidget* widget)
{
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget)
        || qobject_cast<const QPlainTextEdit*>(widget);
}

} // namespace

PaneQuickLook::PaneQuickLook(PaneQuickLookHost& host, PaneModes& modes, const PaneSelectionFacts& selection,
                             const PaneNameEditor& editor)
    : m_host(host), m_modes(modes), m_selection(selection), m_editor(editor)
{
}

PaneQuickLook::~PaneQuickLook()
{
    BrowserServices& services = m_host.services();
    // toggleQuickLook hands this object to the coordinator as owner, so the coordinator must let
    // go of it here.
    services.previews().forget(*this);
    // The panel showed this pane's items: it goes with them.
    if (QuickLookPanel* panel = existingPanel(); panel && panel->dataSource() == this) {
        // Data source and delegate are cleared before the panel is ordered out, so closing it
        // can't call back into an object being destroyed.
        endPreviewPanelControl(*panel);
        panel->orderOut();
    }
}

QuickLookPanel* PaneQuickLook::existingPanel() const
{
    BrowserServices& services = m_host.services();
    return services.quickLookPanelExists() ? services.quickLookPanel() : nullptr;
}

// Follows the same sequence of tests as toggleQuickLook; a change to one needs the matching change
// in the other.
bool PaneQuickLook::canToggle() const
{
    if (m_editor.isEditing())
        return false;
    if (m_host.services().previews().content())
        return true;
    if (QuickLookPanel* panel = existingPanel(); panel && panel->isVisible())
        return true;
    return m_selection.count() > 0;
}

void PaneQuickLook::toggleQuickLook()
{
    // The key belongs to the name editor.
    if (m_editor.isEditing())
        return;
    PreviewCoordinator& previews = m_host.services().previews();
    // Neither this closing step nor the next one asks whether this pane opened the preview.
    if (previews.content()) {
        previews.close();
        return;
    }
    if (QuickLookPanel* panel = existingPanel(); panel && panel->isVisible()) {
        panel->orderOut();
        return;
    }
    const std::vector<FileEntry> selection = m_selection.entries();
    // A single entry goes to the coordinator even if it is a folder. An empty selection passes on
    // to openQuickLook, which returns at its empty key.
    if (selection.size() == 1) {
        previews.show(selection.front(), *this, true);
        return;
    }
    // Without a panel to show, no fetch is started.
    if (!m_host.services().quickLookPanel())
        return;
    // The callback may run long after the key press. The guard turns null when the host's object
    // is destroyed, and it is tested before any member is touched.
    QPointer<QObject> pane(m_host.object());
    openQuickLook([this, pane](QuickLookPanel& panel) {
        if (!pane)
            return;
        // Taking control first gives the panel its data source before it is asked to preview.
        beginPreviewPanelControl(panel);
        m_host.services().windows().preview(panel.window(), m_modes.focusView());
    });
}

std::vector<URL> PaneQuickLook::quickLookItems(const std::vector<FileEntry>& entries)
{
    std::vector<URL> items;
    for (const FileEntry& entry : entries) {
        // A symbolic link is kept even when it reports itself as a directory.
        if (!entry.isDirectory() || entry.isSymlink())
            items.push_back(entry.url());
    }
    return items;
}

void PaneQuickLook::openQuickLook(ShowPanel showPanel)
{
    std::vector<URL> items = quickLookItems(m_selection.entries());
    // The key covers all selected URLs while the items leave folders out, so a selection of two
    // folders passes the test below with nothing to fetch.
    const std::set<std::string> key = selectionKey(m_host.selectedURLs());
    if (key.empty())
        return;
    const QWidget* view = m_host.builtView();
    // True when the view sits inside another window, false when it is missing or is itself the
    // top-level widget. Only in the first case does the callback insist on a visible window.
    const bool wasInWindow = view && view->window() && view->window() != view;
    QPointer<QObject> pane(m_host.object());
    m_host.fetches().afterFetching(std::move(items), [this, pane, key, wasInWindow, showPanel] {
        if (!pane)
            return;
        if (wasInWindow) {
            const QWidget* now = m_host.builtView();
            if (!now || !now->window()->isVisible())
                return;
        }
        // The user moved on to other items meanwhile.
        const std::set<std::string> current = selectionKey(m_host.selectedURLs());
        // One shared path is enough. With a and b selected at the start, b and c now still open
        // the panel, while c alone or an empty selection does not.
        if (std::none_of(current.begin(), current.end(), [&key](const std::string& path) { return key.contains(path); }))
            return;
        if (QuickLookPanel* panel = m_host.services().quickLookPanel())
            showPanel(*panel);
    });
}

void PaneQuickLook::selectionChanged()
{
    m_host.services().previews().selectionChanged(*this);
    // The panel may be showing another source's items, so it is reloaded only when this object
    // feeds it.
    if (QuickLookPanel* panel = existingPanel(); panel && panel->isVisible() && panel->dataSource() == this)
        panel->reloadData();
}

void PaneQuickLook::refreshPanel()
{
    if (QuickLookPanel* panel = existingPanel(); panel && panel->isVisible())
        panel->refreshCurrentPreviewItem();
}

void PaneQuickLook::beginPreviewPanelControl(QuickLookPanel& panel)
{
    panel.setDelegate(this);
    panel.setDataSource(this);
}

void PaneQuickLook::endPreviewPanelControl(QuickLookPanel& panel)
{
    panel.setDataSource(nullptr);
    panel.setDelegate(nullptr);
}

int PaneQuickLook::numberOfPreviewItems()
{
    return int(m_host.selectedURLs().size());
}

std::optional<URL> PaneQuickLook::previewItem(int index)
{
    const std::vector<URL> urls = m_host.selectedURLs();
    // The selection is read afresh on each call, so it may have shrunk since the count was given:
    // index 2 of a former three items yields nothing once two are left.
    if (index < 0 || std::size_t(index) >= urls.size())
        return std::nullopt;
    return urls[std::size_t(index)];
}

// Returns true only when the key was passed on to the pane; each refusal returns false.
bool PaneQuickLook::handle(const QuickLookPanel::Key& key)
{
    const bool arrow =
        key.key == Qt::Key_Left || key.key == Qt::Key_Right || key.key == Qt::Key_Up || key.key == Qt::Key_Down;
    constexpr Qt::KeyboardModifiers held = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    // The keypad modifier is not in the mask, so an arrow key that carries just that one is still
    // accepted.
    if (!arrow || (key.modifiers & held) || key.textHasFocus || m_editor.isEditing())
        return false;
    if (const std::shared_ptr<AlertWindow> window = m_host.alertWindow(); window && window->hasSheet())
        return false;
    QWidget* focus = m_modes.focusView();
    if (!focus)
        return false;
    // A text field with the focus in the pane's window keeps the arrows for its cursor.
    if (const QWidget* first = focus->window()->focusWidget(); first && isTextView(first))
        return false;
    // The current mode moves its selection as if the key had been pressed in it.
    QKeyEvent press(QEvent::KeyPress, key.key, Qt::NoModifier);
    // sendEvent delivers before it returns, which is why an event on the stack will do. The result
    // is true whether or not the view accepted the key.
    QApplication::sendEvent(focus, &press);
    return true;
}

std::vector<FileEntry> PaneQuickLook::selectedEntries() const
{
    return m_selection.entries();
}

QObject* PaneQuickLook::ownerObject()
{
    return m_host.object();
}

QWidget* PaneQuickLook::ownerWindow()
{
    QWidget* view = m_host.builtView();
    return view ? view->window() : nullptr;
}

void PaneQuickLook::focusOwner()
{
    QWidget* focus = m_modes.focusView();
    if (!focus)
        return;
    // Activation is needed too, because setFocus in an inactive window takes effect only once that
    // window becomes active.
    focus->window()->activateWindow();
    focus->setFocus(Qt::OtherFocusReason);
}

} // namespace vf
