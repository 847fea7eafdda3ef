#include "BrowserView/BrowserViewController.h"

#include "Browser/AlertWindow.h"
#include "Browser/BrowserServices.h"
#include "Browser/LocalFileCommands.h"
#include "Browser/PaneCommandAvailability.h"
#include "Model/Clipboard.h"
#include "BrowserView/FileOutlineView.h"
#include "Model/Trash.h"
#include "Platform/Spawn.h"
#include "Prefs/Prefs.h"
#include "Queue/FileCommands.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <algorithm>
#include <array>
#include <string_view>

#include <unistd.h>

namespace vf {

namespace {

// What the pane performs now; the other pane commands wait for their subsystems and find no
// performer, which leaves them disabled.
constexpr std::array<std::string_view, 12> performed {
    "openSelection:", "renameSelection:", "newFolder:", "newFile:", "moveToTrash:", "reloadFolder:", "selectAll:",
    "copy:", "cut:", "paste:", "pasteAndMove:", "copyPath:",
};

bool isTextEditor(const QWidget* widget)
{
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget)
        || qobject_cast<const QPlainTextEdit*>(widget);
}

} // namespace

// The pane's facts as the availability rules read them.
class BrowserViewController::CommandFacts {
public:
    explicit CommandFacts(BrowserViewController& pane) : m_pane(pane), m_selection(pane.selectedURLs()) {}

    bool showsFolder() const { return m_pane.m_loading.directory && !showsSearchResults(); }
    bool showsSearchResults() const { return m_pane.m_ordering.isShowingResults(); }
    bool isEditingText() const
    {
        if (m_pane.m_inlineRename.isEditing())
            return true;
        const QWidget* focus = QApplication::focusWidget();
        return focus && m_pane.m_view && focus->window() == m_pane.m_view->window() && isTextEditor(focus);
    }
    bool isLoading() const { return m_pane.m_loading.isLoadingFolder; }
    // The program reads no server or archive folders yet.
    bool showsServerFolder() const { return false; }
    bool showsArchiveFolder() const { return false; }
    int selectionCount() const { return int(m_selection.size()); }
    bool isFolderEditable() const
    {
        return showsFolder() && ::access(m_pane.m_loading.directory->path().c_str(), W_OK | X_OK) == 0;
    }
    bool clipboardHasFiles() const { return m_pane.m_services.clipboard().hasFiles(); }

    PaneCommandAvailability::Answer commandRules(const QByteArray& action, const QVariant&) const
    {
        using Answer = PaneCommandAvailability::Answer;
        const bool results = showsSearchResults();
        const std::optional<URL>& target = m_pane.m_loading.directory;
        const bool targetIsTrash = !results && target && Trash::isTrash(*target);
        if (action == "moveToTrash:") {
            const QString trashTitle = QCoreApplication::translate("BrowserViewController", "Move to Trash");
            if (m_selection.empty())
                return Answer {false, trashTitle};
            // Items all directly in the Trash go back where they came from.
            if (std::all_of(m_selection.begin(), m_selection.end(), [](const URL& url) { return Trash::contains(url); }))
                return Answer {true, QCoreApplication::translate("BrowserViewController", "Put Back")};
            const bool movable = std::none_of(m_selection.begin(), m_selection.end(), [](const URL& url) {
                return Trash::isInTrash(url) || Trash::isTrash(url);
            });
            return Answer {movable, trashTitle};
        }
        if (action == "openSelection:")
            return Answer {!m_selection.empty(), std::nullopt};
        // One item at a time: several make a batch rename, which the pane does not offer yet.
        if (action == "renameSelection:")
            return Answer {m_selection.size() == 1 && m_pane.canRenameSelection() && m_pane.canCommitRename(),
                           std::nullopt};
        if (action == "newFolder:" || action == "newFile:")
            return Answer {showsFolder() && isFolderEditable() && !targetIsTrash, std::nullopt};
        if (action == "copy:" || action == "cut:")
            return Answer {!m_selection.empty(), std::nullopt};
        if (action == "paste:" || action == "pasteAndMove:")
            return Answer {target && !results && clipboardHasFiles() && !targetIsTrash, std::nullopt};
        if (action == "copyPath:")
            return Answer {true, std::nullopt};
        if (auto answer = m_pane.fileCommandRules(action, m_selection))
            return *answer;
        return Answer {false, std::nullopt};
    }

private:
    BrowserViewController& m_pane;
    std::vector<URL> m_selection;
};

bool BrowserViewController::respondsTo(const QByteArray& action) const
{
    const std::string_view name(action.constData(), std::size_t(action.size()));
    return std::find(performed.begin(), performed.end(), name) != performed.end() || performsFileCommand(action);
}

bool BrowserViewController::validateCommand(CommandItem& item)
{
    // The list's own command: a text field being edited answers it before the pane does.
    if (item.action == "selectAll:") {
        item.enabled = m_outline && m_model->rowCount() > 0;
        return item.enabled;
    }
    const PaneCommandAvailability::Answer answer =
        PaneCommandAvailability::answer(item.action, item.representedObject, CommandFacts(*this));
    item.enabled = answer.enabled;
    if (answer.title)
        item.title = *answer.title;
    if (item.action == "toggleHiddenFiles:")
        item.checked = m_prefs.showHidden();
    else if (item.action == "toggleFoldersFirst:")
        item.checked = m_prefs.foldersFirst();
    return item.enabled;
}

void BrowserViewController::performCommand(const CommandItem& item)
{
    const QByteArray& action = item.action;
    if (action == "openSelection:")
        openSelection();
    else if (action == "renameSelection:")
        renameSelection();
    else if (action == "reloadFolder:")
        refresh(true);
    else if (action == "newFolder:" || action == "newFile:")
        newItem(action == "newFolder:");
    else if (action == "moveToTrash:")
        trashSelection();
    else if (action == "selectAll:" && m_outline)
        m_outline->selectAll();
    else if (action == "copy:" || action == "cut:" || action == "paste:" || action == "pasteAndMove:"
             || action == "copyPath:")
        performClipboardCommand(action);
    else
        performFileCommand(item);
}

void BrowserViewController::newItem(bool folder)
{
    if (m_ordering.isShowingResults() || !m_loading.directory)
        return;
    const URL target = *m_loading.directory;
    if (Trash::isTrash(target))
        return;
    if (folder)
        localCommands().newFolder(target);
    else
        localCommands().newFile(target);
}

void BrowserViewController::trashSelection()
{
    const std::vector<URL> selection = selectedURLs();
    if (selection.empty())
        return;
    // Items all directly in a trash folder mean Put Back.
    if (std::all_of(selection.begin(), selection.end(), [](const URL& url) { return Trash::contains(url); })) {
        if (!m_loading.isLoadingFolder)
            putBack(selectedTrashItems());
        return;
    }
    if (auto work = localCommands().trash(selection))
        commandWork = std::move(work);
}

} // namespace vf
