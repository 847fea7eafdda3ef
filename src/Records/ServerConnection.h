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

// One mount attempt, shared by the caller and the mount; cancel() may come from any thread, at
// any moment, also before the mount has started.
class Request {
public:
    void cancel() noexcept { m_source.cancel(); }
    bool isCancelled() const noexcept { return m_source.isCancelled(); }
    CancelToken token() const { return m_source.token(); }

private:
    CancelSource m_source;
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

    static const ServerMounter& live();
};

} // namespace vf
