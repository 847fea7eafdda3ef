/*
 * Runs a drawing script in a locked offscreen page and hands its string result back to a waiting
 * coroutine, one request at a time. The first request loads the document and later ones draw in
 * the page already there; the script leaves its outcome in the page, and a timer asks for it until
 * it arrives. A failed drawing ends just its request through finish, while cancellation, a time
 * limit, a failed load or a dead web process goes through retire, which closes the renderer for
 * good and drops the page. The revision number lets late callbacks recognise that their request is
 * over.
 */
#include "MarkdownView/OfflineImageRenderer.h"

#include "Platform/ResumeContext.h"
#include "Platform/Spawn.h"
#include "Previews/PreviewError.h"
#include "PreviewWebView/HTMLWebSession.h"
#include "PreviewWebView/WebEngineSetup.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUuid>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>

namespace vf {

// The renderer's page: navigations are the renderer's decision, and it opens no window or file
// panel and keeps the page's console to itself.
class OfflinePage final : public QWebEnginePage {
public:
    // A profile argument selects the base constructor that sets the page's profile, not its
    // parent. The page is therefore owned by nobody and the renderer has to delete it, before the
    // profile.
    OfflinePage(OfflineImageRenderer* renderer, QWebEngineProfile* profile)
        : QWebEnginePage(profile)
        , m_renderer(renderer)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        // A dropped page is deleted later and can outlive its renderer; the pointer is then null
        // and the navigation is refused.
        return m_renderer && m_renderer->acceptNavigation(url, isMainFrame);
    }
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
    QStringList chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) override { return {}; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}

private:
    QPointer<OfflineImageRenderer> m_renderer;
};

namespace {

// Serves the one document at its one address and refuses every other request.
class OfflineDocumentHandler final : public QWebEngineUrlSchemeHandler {
public:
    OfflineDocumentHandler(QUrl url, QByteArray document, QObject* parent)
        : QWebEngineUrlSchemeHandler(parent)
        , m_url(std::move(url))
        , m_document(std::move(document))
    {
    }
    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        // The whole address is compared, so the same address with a query added is refused too.
        if (job->requestMethod() != "GET" || job->requestUrl() != m_url) {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        // The job is the buffer's parent: the engine reads the body after this method returns, and
        // the buffer goes when the job does.
        auto* body = new QBuffer(job);
        body->setData(m_document);
        body->open(QIODevice::ReadOnly);
        job->reply("text/html;charset=utf-8", body);
    }

private:
    QUrl m_url;
    QByteArray m_document;
};

// Page scripts stay on: without them no timer fires in any world, and the libraries wait on
// timers. The document's own policy forbids every script of the page instead.
void lockDown(QWebEngineSettings* settings)
{
    using S = QWebEngineSettings;
    for (S::WebAttribute off :
         {S::JavascriptCanOpenWindows, S::JavascriptCanAccessClipboard, S::JavascriptCanPaste,
          S::LocalContentCanAccessFileUrls, S::LocalContentCanAccessRemoteUrls, S::LocalStorageEnabled,
          S::HyperlinkAuditingEnabled, S::DnsPrefetchEnabled, S::FullScreenSupportEnabled, S::ScreenCaptureEnabled,
          S::ErrorPageEnabled, S::NavigateOnDropEnabled, S::AutoLoadIconsForPage, S::TouchIconsEnabled,
          S::WebRTCPublicInterfacesOnly, S::PluginsEnabled, S::PdfViewerEnabled, S::WebGLEnabled,
          S::AllowRunningInsecureContent, S::AllowGeolocationOnInsecureOrigins,
          S::AllowWindowActivationFromJavaScript})
        settings->setAttribute(off, false);
    settings->setAttribute(S::JavascriptEnabled, true);
    // Addresses with a scheme the engine does not know are dropped instead of being handed to the
    // desktop.
    settings->setUnknownUrlSchemePolicy(S::DisallowUnknownUrlSchemes);
}

QString jsonString(const QString& text)
{
    // QJsonDocument writes only objects and arrays, so the text is wrapped as a member and cut out
    // again: {"s":"a"} loses its first five characters and the closing brace, leaving "a" with its
    // quotes and escapes.
    return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("s"), text}}).toJson(QJsonDocument::Compact))
        .mid(5)
        .chopped(1);
}

