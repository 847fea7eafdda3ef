#pragma once

#include "Platform/Cancel.h"
#include "PreviewWeb/EPUBBook.h"
#include "PreviewWeb/WebPreviewContent.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace vf {

class SerialQueue;

// The server behind one page of the book preview: one chapter of an opened book under an origin
// of its own, with the style sheets and pictures the manifest lists. Every member is read once
// at most, however many requests want it at the same time, and every request first proves that
// the book file is still the one opened, cached members included. A fixed number of reads, bytes
// and pixels per showing bounds what a hostile book can make us do. Requests are handled a step
// at a time on the document's own queue; member reads run on their own threads.
class EPUBChapterDocument : public std::enable_shared_from_this<EPUBChapterDocument> {
    struct Made {};

public:
    // Reads one member of at most `limit` bytes; blocking, and stopped through the token.
    using Reader = std::function<QByteArray(const FileReadSource& source, const std::vector<ArchiveRecord>& records,
                                            const QStringList& path, std::int64_t limit, const CancelToken& token)>;

    static constexpr int readLimit = 32;
    static constexpr std::int64_t byteAllowance = 8'388'608;
    static constexpr std::int64_t pixelAllowance = 16'000'000;
    static constexpr std::int64_t styleSheetLimit = 262'144;
    static constexpr std::int64_t memberLimit = 4'194'304;

    // Appended to every chapter, so a page made for print or a small screen still reads well
    // (342 bytes).
    static const QByteArray& readingStyle();
    // The archive worker's read of the member.
    static QByteArray workerRead(const FileReadSource& source, const std::vector<ArchiveRecord>& records,
                                 const QStringList& path, std::int64_t limit, const CancelToken& token);

    // Throws PreviewError::unsupported for a chapter the book does not have.
    static std::shared_ptr<EPUBChapterDocument> make(EPUBBook book, int chapter, Reader reader = &workerRead);

    EPUBChapterDocument(Made, EPUBBook book, int chapter, Reader reader);
    // Stops every read still running.
    ~EPUBChapterDocument();
    EPUBChapterDocument(const EPUBChapterDocument&) = delete;
    EPUBChapterDocument& operator=(const EPUBChapterDocument&) = delete;

    // "vellfiles-html://<uuid>/<the chapter's member path>".
    const QUrl& url() const noexcept { return m_url; }
    const EPUBBook& book() const noexcept { return *m_book; }
    const QStringList& path() const noexcept { return m_path; }

    // Answers one request of the web view: the chapter, or a style sheet or picture the manifest
    // lists. Resumes on the caller's thread. Throws PreviewError::unsupported for what is not
    // served or does not fit, and the errors of the book file, the reader and the token.
    QCoro::Task<HTMLPreviewResource> read(QUrl url, CancelToken token = {});
    // The chapter's reader for the web page host; it keeps the document alive.
    WebPreviewContent content();

    int readCount() const;
    // Requests waiting on shared reads now.
    int pendingWaiterCount() const;
    std::int64_t remaining() const;
    std::int64_t pixels() const;

private:
    // One read of one member, shared by every request that wants it meanwhile.
    struct Job {
        QUuid id;
        CancelSource cancel;
        std::shared_future<QByteArray> result;
        QSet<QUuid> waiters;
    };
    struct Begun;

    std::shared_ptr<Begun> begin(const QUrl& url, const CancelToken& token);
    void startRead(const QString& key, const QStringList& parts, const QUuid& waiter, Begun& begun);
    HTMLPreviewResource finish(Begun& begun, const CancelToken& token);
    // Reduces the two allowances it is given by what the shaped member costs.
    static HTMLPreviewResource shape(const QString& key, bool chapter, const QByteArray& data, std::int64_t& remaining,
                                     std::int64_t& pixels);
    void release(const QString& key, const QUuid& jobID, const QUuid& waiter);
    // With m_mutex held.
    void leave(const QString& key, const QUuid& jobID, const QUuid& waiter);
    static QCoro::Task<HTMLPreviewResource> serve(std::shared_ptr<EPUBChapterDocument> self, QUrl url,
                                                  CancelToken token);

    QUrl m_url;
    // Shared with the reads, which may outlive a request.
    std::shared_ptr<const EPUBBook> m_book;
    QStringList m_path;
    Reader m_reader;
    mutable std::mutex m_mutex;
    QHash<QString, Job> m_jobs;
    int m_readCount = 0;
    QHash<QString, HTMLPreviewResource> m_cache;
    std::int64_t m_remaining = byteAllowance;
    std::int64_t m_pixels = pixelAllowance;
    // Last: it finishes its queued work before the state above goes.
    std::unique_ptr<SerialQueue> m_queue;
};

} // namespace vf
