/*
 * Scripts the failures, delays and hooks of a remote backend whose tree is one map from full path
 * to item. Each remote operation first awaits step, which counts it, may journal it, waits and
 * throws, and only then touches the map, so a call told to fail changes nothing. One mutex guards
 * the maps, the journal and the lost callback. It isn't recursive and is never held over an await
 * or a test hook, so hooks may call the public methods.
 */
#pragma once

#include "Platform/OneShot.h"
#include "Platform/ResumeContext.h"
#include "Remote/RemoteBackend.h"
#include "Remote/RemoteError.h"
#include "Remote/RemotePath.h"

#include <QFile>

#include <atomic>
#include <chrono>
#include <exception>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <variant>

namespace vf::test {

// A server in memory behind the remote backend interface: folders and files by server path,
// every operation delayed as scripted and failing where told, with counters of calls and closes
// and a gauge of the most operations in flight at once. A test fixture, not a stand-in.
class FakeBackend final : public RemoteBackend {
public:
    struct Item {
        bool folder = false;
        QByteArray bytes;
        std::uint32_t mode = 0644;
        // Stays empty unless the longer put sets it; list passes it on as it is.
        std::optional<QDateTime> modified {};
    };

    // Like the two hooks below, this is read without the mutex, so set it before other threads
    // make calls.
    std::chrono::milliseconds delay {0};
    std::atomic<int> closes {0};
    std::atomic<bool> alive {true};
    std::atomic<int> inFlight {0};
    std::atomic<int> mostInFlight {0};
    std::atomic<int> downloadsInFlight {0};
    std::atomic<int> mostDownloads {0};
    // Runs with each journal line as it is written, before the call goes on.
    std::function<void(const QString&)> onJournal;
    // Runs in each download after its delay, before the bytes are read (a change meanwhile).
    std::function<void(const QString&)> duringDownload;

    // The root exists from the start, so kind finds "/" before a test has stored anything.
    FakeBackend() { m_items[QStringLiteral("/")] = Item {true, {}}; }