// The request's drawing, started and left running: its outcome is kept under the token in the
// application world, "v" and the string, or "x" for anything else. The arguments are one JSON
// literal; only their names, checked to be identifiers, become code.
std::optional<QString> wrapper(const QString& drawing, const QVariantMap& arguments, const QString& token)
{
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_$][A-Za-z0-9_$]*$"));
    QStringList names;
    QStringList values;
    // Names and values grow in step, so each parameter meets its own argument. The map runs in key
    // order: dark and source give the parameters dark,source and the arguments
    // A["dark"],A["source"].
    for (auto it = arguments.cbegin(); it != arguments.cend(); ++it) {
        if (!identifier.match(it.key()).hasMatch())
            return std::nullopt;
        names << it.key();
        values << QStringLiteral("A[%1]").arg(jsonString(it.key()));
    }
    const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(arguments)).toJson(QJsonDocument::Compact);
    // The drawing starts inside a promise callback, so the outer function returns at once and an
    // exception from the drawing ends as "x". The outcomes live in one map on the global object,
    // which lasts from one drawing to the next.
    return QStringLiteral("(function () {\n"
                          "const A = %1;\n"
                          "const box = globalThis.vellfilesOutcomes || (globalThis.vellfilesOutcomes = new Map());\n"
                          "const token = %2;\n"
                          "Promise.resolve().then(() => (async function (%3) {\n%4\n})(%5)).then(\n"
                          "  v => box.set(token, typeof v === 'string' && v.length <= %6 ? 'v' + v : 'x'),\n"
                          "  () => box.set(token, 'x'));\n"
                          "})();")
        .arg(QString::fromUtf8(json), jsonString(token), names.join(u','), drawing, values.join(u','))
        .arg(OfflineImageRenderer::resultLimit);
}

QString pollScript(const QString& token)
{
    // Null means not done yet. An outcome is removed as it is read, so large results do not pile
    // up in the page.
    return QStringLiteral("(function () { const box = globalThis.vellfilesOutcomes, token = %1;"
                          " if (!box || !box.has(token)) return null;"
                          " const outcome = box.get(token); box.delete(token); return outcome; })();")
        .arg(jsonString(token));
}

} // namespace

QString OfflineRenderError::message() const
{
    switch (code) {
    case Code::timedOut: return QStringLiteral("timedOut");
    case Code::loadFailed: return QStringLiteral("loadFailed");
    case Code::webContentProcessTerminated: return QStringLiteral("webContentProcessTerminated");
    }
    return {};
}

QByteArray OfflineImageRenderer::lockedDocument(const QString& head, const QString& body)
{
    // Images and fonts may come only from data URLs, and inline styles stay allowed because the
    // drawings need them. Head and body are filled in by one call, so a percent sign followed by a
    // digit in a style sheet is left as it is.
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                          "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                          "script-src 'none'; style-src 'unsafe-inline'; img-src data:; font-src data:\">"
                          "<style>html{width:1024px}</style>%1</head><body>%2</body></html>")
        .arg(head, body)
        .toUtf8();
}

OfflineImageRenderer::OfflineImageRenderer(const QString& name, QByteArray document, QString drawing, QString library,
                                           TimeLimit timeLimit, Rules rules, QObject* parent)
    : QObject(parent)
    , m_documentURL(QStringLiteral("%1://%2/").arg(QLatin1String(WebEngineSetup::offlineScheme), name))
    , m_drawing(std::move(drawing))
    , m_timeLimit(std::move(timeLimit))
{
    assertMainThread();
    // Off the record (no storage name): nothing is kept, nothing is shared with another page.
    m_profile = new QWebEngineProfile();
    m_profile->setHttpCacheType(QWebEngineProfile::NoCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    m_profile->setSpellCheckEnabled(false);
    lockDown(m_profile->settings());
    // Without rules from the caller the usual content rules apply. Interceptor and scheme handler
    // are in place before the page exists, so its first load already passes through them.
    QWebEngineUrlRequestInterceptor* interceptor =
        rules ? rules(m_documentURL, m_profile) : HTMLWebSession::contentRules(m_documentURL, false, m_profile);
    m_profile->setUrlRequestInterceptor(interceptor);
    m_profile->installUrlSchemeHandler(WebEngineSetup::offlineScheme,
                                       new OfflineDocumentHandler(m_documentURL, std::move(document), m_profile));

    m_page = new OfflinePage(this, m_profile);
    lockDown(m_page->settings());
    QWebEngineScript script;
    script.setName(QStringLiteral("VellFilesLibrary"));
    script.setSourceCode(library);
    script.setInjectionPoint(QWebEngineScript::DocumentReady);
    // The library must share a world with the drawing and polling scripts, since separate worlds
    // do not see each other's globals.
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(false);
    m_page->scripts().insert(script);
    connect(m_page, &QWebEnginePage::loadFinished, this, &OfflineImageRenderer::loaded);
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this, [this] {
        retire(std::make_exception_ptr(OfflineRenderError(OfflineRenderError::Code::webContentProcessTerminated)));
    });

    m_poll.setInterval(pollInterval);
    connect(&m_poll, &QTimer::timeout, this, &OfflineImageRenderer::poll);
}

