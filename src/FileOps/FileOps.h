#pragma once

#include "Copies/CopyProviders.h"
#include "FileOps/CreatedFolders.h"
#include "Files/FileIdentity.h"
#include "Files/LandedFiles.h"
#include "Platform/Error.h"
#include "Platform/URL.h"

#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vf {

class OperationLog;
class UndoManager;
struct HistoryEntry;

// A refusal or failure of a file operation, in the kinds the platform's file errors tell apart.
// `description` replaces the kind's own text where one is given; `posixCode` is the system's error
// behind it (0 for none).
class FileOpsError final : public Error {
public:
    enum class Code {
        fileWriteUnknown,
        fileWriteNoPermission,
        fileWriteInvalidFileName,
        fileWriteFileExists,
        posix,   // a system error passed on with a sentence of our own
    };

    FileOpsError(Code code, QString description = {}, std::string path = {}, int posixCode = 0)
        : code(code), description(std::move(description)), path(std::move(path)), posixCode(posixCode)
    {
    }

    Code code;
    QString description;
    std::string path;   // the item (or typed name) it is about
    int posixCode;

    QString message() const override;
};

// The undoable local file operations: rename, move, chains and swaps, new items, and the
// bookkeeping their undo steps share. Paths are bytes throughout. Everything runs on the main
// thread unless marked otherwise; file-system work runs on threads of its own and the operations
// suspend meanwhile. Trashing lives beside this in FileOps+Trash.
namespace FileOps {

// From, to.
using Move = std::pair<URL, URL>;
using Identities = std::map<std::string, FileIdentity>;

struct MoveResult {
    std::vector<Move> done;          // the moves that took effect, in that order
    std::exception_ptr error;        // the first failure
    Identities landed;               // destination path → identity of the item now there
};

// The refusal for items inside read-only copies (archives opened as folders, container files).
const FileOpsError& insideArchiveError();

// --- Rename and move -------------------------------------------------------------------------

// Renames the item within its folder to the name (bytes: a name need not be UTF-8), records a
// "Rename" entry and registers its undo. Returns the new URL. Throws the refusals (read-only
// copy, invalid name, name taken by another item) before anything changes, or the move's error.
// The identical name changes nothing and records nothing; a change of letter case only of the
// same item (a case-insensitive volume) goes through a parking name.
QCoro::Task<URL> rename(URL item, std::string newName, UndoManager* undo, CopyProviders copies, OperationLog* history);

// Moves the items, records one entry under the action name and registers one undo step for the
// moves that took effect; throws the first failure after that.
QCoro::Task<void> move(std::vector<Move> moves, QString actionName, UndoManager* undo, OperationLog* history,
                       CopyProviders copies);
// Moves as one step of a larger change: no entry, no undo.
QCoro::Task<void> moveAsPart(std::vector<Move> moves, CopyProviders copies);
// Performs the moves on a thread of its own; never throws.
QCoro::Task<MoveResult> moveAll(std::vector<Move> moves);
// The same, blocking the calling thread (not the main thread).
MoveResult moveAllNow(const std::vector<Move>& moves);

// Any thread.
std::optional<FileIdentity> identity(const URL& beforeMoving);
// The identity to record for an item that moved to the destination: the one before the move on
// one device, the one read after it when the item crossed devices.
std::optional<FileIdentity> identity(const std::optional<FileIdentity>& before, const URL& movedTo);

// Throws insideArchiveError() when a source or destination lies in a read-only copy.
void refuseReadOnly(const std::vector<Move>& moves, const CopyProviders& copies);

// Registers the undo of finished moves; the step, when performed, registers its own inverse as
// the redo. `landed` holds the identities of the items at the destinations (none: read now).
// `containers` makes the recorded folders again before the moves, or removes those left empty
// after them; the inverse step does the opposite.
void registerMoveUndo(std::vector<Move> moves, QString actionName, UndoManager* undo, std::optional<QUuid> entry,
                      CopyProviders copies, bool marksUndone, std::shared_ptr<LandedFiles> landed, OperationLog* history,
                      CreatedFolders::Change containers = CreatedFolders::Change::none());

// --- Chains, swaps and cycles ------------------------------------------------------------------

struct ChainStep {
    URL from;
    URL to;
    int pair = 0;                    // the input move this step belongs to
    std::optional<int> completes;    // the input move it completes; none for a parking step
    bool isParking() const noexcept { return !completes; }
};

// True when some move's destination is another move's source (folded case: two spellings that
// differ in case only count as one place).
bool isChain(const std::vector<Move>& moves);
std::vector<ChainStep> chainSteps(const std::vector<Move>& moves);
// A fresh ".vellfiles-xxxxxxxx-name" beside the item, at most 255 bytes, cut on a character
// boundary; nothing is created.
URL parkingName(const URL& item);
// Places a parked item under the final name, or the first free variant when that was taken
// meanwhile; returns where it landed. Any thread.
URL unpark(const URL& parked, const URL& final);
// Moves the item into the folder under the name, or the first free numbered variant of it
// (" 2" ... " 10000"), never replacing anything; returns where it landed. Any thread.
URL place(const URL& item, const URL& folder, const std::string& name);
// The chain executor with roll-back; blocking, any thread but the main one.
MoveResult moveChain(const std::vector<Move>& moves);

// --- Undoing past entries of the history ----------------------------------------------------

// Moves the entry's items back, sends the items it created to the Trash, removes the folders
// it made that are empty again, marks it undone and registers a step that reverts the undo.
// Throws the "can’t be undone" error when its items moved or changed, or the failure of a
// step (what was done stays undoable through the revert step).
QCoro::Task<void> undo(OperationLog& history, HistoryEntry entry, UndoManager* undoManager);

// --- Undo bookkeeping ------------------------------------------------------------------------

// Puts a step on the undo manager (itself the target), named by the action's shown title.
void registerStep(const QString& actionName, UndoManager* undo, std::function<void(UndoManager&)> body);
// A step that only writes the entry's undone mark, and registers the opposite mark as its inverse.
void registerLogMark(const QUuid& entry, bool undone, UndoManager& undo, OperationLog* history);
// Queues asynchronous undo work behind all work queued before; one piece runs at a time, in order.
void afterUndoWork(std::function<QCoro::Task<void>()> work);
// True while undo work is queued or running.
bool undoWorkPending();
// Removes the created folders that are empty again (a lone ".DS_Store" goes with them), deepest
// first, each only while it is still the recorded folder. Blocking; never throws.
void removeEmptyFolders(const std::vector<URL>& folders, const Identities& identities);

// "Couldn’t undo “Action”": the title of every undo that stopped.
QString undoFailureMessage(const QString& actionName);
// Shows "Couldn’t undo “Action”" with the error's text on the key window, or as an application
// alert when there is none, through the presenter the application installs.
void reportUndoFailure(const QString& actionName, const Error& error);
void reportUndoFailure(const QString& actionName, std::exception_ptr error);
// The alert's message and informative text.
using AlertPresenter = std::function<void(const QString& message, const QString& informativeText)>;
// Installs the presenter of undo failures; returns the one before.
AlertPresenter setUndoFailurePresenter(AlertPresenter presenter);
// What the user may do instead of an undo that stopped: a button on the failure's alert, a
// question asked before anything is done, and the work.
struct UndoInstead {
    QString button;
    QString question;
    QString questionDetail;
    QString confirm;   // the question's button that acts
    std::function<void()> perform;
};
using InsteadPresenter = std::function<void(const QString& message, const QString& informativeText, UndoInstead instead)>;
// Installs the presenter of undo failures that offer something instead; returns the one before.
// Without one the failure is shown as any other, offering nothing.
InsteadPresenter setUndoInsteadPresenter(InsteadPresenter presenter);
void reportUndoFailure(const QString& actionName, const Error& error, UndoInstead instead);

// --- Free names and new items ------------------------------------------------------------------

// The localized text when it is usable as a file name, else the English text.
QString nameText(const QString& localized, const QString& english);
// The wanted URL when nothing is there, else the first free variant beside it (" 2", " 3" ... or
// " copy", " copy 2" ...). Blocking.
URL available(const URL& wanted, bool copyStyle);
// The name with the suffix inserted (before the extension when it stays last), at most 255
// bytes, cut on a character boundary.
std::string name(const std::string& fileName, const std::string& adding, bool keepingExtension);
std::string newFileName(const std::string& extension, const std::optional<std::string>& stem = std::nullopt);
// The cleaned extension a user typed, or none when it is not acceptable.
std::optional<std::string> newFileExtension(const QString& typed);
// The text cut to at most `maxBytes` UTF-8 bytes on a character (grapheme) boundary; bytes that
// are not UTF-8 count one each.
std::string fitting(const std::string& text, std::size_t maxBytes);

// An empty folder or file under the first free default name ("untitled folder", "untitled" and
// the extension), recorded as "New Folder" or "New File" with an undo that moves it to the Trash
// while it is unchanged. Blocking; the platform's error is thrown unchanged.
URL newFolder(const URL& in, UndoManager* undo, const CopyProviders& copies, OperationLog* history);
URL newFile(const URL& in, const std::string& extension, UndoManager* undo, const CopyProviders& copies,
            OperationLog* history);
// The same with the item made on its own thread; recorded and given its undo on the caller's.
QCoro::Task<URL> newItemInBackground(URL in, bool folder, std::string extension, UndoManager* undo,
                                     CopyProviders copies, OperationLog* history);

} // namespace FileOps
} // namespace vf
