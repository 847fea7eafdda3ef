/*
 * Ties one web page to its session: page events go to the session's slots, and the session decides
 * each navigation. Permission, full screen, quota, protocol handler and file system requests are
 * refused on the spot by the constructor's lambdas, without asking the session. The overrides
 * below turn down windows and file choices as well.
 */
#include "PreviewWebView/SessionWebPage.h"

#include "PreviewWebView/HTMLWebSession.h"

#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineQuotaRequest>
#include <QWebEngineRegisterProtocolHandlerRequest>

namespace vf {

SessionWebPage::SessionWebPage(HTMLWebSession* session, QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent)
    , m_session(session)
{
    // With the session as receiver, Qt drops these four connections by itself when the session is
    // destroyed.
    connect(this, &QWebEnginePage::newWindowRequested, session, &HTMLWebSession::newWindowRequested);
    connect(this, &QWebEnginePage::urlChanged, session, &HTMLWebSession::urlChanged);
    connect(this, &QWebEnginePage::loadingChanged, session, &HTMLWebSession::loadingChanged);
    connect(this, &QWebEnginePage::renderProcessTerminated, session, &HTMLWebSession::pageFailed);
    connect(this, &QWebEnginePage::featurePermissionRequested, this, [this](const QUrl& origin, Feature feature) {
        setFeaturePermission(origin, feature, PermissionDeniedByUser);
    });
    connect(this, &QWebEnginePage::fullScreenRequested, this, [](QWebEngineFullScreenRequest request) {
        request.reject();
    });
    connect(this, &QWebEnginePage::quotaRequested, this, [](QWebEngineQuotaRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
            [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
            [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
}

bool SessionWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    // m_session turns null once the session is destroyed, and from then on every navigation is
    // refused.
    return m_session && m_session->acceptNavigation(url, type, isMainFrame);
}

QWebEnginePage* SessionWebPage::createWindow(WebWindowType)
{
    // Null gives the engine no page to open the new window in.
    return nullptr;
}

QStringList SessionWebPage::chooseFiles(FileSelectionMode, const QStringList&, const QStringList&)
{
    // An empty list reads as nothing chosen, so no file panel appears and the page gets no file.
    return {};
}

void SessionWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&)
{
    // The engine's refusals land here quoting the page's addresses; they stay out of the log.
}

} // namespace vf
