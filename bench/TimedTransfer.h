#pragma once

#include "Platform/Error.h"

#include <QCoreApplication>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdio>
#include <functional>

namespace vf::bench {

// Runs the work on the event loop of the running application until it ends; the failure's
// sentence, empty when it completed.
inline QString runToEnd(std::function<QCoro::Task<void>()> work)
{
    QString failure;
    auto run = [](std::function<QCoro::Task<void>()> work, QString* failure) -> QCoro::Task<void> {
        try {
            co_await work();
        } catch (const Error& error) {
            *failure = error.message();
        }
        QCoreApplication::quit();
    };
    QCoro::Task<void> task = run(std::move(work), &failure);
    QCoreApplication::exec();
    return failure;
}

// Prints "failed" and the reason; the exit status of a bench program whose work failed.
inline int reportFailure(const QString& failure)
{
    std::printf("failed %s\n", failure.toUtf8().constData());
    return 1;
}

// Runs one transfer on the event loop of the running application and prints the seconds it took,
// or "failed" and the reason; the exit status of the bench program.
inline int runTimedTransfer(std::function<QCoro::Task<void>()> transfer)
{
    const auto start = std::chrono::steady_clock::now();
    const QString failure = runToEnd(std::move(transfer));
    if (!failure.isEmpty())
        return reportFailure(failure);
    const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
    std::printf("%.6f\n", taken.count());
    return 0;
}

} // namespace vf::bench
