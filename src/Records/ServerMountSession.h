#pragma once

#include "Records/ServerConnection.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace vf {

// Runs one share mount at a time for a window: a new attempt or cancel() drops the running one,
// whose late answer then reaches nobody. Main thread only.
class ServerMountSession final : public QObject {
    Q_OBJECT
public:
    using Receive = std::function<void(std::optional<ServerConnection::Outcome>)>;

    explicit ServerMountSession(ServerMounter mounter, QObject* parent = nullptr);
    ~ServerMountSession() override;

    bool isConnecting() const noexcept { return m_request != nullptr; }
    // `receive` gets the answer on the main thread unless the attempt was replaced or cancelled.
    // `askLogin` is asked when the share wants a name and password the address doesn't carry.
    void connect(const QUrl& url, Receive receive, ServerConnection::AskLogin askLogin = {});
    void cancel();

private:
    static QCoro::Task<void> run(QPointer<ServerMountSession> self, ServerMounter mounter, QUrl url,
                                 std::shared_ptr<ServerConnection::Request> request, Receive receive);

    ServerMounter m_mounter;
    std::shared_ptr<ServerConnection::Request> m_request;
};

} // namespace vf
