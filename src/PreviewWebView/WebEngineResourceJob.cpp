#include "PreviewWebView/WebEngineResourceJob.h"

#include "Platform/PostTo.h"
#include "PreviewWebView/HTMLWebSession.h"

#include <cstring>
#include <mutex>

namespace vf {

WebPreviewDevice::WebPreviewDevice(QObject* parent)
    : QIODevice(parent)
{
    // Unbuffered, so what counts as read is what the engine took.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    // Taken here and when it goes: the engine hands the device to its IO thread and back through
    // locks of its own, which the thread sanitizer does not see; these order the making and the
    // going around the engine's reads.
    std::lock_guard lock(m_mutex);
}

WebPreviewDevice::~WebPreviewDevice()
{
    std::lock_guard lock(m_mutex);
}

void WebPreviewDevice::append(const QByteArray& data)
{
    if (data.isEmpty())
        return;
    {
        std::lock_guard lock(m_mutex);
        if (m_state != State::open)
            return;
        if (m_offset == m_buffer.size()) {
            m_buffer = data;
            m_offset = 0;
        } else {
            m_buffer.append(data);
        }
    }
    Q_EMIT readyRead();
}

void WebPreviewDevice::end()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_state != State::open)
            return;
        m_state = State::ended;
    }
    Q_EMIT readyRead();
}

void WebPreviewDevice::fail()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_state != State::open)
            return;
        // Set before the reader can see the failure, which it learns under the lock.
        setErrorString(QStringLiteral("The preview ended its answer early."));
        m_state = State::failed;
        m_buffer.clear();
        m_offset = 0;
    }
    Q_EMIT readyRead();
}

bool WebPreviewDevice::isDrained() const
{
    std::lock_guard lock(m_mutex);
    return m_offset == m_buffer.size();
}

qint64 WebPreviewDevice::bytesAvailable() const
{
    std::lock_guard lock(m_mutex);
    return m_buffer.size() - m_offset;
}

bool WebPreviewDevice::atEnd() const
{
    std::lock_guard lock(m_mutex);
    return m_state == State::ended && m_offset == m_buffer.size();
}

qint64 WebPreviewDevice::readData(char* data, qint64 maxSize)
{
    qint64 count = 0;
    bool emptied = false;
    {
        std::lock_guard lock(m_mutex);
        const qint64 available = m_buffer.size() - m_offset;
        if (available == 0)
            return m_state == State::open ? 0 : -1;
        count = std::min(available, maxSize);
        std::memcpy(data, m_buffer.constData() + m_offset, size_t(count));
        m_offset += qsizetype(count);
        if (m_offset == m_buffer.size()) {
            m_buffer = QByteArray();
            m_offset = 0;
            emptied = true;
        }
    }
    // Read on the engine's IO thread; the session hears of it on the main thread.
    if (emptied)
        postTo(this, [this] { Q_EMIT drained(); });
    return count;
}

qint64 WebPreviewDevice::writeData(const char*, qint64)
{
    return -1;
}

WebEngineResourceJob::WebEngineResourceJob(QWebEngineUrlRequestJob* job)
    : PacedWebResourceJob(job)
    , m_job(job)
{
}

void WebEngineResourceJob::didReceiveResponse(const QByteArray& mimeType)
{
    if (!m_job || m_device)
        return;
    // The engine reads the device until it drops the job, so the device goes after the job.
    auto* device = new WebPreviewDevice;
    connect(m_job, &QObject::destroyed, device, &QObject::deleteLater);
    connect(device, &WebPreviewDevice::drained, this, &PacedWebResourceJob::drained);
    m_device = device;
    m_job->reply(mimeType, device);
}

void WebEngineResourceJob::didReceiveData(const QByteArray& data)
{
    if (m_device)
        m_device->append(data);
}

void WebEngineResourceJob::didFinish()
{
    if (m_device)
        m_device->end();
}

void WebEngineResourceJob::didFailWithError(const QString& reason)
{
    if (m_device)
        m_device->fail();
    else if (m_job)
        m_job->fail(jobError(reason));
}

bool WebEngineResourceJob::isDrained() const
{
    return !m_device || m_device->isDrained();
}

QWebEngineUrlRequestJob::Error WebEngineResourceJob::jobError(const QString& reason)
{
    using Code = WebRequestError::Code;
    if (reason == WebRequestError::name(Code::cancelled))
        return QWebEngineUrlRequestJob::RequestAborted;
    if (reason == WebRequestError::name(Code::resourceUnavailable)
        || reason == WebRequestError::name(Code::noPermissionsToReadFile))
        return QWebEngineUrlRequestJob::RequestDenied;
    return QWebEngineUrlRequestJob::RequestFailed;
}

} // namespace vf
