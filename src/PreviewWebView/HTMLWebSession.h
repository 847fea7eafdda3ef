#pragma once

#include "Platform/Error.h"
#include "PreviewWeb/WebPreviewContent.h"
#include "Support/TextFile.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineUrlSchemeHandler>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

class QWebEngineLoadingInfo;
class QWebEngineNewWindowRequest;
class QWebEngineProfile;
class QWebEngineUrlRequestInterceptor;
class QWidget;

namespace vf {

class WebResourceJob;

// Why one request of the private scheme was refused or ended early. Only the engine hears of it.
class WebRequestError final : public Error {
public:
    enum class Code {
        cancelled,
        resourceUnavailable,
        noPermissionsToReadFile,
        dataLengthExceedsMaximum,
        badServerResponse,
        cannotDecodeContentData,
    };
    explicit WebRequestError(Code code) : code(code) {}
    Code code;

    // The code's name, which is also the reason handed to a job.
    static QString name(Code code);
    // The session has no texts of its own: this is the name.
    QString message() const override;
};

// Serves exactly one document to exactly one web page and refuses everything else: the handler of
// the private scheme on the document's own off-the-record profile, and the page's navigation and
// window policy. Main thread only.
class HTMLWebSession final : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    // Totals over the session's whole life; never given back. And what the engine may run for
    // this one document beyond a plain page.
    struct Limits {
        int requests = 32;
        qint64 bytes = 3 * TextFile::limit + 8 * 1024 * 1024;
        // The engine's own PDF viewer: its plugin, and its extension's requests through the rules.
        bool pdfViewer = false;
        // The 3D viewer: WebGL, and the page's scripts on, without which the engine never presents
        // a canvas's frames; the page's policy still forbids every script of the page itself.
        bool modelViewer = false;
    };

    // `member`: a link to another address of the document's own origin (another chapter of a
    // book), which only a document with a member handler follows.
    enum class Navigation { document, anchor, external, refuse, member };

    using OpenLink = std::function<void(const QUrl&)>;

    HTMLWebSession(QUrl url, WebPreviewContent content, Limits limits, OpenLink openLink, QObject* parent = nullptr);
    HTMLWebSession(QUrl url, WebPreviewContent content, OpenLink openLink, QObject* parent = nullptr)
        : HTMLWebSession(std::move(url), std::move(content), Limits(), std::move(openLink), parent)
    {
    }
    // Closes first; pages it made that still live go before the profile.
    ~HTMLWebSession() override;

    const QUrl& documentURL() const noexcept { return m_documentURL; }
    QWebEngineProfile* profile() const noexcept { return m_profile; }

    // The locked-down page of this session for one view: owned by `parent` (the view), and
    // deleted by the session if it still lives when the session goes. `trustedScript` runs at
    // document ready in the application world, apart from the page, which runs no script of its own.
    QWebEnginePage* makePage(QWidget* parent, const QString& trustedScript = {});

    // One request of the engine (or a test's job): `method` null or anything but "GET" is refused.
    void start(WebResourceJob* job, const QUrl& url, const QByteArray& method);
    // The engine no longer wants the request; nothing more reaches the job.
    void stop(WebResourceJob* job);
    // Ends the session for good; idempotent. Drops the callbacks and the content.
    void close();
    bool isClosed() const noexcept { return m_closed; }

    // The page as a whole failed (a request's job broke, the document failed to load, the page's
    // process ended); never for a refused navigation.
    std::function<void()> onFailure;
    // The document navigation committed.
    std::function<void()> onCommit;
    // Hears of a link the user followed to another address of the document's origin; without it
    // such a link is refused like any other.
    OpenLink onMemberLink;

    // How many live requests are still reading or delivering.
    int pendingTasks() const;

    // Whether a link may go to the user's browser: the page writers' rule, HTMLPreviewMarkup::isWebLink.
    static bool isWebLink(const QUrl& url);
    // The decision for one navigation; `url` empty or `method` null mean none was given.
    static Navigation navigation(const QUrl& url, const QUrl& document, const QString& method, bool mainFrame,
                                 bool link, bool initial);
    // The content rules of a page showing `document`: only this document's scheme and host load,
    // and with `pdfViewer` the viewer's own pages.
    static QWebEngineUrlRequestInterceptor* contentRules(const QUrl& document, bool pdfViewer, QObject* parent);

    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    friend class SessionWebPage;
    struct WebResourceRequest;
    using Key = const WebResourceJob*;
    using RequestPointer = std::shared_ptr<WebResourceRequest>;

    // The page's delegate side.
    bool acceptNavigation(const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame);
    void newWindowRequested(QWebEngineNewWindowRequest& request);
    void urlChanged(const QUrl& url);
    void loadingChanged(const QWebEngineLoadingInfo& info);
    void pageFailed();

    void refuse(WebResourceRequest& request, WebRequestError::Code code);
    bool isLive(Key key, const WebResourceRequest* request) const;
    void failRequest(Key key, const RequestPointer& request, const QString& reason);
    void retire(Key key, const RequestPointer& request);
    void finish(Key key, const RequestPointer& request);
    bool receive(Key key, const RequestPointer& request, const QByteArray& chunk);
    void deliverWhole(Key key, const RequestPointer& request, const HTMLPreviewResource& resource);
    bool respond(Key key, const RequestPointer& request, const QString& mime, qint64 length);

    static QCoro::Task<void> work(QPointer<HTMLWebSession> session, Key key, RequestPointer request, QUrl url);
    static QCoro::Task<void> deliverStream(QPointer<HTMLWebSession> session, Key key, RequestPointer request,
                                           WebPreviewStream stream);
    static QCoro::Task<bool> send(QPointer<HTMLWebSession> session, Key key, std::weak_ptr<WebResourceRequest> request,
                                  QByteArray chunk);

    QUrl m_documentURL;
    std::optional<WebPreviewContent> m_content;
    OpenLink m_openLink;
    std::unordered_map<Key, RequestPointer> m_requests;
    int m_remainingRequests;
    qint64 m_remainingBytes;
    bool m_pdfViewer;
    bool m_modelViewer;
    bool m_initial = true;
    bool m_committed = false;
    bool m_closed = false;
    QWebEngineProfile* m_profile = nullptr;
    QList<QPointer<QWebEnginePage>> m_pages;
};

} // namespace vf
