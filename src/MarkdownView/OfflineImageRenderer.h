#pragma once

#include "Platform/Cancel.h"
#include "Platform/Error.h"
#include "Platform/OneShot.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QWebEngineProfile;
class QWebEngineUrlRequestInterceptor;

namespace vf {

class OfflinePage;

// Why an offscreen renderer closed for good while a request was running.
class OfflineRenderError final : public Error {
public:
    enum class Code {
        timedOut,
        // The document did not load.
        loadFailed,
        webContentProcessTerminated,
    };
    explicit OfflineRenderError(Code code) : code(code) {}
    Code code;
    QString message() const override;
};

// Draws pictures with a script library in a page nobody sees: one fixed document served by the
// private offline scheme, the library injected into the application world, and one drawing
// script run per request with its arguments handed over as data. The page may load nothing but
// its document and navigate nowhere. One request at a time; main thread only, apart from
// decodePNG().
class OfflineImageRenderer final : public QObject {
    Q_OBJECT
public:
    // Completes when one drawing has had its time; early, without error, once the token is cancelled.
    using TimeLimit = std::function<QCoro::Task<void>(CancelToken)>;
    // Makes the content rules of the renderer's profile for its document.
    using Rules = std::function<QWebEngineUrlRequestInterceptor*(const QUrl& document, QObject* parent)>;

    // The longest string a drawing may return, and the longest data URL decodePNG() reads, in UTF-8 bytes.
    static constexpr qsizetype resultLimit = 6'000'000;
    // What a decoded picture may hold, and the longest side of the picture kept.
    static constexpr quint64 byteLimit = 6'000'000;
    static constexpr quint64 pixelLimit = 4'000'000;
    static constexpr quint64 maximumSide = 2000;
    // How often a running drawing is asked for its outcome, in milliseconds.
    static constexpr int pollInterval = 15;

    // A document locked by its own policy: no script of the page, no load but inline styles and
    // data: pictures and fonts, so inline handlers, javascript: addresses, fetch and remote pictures
    // are refused before the content rules see them. 1024 pixels wide: a page without a view has
    // no viewport of its own.
    static QByteArray lockedDocument(const QString& head, const QString& body);

    // `name` is the document's host under the offline scheme ("math", "mermaid"). `drawing` is the
    // body of an async function whose parameters are the argument names of every request; it
    // returns the result string. `library` runs once, when the document is ready.
    OfflineImageRenderer(const QString& name, QByteArray document, QString drawing, QString library,
                         TimeLimit timeLimit, Rules rules = {}, QObject* parent = nullptr);
    ~OfflineImageRenderer() override;

    // The string the drawing script returned for these arguments. Throws PreviewError::unsupported
    // at once when closed or busy, and for a script that throws, returns no string or a string over
    // resultLimit (the renderer stays usable); OfflineRenderError or Cancelled when the request
    // ended by its time limit, a failed load, the page's process or the token, which closes the
    // renderer. Argument names must be script identifiers; values are strings, booleans, numbers
    // and lists of them.
    QCoro::Task<QString> render(QVariantMap arguments, CancelToken token = {});
    // Retires the renderer: a running request fails with Cancelled, later ones with unsupported.
    void close();

    // A PNG data URL decoded off the main thread within the limits above, at most maximumSide
    // pixels on its longer side; one pixel is one point. Throws PreviewError::unsupported for a
    // long, mislabelled, badly encoded or non-PNG text, the image reader's errors for pictures
    // over its limits, Cancelled when the token is cancelled before or after decoding.
    static QCoro::Task<QImage> decodePNG(QString dataURL, CancelToken token = {});
    // The same on the calling thread.
    static QImage decodePNGNow(const QString& dataURL, const CancelToken& token = {});

    // The address of the renderer's document.
    const QUrl& documentURL() const noexcept { return m_documentURL; }
    bool isReady() const noexcept { return m_ready; }
    bool isClosed() const noexcept { return m_closed; }

private:
    friend class OfflinePage;
    using Outcome = std::variant<QString, std::exception_ptr>;

    bool acceptNavigation(const QUrl& url, bool isMainFrame) const;
    void begin();
    void loaded(bool ok);
    void draw();
    void poll();
    void polled(const QVariant& answer);
    void finish(Outcome outcome);
    void retire(std::exception_ptr error);
    void dropPage();
    static QCoro::Task<void> limitTime(QPointer<OfflineImageRenderer> self, TimeLimit timeLimit, qint64 revision,
                                       CancelToken token);

    QUrl m_documentURL;
    QString m_drawing;
    TimeLimit m_timeLimit;
    QWebEngineProfile* m_profile = nullptr;
    QPointer<OfflinePage> m_page;
    QTimer m_poll;
    bool m_ready = false;
    bool m_closed = false;
    bool m_polling = false;
    qint64 m_revision = 0;
    QVariantMap m_arguments;
    QString m_token;
    std::shared_ptr<OneShot<Outcome>> m_pending;
    std::optional<CancelSource> m_deadline;
};

} // namespace vf
