#pragma once

#include <QString>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

namespace vf {

// The content rules of one preview profile: every load is blocked except those of the private
// scheme on this document's host. Runs on the main thread.
class WebContentRules final : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    // The name the rules are logged under.
    static constexpr char identifier[] = "VellFilesOfflineHTML.v1";

    WebContentRules(const QUrl& document, QObject* parent = nullptr);

    bool admits(const QUrl& url) const;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

private:
    QString m_host;
};

} // namespace vf
