#pragma once

#include "PreviewWebView/HTMLWebSession.h"
#include "PreviewWebView/WebEngineResourceJob.h"

#include <QCoreApplication>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <stdexcept>
#include <string>
#include <vector>

namespace vf::test {

// A job of the engine that records what it is told ("response m", "data N" with the byte count,
// "finish", "fail reason"); throws in the call starting with `throwIn`. Paced: it reads nothing
// until `read()` is called, as a slow engine would.
class FakeWebJob final : public PacedWebResourceJob {
public:
    std::vector<std::string> calls;
    std::string throwIn;
    bool paced = false;

    void didReceiveResponse(const QByteArray& type) override { record("response " + type.toStdString()); }
    void didReceiveData(const QByteArray& data) override
    {
        m_unread += data.size();
        record("data " + std::to_string(data.size()));
    }
    void didFinish() override { record("finish"); }
    void didFailWithError(const QString& reason) override { record("fail " + reason.toStdString()); }
    bool isDrained() const override { return !paced || m_unread == 0; }
    // The engine takes everything it was given.
    void read()
    {
        m_unread = 0;
        Q_EMIT drained();
    }
    bool ended() const { return !calls.empty() && (calls.back() == "finish" || calls.back().starts_with("fail")); }

private:
    void record(const std::string& call)
    {
        calls.push_back(call);
        if (!throwIn.empty() && call.starts_with(throwIn))
            throw std::runtime_error("engine refused");
    }
    qsizetype m_unread = 0;
};

// Holds coroutines until opened; they resume from the event loop.
struct Gate {
    std::vector<std::coroutine_handle<>> waiting;
    bool opened = false;
    void open()
    {
        opened = true;
        for (std::coroutine_handle<> handle : std::exchange(waiting, {}))
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    struct Awaiter {
        Gate* gate;
        bool await_ready() const noexcept { return gate->opened; }
        void await_suspend(std::coroutine_handle<> handle) const { gate->waiting.push_back(handle); }
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return Awaiter{this}; }
};

inline QCoro::Task<HTMLPreviewResource> serveBytes(qsizetype size, Gate* gate)
{
    if (gate) {
        const Gate::Awaiter opened = gate->wait();
        co_await opened;
    }
    co_return HTMLPreviewResource{QByteArray(size, 'x'), QStringLiteral("text/html; charset=utf-8")};
}

inline QCoro::Task<HTMLPreviewResource> throwWith(std::exception_ptr error)
{
    std::rethrow_exception(error);
    co_return {};
}

} // namespace vf::test
