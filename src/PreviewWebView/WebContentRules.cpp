#include "PreviewWebView/WebContentRules.h"

#include "PreviewWeb/HTMLPreviewDocument.h"

#include <QLoggingCategory>
#include <QWebEngineUrlRequestInfo>

namespace vf {

namespace {
Q_LOGGING_CATEGORY(contentRulesLog, "vellfiles.webpreview")
}

WebContentRules::WebContentRules(const QUrl& document, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent)
    , m_host(document.host())
{
}

bool WebContentRules::admits(const QUrl& url) const
{
    return url.scheme() == QLatin1String(HTMLPreviewDocument::scheme) && !m_host.isEmpty() && url.host() == m_host;
}

void WebContentRules::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    if (admits(info.requestUrl()))
        return;
    info.block(true);
    // The scheme only: the address may name a private file or a tracker the page wanted to reach.
    qCDebug(contentRulesLog).noquote() << QLatin1String(identifier) << "blocked a load of scheme"
                                       << info.requestUrl().scheme();
}

} // namespace vf
