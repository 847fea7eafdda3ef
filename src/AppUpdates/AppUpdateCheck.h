#pragma once

#include "AppUpdates/AppStreamNotes.h"
#include "AppUpdates/AppUpdateResult.h"
#include "AppUpdates/DebianPackages.h"
#include "AppUpdates/FeedAddress.h"
#include "AppUpdates/FlatpakLookup.h"
#include "AppUpdates/InstalledApp.h"
#include "Platform/Cancel.h"
#include "Platform/Error.h"
#include "Platform/URL.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vf {

// Checking other applications for updates: which selected items are applications, what they
// say of themselves, and the one way the check downloads anything.
namespace AppUpdateCheck {

// A desktop entry (a regular file, or a link to one, named "*.desktop" whose entry group says
// Type=Application) or an AppImage (an ELF file marked "AI" and its type at byte 8). Blocking.
bool isApplication(const URL& url);

// One record per URL, in order; never fails: what cannot be read is `unreadable`. The files are
// read, and the package tools asked which packages installed the entries, on an own thread.
QCoro::Task<std::vector<InstalledApp>> read(std::vector<URL> urls, DebianPackages::Settings packages = {});
// The record of one application from its file alone; blocking.
InstalledApp readApp(const URL& url);

// The largest body a fetch returns.
inline constexpr std::int64_t bodyLimit = 8'388'608;
// Redirects followed in one fetch; the next one ends it with its status.
inline constexpr int redirectLimit = 10;

// A download the address rules or the limits ended.
class FetchError final : public Error {
public:
    enum class Kind {
        status,     // a status outside 200-299, also a redirect that was not followed
        tooLarge,   // the body is, or says it is, larger than bodyLimit
        refused,    // the address fails the rules, or its name resolves to a local address
    };
    explicit FetchError(Kind kind, int status = 0) : kind(kind), status(status) {}
    Kind kind;
    int status;
    QString message() const override;
};

// The network's own failure: no route, refused, time-out, a bad certificate.
class NetworkError final : public Error {
public:
    explicit NetworkError(QNetworkReply::NetworkError code) : code(code) {}
    QNetworkReply::NetworkError code;
    QString message() const override;
};

struct FetchSettings {
    // A host name's addresses; the system's resolver when empty. Called on an own thread.
    std::function<std::vector<FeedAddress::Address>(const QString&)> resolver;
    // The authorities trusted; the system's when empty.
    QList<QSslCertificate> authorities;
    // Tests only: where a checked address is really reached (their server's loopback address).
    std::function<FeedAddress::Address(const FeedAddress::Address&)> reach;
    // Set: the body is read only until this says it holds enough (a control file's header), and
    // one it never accepts is returned at its end; past `limit` either way it is tooLarge.
    std::function<bool(const QByteArray& body)> enough;
    std::int64_t limit = bodyLimit;
    std::chrono::milliseconds idleLimit {15'000};
    std::chrono::milliseconds totalLimit {30'000};
    CancelToken token;
};

// The body at an https address on the public network. The name is resolved once, refused when
// any answer is local, and the connection goes to the first answer, the certificate checked
// against the name; every redirect is checked the same way. No proxy, cookies, cache or stored
// credentials; HTTP/1.1. Throws FetchError, NetworkError or Cancelled. Main thread.
QCoro::Task<QByteArray> fetch(QUrl url, FetchSettings settings = {});

// The sentence shown for a failed download.
QString failure(const std::exception_ptr& error);

// The most of a zsync control file read: its header, which comes first.
inline constexpr std::int64_t controlHeaderLimit = 65'536;

// What one check of several applications asks once for all of them.
struct Lookups {
    FlatpakLookup::Answers flatpak;
    // What apt-cache said of the packages; none when it could not be asked.
    std::optional<std::map<std::string, DebianPackages::Policy>> packages;
};

struct CheckSettings {
    DebianPackages::Settings packages;
    FlatpakLookup::Settings flatpak;
    FetchSettings fetch;
    // Where a newer package's or Flatpak's release notes are looked up; none by default (the
    // program gives the system's places, tests their own).
    AppStreamNotes::Settings notes;
};

// One Flatpak lookup and one package policy for all the applications. Never fails.
QCoro::Task<Lookups> lookUp(std::vector<InstalledApp> apps, CheckSettings settings = {});

// Whether a newer version of the application exists and how it is had: the distribution's
// candidate against the installed package, the Flatpak listing, or the SHA-1 an AppImage's zsync
// control file names against the file's own. A newer package or Flatpak carries its release's
// notes when the AppStream catalogues have them. Never fails: what goes wrong is `failed`. Main thread.
QCoro::Task<AppUpdateResult> check(InstalledApp app, Lookups lookups, CheckSettings settings = {});

} // namespace AppUpdateCheck
} // namespace vf
