/*
 * Ties each mount to a Request that both the session and its coroutine hold, so run() can tell by
 * comparing the two whether its attempt is still the current one.
 */
#include "Records/ServerMountSession.h"

#include "Platform/Spawn.h"

namespace vf {

ServerMountSession::ServerMountSession(ServerMounter mounter, QObject* parent)
    : QObject(parent), m_mounter(std::move(mounter))
{
}

ServerMountSession::~ServerMountSession() { cancel(); }

void ServerMountSession::connect(const QUrl& url, Receive receive, ServerConnection::AskLogin askLogin)
{
    cancel();
    m_request = std::make_shared<ServerConnection::Request>(std::move(askLogin));
    spawn(run(QPointer(this), m_mounter, url, m_request, std::move(receive)), "ServerMountSession");
}

void ServerMountSession::cancel()
{
    // The member is emptied first, so a second cancel() finds nothing to do.
    if (const auto request = std::exchange(m_request, nullptr))
        request->cancel();
}

QCoro::Task<void> ServerMountSession::run(QPointer<ServerMountSession> self, ServerMounter mounter, QUrl url,
                                          std::shared_ptr<ServerConnection::Request> request, Receive receive)
{
    std::optional<ServerConnection::Outcome> outcome = co_await mounter.mount(url, request);
    // A replaced or cancelled attempt answers nobody.
    if (!self || self->m_request != request || request->isCancelled())
        co_return;
    // Cleared before the call, so `receive` may start another connect() without its new request
    // being wiped afterwards.
    self->m_request = nullptr;
    receive(std::move(outcome));
}

} // namespace vf
