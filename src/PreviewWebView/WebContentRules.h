#pragma once

#include <QString>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

namespace vf {

// The content rules of one preview profile: every load is blocked except those of the document's
// private scheme (the previews' or the offscreen drawings') on its host, and on a PDF document's
// profile those of the engine's PDF viewer (its extension and the shared resources its pages
// use). Runs on the main thread.
class WebContentRules final : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    // The name the rules are logged under.
    static constexpr char identifier[] = "VellFilesOfflineHTML.v1";

    // The host of the engine's built-in PDF viewer extension.
    static constexpr char pdfViewerExtension[] = "mhjfbmdgcfjbbpaeojofohoefgiehjai";

    WebContentRules(const QUrl& document, bool pdfViewer = false, QObject* parent = nullptr);

    bool admits(const QUrl& url) const;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

private:
    QString m_scheme;
    QString m_host;
    bool m_pdfViewer;
};

} // namespace vf
