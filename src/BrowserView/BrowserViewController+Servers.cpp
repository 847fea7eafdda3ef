/*
 * Connects a pane to the server commands and answers whether a folder belongs to a server. The
 * first call to serverCommands() builds two things: a context through which the commands reach
 * back into the pane, and a set of callbacks that run on the shared remote files service. Uploads
 * take their own path, since the context wraps an upload in a job, lists it with the transfers and
 * starts it. The folder questions are answered from the store of remote copies.
 */
#include "BrowserView/BrowserViewController.h"

#include "Browser/BrowserServices.h"
#include "Browser/ServerCommands.h"
#include "Dev/ProjectActions.h"
#include "Prefs/Prefs.h"
#include "Queue/RemoteUploadJob.h"
#include "Queue/TransferQueue.h"
#include "Remote/RemoteFiles.h"
#include "Remote/RemoteServices.h"

namespace vf {

namespace {

// The folder and the expected server are taken by value because a coroutine can outlive the
// caller's arguments while it is suspended. The service is a plain pointer and must live until the
// names arrive. The set hands over its names sorted and without duplicates, and the vector keeps
// that order.
QCoro::Task<std::vector<std::string>> serverNames(RemoteFiles* files, URL folder, std::optional<RemoteServer> expected)
{
    const std::set<QString> names = co_await files->names(std::move(folder), std::move(expected));
    std::vector<std::string> spelled;
    for (const QString& name : names)
        spelled.push_back(name.toStdString());
    co_return spelled;
}

RemoteUploadJob::Sender uploadSender(RemoteFiles& files)
{
    // The sender keeps a reference to the files service, not to the pane, so a job can go on
    // sending after its pane has closed. The service has to outlive the jobs.
    return {files.copies(), [&files](std::vector<URL> items, URL into, std::optional<RemoteServer> expected,
                                     std::shared_ptr<StopFlag> stop, std::function<void(std::int64_t)> progress) {
                return files.upload(std::move(items), std::move(into), {}, std::move(expected), std::move(stop),
                                    std::move(progress));
            }};
}

// The pane's side of the server commands, bound to the shared remote files service.
ServerOperations operationsOn(RemoteFiles& files, Prefs& preferences)
{
    RemoteFiles* on = &files;
    // The callbacks hold the service and the preferences by address, so both must outlive the
    // operations. Arguments are moved along because the callbacks own them by value.
    ServerOperations operations;
    operations.names = [on](URL folder, ServerOperations::Expected expected) {
        return serverNames(on, std::move(folder), std::move(expected));
    };
    operations.makeFolder = [on](QString name, URL folder, ServerOperations::Expected expected) {
        return on->makeFolder(std::move(name), std::move(folder), std::move(expected));
    };
    operations.makeFile = [on](QString name, URL folder, ServerOperations::Expected expected) {
        return on->makeFile(std::move(name), std::move(folder), std::move(expected));
    };
    operations.rename = [on](URL item, QString name) { return on->rename(std::move(item), std::move(name)); };
    // Deleting takes a map of expected servers where the other checked calls take at most one.
    operations.remove = [on](std::vector<URL> items, std::map<QString, RemoteServer> expected) {
        return on->deleteItems(std::move(items), std::move(expected));
    };
    operations.move = [on](std::vector<URL> items, URL folder, ServerOperations::Expected expected) {
        return on->move(std::move(items), std::move(folder), std::move(expected));
    };
    operations.openCommandFile = [&preferences](QString name, std::string body) {
        return ProjectActions::openCommandFile(std::move(name), std::move(body), preferences);
    };
    return operations;
}

} // namespace

// Lets the commands act on the pane without knowing its class. It holds a bare reference, so calls
// through it need a living pane.
class BrowserViewController::ServerContext final : public ServerCommandContext {
public:
    explicit ServerContext(BrowserViewController& pane) : m_pane(pane) {}

    const RemoteCopyStore& serverCopies() const override { return m_pane.m_services.remote().copies(); }
    std::optional<URL> targetDirectory() const override { return m_pane.targetDirectory(); }
    void setPendingSelection(std::vector<URL> urls) override { m_pane.pending.selection = std::move(urls); }
    void refresh() override { m_pane.refresh(false); }
    void renameWhenShown(const URL& url, const URL& folder) override { m_pane.renameWhenShown(url, folder); }
    void setCommandWork(std::shared_ptr<PaneTask> work) override { m_pane.commandWork = std::move(work); }
    std::shared_ptr<AlertWindow> window() override
    {
        // Null until the pane has a view that sits in a window, so callers must be ready to go
        // without an alert.
        return m_pane.m_view && m_pane.m_view->window() ? m_pane.alertWindow() : nullptr;
    }
    QString newFileExtension() const override { return m_pane.m_prefs.newFileExtension(); }
    void upload(Upload upload, std::function<void(std::vector<URL>)> finished) override
    {
        BrowserServices& services = m_pane.m_services;
        // The request is taken apart by moving its fields into the job, so nothing may read it
        // after this.
        auto job = std::make_shared<RemoteUploadJob>(std::move(upload.items), std::move(upload.folder),
                                                     std::move(upload.skipping), std::move(upload.expected),
                                                     uploadSender(services.remote().files()),
                                                     services.copies());
        // Set before the job starts, so even an upload that ends at once reports the items it
        // created.
        job->onFinish = [finished = std::move(finished)](ListedJob& ended) { finished(ended.createdItems()); };
        // The job joins the transfers before it starts, so it is already listed when its work
        // begins.
        services.transfers().add(job);
        job->start();
    }

private:
    BrowserViewController& m_pane;
};

ServerCommands& BrowserViewController::serverCommands()
{
    // Built on first use, so a pane that runs no server command never pays for it. The context
    // comes first because the commands are constructed from it.
    if (!m_serverCommands) {
        m_serverContext = std::make_shared<ServerContext>(*this);
        m_serverCommands = std::make_unique<ServerCommands>(
            m_serverContext, operationsOn(m_services.remote().files(), m_services.preferences()));
    }
    return *m_serverCommands;
}

bool BrowserViewController::isServerFolder(const std::optional<URL>& folder) const
{
    // No folder counts as not being on a server.
    return folder && m_services.remote().copies().contains(*folder);
}

std::optional<QString> BrowserViewController::serverOf(const URL& url) const
{
    // Gives the id of the server that the URL's copy belongs to, or nothing when the store has no
    // record of the URL.
    if (const auto copy = m_services.remote().copies().server(url))
        return copy->server.id;
    return std::nullopt;
}

bool BrowserViewController::showsServerFolder() const
{
    // Showing results answers no, even if the loaded directory is itself a server folder.
    return !m_ordering.isShowingResults() && isServerFolder(m_loading.directory);
}

void BrowserViewController::copyToServer(const std::vector<URL>& items, const URL& into, bool move)
{
    serverCommands().copy(items, into, move);
}

} // namespace vf
