#pragma once

#include <QPointer>
#include <QWebEnginePage>

namespace vf {

class HTMLWebSession;

// The page of a session's one web view: its navigations are the session's decisions, and it
// opens no window, file panel or permission, and keeps the page's console to itself.
class SessionWebPage final : public QWebEnginePage {
    Q_OBJECT
public:
    SessionWebPage(HTMLWebSession* session, QWebEngineProfile* profile, QObject* parent);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                            const QStringList& acceptedMimeTypes) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceID) override;

private:
    QPointer<HTMLWebSession> m_session;
};

} // namespace vf
