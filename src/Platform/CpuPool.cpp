#include "Platform/CpuPool.h"

#include <QThread>

#include <algorithm>

namespace vf {

QThreadPool& cpuPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;   // lives for the whole process
        p->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        p->setObjectName(QStringLiteral("vf-cpu"));
        return p;
    }();
    return *pool;
}

} // namespace vf
