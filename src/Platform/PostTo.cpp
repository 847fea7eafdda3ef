#include "Platform/PostTo.h"

#include "Platform/ThreadSanitizer.h"

#include <QObject>

#include <memory>

namespace vf {

namespace {

// Work on its way to another thread. Its address is where the sender releases and the receiver
// acquires, so what the sender did before posting happens before the work in the sanitizer's view.
class QueuedWork {
public:
    explicit QueuedWork(std::function<void()> f) : m_f(std::move(f)) {}
    // Also when the receiver's thread ended before the work ran: the work is destroyed there.
    ~QueuedWork() { VF_TSAN_ACQUIRE(this); }
    QueuedWork(const QueuedWork&) = delete;
    QueuedWork& operator=(const QueuedWork&) = delete;

    void operator()()
    {
        VF_TSAN_ACQUIRE(this);
        m_f();
        // Qt may destroy the work on the sender's thread (it drops the sender's reference to the
        // call object last): what the work did happens before that destruction.
        VF_TSAN_RELEASE(this);
    }

private:
    std::function<void()> m_f;
};

} // namespace

bool postTo(QObject* receiver, std::function<void()> f)
{
    auto work = std::make_unique<QueuedWork>(std::move(f));
    VF_TSAN_RELEASE(work.get());
    VF_TSAN_IGNORE_BEGIN();
    const bool posted =
        QMetaObject::invokeMethod(receiver, [work = std::move(work)] { (*work)(); }, Qt::QueuedConnection);
    VF_TSAN_IGNORE_END();
    return posted;
}

} // namespace vf
