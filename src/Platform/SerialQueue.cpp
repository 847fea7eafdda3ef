#include "Platform/SerialQueue.h"

#include "Platform/ThreadNames.h"

namespace vf {

SerialQueue::SerialQueue(std::string label)
    : m_label(std::move(label)), m_thread(std::make_unique<QThread>()), m_anchor(std::make_unique<QObject>())
{
    // QThread hands its object name to the operating system.
    m_thread->setObjectName(QString::fromStdString(osThreadName(m_label)));
    m_anchor->moveToThread(m_thread.get());
    m_thread->start();
}

SerialQueue::~SerialQueue()
{
    QThread* thread = m_thread.get();
    QMetaObject::invokeMethod(m_anchor.get(), [thread] { thread->quit(); }, Qt::QueuedConnection);
    m_thread->wait();
    m_anchor.reset();
}

ResumeContext SerialQueue::context() const
{
    ResumeContext context;
    QObject* anchor = m_anchor.get();
    QMetaObject::invokeMethod(anchor, [&context] { context = ResumeContext::current(); },
                              isCurrent() ? Qt::DirectConnection : Qt::BlockingQueuedConnection);
    return context;
}

bool SerialQueue::isCurrent() const noexcept
{
    return QThread::currentThread() == m_thread.get();
}

void SerialQueue::async(std::function<void()> work) const
{
    QMetaObject::invokeMethod(m_anchor.get(), std::move(work), Qt::QueuedConnection);
}

} // namespace vf
