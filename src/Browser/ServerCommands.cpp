/*
 * Carries out a pane's file commands on folders that are local copies of server folders. A command
 * notes the server's record, asks the user where something would be lost, and hands its work as a
 * function to the runner, which starts it on a later turn and drops it if the record has changed
 * meanwhile. Results come back to the pane as a pending selection, a rename or a refresh. Tasks
 * and alert callbacks hold the pane weakly and own copies of everything else, so pane and command
 * object may go away while they wait. After a wait or a prompt, the pane is locked again before it
 * is used.
 */
#include "Browser/ServerCommands.h"

#include "FileOps/FileOps+Trash.h"
#include "FileOps/FileOps.h"
#include "Platform/Error.h"
#include "Platform/Plural.h"
#include "Platform/Spawn.h"
#include "Remote/RemoteCopies.h"
#include "Remote/RemoteFiles.h"
#include "Support/OwnThread.h"
#include "Support/PathSpelling.h"
#include "Support/RealPath.h"
#include "Support/Sounds.h"

#include <QCoreApplication>

#include <algorithm>

#include <dirent.h>

namespace vf {

namespace {

// The translation context is fixed here, and the comment goes along as the disambiguation, so it
// is part of the lookup key: changing its wording loses the existing translation.
QString tr(const char* text, const char* comment = nullptr)
{
    return QCoreApplication::translate("ServerCommands", text, comment);
}

// The slash makes the bare name an absolute path, so it can go through URL's own display rules as
// a whole item does.
QString shownName(const std::string& name)
{
    return URL::fileURL("/" + name).displayName();
}

} // namespace

ServerCommands::ServerCommands(std::weak_ptr<ServerCommandContext> context, ServerOperations operations)
    : m_context(std::move(context)), m_operations(std::move(operations))
{
}

// Compares spelling only: "/c/s/x/../a" and "/c/s/a" match, but a folder and a link to it do not.
// No folder matches nothing.
bool ServerCommands::sameFolder(const std::optional<URL>& a, const URL& b)
{
    return a && a->lexicallyStandardized().path() == b.lexicallyStandardized().path();
}

QString ServerCommands::serverName() const
{
    const auto pane = m_context.lock();
    if (!pane)
        return {};
    const std::optional<URL> target = pane->targetDirectory();
    if (!target)
        return {};
    const auto copy = pane->serverCopies().server(*target);
    return copy ? copy->server.name : QString();
}

// False for a URL outside the copies as well as for one deeper inside a copy, so callers who need
// to tell these apart ask the store themselves.
bool ServerCommands::isServerTop(const URL& url, const RemoteCopyStore& copies)
{
    const auto copy = copies.server(url);
    return copy && copy->top.lexicallyStandardized().path() == url.lexicallyStandardized().path();
}

std::vector<URL> ServerCommands::serverDeletionTargets(const std::vector<URL>& items, const RemoteCopyStore& copies)
{
    // The top folder leaves first: a selection holding it still deletes the other items.
    std::vector<URL> onServers;
    // With the top folder "/c/s", a selection of "/c/s", "/c/s/a" and "/c/s/a/b" leaves "a" and
    // "a/b" here, and then "a" alone. Taking the outermost first would keep only "/c/s", and
    // nothing would be left to delete.
    for (const URL& item : items) {
        if (copies.server(item) && !isServerTop(item, copies))
            onServers.push_back(item);
    }
    return FileOps::outermost(onServers);
}

bool ServerCommands::isOnServer(const std::optional<URL>& target, const std::vector<URL>& selection,
                                const RemoteCopyStore& copies)
{
    if (!target || !copies.server(*target))
        return false;
    // An empty selection passes, so the target folder alone then decides. The items may belong to
    // different servers; only their being in some copy counts.
    return std::ranges::all_of(selection, [&](const URL& url) { return copies.server(url).has_value(); });
}

std::optional<RemoteServer::Kind> ServerCommands::serverKind(const std::optional<URL>& target,
                                                             const RemoteCopyStore& copies)
{
    const auto copy = target ? copies.server(*target) : std::nullopt;
    return copy ? std::optional(copy->server.kind) : std::nullopt;
}

// The runner.

void ServerCommands::run(const std::optional<URL>& in, Operation operation)
{
    const auto pane = m_context.lock();
    if (!pane)
        return;
    const std::optional<URL> folder = in ? in : pane->targetDirectory();
    // Taken now, while the command is given; runTask compares it with the record of a later turn.
    // It stays empty for a folder outside the server copies, and the operation then runs without
    // that comparison.
    std::optional<RemoteServer> snapshot;
    if (folder) {
        if (auto copy = pane->serverCopies().server(*folder))
            snapshot = std::move(copy->server);
    }
    const QString name = snapshot ? snapshot->name : QString();
    // The pane gets the handle before the task starts, so it already holds the work when the first
    // step runs.
    auto handle = PaneTask::make();
    pane->setCommandWork(handle);
    PaneTask::start(handle, runTask(m_context, folder, snapshot, name, std::move(operation)), "ServerCommands.run");
}

QCoro::Task<void> ServerCommands::runTask(Weak context, std::optional<URL> folder,
                                          std::optional<RemoteServer> snapshot, QString name, Operation operation)
{
    // The work starts on a later turn, as a scheduled task would: an edit made before then counts.
    co_await PaneTask::nextTurn();
    // A closed pane, a removed server and an edited record all end the work here in silence,
    // before the operation has been called.
    if (folder && snapshot) {
        const auto pane = context.lock();
        const auto now = pane ? pane->serverCopies().server(*folder) : std::nullopt;
        if (!now || now->server != *snapshot)
            co_return;
    }
    // Keeps the error beyond the catch block, so the alert and the refresh happen after the
    // handler has ended.
    std::exception_ptr failure;
    try {
        co_await operation();
        // Success needs nothing more here: refreshing and selecting belong to the operation's own
        // task.
        co_return;
    } catch (const Cancelled&) {
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // The refresh comes even when no alert can be shown, because an operation may have changed
    // some items before it threw.
    if (const auto pane = context.lock()) {
        showFailure(pane, name, failure);
        pane->refresh();
    }
}

void ServerCommands::showFailure(const std::shared_ptr<ServerCommandContext>& pane, const QString& name,
                                 const std::exception_ptr& error)
{
    const std::shared_ptr<AlertWindow> window = pane->window();
    // One sheet at a time: with no visible window, or with a sheet already open, the error is
    // dropped rather than queued.
    if (!window || !window->isVisible() || window->hasSheet())
        return;
    Alert alert;
    alert.message = tr("“%1” couldn’t make that change", "A server's name").arg(name);
    alert.informativeText = RemoteFiles::message(error);
    window->showSheet(std::move(alert), [](int) {});
}

// Deleting.

void ServerCommands::remove(const std::vector<URL>& items)
{
    const auto pane = m_context.lock();
    if (!pane)
        return;
    const RemoteCopyStore& copies = pane->serverCopies();
    std::vector<URL> targets = serverDeletionTargets(items, copies);
    const std::shared_ptr<AlertWindow> window = pane->window();
    // Nothing is left when the selection held only top folders or items outside the copies.
    // Without a window nobody can confirm, so nothing is deleted.
    if (targets.empty() || !window) {
        Sounds::beep();
        return;
    }
    // A selection can span several servers, so the records are kept by id; a second target on the
    // same server adds nothing.
    std::map<QString, RemoteServer> servers;
    for (const URL& target : targets) {
        if (auto copy = copies.server(target))
            servers.emplace(copy->server.id, std::move(copy->server));
    }
    const auto first = copies.server(targets.front());
    const QString name = first ? first->server.name : serverName();
    Alert alert;
    // One call fills both places at once, so an item whose name contains "%2" is shown as it is.
    // In the plural form the number goes in first and the server's name last, for the same reason.
    alert.message = targets.size() == 1
        ? tr("Delete “%1” from “%2”?", "An item, then a server's name").arg(targets.front().displayName(), name)
        : tr("Delete %1 items from “%2”?", "plural; then a server's name").arg(targets.size()).arg(name);
    alert.informativeText = tr("There’s no Trash on a server: this can’t be undone.");
    alert.buttons = {tr("Delete", "Alert button: delete for good"), tr("Cancel")};
    // Nothing brings it back: Return and Escape both answer Cancel.
    alert.destructiveButton = 0;
    alert.cancelButton = 1;
    // The callback may run long after this call has returned, so it captures copies and not this
    // object.
    window->showSheet(std::move(alert), [context = m_context, operations = m_operations, targets, servers](int button) {
        if (button != 0)
            return;
        const auto pane = context.lock();
        // The prompt can stay open for any time, so the records are compared again before anything
        // starts.
        if (!pane || !recordsHold(*pane, targets, servers))
            return;
        // A short-lived object is enough: the task and the operation take their own copies of the
        // context and the operations.
        ServerCommands commands(context, operations);
        // The runner watches only the first target's server on the way to the next turn; the
        // records of all the servers travel with the targets into the operation. A target is never
        // a top folder, so its parent still lies in the copy.
        commands.run(targets.front().deletingLastPathComponent(), [context, operations, targets, servers] {
            return removeTask(context, operations, targets, servers);
        });
    });
}

bool ServerCommands::recordsHold(const ServerCommandContext& pane, const std::vector<URL>& targets,
                                 const std::map<QString, RemoteServer>& servers)
{
    // One target that has left its copy, changed servers or has an edited record stops the whole
    // deletion, not just its own part.
    return std::ranges::all_of(targets, [&](const URL& target) {
        const auto copy = pane.serverCopies().server(target);
        if (!copy)
            return false;
        const auto kept = servers.find(copy->server.id);
        return kept != servers.end() && kept->second == copy->server;
    });
}

QCoro::Task<void> ServerCommands::removeTask(Weak context, ServerOperations operations, std::vector<URL> targets,
                                             std::map<QString, RemoteServer> servers)
{
    co_await operations.remove(std::move(targets), std::move(servers));
    // Reached only on success; when the removal throws, runTask does the refresh.
    if (const auto pane = context.lock())
        pane->refresh();
}

// Copying, moving and uploading.

void ServerCommands::copy(const std::vector<URL>& items, const URL& into, bool move)
{
    const auto pane = m_context.lock();
    if (items.empty() || !pane)
        return;
    const RemoteCopyStore& copies = pane->serverCopies();
    const auto destination = copies.server(into);
    const std::optional<RemoteServer> expected = destination ? std::optional(destination->server) : std::nullopt;
    // Only a move whose items all lie on the destination's server is done there. One local item
    // among three, or a copy instead of a move, sends the whole batch through the upload.
    const bool withinServer = move && destination && std::ranges::all_of(items, [&](const URL& item) {
        const auto source = copies.server(item);
        return source && source->server.id == destination->server.id;
    });
    const Weak context = m_context;
    const ServerOperations operations = m_operations;
    if (withinServer) {
        run(into, [context, operations, items, into, expected] {
            return moveTask(context, operations, items, into, expected);
        });
        return;
    }
    // The name of the pane's own server is read now, as a fallback for the prompt; the
    // destination's record is preferred there when it exists.
    run(into, [context, operations, items, into, expected, name = serverName()] {
        return clashTask(context, operations, items, into, expected, name);
    });
}

QCoro::Task<void> ServerCommands::moveTask(Weak context, ServerOperations operations, std::vector<URL> items,
                                           URL folder, std::optional<RemoteServer> expected)
{
    // The folder is passed as a copy because showResults needs it after the await.
    const std::vector<URL> moved = co_await operations.move(std::move(items), folder, std::move(expected));
    showResults(context, folder, moved);
}

void ServerCommands::showResults(const Weak& context, const URL& folder, const std::vector<URL>& results)
{
    const auto pane = context.lock();
    if (!pane)
        return;
    // Selected only where the pane still shows the folder.
    if (sameFolder(pane->targetDirectory(), folder) && !results.empty())
        pane->setPendingSelection(results);
    pane->refresh();
}

QCoro::Task<void> ServerCommands::clashTask(Weak context, ServerOperations operations, std::vector<URL> items,
                                            URL folder, std::optional<RemoteServer> expected, QString serverName)
{
    // Asks the server itself, not the local copy, which may be behind.
    const std::vector<std::string> names = co_await operations.names(folder, expected);
    const std::set<std::string> held(names.begin(), names.end());
    // Exactly as spelled: the server tells "a.txt" and "A.txt" apart. Duplicates count.
    std::vector<std::string> clashing;
    for (const URL& item : items) {
        if (std::string name = item.lastPathComponent(); held.contains(name))
            clashing.push_back(std::move(name));
    }
    // With the pane gone there is nobody to ask and no queue to reach, so nothing is uploaded.
    if (context.expired())
        co_return;
    askAndUpload(context, std::move(items), std::move(folder), std::move(expected), std::move(clashing),
                 std::move(serverName));
}

void ServerCommands::askAndUpload(Weak context, std::vector<URL> items, URL folder,
                                  std::optional<RemoteServer> expected, std::vector<std::string> clashing,
                                  QString serverName)
{
    const auto pane = context.lock();
    if (!pane)
        return;
    const auto current = pane->serverCopies().server(folder);
    // The server may have been edited while its names were fetched. Without an expected record
    // there is nothing to compare, and the upload goes on.
    if (expected && (!current || current->server != *expected))
        return;
    const std::shared_ptr<AlertWindow> window = pane->window();
    if (clashing.empty()) {
        upload(context, std::move(items), std::move(folder), {}, std::move(expected));
        return;
    }
    // Two items both called "a.txt" count as 2 in the alert's text but are one name in this set,
    // which leaves both out when skipping.
    std::set<std::string> skipped(clashing.begin(), clashing.end());
    // Nobody can agree to a replacement without a window, so the clashing items stay behind and
    // the rest goes up.
    if (!window) {
        upload(context, std::move(items), std::move(folder), std::move(skipped), std::move(expected));
        return;
    }
    const QString name = current ? current->server.name : serverName;
    Alert alert;
    alert.message = clashing.size() == 1
        ? tr("“%1” is already on “%2”", "An item, then a server's name").arg(shownName(clashing.front()), name)
        : tr("%1 of these items are already on “%2”", "plural; then a server's name").arg(clashing.size()).arg(name);
    alert.informativeText = tr("Replacing them can’t be undone; a folder is merged with the one that’s there.");
    alert.buttons = {tr("Replace", "Alert button: copy over what's on the server"),
                     tr("Skip", "Alert button: leave what's on the server, copy the rest"), tr("Cancel")};
    // The buttons answer by position: 0 replaces, with an empty skip set, and 1 skips. Cancel or
    // any other answer starts nothing.
    window->showSheet(std::move(alert), [context, items, folder, skipped, expected](int button) {
        if (button == 0)
            upload(context, items, folder, {}, expected);
        else if (button == 1)
            upload(context, items, folder, skipped, expected);
    });
}

void ServerCommands::upload(Weak context, std::vector<URL> items, URL folder, std::set<std::string> skipping,
                            std::optional<RemoteServer> expected)
{
    const auto pane = context.lock();
    if (!pane)
        return;
    // The user may answer the prompt after the server was edited.
    if (expected) {
        const auto current = pane->serverCopies().server(folder);
        if (!current || current->server != *expected)
            return;
    }
    // The folder is copied, not moved, into the job: the callback captures it in the same call,
    // and the order in which arguments are evaluated is not fixed.
    pane->upload({std::move(items), folder, std::move(skipping), std::move(expected)},
                 [context, folder](const std::vector<URL>& created) { showResults(context, folder, created); });
}

// New items and renaming.

QCoro::Task<std::set<QString>> ServerCommands::names(URL folder)
{
    // The listing runs on another thread, so it owns its path string and touches neither the pane
    // nor the URL.
    auto listing = [path = folder.path()] {
        std::set<QString> taken;
        DIR* dir = ::opendir(path.c_str());
        if (!dir)
            return taken;
        // A null entry means the end or a read error alike, so a listing that breaks off gives the
        // names read so far.
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name(entry->d_name);
            if (name != "." && name != "..")
                taken.insert(QString::fromUtf8(name.data(), qsizetype(name.size())).toLower());
        }
        ::closedir(dir);
        return taken;
    };
    co_return co_await OwnThread::run(std::move(listing));
}

QString ServerCommands::freeFolderName(const QString& base, const std::set<QString>& taken)
{
    QString candidate = base;
    // With "untitled folder" and "untitled folder 2" taken, the loop tries 2, then 3, and returns
    // "untitled folder 3". The taken names must be lower-cased already, as only the candidate is
    // lowered here.
    for (int n = 2; taken.contains(candidate.toLower()); ++n)
        candidate = base + QLatin1Char(' ') + QString::number(n);
    return candidate;
}

QString ServerCommands::freeFileName(const std::string& extension, const std::set<QString>& taken)
{
    // The number joins the stem, and the extension is handed over apart, so a numbered name keeps
    // its ending.
    const std::string stem = FileOps::newFileName({});
    std::string candidate = FileOps::newFileName(extension);
    for (int n = 2; taken.contains(QString::fromStdString(candidate).toLower()); ++n)
        candidate = FileOps::newFileName(extension, stem + " " + std::to_string(n));
    return QString::fromStdString(candidate);
}

void ServerCommands::newFolder(const URL& in)
{
    if (m_context.expired())
        return;
    // The record is read while the lambda is built, in the same turn as the runner's snapshot, so
    // both describe the server as it was when the command was given.
    run(in, [context = m_context, operations = m_operations, in, expected = currentRecord(in)] {
        return newItemTask(context, operations, in, true, expected);
    });
}

void ServerCommands::newFile(const URL& in)
{
    if (m_context.expired())
        return;
    run(in, [context = m_context, operations = m_operations, in, expected = currentRecord(in)] {
        return newItemTask(context, operations, in, false, expected);
    });
}

std::optional<RemoteServer> ServerCommands::currentRecord(const URL& folder) const
{
    const auto pane = m_context.lock();
    const auto copy = pane ? pane->serverCopies().server(folder) : std::nullopt;
    return copy ? std::optional(copy->server) : std::nullopt;
}

QCoro::Task<void> ServerCommands::newItemTask(Weak context, ServerOperations operations, URL folder, bool isFolder,
                                              std::optional<RemoteServer> expected)
{
    std::string extension;
    if (isFolder) {
        // The base name is fixed before anything is read.
    } else if (const auto pane = context.lock()) {
        // Read before the first await, while the pane is known to be there.
        extension = pane->newFileExtension().toStdString();
    } else {
        co_return;
    }
    const QString base = FileOps::nameText(tr("untitled folder", "Name of a new folder, as Finder names it"),
                                           QStringLiteral("untitled folder"));
    // Free names are chosen from the local copy's listing, compared without case. A folder that
    // cannot be read gives an empty set, and the first candidate is used.
    const std::set<QString> taken = co_await names(folder);
    const QString name = isFolder ? freeFolderName(base, taken) : freeFileName(extension, taken);
    // The record the runner compared goes along, so an edit made while the copy was listed stops it.
    // One await per statement: g++ 12 miscompiles awaits inside a conditional expression.
    auto making = isFolder ? operations.makeFolder(name, folder, expected) : operations.makeFile(name, folder, expected);
    const URL made = co_await std::move(making);
    // If the pane has closed meanwhile, the new item stays under its untitled name.
    if (const auto pane = context.lock())
        pane->renameWhenShown(made, folder);
}

void ServerCommands::rename(const URL& item, const QString& name)
{
    const auto pane = m_context.lock();
    if (!pane)
        return;
    // The top folder stands for the server itself and is no item on it, so it cannot be renamed
    // here.
    if (isServerTop(item, pane->serverCopies())) {
        Sounds::beep();
        return;
    }
    const URL parent = item.deletingLastPathComponent();
    run(parent, [context = m_context, operations = m_operations, item, name, parent] {
        return renameTask(context, operations, item, name, parent);
    });
}

QCoro::Task<void> ServerCommands::renameTask(Weak context, ServerOperations operations, URL item, QString name,
                                             URL parent)
{
    const URL renamed = co_await operations.rename(std::move(item), std::move(name));
    const auto pane = context.lock();
    if (!pane)
        co_return;
    const std::optional<URL> target = pane->targetDirectory();
    // Both folders are put through the same shortening, so two spellings of one folder that it
    // unifies still match. If the user has gone elsewhere, the selection there is left alone.
    if (target && PathSpelling::shortSpelling(*target) == PathSpelling::shortSpelling(parent))
        pane->setPendingSelection({renamed});
    pane->refresh();
}

// The terminal.

bool ServerCommands::openTerminal(const std::optional<URL>& in)
{
    const auto pane = m_context.lock();
    if (!pane || !in)
        return false;
    const auto copy = pane->serverCopies().server(*in);
    if (!copy)
        return false;
    // Still answers true after the beep: the folder is a server's, and the caller must not take it
    // for one that was not handled.
    if (copy->server.kind != RemoteServer::Kind::sftp) {
        Sounds::beep();
        return true;
    }
    // Started apart from the pane's command work and given no context, so it goes on when the pane
    // closes. It uses the record as copied now and does not compare it again.
    spawn(terminalTask(m_operations, *in, copy->top, copy->server), "ServerCommands.openTerminal");
    return true;
}

QCoro::Task<void> ServerCommands::terminalTask(ServerOperations operations, URL folder, URL top, RemoteServer server)
{
    // Both sides resolved alike, so a caches folder reached through a link still matches.
    const URL resolved = co_await RealPath::of(folder);
    const URL resolvedTop = co_await RealPath::of(top);
    // If "/home/u/cache" links to "/big/cache", the folder resolves to "/big/cache/s/a" and
    // matches only a top folder resolved to "/big/cache/s". No path means the folder is not under
    // the top, and no terminal opens.
    const std::optional<std::string> path = RemoteCopies::remotePath(resolved, resolvedTop);
    if (!path) {
        Sounds::beep();
        co_return;
    }
    const QString name = server.name + QStringLiteral(" — Terminal");
    const bool opened = co_await operations.openCommandFile(name, server.terminalScript(QString::fromStdString(*path)));
    if (!opened)
        Sounds::beep();
}

} // namespace vf
