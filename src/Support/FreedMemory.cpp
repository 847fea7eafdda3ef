#include "Support/FreedMemory.h"

#include "Support/OwnThread.h"

#include <QAbstractEventDispatcher>
#include <QThread>
#include <QTimer>

#include <atomic>

#include <malloc.h>

namespace vf::FreedMemory {

namespace {

std::atomic<bool> g_pending = false;

void trim()
{
    OwnThread::start([] {
        ::malloc_trim(0);
        g_pending = false;
    });
}

} // namespace

void giveBack()
{
    if (g_pending.exchange(true))
        return;
    if (!QAbstractEventDispatcher::instance(QThread::currentThread())) {
        trim();
        return;
    }
    QTimer::singleShot(kDelay, Qt::CoarseTimer, &trim);
}

} // namespace vf::FreedMemory
