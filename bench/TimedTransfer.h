#pragma once

#include "Platform/Error.h"

#include <QCoreApplication>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdio>
#include <functional>

namespace vf::bench {

// Runs one transfer on the event loop of the running application and prints the seconds it took,
// or "failed" and the reason; the exit status of the bench program.
inline int runTimedTransfer(std::function<QCoro::Task<void>()> transfer)
{
    QString failure;
    const auto start = std::chrono::steady_clock::now();
    auto run = [](std::function<QCoro::Task<void>()> transfer, QString* failure) -> QCoro::Task<void> {
        try {
            co_await transfer();
        } catch (const Error& error) {
            *failure = error.message();
        }
        QCoreApplication::quit();
    };
    QCoro::Task<void> task = run(std::move(transfer), &failure);
    QCoreApplication::exec();
    if (!failure.isEmpty()) {
        std::printf("failed %s\n", failure.toUtf8().constData());
        return 1;
    }
    const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
    std::printf("%.6f\n", taken.count());
    return 0;
}

} // namespace vf::bench
