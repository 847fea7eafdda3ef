/*
 * Sorts pane commands into fixed name tables and gives the ready answers for folders on a server
 * or in an archive. The answer template in the header asks the tables first, then sends a server
 * change to serverRules and an archive change to archiveRules; other commands go to the pane's own
 * rules. Nothing here keeps state, so each result depends on the arguments alone.
 */
#include "Browser/PaneCommandAvailability.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <string_view>

namespace vf::PaneCommandAvailability {

namespace {

// Matches the whole name, including its trailing colon. The view only borrows the bytes of the
// action, which is enough because it does not outlive the call.
template <std::size_t N>
bool contains(const std::array<std::string_view, N>& set, const QByteArray& action)
{
    const std::string_view name(action.constData(), std::size_t(action.size()));
    return std::find(set.begin(), set.end(), name) != set.end();
}

constexpr std::array<std::string_view, 17> fileCommands {
    "getInfo:", "openSelection:", "toggleQuickLook:", "copy:", "share:", "duplicate:",
    "cut:", "putBack:", "compress:", "extract:", "newFolder:", "newFile:",
    "paste:", "pasteAndMove:", "renameSelection:", "moveToTrash:", "deleteImmediately:",
};

// The last two names are not in fileCommands, so answer does not switch them off while text is
// edited or the pane loads.
constexpr std::array<std::string_view, 14> changes {
    "duplicate:", "cut:", "putBack:", "compress:", "extract:", "newFolder:", "newFile:",
    "paste:", "pasteAndMove:", "renameSelection:", "moveToTrash:", "deleteImmediately:", "addToSidebar:", "editTags:",
};

// A name added here also needs a branch in serverRules, or it stays disabled on servers.
constexpr std::array<std::string_view, 7> serverChanges {
    "newFolder:", "newFile:", "paste:", "pasteAndMove:", "renameSelection:", "moveToTrash:", "deleteImmediately:",
};

} // namespace

bool isFileCommand(const QByteArray& action)
{
    return contains(fileCommands, action);
}

bool isChange(const QByteArray& action)
{
    return contains(changes, action);
}

bool isServerChange(const QByteArray& action)
{
    return contains(serverChanges, action);
}

Answer serverRules(const QByteArray& action, int selectionCount, bool folderEditable, bool clipboardHasFiles)
{
    // A server has no Trash: the command deletes.
    if (action == "moveToTrash:")
        return Answer {selectionCount > 0, QCoreApplication::translate("PaneCommandAvailability", "Delete…")};
    if (action == "deleteImmediately:")
        return Answer {selectionCount > 0, std::nullopt};
    if (action == "renameSelection:")
        return Answer {selectionCount == 1 && folderEditable, std::nullopt};
    if (action == "paste:" || action == "pasteAndMove:")
        return Answer {folderEditable && clipboardHasFiles, std::nullopt};
    if (action == "newFolder:" || action == "newFile:")
        return Answer {folderEditable, std::nullopt};
    return Answer {false, std::nullopt};
}

Answer archiveRules(const QByteArray& action)
{
    // The title again, since the same item may have been shown as a server's "Delete…".
    if (action == "moveToTrash:")
        return Answer {false, QCoreApplication::translate("PaneCommandAvailability", "Move to Trash")};
    return Answer {false, std::nullopt};
}

} // namespace vf::PaneCommandAvailability
