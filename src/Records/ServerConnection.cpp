/*
 * Checks typed server addresses, mounts the shares they name through GIO and finds the local
 * folder of shares already mounted. The blocking work runs on threads of its own, each with its
 * own GLib main context. A login question raised during a mount goes from that thread to the main
 * thread and holds the mount until it is answered or cancelled. A mount ends as a local folder, a
 * problem with a sentence for the user, or nothing when it was cancelled or given up.
 */
#include "Records/ServerConnection.h"

#include "Platform/PostTo.h"
#include "Support/OwnThread.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <sys/stat.h>

namespace vf {

namespace {

Q_LOGGING_CATEGORY(lcShares, "vellfiles.shares")

QString localized(const char* text, const char* comment = nullptr)
{
    return QCoreApplication::translate("ServerConnection", text, comment);
}

ServerConnection::Problem problemWith(const char* text) { return {localized(text)}; }

// Format characters count too: a zero-width space (U+200B) can't be seen in an address, yet would
// make it name another host or folder.
bool isControl(char32_t scalar)
{
    const auto category = QChar::category(scalar);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

// The scheme under which gvfs knows a share.
QString gioScheme(const QString& scheme)
{
    const QString lower = scheme.toLower();
    if (lower == QLatin1String("cifs"))
        return QStringLiteral("smb");
    if (lower == QLatin1String("http"))
        return QStringLiteral("dav");
    if (lower == QLatin1String("https"))
        return QStringLiteral("davs");
    return lower;
}

QByteArray gioURI(const QUrl& url)
{
    QUrl gio = url;
    gio.setScheme(gioScheme(url.scheme()));
    return gio.toEncoded();
}

// Drops one GObject reference. Owned takes over a reference the caller already holds and adds
// none, so it fits only calls that hand their result over.
struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template<class T>
using Owned = std::unique_ptr<T, Unref>;

// The local folder of a mount (gvfs's FUSE folder); none without gvfs-fuse.
std::optional<URL> localRoot(GMount* mount)
{
    Owned<GFile> root(g_mount_get_root(mount));
    char* path = g_file_get_path(root.get());
    if (!path)
        return std::nullopt;
    // The view points into GLib's buffer, so the URL has to be built before the buffer is freed.
    URL url = URL::fileURL(std::string_view(path), true);
    g_free(path);
    return url;
}

// gvfs's FUSE daemon learns of a new mount a moment after the mount ends: until then its folder
// is missing, and a pane sent there would say so.
void waitUntilPresent(const URL& folder, const CancelToken& token)
{
    struct stat info {};
    // 100 tries 50 ms apart wait about five seconds. Running out of tries is not reported; the
    // caller goes on with the folder either way.
    for (int tries = 0; tries < 100 && !token.isCancelled(); ++tries) {
        if (::stat(folder.path().c_str(), &info) == 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Compares keys rather than addresses, so differences in case, outer slashes or scheme alias don't
// hide a mount. A matching mount without a local folder leaves `found` empty, and the search goes
// on.
std::optional<URL> findMounted(const QUrl& url)
{
    const std::optional<QString> wanted = ServerConnection::key(url);
    if (!wanted)
        return std::nullopt;
    GVolumeMonitor* monitor = g_volume_monitor_get();
    GList* mounts = g_volume_monitor_get_mounts(monitor);
    std::optional<URL> found;
    for (GList* item = mounts; item; item = item->next) {
        auto* mount = G_MOUNT(item->data);
        if (!found) {
            Owned<GFile> root(g_mount_get_root(mount));
            char* uri = g_file_get_uri(root.get());
            const QUrl rootURL = QUrl::fromEncoded(QByteArray(uri));
            g_free(uri);
            if (ServerConnection::key(rootURL) == wanted)
                found = localRoot(mount);
        }
        // The list comes with a reference to each mount, so the loop runs to its end even after a
        // match, to release them all.
        g_object_unref(mount);
    }
    g_list_free(mounts);
    g_object_unref(monitor);
    return found;
}

// The state of one mount on its thread.
struct Mounting {
    // Lives on mountNow's stack while GIO's callbacks hold a plain pointer to it, so mountNow must
    // not return before `done` is set.
    QUrl url;
    const ServerConnection::Request* request = nullptr;
    bool done = false;
    // Set when a login is turned down with nobody left to ask. The error that follows the abort
    // need not speak of a login, so mountNow reads this flag to choose the sentence.
    bool refusedLogin = false;
    // How often the share asked for a login.
    int asked = 0;
    GError* error = nullptr;
};

// Hands the user's answer to the mount operation; the password is never kept or logged.
void answer(GMountOperation* operation, const ServerConnection::Login& login)
{
    if (login.guest) {
        g_mount_operation_set_anonymous(operation, TRUE);
    } else {
        g_mount_operation_set_username(operation, login.user.toUtf8().constData());
        if (!login.domain.isEmpty())
            g_mount_operation_set_domain(operation, login.domain.toUtf8().constData());
        // A named array, so that its bytes can be overwritten once the operation has its own copy.
        QByteArray password = login.password.toUtf8();
        g_mount_operation_set_password(operation, password.constData());
        password.fill('\0');
    }
    g_mount_operation_set_password_save(operation, G_PASSWORD_SAVE_NEVER);
    // The reply comes last, because it tells the waiting mount to read the fields set above.
    g_mount_operation_reply(operation, G_MOUNT_OPERATION_HANDLED);
}

void askPassword(GMountOperation* operation, gchar* message, gchar* defaultUser, gchar* defaultDomain,
                 GAskPasswordFlags flags, gpointer data)
{
    // GIO's own handler, run after ours, queues an "unhandled" reply on the process's main
    // context, that is on the main thread: it would answer the share's next question before the
    // user does (a right password then reads as refused) and race this thread's reply.
    g_signal_stop_emission_by_name(operation, "ask-password");
    auto* mounting = static_cast<Mounting*>(data);
    const QUrl& url = mounting->url;
    const bool first = ++mounting->asked == 1;
    // What the address carries is tried once; after that the user is asked.
    if (first && !url.password().isEmpty() && (flags & G_ASK_PASSWORD_NEED_PASSWORD)) {
        if (flags & G_ASK_PASSWORD_NEED_USERNAME)
            g_mount_operation_set_username(operation, url.userName().toUtf8().constData());
        g_mount_operation_set_password(operation, url.password().toUtf8().constData());
        g_mount_operation_set_password_save(operation, G_PASSWORD_SAVE_NEVER);
        g_mount_operation_reply(operation, G_MOUNT_OPERATION_HANDLED);
        return;
    }
    // An address that names a user is not tried as a guest, since that could open the share under
    // the wrong identity.
    if (first && url.userName().isEmpty() && (flags & G_ASK_PASSWORD_ANONYMOUS_SUPPORTED)) {
        g_mount_operation_set_anonymous(operation, TRUE);
        g_mount_operation_reply(operation, G_MOUNT_OPERATION_HANDLED);
        return;
    }
    if (mounting->request && mounting->request->canAsk()) {
        ServerConnection::LoginQuestion question;
        question.message = QString::fromUtf8(message);
        // A name in the address goes before the one the server suggests.
        question.user = url.userName().isEmpty() ? QString::fromUtf8(defaultUser) : url.userName();
        question.domain = QString::fromUtf8(defaultDomain);
        question.needsUser = flags & G_ASK_PASSWORD_NEED_USERNAME;
        question.needsDomain = flags & G_ASK_PASSWORD_NEED_DOMAIN;
        question.guestAllowed = flags & G_ASK_PASSWORD_ANONYMOUS_SUPPORTED;
        question.again = !first;
        // Blocks this thread until the main thread has an answer; the mount's context stands still
        // meanwhile.
        if (const std::optional<ServerConnection::Login> login = mounting->request->ask(std::move(question))) {
            answer(operation, *login);
            return;
        }
        // The user gave up: the attempt ends without a sentence.
        g_mount_operation_reply(operation, G_MOUNT_OPERATION_ABORTED);
        return;
    }
    // Asked again after our answer, or a login we have nothing for.
    mounting->refusedLogin = true;
    g_mount_operation_reply(operation, G_MOUNT_OPERATION_ABORTED);
}

// Declines questions other than a login, which ends the mount. GIO's own handler is stopped for
// the same reason as in askPassword.
void askQuestion(GMountOperation* operation, gchar*, GStrv, gpointer)
{
    g_signal_stop_emission_by_name(operation, "ask-question");
    g_mount_operation_reply(operation, G_MOUNT_OPERATION_ABORTED);
}

// Called on the mounting thread from mountNow's loop, so `done` needs no lock. The error set here
// is freed by mountNow.
void mountedEnclosing(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* mounting = static_cast<Mounting*>(data);
    g_file_mount_enclosing_volume_finish(G_FILE(source), result, &mounting->error);
    mounting->done = true;
}

// Expects the scheme as gioScheme gives it, "smb" and not "cifs". The list ends with a null
// pointer and belongs to GVfs, so it is not freed.
bool isSupported(const QString& scheme)
{
    const gchar* const* supported = g_vfs_get_supported_uri_schemes(g_vfs_get_default());
    const QByteArray wanted = scheme.toUtf8();
    for (; supported && *supported; ++supported) {
        if (std::strcmp(*supported, wanted.constData()) == 0)
            return true;
    }
    return false;
}

// Runs on its own thread with a main context of its own, so GIO answers there.
std::optional<ServerConnection::Outcome> mountNow(const QUrl& url, const ServerConnection::Request& request)
{
    const CancelToken token = request.token();
    using ServerConnection::Outcome;
    using ServerConnection::Problem;
    const QString scheme = gioScheme(url.scheme());
    if (!isSupported(scheme))
        return Outcome(std::unexpect, Problem {localized("This computer can’t mount “%1://” shares: gvfs and its "
                                                          "backends aren’t installed or running.")
                                                   .arg(url.scheme().toLower())});
    GMainContext* context = g_main_context_new();
    // Has to come before the mount starts: GIO delivers the result to the context that is the
    // thread's default at that moment, and the loop below runs only this one.
    g_main_context_push_thread_default(context);
    Mounting mounting {url, &request};
    Owned<GFile> file(g_file_new_for_uri(gioURI(url).constData()));
    Owned<GMountOperation> operation(g_mount_operation_new());
    g_signal_connect(operation.get(), "ask-password", G_CALLBACK(askPassword), &mounting);
    g_signal_connect(operation.get(), "ask-question", G_CALLBACK(askQuestion), &mounting);
    Owned<GCancellable> cancellable(g_cancellable_new());
    GCancellable* raw = cancellable.get();
    std::optional<Outcome> outcome;
    {
        const auto registration = token.onCancel([raw] { g_cancellable_cancel(raw); });
        g_file_mount_enclosing_volume(file.get(), G_MOUNT_MOUNT_NONE, operation.get(), raw, &mountedEnclosing,
                                      &mounting);
        // Cancelling doesn't leave the loop directly; it makes GIO finish with an error, which
        // sets `done`. Leaving earlier would let a late callback write to a `mounting` that is
        // gone.
        while (!mounting.done)
            g_main_context_iteration(context, TRUE);
    }
    // Read once, so that all the branches below agree even if a cancel arrives between them.
    const bool cancelled = token.isCancelled();
    // An existing mount is as good as a new one: its folder is looked up in the same way.
    const bool alreadyMounted = mounting.error && g_error_matches(mounting.error, G_IO_ERROR, G_IO_ERROR_ALREADY_MOUNTED);
    if (mounting.error && !alreadyMounted) {
        qCInfo(lcShares) << "Mounting a share failed:" << mounting.error->message;
        const QString text = QString::fromUtf8(mounting.error->message);
        // The refused login goes first, as the abort's own error may map to no sentence. Codes
        // mean something only within their domain, so an error from another domain is passed on as
        // a general failure. When problem() gives nothing, the outcome stays empty and the attempt
        // ends quietly.
        if (mounting.refusedLogin && !cancelled)
            outcome = Outcome(std::unexpect, *ServerConnection::problem(G_IO_ERROR_PERMISSION_DENIED, text));
        else if (cancelled)
            outcome = std::nullopt;
        else if (const auto found = ServerConnection::problem(
                     mounting.error->domain == G_IO_ERROR ? mounting.error->code : G_IO_ERROR_FAILED, text))
            outcome = Outcome(std::unexpect, *found);
    } else if (!cancelled) {
        GError* error = nullptr;
        GMount* mount = g_file_find_enclosing_mount(file.get(), nullptr, &error);
        std::optional<URL> root = mount ? localRoot(mount) : std::nullopt;
        if (mount)
            g_object_unref(mount);
        if (error)
            g_error_free(error);
        // Second way to the folder, for when GIO names no enclosing mount or that mount has no
        // local path.
        if (!root)
            root = findMounted(url);
        if (root) {
            waitUntilPresent(*root, token);
            outcome = Outcome(*root);
        } else
            outcome = Outcome(std::unexpect, Problem {localized("The share is mounted, but it has no local folder "
                                                                "(gvfs-fuse isn’t running).")});
    }
    if (mounting.error)
        g_error_free(mounting.error);
    // Released before the loop below, so that anything this leaves queued on the context is still
    // handled.
    operation.reset();
    file.reset();
    // Let GIO drop what it still holds for this context before it goes.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return outcome;
}

} // namespace

namespace ServerConnection {

// For the mount's thread only: it sleeps until a reply comes, and on the main thread it would
// block the very thread that has to show the question.
std::optional<Login> Request::ask(LoginQuestion question) const
{
    if (!m_askLogin || isCancelled())
        return std::nullopt;
    // Shared with the callbacks, because a reply may still come after ask() has returned, for
    // instance from a login dialog closed after a cancel.
    struct Waiting {
        std::mutex mutex;
        std::condition_variable changed;
        bool answered = false;
        std::optional<Login> login;
    };
    const auto waiting = std::make_shared<Waiting>();
    const auto reply = [waiting](std::optional<Login> login) {
        std::lock_guard lock(waiting->mutex);
        // The first reply wins; a cancel and the user's answer can both arrive.
        if (waiting->answered)
            return;
        waiting->answered = true;
        waiting->login = std::move(login);
        waiting->changed.notify_all();
    };
    const auto registration = token().onCancel([reply] { reply(std::nullopt); });
    const bool posted =
        postTo(QCoreApplication::instance(), [ask = m_askLogin, question = std::move(question), reply, waiting] {
            {
                // Cancelled before the main thread came to it: nobody is asked.
                std::lock_guard lock(waiting->mutex);
                if (waiting->answered)
                    return;
            }
            // Called with the mutex released: a handler that replies at once locks it again in
            // `reply`, which would deadlock.
            ask(question, reply);
        });
    // Without a posted question nobody would reply, and the wait below would last until a cancel.
    if (!posted)
        return std::nullopt;
    std::unique_lock lock(waiting->mutex);
    // The condition also covers a reply given before the wait began.
    waiting->changed.wait(lock, [&] { return waiting->answered; });
    if (isCancelled())
        return std::nullopt;
    return std::move(waiting->login);
}

std::expected<QUrl, Problem> url(const QString& typed)
{
    QString text = typed.trimmed();
    if (text.isEmpty())
        return std::unexpected(problemWith("Type a server address, like smb://server/share."));
    // Goes through whole code points, so characters outside the 16-bit range are not judged by
    // their surrogate halves.
    for (const char32_t scalar : text.toUcs4()) {
        if (isControl(scalar))
            return std::unexpected(problemWith("That address has characters a server address can’t."));
    }
    // Done before parsing, or "nas:445/docs" would be read as having the scheme "nas".
    if (!text.contains(QLatin1String("://")))
        text.prepend(QLatin1String("smb://"));
    QUrl parsed(text, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty())
        return std::unexpected(problemWith("That isn’t a server address. Try smb://server/share."));
    const QString scheme = parsed.scheme().toLower();
    if (std::none_of(schemes.begin(), schemes.end(), [&](const char* s) { return scheme == QLatin1String(s); }))
        return std::unexpected(Problem {
            localized("VellFiles connects to SMB, AFP, NFS and WebDAV (https://) servers, not “%1://”.").arg(scheme)});
    if (parsed.host().isEmpty())
        return std::unexpected(problemWith("The address needs a server name, like smb://server/share."));
    parsed.setScheme(scheme);
    if (!parsed.isValid())
        return std::unexpected(problemWith("That isn’t a server address."));
    return parsed;
}

QString displayString(const QUrl& url)
{
    if (!url.isValid())
        return url.toString();
    return url.toString(QUrl::RemovePassword);
}

// Gives nothing for errors that need no message: a cancel, or a failure GIO marks as already
// handled with the user. mountNow takes "already mounted" as success before it gets here.
std::optional<Problem> problem(int gioErrorCode, const QString& systemText)
{
    switch (gioErrorCode) {
    case G_IO_ERROR_CANCELLED:
    case G_IO_ERROR_FAILED_HANDLED:
        return std::nullopt;
    case G_IO_ERROR_PERMISSION_DENIED:
    case G_IO_ERROR_PROXY_AUTH_FAILED:
        return problemWith("The server didn’t accept the name or password.");
    case G_IO_ERROR_NOT_FOUND:
        return problemWith("The server doesn’t have that shared folder.");
    case G_IO_ERROR_ALREADY_MOUNTED:
    case G_IO_ERROR_EXISTS:
        return problemWith("Something else is already mounted there.");
    case G_IO_ERROR_HOST_NOT_FOUND:
    case G_IO_ERROR_HOST_UNREACHABLE:
    case G_IO_ERROR_NETWORK_UNREACHABLE:
    case G_IO_ERROR_CONNECTION_REFUSED:
    case G_IO_ERROR_TIMED_OUT:
        return problemWith("The server couldn’t be reached. Check the address and your network.");
    case G_IO_ERROR_NOT_SUPPORTED:
        return problemWith("The server wants a way of signing in that the system doesn’t offer.");
    default:
        return Problem {localized("The server couldn’t be connected to (%1).").arg(systemText)};
    }
}

std::optional<QString> key(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    // Decoded, so "My%20Files" and "My Files" compare as equal.
    QString path = url.path(QUrl::FullyDecoded);
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return gioScheme(url.scheme()) + QLatin1String("://") + url.host().toLower() + QLatin1Char('/') + path.toLower();
}

// Takes its arguments by value, since references could dangle while the coroutine is suspended.
QCoro::Task<std::optional<Outcome>> mount(QUrl url, std::shared_ptr<Request> request)
{
    if (request->isCancelled())
        co_return std::nullopt;
    auto work = [url, request] { return mountNow(url, *request); };
    std::optional<Outcome> outcome = co_await OwnThread::run(std::move(work));
    // A cancel during the work discards even a successful result; the share itself is not
    // unmounted.
    if (request->isCancelled())
        co_return std::nullopt;
    co_return outcome;
}

QCoro::Task<std::optional<URL>> mounted(QUrl url)
{
    auto work = [url] {
        // Gives GIO a context of this thread for the lookup. It is pushed and popped on the same
        // thread, as GLib requires.
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        std::optional<URL> found = findMounted(url);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
        return found;
    };
    co_return co_await OwnThread::run(std::move(work));
}

} // namespace ServerConnection

} // namespace vf
