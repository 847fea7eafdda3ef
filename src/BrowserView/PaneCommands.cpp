/*
 * Decides which pane commands are enabled, how their menu items read, and what runs them. One
 * table maps an action name to an optional check, an optional rule and a performing function, and
 * the public methods look their row up there. Validation either lets the row's check settle the
 * item or asks the shared availability rules, giving them a short-lived view of the pane that
 * reads costly facts on demand. That view passes questions about single commands back to the
 * table. Performing calls the row's function, which hands over to one of the pane's parts or its
 * host.
 */
#include "BrowserView/PaneCommands.h"

#include "Browser/BrowserOrdering.h"
#include "Browser/PaneCommandAvailability.h"
#include "Browser/SelectionSum.h"
#include "BrowserView/FileManagerPeer.h"
#include "BrowserView/PaneArchives.h"
#include "BrowserView/PaneClipboard.h"
#include "BrowserView/PaneCloud.h"
#include "BrowserView/PaneContainers.h"
#include "BrowserView/PaneContextMenu.h"
#include "BrowserView/PaneFileCommands.h"
#include "BrowserView/PaneInfo.h"
#include "BrowserView/PaneModes.h"
#include "BrowserView/PaneNameEditor.h"
#include "BrowserView/PaneOpening.h"
#include "BrowserView/PaneQuickLook.h"
#include "BrowserView/PaneReads.h"
#include "BrowserView/PaneRename.h"
#include "BrowserView/PaneSelectionFacts.h"
#include "BrowserView/PaneServers.h"
#include "BrowserView/PaneSorting.h"
#include "Platform/CommandDispatcher.h"
#include "Prefs/Prefs.h"
#include "Prefs/SortKey.h"
#include "Support/Sounds.h"
#include "Trash/Trash.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QPointer>

#include <algorithm>
#include <array>

#include <unistd.h>

namespace vf {

using Answer = PaneCommandAvailability::Answer;

// The pane's facts as the availability rules read them; the selection's items and where they
// lie are read only by the rules that need them, once per question.
class PaneCommands::Facts {
public:
    // Only the selection's count is read at once; the costlier facts wait until a rule asks. The
    // count is initialized from m_parts, which must therefore stay declared before it.
    explicit Facts(const PaneCommands& commands)
        : m_host(commands.host()), m_parts(commands.parts()), m_count(m_parts.selection.count())
    {
    }

    bool showsFolder() const { return m_host.shownFolder() && !showsSearchResults(); }
    bool showsSearchResults() const { return m_host.showsResults(); }
    bool isEditingText() const { return m_host.isEditingText(); }
    bool isLoading() const { return m_host.isLoadingFolder(); }
    bool showsServerFolder() const { return m_parts.servers.showsServerFolder(); }
    // The shown folder or a selected item is in a read-only copy; the list keeps its selection's
    // answer between refreshes.
    bool showsArchiveFolder() const
    {
        // The target folder is tested first, and the selection is asked only when that says no.
        // While results are shown there is no target, so the selection alone decides.
        if (!m_inCopy) {
            const std::optional<URL> target = m_host.targetDirectory();
            m_inCopy = (target && m_parts.selection.isReadOnlyCopy(*target)) || m_parts.selection.selectionInReadOnlyCopy();
        }
        return *m_inCopy;
    }
    int selectionCount() const { return int(m_count); }
    bool isFolderEditable() const
    {
        // Making an entry in a directory takes both write and search permission, hence the two
        // flags. showsFolder() comes first because it guarantees that the optional read after it
        // holds a folder.
        return showsFolder() && ::access(m_host.shownFolder()->path().c_str(), W_OK | X_OK) == 0;
    }
    bool clipboardHasFiles() const { return m_parts.clipboard.hasFiles(); }
    Answer commandRules(const QByteArray& action, const QVariant& represented) const;

