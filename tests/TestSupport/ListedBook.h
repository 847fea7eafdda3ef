#pragma once

#include "Files/FileReadSource.h"
#include "Platform/Error.h"
#include "PreviewWeb/EPUBBook.h"
#include "PreviewWeb/EPUBChapterDocument.h"
#include "TestSupport/TempTree.h"

#include <QHash>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace vf::test {

// An opened book made by hand over a file of its own, and a reader that serves its members from
// memory on the reader's thread, counting calls. While the gate is shut, reads wait for it (or
// for their token) before answering.
class ListedBook {
public:
    struct Calls {
        QHash<QString, int> perMember;
        int total = 0;
        std::int64_t lastLimit = -1;
    };

    explicit ListedBook(TempTree& tree, const std::string& name = "book.epub")
        : m_path(tree.file(name, "not read: the members come from the listed book"))
    {
        book.source = std::make_shared<const FileReadSource>(URL::fileURL(m_path));
        book.title = QStringLiteral("Probe Book");
    }

    const std::string& path() const noexcept { return m_path; }

    // Lists a member; `listed` is the size the archive claims (the content's by default).
    void member(const QString& path, const QByteArray& content, std::int64_t listed = -1)
    {
        ArchiveRecord record;
        record.path = path.split(u'/');
        record.size = listed < 0 ? content.size() : listed;
        book.records.push_back(record);
        m_state->members.insert(path, content);
    }
    void chapter(const QString& path, const QByteArray& content, const QString& title = {}, std::int64_t listed = -1)
    {
        member(path, content, listed);
        book.chapters.push_back({path.split(u'/'), title.isEmpty() ? path : title});
    }
    // A style sheet or picture the manifest lists.
    void asset(const QString& path, const QByteArray& content, std::int64_t listed = -1)
    {
        member(path, content, listed);
        book.assets.insert(path);
    }

    void shut()
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->open = false;
    }
    void open()
    {
        {
            const std::lock_guard lock(m_state->mutex);
            m_state->open = true;
        }
        m_state->changed.notify_all();
    }
    Calls calls() const
    {
        const std::lock_guard lock(m_state->mutex);
        return m_state->calls;
    }
    // Reads waiting at the gate now.
    int waiting() const
    {
        const std::lock_guard lock(m_state->mutex);
        return m_state->waiting;
    }

    EPUBChapterDocument::Reader reader() const
    {
        return [state = m_state](const FileReadSource&, const std::vector<ArchiveRecord>&, const QStringList& path,
                                 std::int64_t limit, const CancelToken& token) {
            const QString key = path.join(u'/');
            // Registered before the lock: a token cancelled already runs the handler at once.
            const auto cancelled = token.onCancel([state] {
                { const std::lock_guard inner(state->mutex); }
                state->changed.notify_all();
            });
            std::unique_lock lock(state->mutex);
            ++state->calls.total;
            ++state->calls.perMember[key];
            state->calls.lastLimit = limit;
            ++state->waiting;
            state->changed.wait(lock, [&] { return state->open || token.isCancelled(); });
            --state->waiting;
            token.throwIfCancelled();
            return state->members.value(key);
        };
    }

    EPUBBook book;

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = true;
        int waiting = 0;
        QHash<QString, QByteArray> members;
        Calls calls;
    };
    std::string m_path;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace vf::test
