#pragma once

#include "Platform/ResumeContext.h"
#include "Platform/Spawn.h"
#include "Support/DiskOfPath.h"
#include "Support/OwnThread.h"
#include "Support/Waiters.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vf {

// Collects small reads requested one path at a time on the main thread, groups them by disk and
// reads each disk's paths as one batch on an own thread, one batch per disk at a time: a slow disk
// delays only its own paths. Results arrive on the main thread, one batch at a time.
template<class T>
class BatchedReads {
public:
    using Results = std::unordered_map<std::string, T>;
    // Runs on any thread; paths it leaves out of the result are not reported.
    using Read = std::function<Results(std::vector<std::string>)>;
    using Arrived = std::function<void(Results)>;
    using DiskKey = std::function<std::string(std::string_view)>;

    BatchedReads(Read read, Arrived arrived, DiskKey diskKey = [](std::string_view p) { return DiskOfPath::of(p); })
        : m_state(std::make_shared<State>())
    {
        m_state->read = std::move(read);
        m_state->arrived = std::move(arrived);
        m_state->diskKey = std::move(diskKey);
    }

    ~BatchedReads()
    {
        // Running batches finish on their threads and their results are dropped; waiting
        // callers of settled() are let go.
        auto state = std::move(m_state);
        state->gone = true;
        state->collected.release();
        for (auto& [key, waiters] : state->batches)
            waiters->release();
    }

    BatchedReads(const BatchedReads&) = delete;
    BatchedReads& operator=(const BatchedReads&) = delete;

    // Asks for the path to be read; a path already waiting or being read is ignored.
    void request(const std::string& path)
    {
        assertMainThread();
        State& s = *m_state;
        if (!s.reading.insert(path).second)
            return;
        s.waiting[s.diskKey(path)].push_back(path);
        if (s.collecting)
            return;
        s.collecting = true;
        // After the main thread's current work and one more turn, so requests made meanwhile join.
        std::weak_ptr<State> weak = m_state;
        onMain([weak] { onMain([weak] { collect(weak); }); });
    }

    // True while the path belongs to a running batch (not while it only waits).
    bool isUnderWay(const std::string& path) const { return m_state->underWay.contains(path); }

    // Returns when no collection is pending and no batch runs.
    QCoro::Task<void> settled() { return settledAll(m_state); }
    // Returns when none of the paths is still requested, or when the one waited for has no
    // running batch on its disk and no collection is pending.
    QCoro::Task<void> settled(std::set<std::string> paths) { return settledSome(m_state, std::move(paths)); }

private:
    struct State {
        Read read;
        Arrived arrived;
        DiskKey diskKey;
        std::map<std::string, std::vector<std::string>> waiting;
        std::unordered_set<std::string> reading;
        std::unordered_set<std::string> underWay;
        bool collecting = false;
        Waiters collected;
        std::map<std::string, std::shared_ptr<Waiters>> batches;
        bool gone = false;
    };

    static std::shared_ptr<State> alive(const std::weak_ptr<State>& weak)
    {
        auto s = weak.lock();
        return s && !s->gone ? s : nullptr;
    }

    static void collect(std::weak_ptr<State> weak)
    {
        auto s = alive(weak);
        if (!s)
            return;
        s->collecting = false;
        std::vector<std::string> keys;
        for (const auto& [key, paths] : s->waiting) {
            if (!s->batches.contains(key))
                keys.push_back(key);
        }
        for (const auto& key : keys)
            readWaiting(s, key);
        s->collected.release();
    }

    static void readWaiting(const std::shared_ptr<State>& s, const std::string& key)
    {
        auto it = s->waiting.find(key);
        if (it == s->waiting.end())
            return;
        std::vector<std::string> paths = std::move(it->second);
        s->waiting.erase(it);
        for (const auto& p : paths)
            s->underWay.insert(p);
        s->batches[key] = std::make_shared<Waiters>();
        spawn(runBatch(s, s->read, key, std::move(paths)), "BatchedReads.batch");
    }

    static QCoro::Task<void> runBatch(std::weak_ptr<State> weak, Read read, std::string key, std::vector<std::string> paths)
    {
        auto work = [read = std::move(read), paths]() { return read(paths); };
        Results results = co_await OwnThread::run(std::move(work));
        auto s = alive(weak);
        if (!s)
            co_return;
        auto waiters = s->batches[key];
        s->batches.erase(key);
        for (const auto& p : paths) {
            s->reading.erase(p);
            s->underWay.erase(p);
        }
        s->arrived(std::move(results));
        if (!s->gone)
            readWaiting(s, key);   // paths requested for this disk while the batch ran
        waiters->release();
    }

    static QCoro::Task<void> settledAll(std::weak_ptr<State> weak)
    {
        for (;;) {
            auto s = alive(weak);
            if (!s)
                co_return;
            if (s->collecting) {
                auto wait = s->collected.waitForRelease();
                s.reset();
                co_await wait;
            } else if (!s->batches.empty()) {
                auto waiters = s->batches.begin()->second;
                s.reset();
                co_await waiters->waitForRelease();
            } else {
                co_return;
            }
        }
    }

    static QCoro::Task<void> settledSome(std::weak_ptr<State> weak, std::set<std::string> paths)
    {
        for (;;) {
            auto s = alive(weak);
            if (!s)
                co_return;
            const std::string* pending = nullptr;
            for (const auto& p : paths) {
                if (s->reading.contains(p)) {
                    pending = &p;
                    break;
                }
            }
            if (!pending)
                co_return;
            if (s->collecting) {
                auto wait = s->collected.waitForRelease();
                s.reset();
                co_await wait;
                continue;
            }
            auto it = s->batches.find(s->diskKey(*pending));
            if (it == s->batches.end())
                co_return;
            auto waiters = it->second;
            s.reset();
            co_await waiters->waitForRelease();
        }
    }

    std::shared_ptr<State> m_state;
};

} // namespace vf