OfflineImageRenderer::~OfflineImageRenderer()
{
    // Deleting the page runs its pending script callbacks; closed, they drop what they hear.
    m_closed = true;
    ++m_revision;
    if (m_deadline)
        m_deadline->cancel();
    if (m_pending)
        m_pending->answer(Outcome(std::make_exception_ptr(Cancelled())));
    // The page goes first because a profile must outlive its pages. After retire both pointers are
    // already null and these lines do nothing.
    delete m_page.data();
    delete m_profile;
}

QCoro::Task<QString> OfflineImageRenderer::render(QVariantMap arguments, CancelToken token)
{
    assertMainThread();
    // A second request while one is pending is refused, not queued.
    if (m_closed || m_pending)
        throw PreviewError::unsupported();
    const qint64 revision = ++m_revision;
    QPointer<OfflineImageRenderer> self(this);
    // The callback moves to the main thread before it touches the renderer, and the revision keeps
    // a cancellation that arrives after a newer request has begun from ending that one.
    CancelToken::Registration registration = token.onCancel([self, revision] {
        onMain([self, revision] {
            if (self && self->m_revision == revision)
                self->retire(std::make_exception_ptr(Cancelled()));
        });
    });
    if (token.isCancelled())
        throw Cancelled();
    // Shared between the renderer and this coroutine, so the answer can still be read when the
    // renderer has been destroyed in the meantime.
    auto shot = std::make_shared<OneShot<Outcome>>();
    m_pending = shot;
    m_arguments = std::move(arguments);
    // Named: g++ 12 destroys an awaited temporary holding a lambda twice.
    auto answered = OneShot<Outcome>::wait(shot, [self] {
        if (self)
            self->begin();
    });
    Outcome outcome = co_await answered;
    // From here on only locals are used, as the renderer may be gone. The second alternative holds
    // the error, the first the string.
    if (outcome.index() == 1)
        std::rethrow_exception(std::get<1>(outcome));
    co_return std::get<0>(std::move(outcome));
}

void OfflineImageRenderer::close()
{
    // A waiting request fails with Cancelled, later ones with PreviewError::unsupported, and a
    // second close changes nothing.
    retire(std::make_exception_ptr(Cancelled()));
}

void OfflineImageRenderer::begin()
{
    if (m_closed || !m_pending)
        return;
    // Each request gets its own deadline, and for the first one it covers loading the document as
    // well as drawing.
    m_deadline.emplace();
    spawn(limitTime(QPointer<OfflineImageRenderer>(this), m_timeLimit, m_revision, m_deadline->token()),
          "offline drawing time limit");
    if (m_closed)
        return;   // a time limit that had already passed
    if (m_ready)
        draw();
    else
        m_page->load(m_documentURL);
}

// Works through the guarded pointer instead of members, because the wait can outlast the renderer.
QCoro::Task<void> OfflineImageRenderer::limitTime(QPointer<OfflineImageRenderer> self, TimeLimit timeLimit,
                                                  qint64 revision, CancelToken token)
{
    QCoro::Task<void> waiting = timeLimit(token);
    co_await waiting;
    // finish cancels this token, so a wait that ends after its request was answered does nothing.
    if (token.isCancelled() || !self || self->m_revision != revision)
        co_return;
    self->retire(std::make_exception_ptr(OfflineRenderError(OfflineRenderError::Code::timedOut)));
}

bool OfflineImageRenderer::acceptNavigation(const QUrl& url, bool isMainFrame) const
{
    // Only the first load of the document gets through. Once it is in, links, reloads and frames
    // are all refused, so a drawing cannot replace the page.
    return !m_closed && !m_ready && isMainFrame && url == m_documentURL;
}

