#pragma once

#include "Platform/Cancel.h"
#include "Platform/URL.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <array>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace vf {

// Network shares: what the user typed turned into a share address, the share mounted through
// GIO (gvfs gives it a local folder), a share that is already mounted found again, and every
// mount failure worded for the user.
namespace ServerConnection {

inline constexpr std::array<const char*, 6> schemes {"smb", "cifs", "afp", "nfs", "https", "http"};

// A sentence for the user, returned instead of thrown.
struct Problem {
    QString message;
    friend bool operator==(const Problem&, const Problem&) = default;
};

// The mount point of a mounted share, or why it could not be mounted.
using Outcome = std::expected<URL, Problem>;

// What a share asks when it wants a login.
struct LoginQuestion {
    // The server's own words.
    QString message;
    QString user;
    QString domain;
    bool needsUser = false;
    bool needsDomain = false;
    bool guestAllowed = false;
    // An earlier answer was not accepted.
    bool again = false;
};

// The user's answer; a guest login carries no name or password.
struct Login {
    QString user;
    QString domain;
    QString password;
    bool guest = false;
};

// Asked on the main thread; the reply is called once, on the main thread, with none when the
// user gives up.
using AskLogin = std::function<void(LoginQuestion, std::function<void(std::optional<Login>)>)>;

// One mount attempt, shared by the caller and the mount; cancel() may come from any thread, at
// any moment, also before the mount has started.
class Request {
public:
    Request() = default;
    explicit Request(AskLogin askLogin) : m_askLogin(std::move(askLogin)) {}

    void cancel() noexcept { m_source.cancel(); }
    bool isCancelled() const noexcept { return m_source.isCancelled(); }
    CancelToken token() const { return m_source.token(); }

    bool canAsk() const noexcept { return bool(m_askLogin); }
    // Asks the user on the main thread and waits for the answer; none when the user gave up, the
    // attempt was cancelled meanwhile or nobody can be asked. Never call it on the main thread.
    std::optional<Login> ask(LoginQuestion question) const;

private:
    CancelSource m_source;
    AskLogin m_askLogin;
};

std::expected<QUrl, Problem> url(const QString& typed);
// The address without its password.
QString displayString(const QUrl& url);
// The sentence for a GIO error (a GIOErrorEnum code and GIO's own text); none for a cancellation.
std::optional<Problem> problem(int gioErrorCode, const QString& systemText);
// What decides whether two addresses name the same share: the scheme (cifs as smb, http(s) as
// gvfs's dav(s)), the host and the path, all in lower case; none without a host.
std::optional<QString> key(const QUrl& url);
// Mounts the share; none when the request was cancelled.
QCoro::Task<std::optional<Outcome>> mount(QUrl url, std::shared_ptr<Request> request);
// The local folder of the share when it is mounted already.
QCoro::Task<std::optional<URL>> mounted(QUrl url);

} // namespace ServerConnection

// The mount operation as a replaceable value (the sheets' tests give their own).
struct ServerMounter {
    using Mount = std::function<QCoro::Task<std::optional<ServerConnection::Outcome>>(
        QUrl, std::shared_ptr<ServerConnection::Request>)>;
    Mount mount;
};

} // namespace vf