    // The facts the rows read.
    const PaneCommandsHost& host() const { return m_host; }
    const Parts& parts() const { return m_parts; }
    const PaneContextMenu& menu() const { return m_parts.menu; }
    const PaneNameEditor& editor() const { return m_parts.editor; }
    bool any() const { return m_count > 0; }
    std::size_t count() const { return m_count; }
    // No target while results show; then the trash tests do not hold.
    bool targetIsTrash() const
    {
        const std::optional<URL> target = m_host.shownFolder();
        return !showsSearchResults() && target && Trash::isTrash(*target);
    }
    // The count is tested first so that an empty selection doesn't pass as being entirely in the
    // trash.
    bool allInTrash() const { return any() && trash().allDirectlyInTrash(); }
    // The list keeps these between refreshes, until its selection changes.
    const SelectionTrash& trash() const
    {
        if (!m_trash)
            m_trash = m_parts.selection.selectionTrash();
        return *m_trash;
    }
    const std::vector<URL>& urls() const
    {
        if (!m_selection)
            m_selection = m_host.selectedURLs();
        return *m_selection;
    }

private:
    const PaneCommandsHost& m_host;
    const Parts& m_parts;
    std::size_t m_count = 0;
    // The caches are mutable so that const rules can fill them. They are never cleared: a Facts
    // object serves one question and is then dropped, and keeping one longer would give stale
    // answers.
    mutable std::optional<std::vector<URL>> m_selection;
    mutable std::optional<SelectionTrash> m_trash;
    mutable std::optional<bool> m_inCopy;
};

// One command: its action; a check of its own for commands that set their item past the shared
// rules (view options, the list's own Select All, Get Info); else its rule (none: enabled);
// what performs it (none: its subsystem is not built yet, and it stays off).
struct PaneCommands::Row {
    // The view does not own its text. The rows use string literals, which last as long as the
    // program.
    std::string_view action;
    bool (*check)(const PaneCommands&, CommandItem&) = nullptr;
    // commandRules() reads this field and never the check, so a row may carry both, as "getInfo:"
    // does: validate() then uses the check, while questions that come through Facts use the rule.
    Answer (*rule)(const Facts&, const QVariant& represented) = nullptr;
    void (*perform)(PaneCommands&, const CommandItem&) = nullptr;
};

namespace {

using Facts = PaneCommands::Facts;
using Parts = PaneCommands::Parts;

QString tr(const char* text, const char* comment = nullptr)
{
    // The first argument is the context under which translations are filed. Changing it would make
    // the lookups miss and show the source text.
    return QCoreApplication::translate("BrowserViewController", text, comment);
}

bool anotherFileManager()
{
    // The bus is asked on every call, so rules put this test last, where a cheaper one can spare
    // it.
    return FileManagerPeer::isServedByAnotherProcess(QDBusConnection::sessionBus());
}

// The direction is the one applied when the key is newly picked. An item's tag is its position in
// the table below: tag 2 sorts by modification date, newest first. Reordering the table means
// changing the menu's tags too.
struct SortItem {
    SortKey key;
    bool ascending;
};
// The Sort By menu's items by tag.
constexpr std::array<SortItem, 6> sortItems {{
    {SortKey::name, true}, {SortKey::kind, true}, {SortKey::modified, false},
    {SortKey::created, false}, {SortKey::size, false}, {SortKey::tags, true},
}};

bool checkIconSize(const PaneCommands& commands, CommandItem& item)
{
    const bool bigger = item.action == "biggerIcons:";
    const BrowserViewMode mode = commands.parts().modes.currentMode();
    // These modes turn the command off and leave the item's title as it was.
    if (mode == BrowserViewMode::treemap || mode == BrowserViewMode::gallery)
        return false;
    if (mode == BrowserViewMode::grid) {
        item.title = bigger ? tr("Bigger Icons") : tr("Smaller Icons");
        return true;
    }
    const Prefs& prefs = commands.parts().prefs;
    if (bigger) {
        item.title = tr("Bigger Text", "View menu: make file names bigger (⌘+)");
        // Text sizes stop at 16 upwards and at 11 downwards. At 16 only Smaller is on, at 11 only
        // Bigger, and at 12 both are. The grid case above has no such limit.
        return prefs.nameTextSize() < 16;
    }
    item.title = tr("Smaller Text", "View menu: make file names smaller (⌘−)");
    return prefs.nameTextSize() > 11;
}

bool checkSortBy(const PaneCommands& commands, CommandItem& item)
{
    const BrowserOrdering& ordering = commands.parts().ordering;
    const std::optional<BrowserOrdering::Choice> choice = ordering.choice();
    // The range test has to come before the index, as an item may carry a tag outside the table.
    // The tick is set even when the item ends up disabled because results are shown.
    item.checked = item.tag >= 0 && item.tag < int(sortItems.size()) && choice
        && choice->key == sortItems[std::size_t(item.tag)].key;
    return !ordering.isShowingResults();
}

void sortBy(PaneCommands& commands, const CommandItem& item)
{
    if (item.tag < 0 || item.tag >= int(sortItems.size()))
        return;
    const SortItem& chosen = sortItems[std::size_t(item.tag)];
    // Picking the key already in use changes nothing, so a direction the user has reversed is
    // kept: with names sorted descending, choosing Name again doesn't turn them back.
    if (const auto current = commands.parts().ordering.choice(); current && current->key == chosen.key)
        return;
    commands.parts().sorting.applySort(chosen.key, chosen.ascending, true);
}

Answer enabledBySelection(const Facts& facts, const QVariant&)
{
    // An empty title in the answer means that validate() leaves the item's text alone.
    return Answer {facts.any(), std::nullopt};
}

// Nothing of a container's copy is shelved, shared or revealed.
Answer offInContainerCopy(const Facts& facts, const QVariant& represented)
{
    if (facts.menu().isInContainerCopy())
        return Answer {false, std::nullopt};
    return enabledBySelection(facts, represented);
}

Answer moveToTrashRule(const Facts& facts, const QVariant&)
{
    const QString trashTitle = tr("Move to Trash");
    if (!facts.any())
        return Answer {false, trashTitle};
    // Items all directly in the Trash go back where they came from.
    if (facts.allInTrash())
        return Answer {true, tr("Put Back")};
    // Reached when the items are not all directly in the trash. A selection that mixes trashed
    // items with others is refused here and keeps the plain title.
    return Answer {facts.trash().noneInTrash(), trashTitle};
}

// The Delete key's removal for good, only where every selected item is in the Trash.
Answer deleteImmediatelyRule(const Facts& facts, const QVariant& represented)
{
    // Two menu or key items can share this action. The one carrying the trash-only mark needs
    // every selected item in the trash, and any other needs just a selection.
    if (represented == QVariant(QString::fromLatin1(PaneCommandAvailability::inTrashOnly)))
        return Answer {facts.any() && facts.trash().allInTrash(), std::nullopt};
    return enabledBySelection(facts, represented);
}

Answer compressRule(const Facts& facts, const QVariant&)
{
    // Answered early with a general title, because the title used below is worded for the selected
    // items.
    if (!facts.any())
        return Answer {false, tr("Compress", "Menu command: zip the selected items")};
    // The trash and container copy tests match those compressSelection() makes itself, so a
    // disabled item and a refused command agree.
    return Answer {!facts.targetIsTrash() && !facts.menu().isInContainerCopy()
                       && facts.parts().modes.currentMode() != BrowserViewMode::treemap
                       && facts.menu().canWriteBesideSelection(),
                   facts.menu().compressTitle()};
}

Answer extractRule(const Facts& facts, const QVariant&)
{
    // No separate test for an empty selection is needed, since it holds no archives. The title is
    // set even when the command is off.
    return Answer {!facts.targetIsTrash() && !facts.menu().isInContainerCopy() && !facts.menu().selectedArchives().empty()
                       && facts.menu().canWriteBesideSelection(),
                   facts.menu().extractTitle()};
}

// One item is edited in place, several go to the batch rename sheet. A trashed item keeps the
// name its record is filed under.
Answer renameRule(const Facts& facts, const QVariant&)
{
    // No selection gives false, as zero is not above one. A single item also has to pass the
    // editor's own test. Whatever the count, one trashed item turns the command off.
    const bool editable = facts.count() == 1 ? facts.editor().canCommitRename() : facts.count() > 1;
    return Answer {editable && facts.editor().canRenameSelection() && facts.trash().inTrash == 0,
                   facts.menu().renameTitle()};
}

Answer pasteRule(const Facts& facts, const QVariant&)
{
    // Requiring a shown folder matches PaneClipboard, which pastes nothing when the pane has no
    // target directory.
    return Answer {facts.showsFolder() && facts.clipboardHasFiles() && !facts.targetIsTrash(), std::nullopt};
}

Answer newItemRule(const Facts& facts, const QVariant&)
{
    // A folder whose listing failed is excluded even if its permissions would allow a new item.
    return Answer {facts.showsFolder() && facts.isFolderEditable() && !facts.targetIsTrash()
                       && facts.parts().modes.currentMode() != BrowserViewMode::treemap && !facts.host().loadFailed(),
                   std::nullopt};
}

// Revealing depends on what the desktop has: another file manager on the session bus.
Answer showInFinderRule(const Facts& facts, const QVariant&)
{
    if (facts.menu().isInContainerCopy())
        return Answer {false, std::nullopt};
    const bool folder = facts.host().shownFolder() && !facts.showsSearchResults();
    // With nothing selected, the shown folder itself can be revealed. The bus is asked only if
    // there is something to show.
    return Answer {(facts.any() || folder) && anotherFileManager(), std::nullopt};
}

Answer openInTerminalRule(const Facts& facts, const QVariant&)
{
    // A Compose stack opens its project folders, or beeps when it has none here.
    if (facts.parts().containers.isStackContext())
        return Answer {true, std::nullopt};
    // Inside a container copy a shell opens in the container, when it runs.
    if (const std::optional<bool> inContainer = facts.parts().containers.canOpenTerminalInContainer())
        return Answer {*inContainer, std::nullopt};
    // Kept as a function so that the entries are read only when exactly one item is selected. If
    // that item is no folder, the shown folder can still enable the command.
    const auto singleFolder = [&] {
        const std::vector<FileEntry> entries = facts.parts().selection.entries();
        return entries.size() == 1 && entries.front().isDirectory();
    };
    return Answer {(facts.count() == 1 && singleFolder()) || (facts.host().shownFolder() && !facts.showsSearchResults()),
                   std::nullopt};
}

// The item's word names an action that applies to one of the selected containers.
Answer containerActionRule(const Facts& facts, const QVariant& represented)
{
    // A word that names no known action turns the item off before the containers are asked.
    const std::optional<ContainerAction> action = containerAction(represented.toString());
    if (!action)
        return Answer {false, std::nullopt};
    const std::vector<ContainerAction> offered = facts.parts().containers.selectedActions();
    // It is enough that one selected container offers the action; the others need not.
    return Answer {std::ranges::find(offered, *action) != offered.end(), std::nullopt};
}

void openInTerminal(PaneCommands& commands, const CommandItem&)
{
    // The terminal starts once in each project folder: none takes several working folders.
    const auto inFolders = [files = QPointer<PaneFileCommands>(&commands.parts().files)](std::vector<URL> folders) {
        for (const URL& folder : folders)
            if (files)
                files->openTerminalIn(folder);
    };
    // The order follows openInTerminalRule: stack, then container, then plain folder. Each step
    // returns true once it has dealt with the command, so only one of them acts.
    if (commands.parts().containers.openStackInTerminal(inFolders))
        return;
    if (!commands.parts().containers.openTerminalInContainer())
        commands.parts().files.openInTerminal();
}

void toggleHidden(PaneCommands& commands, const CommandItem&)
{
    commands.parts().prefs.setShowHidden(!commands.parts().prefs.showHidden());
}

void toggleFoldersFirst(PaneCommands& commands, const CommandItem&)
{
    commands.parts().prefs.setFoldersFirst(!commands.parts().prefs.foldersFirst());
}

// Read through the parts: the rows are plain functions.
#define VF_PERFORM(call) \
    []([[maybe_unused]] PaneCommands& commands, [[maybe_unused]] const CommandItem& item) { call; }

// Every function here is a plain pointer, so the lambdas can't capture and reach the pane only
// through their arguments. Lookup takes the first match, so an action must appear once; a second
// row with the same name would never be used.
const auto rows = std::to_array<PaneCommands::Row>({
    {"openSelection:", nullptr, enabledBySelection, VF_PERFORM(commands.parts().opening.openSelection())},
    {"openWithApplication:", nullptr, nullptr,
     VF_PERFORM(commands.parts().opening.openWithApplication(item.representedObject))},
    {"openStackWithApplication:", nullptr,
     [](const Facts& facts, const QVariant&) { return Answer {facts.parts().containers.isStackContext(), std::nullopt}; },
     VF_PERFORM(commands.parts().containers.openStackWithApplication(item.representedObject))},
    {"renameSelection:", nullptr, renameRule, VF_PERFORM(commands.parts().rename.renameSelection())},
    {"newFolder:", nullptr, newItemRule, VF_PERFORM(commands.parts().files.newItem(true))},
    {"newFile:", nullptr, newItemRule, VF_PERFORM(commands.parts().files.newItem(false))},
    {"moveToTrash:", nullptr, moveToTrashRule, VF_PERFORM(commands.parts().files.trashSelection())},
    {"putBack:", nullptr, [](const Facts& facts, const QVariant&) { return Answer {facts.allInTrash(), std::nullopt}; },
     VF_PERFORM(commands.parts().files.putBackSelection())},
    {"deleteImmediately:", nullptr, deleteImmediatelyRule,
     VF_PERFORM(commands.parts().files.deleteSelectionImmediately())},
    {"duplicate:", nullptr,
     [](const Facts& facts, const QVariant&) { return Answer {facts.any() && !facts.targetIsTrash(), std::nullopt}; },
     VF_PERFORM(commands.parts().files.duplicateSelection())},
    {"selectAll:", [](const PaneCommands& commands, CommandItem&) { return commands.parts().selection.canSelectAll(); },
     nullptr, VF_PERFORM(commands.parts().selection.selectAll())},
    {"copy:", nullptr, enabledBySelection, VF_PERFORM(commands.parts().clipboard.perform(item.action))},
    {"cut:", nullptr, enabledBySelection, VF_PERFORM(commands.parts().clipboard.perform(item.action))},
    {"paste:", nullptr, pasteRule, VF_PERFORM(commands.parts().clipboard.perform(item.action))},
    {"pasteAndMove:", nullptr, pasteRule, VF_PERFORM(commands.parts().clipboard.perform(item.action))},
    {"copyPath:", nullptr, nullptr, VF_PERFORM(commands.parts().clipboard.perform(item.action))},
    {"addToSidebar:", nullptr, nullptr, VF_PERFORM(commands.parts().files.addToSidebar())},
    {"toggleQuickLook:", nullptr,
     [](const Facts& facts, const QVariant&) { return Answer {facts.parts().quickLook.canToggle(), std::nullopt}; },
     VF_PERFORM(commands.parts().quickLook.toggleQuickLook())},
    {"getInfo:",
     [](const PaneCommands& commands, CommandItem& item) {
         // The represented object is passed both here and to getInfo(), so the check and the
         // command judge the same target.
         return commands.host().info().canGetInfo(item.representedObject);
     },
     enabledBySelection, VF_PERFORM(commands.host().info().getInfo(item.representedObject))},
    {"biggerIcons:", checkIconSize, nullptr, VF_PERFORM(commands.parts().modes.stepIconSize(true))},
    {"smallerIcons:", checkIconSize, nullptr, VF_PERFORM(commands.parts().modes.stepIconSize(false))},
    {"extract:", nullptr, extractRule, VF_PERFORM(commands.parts().archives.extractSelection())},
    {"compress:", nullptr, compressRule, VF_PERFORM(commands.parts().archives.compressSelection())},
    {"openArchiveAsFolder:", nullptr,
     [](const Facts& facts, const QVariant&) {
         // Both counts are needed: the first rejects an archive selected along with other files,
         // the second a single item that is no archive.
         return Answer {facts.count() == 1 && facts.menu().selectedArchives().size() == 1, std::nullopt};
     },
     VF_PERFORM(commands.parts().archives.openArchiveAsFolder())},
    // Like Show in File Manager: only while another file manager serves the session bus.
    {"showArchiveInFinder:", nullptr,
     [](const Facts& facts, const QVariant&) {
         // Reads the shown folder and not the target directory, so the command stays available
         // while results from inside an archive's copy are listed.
         const std::optional<URL> target = facts.host().shownFolder();
         return Answer {target && facts.parts().archives.isArchiveCopy(*target) && anotherFileManager(), std::nullopt};
     },
     VF_PERFORM(commands.parts().archives.showArchiveInFileManager())},
    // Applications' update check: the item is named for the applications selected.
    {"checkAppsForUpdates:", nullptr,
     [](const Facts& facts, const QVariant&) {
         // Needs both a host that offers the update check and at least one selected application.
         // The title is supplied in either case.
         return Answer {facts.host().hasAppUpdates() && !facts.menu().selectedApps().empty(),
                        facts.menu().appUpdatesTitle()};
     },
     VF_PERFORM(commands.host().checkAppsForUpdates())},
    {"addToShelf:", nullptr,
     [](const Facts& facts, const QVariant& represented) {
         // Without a shelf the command is off whatever is selected; with one it follows the same
         // rule as sharing.
         return facts.host().hasShelf() ? offInContainerCopy(facts, represented) : Answer {false, std::nullopt};
     },
     VF_PERFORM(commands.host().addToShelf(commands.host().selectedURLs()))},
    {"editTags:", nullptr,
     [](const Facts& facts, const QVariant&) { return Answer {facts.menu().canTagSelection(), std::nullopt}; },
     VF_PERFORM(commands.host().editTags())},
    {"downloadNow:", nullptr, nullptr, VF_PERFORM(commands.parts().cloud.downloadNow())},
    {"removeDownload:", nullptr, nullptr, VF_PERFORM(commands.parts().cloud.removeDownload())},
    {"toggleHiddenFiles:", [](const PaneCommands& commands, CommandItem& item) {
         // The check only brings the tick up to date from the preference. The command is available
         // in any folder and with any selection.
         item.checked = commands.parts().prefs.showHidden();
         return true;
     },
     nullptr, toggleHidden},
    {"toggleFoldersFirst:", [](const PaneCommands& commands, CommandItem& item) {
         item.checked = commands.parts().prefs.foldersFirst();
         return true;
     },
     nullptr, toggleFoldersFirst},
    {"sortBy:", checkSortBy, nullptr, sortBy},
    {"showInFinder:", nullptr, showInFinderRule, VF_PERFORM(commands.parts().files.showInFileManager())},
    {"openInTerminal:", nullptr, openInTerminalRule, openInTerminal},
    {"reloadFolder:", nullptr, nullptr, VF_PERFORM(commands.parts().reads.reloadFolder())},
    {"showViewOptions:", nullptr,
     [](const Facts& facts, const QVariant&) { return Answer {facts.host().hasViewOptions(), std::nullopt}; },
     VF_PERFORM(commands.host().showViewOptions())},
    // Subsystems not built yet: answered here, and always off.
    {"share:", nullptr, offInContainerCopy, nullptr},
    {"containerAction:", nullptr, containerActionRule,
     VF_PERFORM(commands.parts().containers.containerAction(item.representedObject.toString()))},
});

#undef VF_PERFORM

const PaneCommands::Row* rowOf(const QByteArray& action)
{
    // A view of the caller's bytes, made without copying and compared by content. It is valid only
    // while the action lives, which covers this lookup.
    const std::string_view name(action.constData(), std::size_t(action.size()));
    const auto found = std::ranges::find(rows, name, &PaneCommands::Row::action);
    return found == rows.end() ? nullptr : &*found;
}

} // namespace

Answer PaneCommands::Facts::commandRules(const QByteArray& action, const QVariant& represented) const
{
    const Row* row = rowOf(action);
    // An action without a row or without a rule counts as enabled here. validate() makes up for
    // that by also requiring a row that can perform.
    return row && row->rule ? row->rule(*this, represented) : Answer {true, std::nullopt};
}

PaneCommands::PaneCommands(PaneCommandsHost& host, Parts parts) : m_host(host), m_parts(parts) {}

bool PaneCommands::respondsTo(const QByteArray& action)
{
    // Wider than performs(): "share:" has a row and is answered here, but has no performing
    // function.
    return rowOf(action) != nullptr;
}

bool PaneCommands::performs(const QByteArray& action)
{
    const Row* row = rowOf(action);
    return row && row->perform;
}

bool PaneCommands::validate(CommandItem& item) const
{
    const Row* row = rowOf(item.action);
    if (row && row->check) {
        // The check is called first because it also sets the item's title or tick, which must
        // happen even for a row that can't perform. The shared availability rules are not asked on
        // this path.
        item.enabled = row->check(*this, item) && row->perform;
        return item.enabled;
    }
    // A fresh Facts object per item keeps its cached answers from outliving the state they were
    // read from.
    const Answer answer = PaneCommandAvailability::answer(item.action, item.representedObject, Facts(*this));
    // A command the pane does not perform yet is off whatever its rule says.
    item.enabled = answer.enabled && row && row->perform;
    // The title is replaced even if the command is off, so a disabled item still reads correctly
    // for the selection.
    if (answer.title)
        item.title = *answer.title;
    return item.enabled;
}

void PaneCommands::perform(const CommandItem& item)
{
    // Nothing is validated again here: a command runs even if its item would be disabled, so
    // callers validate first. An unknown action, or one that has no performing function, is
    // ignored.
    if (const Row* row = rowOf(item.action); row && row->perform)
        row->perform(*this, item);
}

bool PaneCommands::isAvailable(const QByteArray& action) const
{
    // Asked without a menu item, so there is no represented object, and the rows' own checks,
    // which need an item to write to, are not run.
    return PaneCommandAvailability::answer(action, QVariant(), Facts(*this)).enabled;
}

} // namespace vf