    // Replaces whatever the path held, mode and time included. Parent folders are not made: after
    // put of "/a/b" alone, kind of "/a" is still empty.
    void put(const QString& path, QByteArray bytes)
    {
        std::lock_guard lock(m_mutex);
        m_items[path] = Item {false, std::move(bytes)};
    }
    void put(const QString& path, QByteArray bytes, std::uint32_t mode, std::optional<QDateTime> modified = {})
    {
        std::lock_guard lock(m_mutex);
        m_items[path] = Item {false, std::move(bytes), mode, std::move(modified)};
    }
    // The folder lists exactly these rows, whatever the items hold (hostile servers).
    void script(const QString& folder, std::vector<ListedEntry> rows)
    {
        std::lock_guard lock(m_mutex);
        m_scripted[folder] = std::move(rows);
    }
    void makeFolderNow(const QString& path)
    {
        std::lock_guard lock(m_mutex);
        m_items[path] = Item {true, {}};
    }
    // The next calls of the operation ("list", "download", …) fail with the error.
    template<class E>
    void failing(const std::string& operation, E error)
    {
        // The pointer keeps the error's own type, so the caller catches exactly an E. It stays
        // until healed, and a later error for the same operation replaces it.
        std::lock_guard lock(m_mutex);
        m_failures[operation] = std::make_exception_ptr(std::move(error));
    }
    // The operation works again.
    void healed(const std::string& operation)
    {
        std::lock_guard lock(m_mutex);
        m_failures.erase(operation);
    }
    // Calls of the operation on exactly this path fail with the error; others go on.
    template<class E>
    void failingAt(const std::string& operation, const QString& path, E error)
    {
        // Takes effect only for operations that hand their path to step: upload, makeFolder,
        // rename (by its source path) and remove. healed doesn't lift it.
        std::lock_guard lock(m_mutex);
        m_pathFailures[{operation, path}] = std::make_exception_ptr(std::move(error));
    }
    // The changing calls in the order they came: "makeFolder /a", "upload /a/b", "rename /a /c", ….
    std::vector<QString> journal() const
    {
        std::lock_guard lock(m_mutex);
        return m_journal;
    }
    // What is stored at the path, if anything.
    std::optional<Item> item(const QString& path) const
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_items.find(path);
        // A copy, so the caller can read it after the lock is gone while other calls change the
        // map.
        return found == m_items.end() ? std::nullopt : std::optional<Item>(found->second);
    }
    int calls(const std::string& operation) const
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_calls.find(operation);
        return found == m_calls.end() ? 0 : found->second;
    }

    QCoro::Task<QString> home() override
    {
        co_await step("home");
        co_return QStringLiteral("/");
    }
    QCoro::Task<std::vector<ListedEntry>> list(QString folder) override
    {
        // Awaited before the lock is taken, since step locks the same mutex itself.
        co_await step("list");
        std::vector<ListedEntry> entries;
        std::lock_guard lock(m_mutex);
        // Scripted rows win even when they are an empty list. Without them an unknown folder gives
        // an empty list, not an error.
        if (const auto scripted = m_scripted.find(folder); scripted != m_scripted.end())
            co_return scripted->second;
        for (const auto& [path, item] : m_items) {
            // Direct children only: for "/a", the item "/a/b" is listed and "/a/b/c" is not. The
            // first test keeps a folder out of its own listing.
            if (path != folder && RemotePath::parent(path) == folder) {
                ListedEntry entry;
                entry.name = RemotePath::name(path);
                entry.kind = item.folder ? ListedEntry::Kind::directory : ListedEntry::Kind::file;
                entry.size = item.bytes.size();
                entry.mode = item.folder ? 0755 : item.mode;
                entry.modified = item.modified;
                entries.push_back(std::move(entry));
            }
        }
        co_return entries;
    }
    QCoro::Task<void> download(QString path, URL to, std::int64_t limit, Progress progress,
                               std::shared_ptr<StopFlag> stop, CancelToken token = {}) override
    {
        const int now = ++downloadsInFlight;
        // Raises the maximum without losing another thread's update. With now 3 and most 2 it
        // stores 3; if another thread stored 4 first, the failed exchange loads 4 into most and
        // the loop ends.
        for (int most = mostDownloads; now > most && !mostDownloads.compare_exchange_weak(most, now);) {
        }
        // Lowers the count on every way out, including a scripted failure or a cancel, so the
        // gauge covers the whole download and not just its delay.
        struct Leaving {
            std::atomic<int>& count;
            ~Leaving() { --count; }
        } leaving {downloadsInFlight};
        co_await step("download");
        if (duringDownload)
            duringDownload(path);
        // Checked after the hook, so a cancel or stop made in duringDownload ends this call before
        // a local file is opened.
        token.throwIfCancelled();
        if (stop && stop->isSet())
            throw Cancelled();
        QByteArray bytes;
        {
            // The bytes are copied out under the lock and written to disk after it, so a slow
            // write holds up no other call.
            std::lock_guard lock(m_mutex);
            const auto found = m_items.find(path);
            if (found == m_items.end() || found->second.folder)
                throw RemoteError::refused(QStringLiteral("It isn’t on the server anymore."));
            bytes = found->second.bytes;
        }
        // A file of exactly the limit passes; one byte more is refused.
        if (bytes.size() > limit)
            throw RemoteError::refused(QStringLiteral("too large"));
        QFile file(QString::fromStdString(to.path()));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            throw RemoteError::refused(QStringLiteral("cannot write"));
        if (progress)
            progress(bytes.size());
    }
    QCoro::Task<void> upload(URL from, QString path, std::optional<QDateTime>, Progress progress,
                             std::shared_ptr<StopFlag>, CancelToken token = {}) override
    {
        co_await step("upload", path);
        token.throwIfCancelled();
        // By its bytes: a local name need not be UTF-8.
        std::ifstream file(from.path(), std::ios::binary);
        if (!file)
            throw RemoteError::refused(QStringLiteral("cannot read"));
        const std::string read((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const QByteArray bytes = QByteArray::fromStdString(read);
        // put takes the lock itself, so none may be held here. The stored item gets mode 0644 and
        // no modified time.
        put(path, bytes);
        if (progress)
            progress(bytes.size());
    }
    QCoro::Task<void> makeFolder(QString path) override
    {
        co_await step("makeFolder", path);
        makeFolderNow(path);
    }
    QCoro::Task<void> rename(QString from, QString to) override
    {
        co_await step("rename", from, to);
        std::lock_guard lock(m_mutex);
        if (m_items.contains(to))
            throw RemoteError::exists(RemotePath::name(to));
        // Moved items wait in a map of their own, so the loop can't meet a key it has just made,
        // as when "/a" goes to "/a/x".
        std::map<QString, Item> moved;
        for (auto it = m_items.begin(); it != m_items.end();) {
            // The slash keeps siblings out: renaming "/a" to "/c" turns "/a/b" into "/c/b" and
            // leaves "/ab" alone. A missing source moves nothing and raises no error.
            if (it->first == from || it->first.startsWith(from + u'/')) {
                moved[to + it->first.mid(from.size())] = it->second;
                it = m_items.erase(it);
            } else {
                ++it;
            }
        }
        m_items.merge(moved);
    }
    QCoro::Task<void> remove(QString path) override
    {
        co_await step("remove", path);
        std::lock_guard lock(m_mutex);
        // Takes the whole subtree with the folder; a path that isn't there is no error.
        std::erase_if(m_items, [&](const auto& entry) {
            return entry.first == path || entry.first.startsWith(path + u'/');
        });
    }
    QCoro::Task<std::optional<RemoteItemKind>> kind(QString path) override
    {
        co_await step("kind");
        std::lock_guard lock(m_mutex);
        const auto found = m_items.find(path);
        if (found == m_items.end())
            co_return std::nullopt;
        co_return found->second.folder ? RemoteItemKind::folder : RemoteItemKind::file;
    }
    bool isAlive() const override { return alive; }
    void close() override
    {
        // Counts every call, repeated ones too, and doesn't run the lost callback; only drop does.
        ++closes;
        alive = false;
    }
    void whenLost(std::function<void()> lost) override
    {
        std::lock_guard lock(m_mutex);
        m_lost = std::move(lost);
    }
    // The connection ends by itself, as when the server goes away.
    void drop()
    {
        // Set before the callback runs, so the callback already sees isAlive return false.
        alive = false;
        std::function<void()> lost;
        {
            std::lock_guard lock(m_mutex);
            // Taken out under the lock and run after it, so the callback may call whenLost or
            // other methods without a deadlock.
            lost = std::move(m_lost);
        }
        if (lost)
            lost();
    }

private:
    std::function<void()> m_lost;
    // Counts the call, holds it for the scripted delay (through the caller's own event loop) and
    // throws the scripted failure.
    QCoro::Task<void> step(std::string operation, QString path = {}, QString to = {})
    {
        std::exception_ptr failure;
        QString line;
        {
            std::lock_guard lock(m_mutex);
            ++m_calls[operation];
            // An operation with no scripted failure gets a null pointer entry here, which the test
            // at the end reads as success. The failure is fixed now: healed during the delay
            // doesn't spare this call.
            failure = m_failures[operation];
            // Only calls that pass a path are journalled, and they are even when they then fail. A
            // rename gives "rename /a /c", the others "remove /a".
            if (!path.isEmpty()) {
                line = QString::fromStdString(operation) + u' ' + path + (to.isEmpty() ? QString() : u' ' + to);
                m_journal.push_back(line);
                // A failure for the exact path wins over one for the whole operation.
                if (const auto found = m_pathFailures.find({operation, path}); found != m_pathFailures.end())
                    failure = found->second;
            }
        }
        if (onJournal && !line.isEmpty())
            onJournal(line);
        const int now = ++inFlight;
        for (int most = mostInFlight; now > most && !mostInFlight.compare_exchange_weak(most, now);) {
        }
        if (delay.count() > 0) {
            auto shot = std::make_shared<OneShot<std::monostate>>();
            // The delay is copied when the call starts. The posted callback holds its own share of
            // the shot, so the shot still exists when the time is up.
            auto begin = [shot, wait = delay] {
                ResumeContext::current().postAfter(wait, [shot] { shot->answer({}); });
            };
            co_await OneShot<std::monostate>::wait(shot, std::move(begin));
        }
        // Lowered before the failure is thrown, so failed calls don't stay in the gauge. It spans
        // only the delay, not the work the operation does afterwards.
        --inFlight;
        if (failure)
            std::rethrow_exception(failure);
    }

    // Mutable so that const readers such as journal and calls can lock it.
    mutable std::mutex m_mutex;
    std::map<QString, Item> m_items;
    std::map<QString, std::vector<ListedEntry>> m_scripted;
    std::map<std::string, int> m_calls;
    std::map<std::string, std::exception_ptr> m_failures;
    std::map<std::pair<std::string, QString>, std::exception_ptr> m_pathFailures;
    std::vector<QString> m_journal;
};

} // namespace vf::test
