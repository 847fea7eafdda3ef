#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <concepts>
#include <optional>

// Whether a command aimed at a pane can run now, and the title its item takes, from a few facts
// of the pane. Works on any pane state that offers them. Main thread.
namespace vf::PaneCommandAvailability {

struct Answer {
    bool enabled = false;
    // A replacement title; none: the item keeps its own.
    std::optional<QString> title;
    bool operator==(const Answer&) const = default;
};

// The represented object of "deleteImmediately:" as the Delete key sends it: enabled only where
// every selected item lies in a Trash, where moving to the Trash again means nothing.
inline constexpr char inTrashOnly[] = "inTrash";

// Commands that work on the pane's files.
bool isFileCommand(const QByteArray& action);
// Commands that change the contents of the folder shown.
bool isChange(const QByteArray& action);
// Changes that a server folder answers by its own rules.
bool isServerChange(const QByteArray& action);

// The facts the answer reads.
template <class Pane>
concept PaneState = requires(const Pane& pane, const QByteArray& action, const QVariant& represented) {
    // The destination is a folder (not search results, recents or duplicates).
    { pane.showsFolder() } -> std::convertible_to<bool>;
    { pane.showsSearchResults() } -> std::convertible_to<bool>;
    // The first responder of the pane's window is a text editor (an inline rename, a field).
    { pane.isEditingText() } -> std::convertible_to<bool>;
    { pane.isLoading() } -> std::convertible_to<bool>;
    { pane.showsServerFolder() } -> std::convertible_to<bool>;
    { pane.showsArchiveFolder() } -> std::convertible_to<bool>;
    { pane.selectionCount() } -> std::convertible_to<int>;
    { pane.isFolderEditable() } -> std::convertible_to<bool>;
    { pane.clipboardHasFiles() } -> std::convertible_to<bool>;
    // The pane's own rule for every other case.
    { pane.commandRules(action, represented) } -> std::same_as<Answer>;
};

// How a server folder answers one of its changes.
Answer serverRules(const QByteArray& action, int selectionCount, bool folderEditable, bool clipboardHasFiles);
// An archive's folder is read-only: its changes are off, Move to Trash under its own title.
Answer archiveRules(const QByteArray& action);

template <PaneState Pane>
Answer answer(const QByteArray& action, const QVariant& represented, const Pane& pane)
{
    if (action == "reloadFolder:")
        return Answer {pane.showsFolder() && !pane.showsSearchResults(), std::nullopt};
    if (isFileCommand(action) && (pane.isEditingText() || pane.isLoading()))
        return Answer {false, std::nullopt};
    if (pane.showsServerFolder() && isServerChange(action))
        return serverRules(action, pane.selectionCount(), pane.isFolderEditable(), pane.clipboardHasFiles());
    // Asked only for changes: whether a selected item is in a copy reads the selection.
    if (isChange(action) && pane.showsArchiveFolder())
        return archiveRules(action);
    return pane.commandRules(action, represented);
}

} // namespace vf::PaneCommandAvailability
