#pragma once

#include "Platform/Cancel.h"
#include "PreviewWeb/WebPreviewContent.h"
#include "PreviewWebView/HTMLWebSession.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEngineView>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

class QLabel;

namespace vf {

class PreviewSpinner;

// Shows one web-rendered document at a time. Each document gets a fresh web view and a fresh
// session (its own profile): nothing survives from one document to the next. A spinner turns
// until the document's navigation commits, the load has a time limit, and every failure reaches
// the caller through one callback, once. Main thread only.
class PreviewWebPage final : public QWidget {
    Q_OBJECT
public:
    // What one showing serves.
    struct Document {
        // Served whole by `read`.
        Document(QUrl url, WebPreviewContent::Read read, HTMLWebSession::Limits limits = {},
                 QString trustedScript = {});
        // Served in pieces by `stream`.
        Document(QUrl url, WebPreviewContent::StreamRead stream, HTMLWebSession::Limits limits = {});

        // Loaded first; apart from moves to its fragments the only URL the page may show.
        QUrl url;
        WebPreviewContent content;
        HTMLWebSession::Limits limits;
        // A script of our own, run in the main frame when the document is ready; mostly none.
        QString trustedScript;
        // Follows links to other addresses of the document's origin (another chapter of a book);
        // none refuses them.
        HTMLWebSession::OpenLink openMember;
    };
    // Produces the document to show; the token is cancelled once the showing is superseded.
    using DocumentFunction = std::function<QCoro::Task<Document>(CancelToken)>;
    // Hears of a failure: the document function's error, or none for the page's own failures.
    using Failed = std::function<void(std::exception_ptr)>;
    // Completes when one load has had its time; early, without error, once the token is cancelled.
    using TimeLimit = std::function<QCoro::Task<void>(CancelToken)>;
    using OpenLink = HTMLWebSession::OpenLink;

    // Eight seconds.
    static QCoro::Task<void> usualTimeLimit(CancelToken token);
    // Web links go to the user's browser; nothing else leaves the page.
    static void usualOpenLink(const QUrl& url);

    explicit PreviewWebPage(TimeLimit timeLimit = &usualTimeLimit, OpenLink openLink = &usualOpenLink,
                            QWidget* parent = nullptr);
    ~PreviewWebPage() override;

    // Replaces whatever is shown with the document the function produces.
    void show(DocumentFunction document, Failed failed);
    using QWidget::show;
    // Removes whatever is shown and cancels all pending work; no callback follows.
    void clear();
    // Shows a text in the problem label; changes nothing else.
    void showProblem(const QString& text);

    // The web view of the document being shown; none otherwise.
    QWebEngineView* webView() const noexcept { return m_webView; }
    // The preparation of the document being shown, while it runs.
    const CancelSource* task() const noexcept { return m_task ? &*m_task : nullptr; }
    // From the commit of the document navigation until the next clear.
    bool isShowing() const noexcept { return m_isShowing; }
    QLabel* problem() const noexcept { return m_problem; }
    bool isSpinning() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    static QCoro::Task<void> prepare(QPointer<PreviewWebPage> page, qint64 revision, CancelToken token,
                                     DocumentFunction document);
    static QCoro::Task<void> limitTime(QPointer<PreviewWebPage> page, TimeLimit timeLimit, CancelToken token);
    void load(Document document);
    // Clears the page, then tells the showing's caller.
    void fail(std::exception_ptr error);
    void committed();
    void bytesArrived();
    void showIfReady();
    void showContextMenu(const QPoint& position);
    void layoutParts();

    QPointer<QWebEngineView> m_webView;
    std::optional<CancelSource> m_task;
    bool m_isShowing = false;
    bool m_committed = false;
    bool m_awaitingBytes = false;
    QLabel* m_problem;
    PreviewSpinner* m_spinner;
    TimeLimit m_timeLimit;
    OpenLink m_openLink;
    QPointer<HTMLWebSession> m_session;
    std::optional<CancelSource> m_timeout;
    Failed m_failed;
    qint64 m_revision = 0;
};

} // namespace vf
