/*
 * Decides, for each request the engine makes, whether it may load. interceptRequest() asks
 * admits(), which compares scheme and host with those the constructor took from the document's
 * address.
 */
#include "PreviewWebView/WebContentRules.h"

#include "PreviewWeb/HTMLPreviewDocument.h"
#include "PreviewWebView/WebEngineSetup.h"

#include <QLoggingCategory>
#include <QWebEngineUrlRequestInfo>

namespace vf {

namespace {
Q_LOGGING_CATEGORY(contentRulesLog, "vellfiles.webpreview")
}

// Any scheme other than the offline one falls back to the preview scheme, so a document with a
// foreign scheme does not widen what is admitted.
WebContentRules::WebContentRules(const QUrl& document, bool pdfViewer, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent)
    , m_scheme(document.scheme() == QLatin1String(WebEngineSetup::offlineScheme) ? WebEngineSetup::offlineScheme
                                                                                : HTMLPreviewDocument::scheme)
    , m_host(document.host())
    , m_pdfViewer(pdfViewer)
{
}

bool WebContentRules::admits(const QUrl& url) const
{
    // Without the check for an empty host, a document with no host would admit every hostless
    // address of its scheme.
    if (url.scheme() == m_scheme)
        return !m_host.isEmpty() && url.host() == m_host;
    if (!m_pdfViewer)
        return false;
    return (url.scheme() == QLatin1String("chrome-extension") && url.host() == QLatin1String(pdfViewerExtension))
        || (url.scheme() == QLatin1String("chrome") && url.host() == QLatin1String("resources"));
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
