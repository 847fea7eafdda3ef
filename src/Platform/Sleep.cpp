/*
 * Lets a timer and a cancellation callback answer the same one-shot, and ends the sleep when it is
 * answered.
 */
#include "Platform/Sleep.h"

#include "Platform/OneShot.h"

#include <QTimer>

#include <memory>

namespace vf {

QCoro::Task<void> sleepFor(std::chrono::milliseconds duration, CancelToken token)
{
    auto shot = std::make_shared<OneShot<bool>>();
    // Kept in a named local so that the registration stays in the coroutine frame while the sleep
    // is pending.
    CancelToken::Registration registration = token.onCancel([shot] { shot->answer(false); });
    auto timer = std::make_shared<QTimer>();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer.get(), &QTimer::timeout, [shot] { shot->answer(true); });
    // Named: g++ 12 destroys an awaited temporary holding a lambda twice.
    auto fired = OneShot<bool>::wait(shot, [timer, duration] { timer->start(duration); });
    // The answer is dropped, so a caller that must tell a full sleep from a cancelled one has to
    // ask its token.
    co_await fired;
}

} // namespace vf
