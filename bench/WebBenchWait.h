#pragma once

// Waiting in the event loop for a web view, and asking its page, in the web preview benches.
#include <QEventLoop>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <functional>
#include <optional>
#include <vector>

#include "PeerRatios.h"

namespace vf::bench {

// Runs the event loop until the condition holds; false after the deadline.
inline bool waitFor(const std::function<bool()>& condition, int deadlineMs)
{
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    bool met = condition();
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition()) {
            met = true;
            loop.quit();
        }
    });
    QTimer::singleShot(deadlineMs, &loop, &QEventLoop::quit);
    if (!met) {
        poll.start();
        loop.exec();
    }
    return met;
}

// The script's answer, asked in our own world (page scripts may be off); null when none came.
inline QVariant evaluate(QWebEnginePage* page, const QString& script, int deadlineMs)
{
    std::optional<QVariant> answer;
    page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& value) { answer = value; });
    waitFor([&] { return answer.has_value(); }, deadlineMs);
    return answer.value_or(QVariant());
}

// One round of ours and the peer, timed; which goes first alternates by round.
inline void timeRound(int round, const std::function<bool()>& ours, const std::function<bool()>& peer,
                      std::vector<double>& oursTimes, std::vector<double>& peerTimes, bool& ok)
{
    if (round % 2 == 0) {
        oursTimes.push_back(millisecondsOf(ours, ok));
        peerTimes.push_back(millisecondsOf(peer, ok));
    } else {
        peerTimes.push_back(millisecondsOf(peer, ok));
        oursTimes.push_back(millisecondsOf(ours, ok));
    }
}

} // namespace vf::bench
