/*
 * Gives one pane its server commands and tells whether a folder or URL lies in a saved server's
 * copy. The commands are built on first request from two parts: a context that passes questions
 * and results to the pane's host, and a set of closures that call the shared remote files service.
 * Uploads take another path, as jobs added to the transfer list. Host and services are held by
 * reference throughout, so both must outlive the pane's commands.
 */
#include "BrowserView/PaneServers.h"

#include "Browser/BrowserServices.h"
#include "Browser/ServerCommands.h"
#include "BrowserView/PaneReads.h"
#include "BrowserView/PaneRename.h"
#include "Dev/ProjectActions.h"
#include "Prefs/Prefs.h"
#include "Queue/RemoteUploadJob.h"
#include "Queue/TransferQueue.h"
#include "Remote/RemoteFiles.h"
#include "Remote/RemoteServices.h"

namespace vf {

namespace {

// The folder and expected server come in by value, so the coroutine owns them across the wait; the
// service is a bare pointer and must live until the task ends. Names come out sorted and without
// duplicates, as the set holds them, in UTF-8.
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
    return {files.copies(), [&files](std::vector<URL> items, URL into, std::optional<RemoteServer> expected,
                                     std::shared_ptr<StopFlag> stop, std::function<void(std::int64_t)> progress) {
                return files.upload(std::move(items), std::move(into), {}, std::move(expected), std::move(stop),
                                    std::move(progress));
            }};
}

// The pane's side of the server commands, bound to the shared remote files service.
ServerOperations operationsOn(RemoteFiles& files, Prefs& preferences)
{
    // Each closure copies this pointer, so it stays usable after this function returns, for as
    // long as the service lives.
    RemoteFiles* on = &files;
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

// Asks the host anew on each call and keeps no pane state, so a command that runs long sees the
// folder and window of that moment, not those at its start.
class PaneServers::Context final : public ServerCommandContext {
public:
    Context(PaneServersHost& host, BrowserServices& services) : m_host(host), m_services(services) {}

    const RemoteCopyStore& serverCopies() const override { return m_services.remote().copies(); }
    std::optional<URL> targetDirectory() const override { return m_host.targetDirectory(); }
    void setPendingSelection(std::vector<URL> urls) override { m_host.setPendingSelection(std::move(urls)); }
    void refresh() override { m_host.reads().refresh(false); }
    void renameWhenShown(const URL& url, const URL& folder) override { m_host.rename().renameWhenShown(url, folder); }
    void setCommandWork(std::shared_ptr<PaneTask> work) override { m_host.setCommandWork(std::move(work)); }
    std::shared_ptr<AlertWindow> window() override { return m_host.viewAlertWindow(); }
    QString newFileExtension() const override { return m_services.preferences().newFileExtension(); }
    void upload(Upload upload, std::function<void(std::vector<URL>)> finished) override
    {
        auto job = std::make_shared<RemoteUploadJob>(std::move(upload.items), std::move(upload.folder),
                                                     std::move(upload.skipping), std::move(upload.expected),
                                                     uploadSender(m_services.remote().files()),
                                                     m_services.copies());
        // Set before the job is added and started, so even a quick end is reported. The handler
        // reads the job from its argument; capturing the shared pointer would make the job own
        // itself.
        job->onFinish = [finished = std::move(finished)](ListedJob& ended) { finished(ended.createdItems()); };
        m_services.transfers().add(job);
        job->start();
    }

private:
    PaneServersHost& m_host;
    BrowserServices& m_services;
};

PaneServers::PaneServers(PaneServersHost& host, BrowserServices& services) : m_host(host), m_services(services) {}

// Defined here because the unique pointer needs the complete command type to delete it. The
// commands go before the pane's own hold on the context, in reverse order of declaration.
PaneServers::~PaneServers() = default;

ServerCommands& PaneServers::commands()
{
    if (!m_commands) {
        m_context = std::make_shared<Context>(m_host, m_services);
        m_commands = std::make_unique<ServerCommands>(
            m_context, operationsOn(m_services.remote().files(), m_services.preferences()));
    }
    return *m_commands;
}

bool PaneServers::isServerFolder(const std::optional<URL>& folder) const
{
    // No folder gives false before the copies are asked.
    return folder && m_services.remote().copies().contains(*folder);
}

std::optional<QString> PaneServers::serverOf(const URL& url) const
{
    if (const auto copy = m_services.remote().copies().server(url))
        return copy->server.id;
    return std::nullopt;
}

bool PaneServers::showsServerFolder() const
{
    // The host can still name a folder while results show, so that folder alone would not do:
    // results shown over a server's folder give false.
    return !m_host.showsResults() && isServerFolder(m_host.shownFolder());
}

} // namespace vf
