#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <optional>

namespace vf {

// One request of a web preview's private scheme, as the web engine hands it over. The engine may
// destroy it at any time.
class WebResourceJob : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void didReceiveResponse(const QByteArray& mimeType) = 0;
    virtual void didReceiveData(const QByteArray& data) = 0;
    virtual void didFinish() = 0;
    virtual void didFailWithError(const QString& reason) = 0;
};

// Why a reply stopped: an exception caught while calling the job.
struct WebResourceError {
    static constexpr char domain[] = "VellFilesWebPreview";
    static constexpr int code = 1;
    QString operation;
    QString exceptionName;
    QString description;   // never logged: it may quote the document
    friend bool operator==(const WebResourceError&, const WebResourceError&) = default;
};

// Answers one scheme request in order (one response, any number of data parts, then finish or
// fail), never calls the job twice for an end, never after it was stopped or destroyed, and
// turns an exception into `failure` after which it is dead. Main thread only.
class WQWebResourceTask {
public:
    explicit WQWebResourceTask(WebResourceJob* job);

    // Each answers true when the job is still live afterwards (finish: when it was told).
    bool receiveResponse(const QByteArray& mimeType);
    bool receiveData(const QByteArray& data);
    bool finish();
    void fail(const QString& reason);
    // Forgets the job without calling it (the engine stopped the request).
    void stop();

    const std::optional<WebResourceError>& failure() const noexcept { return m_failure; }

private:
    void retire(std::exception_ptr exception, const char* operation);

    // Held weakly: a job the engine destroyed mid-stream gets no further call.
    QPointer<WebResourceJob> m_task;
    bool m_receiving = false;
    std::optional<WebResourceError> m_failure;
};

} // namespace vf
