#pragma once

#include "Previews/WQWebResourceTask.h"

#include <QByteArray>
#include <QIODevice>
#include <QPointer>
#include <QWebEngineUrlRequestJob>

#include <mutex>

namespace vf {

// A job that tells when the engine has read what it was given, so a stream can wait before
// handing over its next chunk.
class PacedWebResourceJob : public WebResourceJob {
    Q_OBJECT
public:
    using WebResourceJob::WebResourceJob;
    // Nothing handed over is still waiting to be read.
    virtual bool isDrained() const = 0;

Q_SIGNALS:
    // Everything handed over has been read.
    void drained();
};

// The body of one reply: filled on the main thread, read by the engine on its IO thread. An end
// reads as -1 at its end; a failure reads as -1 before it, which the engine reports as a failed
// load (it ignores a job's fail() once it has replied).
class WebPreviewDevice final : public QIODevice {
    Q_OBJECT
public:
    explicit WebPreviewDevice(QObject* parent = nullptr);
    ~WebPreviewDevice() override;

    void append(const QByteArray& data);
    void end();
    void fail();
    bool isDrained() const;

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    bool atEnd() const override;

Q_SIGNALS:
    // On the device's own (main) thread, after the engine emptied it.
    void drained();

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    enum class State { open, ended, failed };
    // A standard mutex, whose order the thread sanitizer sees (Qt's it does not).
    mutable std::mutex m_mutex;
    QByteArray m_buffer;
    qsizetype m_offset = 0;
    State m_state = State::open;
};

// A request of the engine for the private scheme, as the session talks to it. It is a child of
// the engine's job, so it goes when the engine drops the request.
class WebEngineResourceJob final : public PacedWebResourceJob {
    Q_OBJECT
public:
    explicit WebEngineResourceJob(QWebEngineUrlRequestJob* job);

    void didReceiveResponse(const QByteArray& mimeType) override;
    void didReceiveData(const QByteArray& data) override;
    void didFinish() override;
    void didFailWithError(const QString& reason) override;
    bool isDrained() const override;

    // The engine's error for a reason the session gave (a request error's name).
    static QWebEngineUrlRequestJob::Error jobError(const QString& reason);

private:
    QPointer<QWebEngineUrlRequestJob> m_job;
    QPointer<WebPreviewDevice> m_device;
};

} // namespace vf
