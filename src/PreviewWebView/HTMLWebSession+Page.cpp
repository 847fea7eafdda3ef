#include "PreviewWebView/HTMLWebSession.h"

#include "Platform/ResumeContext.h"
#include "PreviewWeb/HTMLPreviewDocument.h"
#include "PreviewWeb/HTMLPreviewMarkup.h"
#include "PreviewWebView/SessionWebPage.h"
#include "PreviewWebView/WebContentRules.h"

#include <QWebEngineDownloadRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWidget>

namespace vf {

namespace {

// No script of the page, no window, storage, clipboard, prefetch, plugin or full screen; media wait
// for a gesture. Qt calls script-driven navigations link clicks, so page JavaScript stays off.
void lockDown(QWebEngineSettings* settings)
{
    using S = QWebEngineSettings;
    for (S::WebAttribute off :
         {S::JavascriptEnabled, S::JavascriptCanOpenWindows, S::JavascriptCanAccessClipboard, S::JavascriptCanPaste,
          S::LocalContentCanAccessFileUrls, S::LocalContentCanAccessRemoteUrls, S::LocalStorageEnabled,
          S::HyperlinkAuditingEnabled, S::DnsPrefetchEnabled, S::FullScreenSupportEnabled, S::ScreenCaptureEnabled,
          S::ErrorPageEnabled, S::NavigateOnDropEnabled, S::AutoLoadIconsForPage, S::TouchIconsEnabled,
          S::WebRTCPublicInterfacesOnly, S::PluginsEnabled, S::PdfViewerEnabled, S::WebGLEnabled,
          S::AllowRunningInsecureContent, S::AllowGeolocationOnInsecureOrigins,
          S::AllowWindowActivationFromJavaScript})
        settings->setAttribute(off, false);
    settings->setAttribute(S::PlaybackRequiresUserGesture, true);
    settings->setUnknownUrlSchemePolicy(S::DisallowUnknownUrlSchemes);
}

} // namespace

QWebEnginePage* HTMLWebSession::makePage(QWidget* parent, const QString& trustedScript)
{
    assertMainThread();
    if (!m_profile) {
        // Off the record (no storage name): nothing of the page is kept or shared with another.
        m_profile = new QWebEngineProfile(this);
        m_profile->setHttpCacheType(QWebEngineProfile::NoCache);
        m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        m_profile->setSpellCheckEnabled(false);
        lockDown(m_profile->settings());
        m_profile->setUrlRequestInterceptor(contentRules(m_documentURL, m_pdfViewer, this));
        m_profile->installUrlSchemeHandler(HTMLPreviewDocument::scheme, this);
        // A type the page cannot show becomes a download; the page's time limit then fails it.
        connect(m_profile, &QWebEngineProfile::downloadRequested, this,
                [](QWebEngineDownloadRequest* download) { download->cancel(); });
    }
    auto* page = new SessionWebPage(this, m_profile, parent);
    lockDown(page->settings());
    if (m_pdfViewer) {
        // The viewer needs both; without them a PDF becomes a download, which is cancelled.
        page->settings()->setAttribute(QWebEngineSettings::PluginsEnabled, true);
        page->settings()->setAttribute(QWebEngineSettings::PdfViewerEnabled, true);
    }
    if (m_modelViewer) {
        page->settings()->setAttribute(QWebEngineSettings::WebGLEnabled, true);
        page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    }
    if (!trustedScript.isEmpty()) {
        QWebEngineScript script;
        script.setName(QStringLiteral("VellFiles"));
        script.setSourceCode(trustedScript);
        script.setInjectionPoint(QWebEngineScript::DocumentReady);
        script.setWorldId(QWebEngineScript::ApplicationWorld);
        script.setRunsOnSubFrames(false);
        page->scripts().insert(script);
    }
    m_pages.removeAll(nullptr);
    m_pages.append(page);
    return page;
}

QWebEngineUrlRequestInterceptor* HTMLWebSession::contentRules(const QUrl& document, bool pdfViewer, QObject* parent)
{
    return new WebContentRules(document, pdfViewer, parent);
}

bool HTMLWebSession::isWebLink(const QUrl& url)
{
    return HTMLPreviewMarkup::isWebLink(url);
}

HTMLWebSession::Navigation HTMLWebSession::navigation(const QUrl& url, const QUrl& document, const QString& method,
                                                      bool mainFrame, bool link, bool initial)
{
    if (url.isEmpty() || method.isNull() || method != QLatin1String("GET"))
        return Navigation::refuse;
    if (link && isWebLink(url))
        return Navigation::external;
    if (!mainFrame)
        return Navigation::refuse;
    if (!url.isValid() || !document.isValid())
        return Navigation::refuse;
    const bool fragment = url.hasFragment();
    if (url.adjusted(QUrl::RemoveFragment) != document.adjusted(QUrl::RemoveFragment)) {
        const bool sameOrigin = url.scheme() == document.scheme() && !url.host().isEmpty()
            && url.host() == document.host() && url.port() == document.port();
        return link && sameOrigin ? Navigation::member : Navigation::refuse;
    }
    if (link && fragment)
        return Navigation::anchor;
    // The document's own address may name a fragment to open at.
    if (initial && !link && url == document)
        return Navigation::document;
    return Navigation::refuse;
}

bool HTMLWebSession::acceptNavigation(const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame)
{
    if (m_closed)
        return false;
    const bool link = type == QWebEnginePage::NavigationTypeLinkClicked;
    // Qt does not say a form's method; a form is never a navigation of ours.
    const QString method = type == QWebEnginePage::NavigationTypeFormSubmitted ? QString() : QStringLiteral("GET");
    switch (navigation(url, m_documentURL, method, isMainFrame, link, m_initial)) {
    case Navigation::external:
        // Refused first; the browser gets the link once the engine has its answer.
        QMetaObject::invokeMethod(this, [this, url] {
            if (!m_closed && m_openLink)
                m_openLink(url);
        }, Qt::QueuedConnection);
        return false;
    case Navigation::anchor:
        return true;
    case Navigation::member:
        // Refused here; the document's handler opens what the link names, once the engine has
        // its answer.
        if (onMemberLink) {
            QMetaObject::invokeMethod(this, [this, url] {
                if (!m_closed && onMemberLink) {
                    const OpenLink keep = onMemberLink;
                    keep(url);
                }
            }, Qt::QueuedConnection);
        }
        return false;
    case Navigation::document:
        m_initial = false;
        return true;
    case Navigation::refuse:
        break;
    }
    return false;
}

void HTMLWebSession::newWindowRequested(QWebEngineNewWindowRequest& request)
{
    // No window ever opens; a web link the user asked for in one goes to the browser instead.
    if (!m_closed && request.isUserInitiated() && isWebLink(request.requestedUrl()) && m_openLink)
        m_openLink(request.requestedUrl());
}

void HTMLWebSession::urlChanged(const QUrl& url)
{
    if (m_closed || m_committed || url.adjusted(QUrl::RemoveFragment) != m_documentURL.adjusted(QUrl::RemoveFragment))
        return;
    m_committed = true;
    if (onCommit) {
        const std::function<void()> keep = onCommit;
        keep();
    }
}

void HTMLWebSession::loadingChanged(const QWebEngineLoadingInfo& info)
{
    // A refused navigation ends as stopped, never as failed: only the document's own failure counts.
    if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus
        && info.url().adjusted(QUrl::RemoveFragment) == m_documentURL.adjusted(QUrl::RemoveFragment))
        pageFailed();
}

void HTMLWebSession::pageFailed()
{
    if (!m_closed && onFailure) {
        const std::function<void()> keep = onFailure;
        keep();
    }
}

} // namespace vf