void OfflineImageRenderer::loaded(bool ok)
{
    // Once the document is in, a refused navigation may end as a failed load: never the renderer's.
    if (m_closed || m_ready || !m_pending)
        return;
    // A failed load closes the renderer instead of leaving it for another try.
    if (!ok)
        return retire(std::make_exception_ptr(OfflineRenderError(OfflineRenderError::Code::loadFailed)));
    m_ready = true;
    draw();
}

void OfflineImageRenderer::draw()
{
    // A fresh token for each drawing keeps an outcome left by an earlier one from being taken for
    // this one's.
    m_token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const std::optional<QString> script = wrapper(m_drawing, m_arguments, m_token);
    // No script has run at this point, so the page is untouched and the renderer stays usable.
    if (!script)
        return finish(Outcome(std::make_exception_ptr(PreviewError::unsupported())));
    // The call cannot hand back what a promise resolves to later, so the result is fetched by
    // polling.
    m_page->runJavaScript(*script, QWebEngineScript::ApplicationWorld);
    m_polling = false;
    m_poll.start();
}

void OfflineImageRenderer::poll()
{
    // One question at a time: a large answer takes longer than the interval to cross.
    if (m_closed || !m_pending || m_polling || !m_page)
        return;
    m_polling = true;
    QPointer<OfflineImageRenderer> self(this);
    const qint64 revision = m_revision;
    m_page->runJavaScript(pollScript(m_token), QWebEngineScript::ApplicationWorld,
                          [self, revision](const QVariant& answer) {
                              // An answer can arrive after its request ended or while the page is
                              // being deleted. It is dropped, so it cannot settle a newer request.
                              if (!self || self->m_closed || self->m_revision != revision || !self->m_pending)
                                  return;
                              self->polled(answer);
                          });
}

void OfflineImageRenderer::polled(const QVariant& answer)
{
    m_polling = false;
    // The timer keeps running and asks again at its next tick.
    if (answer.typeId() != QMetaType::QString)
        return;   // not done yet
    m_poll.stop();
    const QString outcome = answer.toString();
    // The leading letter separates success from failure whatever the drawing returned: an empty
    // string arrives as "v" and the text x as "vx".
    if (!outcome.startsWith(u'v'))
        return finish(Outcome(std::make_exception_ptr(PreviewError::unsupported())));
    QString value = outcome.mid(1);
    // The script counted UTF-16 units, this counts bytes: an é is one there and two here, so a
    // value that passed in the page can still be too long.
    if (value.toUtf8().size() > resultLimit)
        return finish(Outcome(std::make_exception_ptr(PreviewError::unsupported())));
    finish(Outcome(std::move(value)));
}

void OfflineImageRenderer::finish(Outcome outcome)
{
    m_poll.stop();
    m_polling = false;
    if (m_deadline)
        m_deadline->cancel();
    m_deadline.reset();
    // The slot is emptied before the answer goes out, so a caller that reacts with another request
    // does not find the old one in its way.
    std::shared_ptr<OneShot<Outcome>> pending = std::exchange(m_pending, {});
    m_arguments.clear();
    if (pending)
        pending->answer(std::move(outcome));
}

void OfflineImageRenderer::retire(std::exception_ptr error)
{
    // The first error wins; a time limit or crash reported after closing changes nothing.
    if (m_closed)
        return;
    // Closed before the answer goes out, so a request made in response is refused and does not
    // start on a page about to be dropped.
    m_closed = true;
    ++m_revision;
    finish(Outcome(std::move(error)));
    dropPage();
}

void OfflineImageRenderer::dropPage()
{
    // Loading another document never stops a busy script; deleting the page does. The profile
    // goes after its page.
    if (!m_page)
        return;
    // From here the page's load and termination signals no longer reach the renderer.
    m_page->disconnect(this);
    m_page->scripts().clear();
    QWebEngineProfile* profile = std::exchange(m_profile, nullptr);
    connect(m_page, &QObject::destroyed, profile, &QObject::deleteLater);
    // Deferred because retire can be running inside one of the page's own signals, where deleting
    // the page at once would pull it from under its caller.
    m_page->deleteLater();
    // With the pointer cleared, poll and the destructor leave the page alone.
    m_page = nullptr;
}

} // namespace vf
