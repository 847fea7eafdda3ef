#include "PreviewWebView/HTMLWebSession.h"

#include "Previews/WQWebResourceTask.h"

#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>

namespace vf {

struct HTMLWebSession::WebResourceRequest {
    explicit WebResourceRequest(WebResourceJob* job) : native(job) {}
    WQWebResourceTask native;
    qint64 remainingBytes = 0;
};

QString WebRequestError::name(Code code)
{
    switch (code) {
    case Code::cancelled: return QStringLiteral("cancelled");
    case Code::resourceUnavailable: return QStringLiteral("resourceUnavailable");
    case Code::noPermissionsToReadFile: return QStringLiteral("noPermissionsToReadFile");
    case Code::dataLengthExceedsMaximum: return QStringLiteral("dataLengthExceedsMaximum");
    case Code::badServerResponse: return QStringLiteral("badServerResponse");
    case Code::cannotDecodeContentData: return QStringLiteral("cannotDecodeContentData");
    }
    return {};
}

QString WebRequestError::message() const
{
    return name(code);
}

HTMLWebSession::HTMLWebSession(QUrl url, WebPreviewContent content, Limits limits, OpenLink openLink, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent)
    , m_documentURL(std::move(url))
    , m_content(std::move(content))
    , m_openLink(std::move(openLink))
    , m_remainingRequests(limits.requests)
    , m_remainingBytes(limits.bytes)
{
}

HTMLWebSession::~HTMLWebSession()
{
    close();
}

QWebEnginePage* HTMLWebSession::makePage(QWidget*, const QString&)
{
    return nullptr;
}

void HTMLWebSession::start(WebResourceJob*, const QUrl&, const QByteArray&) {}
void HTMLWebSession::stop(WebResourceJob*) {}

void HTMLWebSession::close()
{
    m_closed = true;
}

int HTMLWebSession::pendingTasks() const
{
    return 0;
}

bool HTMLWebSession::isWebLink(const QUrl&)
{
    return false;
}

HTMLWebSession::Navigation HTMLWebSession::navigation(const QUrl&, const QUrl&, const QString&, bool, bool, bool)
{
    return Navigation::refuse;
}

QWebEngineUrlRequestInterceptor* HTMLWebSession::contentRules(const QUrl&, QObject*)
{
    return nullptr;
}

void HTMLWebSession::requestStarted(QWebEngineUrlRequestJob* job)
{
    job->fail(QWebEngineUrlRequestJob::RequestAborted);
}

} // namespace vf
