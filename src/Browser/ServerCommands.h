#pragma once

#include "Browser/PaneTask.h"
#include "Connections/RemoteServer.h"
#include "Platform/AlertWindow.h"
#include "Platform/URL.h"
#include "Remote/RemoteCopyStore.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vf {

// The work on servers the commands hand over; the program binds the shared remote files
// service, tests record the calls. Every call may throw vf::Cancelled (silent) or an error whose
// sentence the runner shows.
struct ServerOperations {
    using Expected = std::optional<RemoteServer>;
    // The names the server folder holds, as the server spells them.
    std::function<QCoro::Task<std::vector<std::string>>(URL folder, Expected expected)> names;
    // Each answers the new item's local copy URL.
    std::function<QCoro::Task<URL>(QString name, URL folder, Expected expected)> makeFolder;
    std::function<QCoro::Task<URL>(QString name, URL folder, Expected expected)> makeFile;
    std::function<QCoro::Task<URL>(URL item, QString name)> rename;
    std::function<QCoro::Task<void>(std::vector<URL> items, std::map<QString, RemoteServer> expected)> remove;
    // The items' new local copy URLs.
    std::function<QCoro::Task<std::vector<URL>>(std::vector<URL> items, URL folder, Expected expected)> move;
    // Writes the script as a command file and opens it in the user's terminal; false when it was
    // not written or no terminal took it. Runs on when the pane closes.
    std::function<QCoro::Task<bool>(QString name, std::string body)> openCommandFile;
};

// What the server commands use of their pane. Main thread only.
class ServerCommandContext {
public:
    // An upload for the transfer queue: the items, the server folder, the names left out and
    // the record the folder must still belong to.
    struct Upload {
        std::vector<URL> items;
        URL folder;
        std::set<std::string> skipping;
        std::optional<RemoteServer> expected;
    };

    virtual ~ServerCommandContext() = default;
    virtual const RemoteCopyStore& serverCopies() const = 0;
    virtual std::optional<URL> targetDirectory() const = 0;
    virtual void setPendingSelection(std::vector<URL> urls) = 0;
    virtual void refresh() = 0;
    virtual void renameWhenShown(const URL& url, const URL& folder) = 0;
    // The pane's newest command task; the one before is released, not cancelled.
    virtual void setCommandWork(std::shared_ptr<PaneTask> work) = 0;
    // None while the pane's view has no window.
    virtual std::shared_ptr<AlertWindow> window() = 0;
    virtual QString newFileExtension() const = 0;
    // Hands an upload job to the transfer queue; `finished` runs when it ends, with the local
    // copy URLs of what it placed.
    virtual void upload(Upload upload, std::function<void(std::vector<URL> created)> finished) = 0;
};

// A pane's file commands on folders of saved servers: delete for good after a confirmation, new
// folders and files, rename, copies and moves onto a server, and a terminal on an SFTP server.
// Work runs in tasks that first check the server record is still the one the command saw; a
// cancellation is silent, any other failure is one alert and a refresh. Holds the pane weakly.
// Main thread only.
class ServerCommands {
public:
    ServerCommands(std::weak_ptr<ServerCommandContext> context, ServerOperations operations);

    void remove(const std::vector<URL>& items);
    void copy(const std::vector<URL>& items, const URL& into, bool move);
    void rename(const URL& item, const QString& name);
    void newFolder(const URL& in);
    void newFile(const URL& in);
    // True when the folder lies in a server's copy (then the command was handled, or beeped).
    bool openTerminal(const std::optional<URL>& in);

    // The outermost items that lie in a server copy and are not its top folder, in order.
    static std::vector<URL> serverDeletionTargets(const std::vector<URL>& items, const RemoteCopyStore& copies);
    static bool isServerTop(const URL& url, const RemoteCopyStore& copies);
    // The pane works inside a server's copy: its target folder does, and so does every selected
    // item (a local search result among them does not).
    static bool isOnServer(const std::optional<URL>& target, const std::vector<URL>& selection,
                           const RemoteCopyStore& copies);
    // The kind of the server whose copy holds the target folder.
    static std::optional<RemoteServer::Kind> serverKind(const std::optional<URL>& target, const RemoteCopyStore& copies);
    // The lower-cased names of the local copy folder's entries; empty when it cannot be read.
    static QCoro::Task<std::set<QString>> names(URL folder);
    static QString freeFolderName(const QString& base, const std::set<QString>& taken);
    static QString freeFileName(const std::string& extension, const std::set<QString>& taken);

    using Operation = std::function<QCoro::Task<void>()>;
    // Runs the operation in a task once the folder's server record is still its snapshot.
    void run(const std::optional<URL>& in, Operation operation);

private:
    using Weak = std::weak_ptr<ServerCommandContext>;
    static QCoro::Task<void> runTask(Weak context, std::optional<URL> folder, std::optional<RemoteServer> snapshot,
                                     QString name, Operation operation);
    static void showFailure(const std::shared_ptr<ServerCommandContext>& pane, const QString& name,
                            const std::exception_ptr& error);
    static bool recordsHold(const ServerCommandContext& pane, const std::vector<URL>& targets,
                            const std::map<QString, RemoteServer>& servers);
    static QCoro::Task<void> removeTask(Weak context, ServerOperations operations, std::vector<URL> targets,
                                        std::map<QString, RemoteServer> servers);
    static QCoro::Task<void> moveTask(Weak context, ServerOperations operations, std::vector<URL> items, URL folder,
                                      std::optional<RemoteServer> expected);
    static QCoro::Task<void> clashTask(Weak context, ServerOperations operations, std::vector<URL> items, URL folder,
                                       std::optional<RemoteServer> expected, QString serverName);
    static void askAndUpload(Weak context, std::vector<URL> items, URL folder, std::optional<RemoteServer> expected,
                             std::vector<std::string> clashing, QString serverName);
    static void upload(Weak context, std::vector<URL> items, URL folder, std::set<std::string> skipping,
                       std::optional<RemoteServer> expected);
    static QCoro::Task<void> newItemTask(Weak context, ServerOperations operations, URL folder, bool isFolder,
                                         std::optional<RemoteServer> expected);
    static QCoro::Task<void> renameTask(Weak context, ServerOperations operations, URL item, QString name, URL parent);
    static QCoro::Task<void> terminalTask(ServerOperations operations, URL folder, URL top, RemoteServer server);
    std::optional<RemoteServer> currentRecord(const URL& folder) const;
    // The name of the server whose copy holds the pane's target folder; empty when none does.
    QString serverName() const;
    static bool sameFolder(const std::optional<URL>& a, const URL& b);
    // Selects the results once listed when the pane still shows the folder; refreshes it.
    static void showResults(const Weak& context, const URL& folder, const std::vector<URL>& results);

    Weak m_context;
    ServerOperations m_operations;
};

} // namespace vf
