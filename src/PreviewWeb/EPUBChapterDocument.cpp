/*
 * Serves a web view one chapter of an opened book, along with the style sheets and pictures its
 * manifest lists. A request passes through begin() on the document's queue, a wait on a thread of
 * its own, and finish() on the queue again, so a slow member does not hold up other requests.
 * begin() finds a cached answer, joins a running read or starts one; finish() checks the book once
 * more, shapes the bytes and caches the result. Jobs, cache and allowances are shared under
 * m_mutex, and the allowances change on the queue alone.
 */
#include "PreviewWeb/EPUBChapterDocument.h"

#include "Files/FileReadSource.h"
#include "Platform/Error.h"
#include "Platform/FileDescriptor.h"
#include "Platform/SerialQueue.h"
#include "Previews/PreviewError.h"
#include "PreviewWeb/HTMLPreviewDocument.h"
#include "PreviewWeb/HTMLPreviewMarkup.h"
#include "Support/OwnThread.h"
#include "Support/TextFile.h"

#include <algorithm>
#include <optional>

namespace vf {

namespace {

[[noreturn]] void refuse()
{
    throw PreviewError::unsupported();
}

// Goes by the last component's extension in any case, so "Main.CSS" counts. The dot must not come
// first: a member named ".css" is handled as a picture. `parts` must not be empty.
bool isStyleSheet(const QStringList& parts)
{
    const QString& name = parts.back();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 && name.mid(dot + 1).toLower() == u"css";
}

} // namespace

// What the first step of a request found: a cached answer, or the shared read to wait for.
struct EPUBChapterDocument::Begun {
    // Opened by begin() and checked again by finish(), so both ends of the wait use the same
    // descriptor.
    FileDescriptor handle;
    // When set, no read was joined: jobID, waiter and result stay empty and finish() does not run.
    std::optional<HTMLPreviewResource> cached;
    QString key;
    bool chapter = false;
    QUuid jobID;
    QUuid waiter;
    std::shared_future<QByteArray> result;
};

// Goes after the chapter's markup, because between equally specific !important rules the later one
// wins.
const QByteArray& EPUBChapterDocument::readingStyle()
{
    static const QByteArray style =
        "<style>body { box-sizing: border-box; width: 100% !important; max-width: 48rem !important;\n"
        "margin: 0 auto !important; line-height: 1.55;\n"
        "padding: 24px clamp(16px, 5vw, 48px) 40px !important; overflow-wrap: anywhere; }\n"
        "img { max-width: 100% !important; height: auto !important; }\n"
        "pre { white-space: pre-wrap; overflow-wrap: anywhere; }</style>";
    return style;
}

QByteArray EPUBChapterDocument::workerRead(const FileReadSource& source, const std::vector<ArchiveRecord>& records,
                                           const QStringList& path, std::int64_t limit, const CancelToken& token)
{
    return EPUBBook::bytes(source, records, path, limit, token);
}

std::shared_ptr<EPUBChapterDocument> EPUBChapterDocument::make(EPUBBook book, int chapter, Reader reader)
{
    // The constructor indexes the chapters unchecked, so the range is settled here.
    if (chapter < 0 || std::size_t(chapter) >= book.chapters.size())
        refuse();
    return std::make_shared<EPUBChapterDocument>(Made {}, std::move(book), chapter, std::move(reader));
}

EPUBChapterDocument::EPUBChapterDocument(Made, EPUBBook book, int chapter, Reader reader)
    : m_book(std::make_shared<const EPUBBook>(std::move(book)))
    , m_path(m_book->chapters[std::size_t(chapter)].path)
    , m_reader(std::move(reader))
    , m_queue(std::make_unique<SerialQueue>("dev.vellfiles.epub-chapter"))
{
    // Each component is encoded by itself, so a "?", "#" or "%" in a member name stays part of the
    // path: "a b#1.xhtml" becomes "a%20b%231.xhtml". TolerantMode below keeps these escapes, where
    // DecodedMode would encode their percent signs again.
    QStringList encoded;
    for (const QString& component : m_path)
        encoded.append(QString::fromLatin1(QUrl::toPercentEncoding(component)));
    m_url.setScheme(QString::fromLatin1(HTMLPreviewDocument::scheme));
    // A random host gives each document an origin of its own; components() refuses an address with
    // another host.
    m_url.setHost(QUuid::createUuid().toString(QUuid::WithoutBraces));
    m_url.setPath(u'/' + encoded.join(u'/'), QUrl::TolerantMode);
}

EPUBChapterDocument::~EPUBChapterDocument()
{
    // Asks the reads to stop but does not wait for them. Each read's thread holds its own reader,
    // book and promise, so it can end after the document.
    const std::lock_guard lock(m_mutex);
    for (Job& job : m_jobs)
        job.cancel.cancel();
}

int EPUBChapterDocument::readCount() const
{
    const std::lock_guard lock(m_mutex);
    return m_readCount;
}

int EPUBChapterDocument::pendingWaiterCount() const
{
    const std::lock_guard lock(m_mutex);
    int count = 0;
    for (const Job& job : m_jobs)
        count += int(job.waiters.size());
    return count;
}

std::int64_t EPUBChapterDocument::remaining() const
{
    const std::lock_guard lock(m_mutex);
    return m_remaining;
}

std::int64_t EPUBChapterDocument::pixels() const
{
    const std::lock_guard lock(m_mutex);
    return m_pixels;
}

WebPreviewContent EPUBChapterDocument::content()
{
    return WebPreviewContent::buffered([self = shared_from_this()](QUrl url, CancelToken token) {
        return self->read(std::move(url), std::move(token));
    });
}

QCoro::Task<HTMLPreviewResource> EPUBChapterDocument::read(QUrl url, CancelToken token)
{
    // `this` alone would not keep the document alive across a suspension; passed as a parameter,
    // the pointer lives in the coroutine's frame.
    return serve(shared_from_this(), std::move(url), std::move(token));
}

QCoro::Task<HTMLPreviewResource> EPUBChapterDocument::serve(std::shared_ptr<EPUBChapterDocument> self, QUrl url,
                                                            CancelToken token)
{
    token.throwIfCancelled();
    EPUBChapterDocument* document = self.get();
    auto starting = [document, url, token] { return document->begin(url, token); };
    const std::shared_ptr<Begun> begun = co_await self->m_queue->run(std::move(starting));
    if (begun->cached)
        co_return *begun->cached;
    {
        // A cancelled request keeps waiting, so the read ends before it leaves; only the last one
        // to leave stops the read. The frame holds the document, so the handler never frees it.
        const std::weak_ptr<EPUBChapterDocument> weak = self;
        // Lives only for the wait. If the token fires, this waiter leaves the job early, and when
        // finish() leaves again it finds nothing to remove.
        const CancelToken::Registration leaving
            = token.onCancel([weak, key = begun->key, jobID = begun->jobID, waiter = begun->waiter] {
                  if (const auto held = weak.lock())
                      held->release(key, jobID, waiter);
              });
        // wait() does not rethrow a failed read. The error comes out of get() in finish(), where
        // leaving the job is already arranged.
        auto waiting = [result = begun->result] {
            result.wait();
            return true;
        };
        co_await OwnThread::run(std::move(waiting));
    }
    auto finishing = [document, begun, token] { return document->finish(*begun, token); };
    co_return co_await self->m_queue->run(std::move(finishing));
}

// The address is checked before the book is opened. The manifest is asked only about keys not yet
// cached, since a cached key passed that test earlier. m_mutex stays held from the cache lookup to
// the job's insertion, so no release() can remove a job halfway through joining it.
std::shared_ptr<EPUBChapterDocument::Begun> EPUBChapterDocument::begin(const QUrl& url, const CancelToken& token)
{
    token.throwIfCancelled();
    const QStringList parts = HTMLPreviewDocument::components(url, m_url);
    auto begun = std::make_shared<Begun>();
    begun->key = parts.join(u'/');
    // Every answer, a cached one too, waits for proof that the book is still the one opened.
    begun->handle = m_book->source->open();
    m_book->source->verify(begun->handle);

    const std::lock_guard lock(m_mutex);
    if (const auto cached = m_cache.constFind(begun->key); cached != m_cache.cend()) {
        begun->cached = *cached;
        begun->handle.reset();
        return begun;
    }
    // Compared as decoded components. Another chapter of the same book is refused as well, unless
    // its path is among the assets.
    begun->chapter = parts == m_path;
    if (!begun->chapter && !m_book->assets.contains(begun->key))
        refuse();
    const QUuid waiter = QUuid::createUuid();
    // Joining costs neither a read nor bytes. A job stays listed until its last waiter leaves, so
    // a request can also join a read that has already ended, or one that failed, whose error it
    // then receives too.
    if (const auto job = m_jobs.find(begun->key); job != m_jobs.end()) {
        job->waiters.insert(waiter);
        begun->jobID = job->id;
        begun->waiter = waiter;
        begun->result = job->result;
        return begun;
    }
    startRead(begun->key, parts, waiter, *begun);
    return begun;
}

// Runs with m_mutex held by begin().
void EPUBChapterDocument::startRead(const QString& key, const QStringList& parts, const QUuid& waiter, Begun& begun)
{
    // Counted before the member is looked up: a refused member still uses up a read.
    if (m_readCount >= readLimit)
        refuse();
    ++m_readCount;
    // The stricter of the kind's limit and the bytes left applies: with 2,000,000 bytes left, a
    // picture listed at 3,000,000 is within memberLimit but still refused.
    const std::int64_t kindLimit = begun.chapter ? TextFile::limit : isStyleSheet(parts) ? styleSheetLimit : memberLimit;
    const std::int64_t allowed = std::min(kindLimit, m_remaining);
    const auto& records = m_book->records;
    const auto record = std::ranges::find_if(records, [&](const ArchiveRecord& r) { return r.path == parts; });
    // A negative size has to be refused, since subtracting it below would raise the allowance.
    if (record == records.end() || record->size < 0 || record->size > allowed)
        refuse();
    // Reserved before reading, and never given back.
    m_remaining -= record->size;

    Job job;
    job.id = QUuid::createUuid();
    auto promise = std::make_shared<std::promise<QByteArray>>();
    job.result = promise->get_future().share();
    job.waiters.insert(waiter);
    // Captures copies and shared pointers instead of `this`, as the thread may outlive the
    // document. An exception goes into the promise and reaches each waiter through the shared
    // future.
    OwnThread::start([promise, reader = m_reader, book = m_book, parts, allowed, token = job.cancel.token()] {
        try {
            promise->set_value(reader(*book->source, book->records, parts, allowed, token));
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    begun.jobID = job.id;
    begun.waiter = waiter;
    begun.result = job.result;
    // Inserted only after the thread has started, so a failed start leaves no job that nobody will
    // complete. The read and bytes counted above stay spent.
    m_jobs.insert(key, std::move(job));
}

HTMLPreviewResource EPUBChapterDocument::finish(Begun& begun, const CancelToken& token)
{
    const FileDescriptor handle = std::move(begun.handle);
    // However this request ends, it leaves the shared read.
    struct Leave {
        EPUBChapterDocument& document;
        const Begun& begun;
        ~Leave() { document.release(begun.key, begun.jobID, begun.waiter); }
    } const leaving {*this, begun};

    const QByteArray data = begun.result.get();
    token.throwIfCancelled();
    // Bytes from a book that changed during the wait must not be shaped; the same check after
    // shaping keeps them out of the cache.
    m_book->source->verify(handle);
    // Working copies, so shape() can run without the lock. charge() writes them back on success
    // and failure alike.
    std::int64_t remaining = 0;
    std::int64_t pixels = 0;
    {
        const std::lock_guard lock(m_mutex);
        // Another waiter of the same read got here first.
        if (const auto cached = m_cache.constFind(begun.key); cached != m_cache.cend())
            return *cached;
        remaining = m_remaining;
        pixels = m_pixels;
    }
    // Only this queue changes the allowances, so a picture is decoded outside the lock, which
    // the main thread takes when it cancels a request. What shaping spent stays spent.
    const auto charge = [&] {
        const std::lock_guard lock(m_mutex);
        m_remaining = remaining;
        m_pixels = pixels;
    };
    HTMLPreviewResource resource;
    try {
        resource = shape(begun.key, begun.chapter, data, remaining, pixels);
    } catch (...) {
        charge();
        throw;
    }
    charge();
    token.throwIfCancelled();
    m_book->source->verify(handle);
    // Declared after `leaving` and therefore released before it: the destructor of `leaving` locks
    // m_mutex itself, and std::mutex is not recursive.
    const std::lock_guard lock(m_mutex);
    // A request that fails or is cancelled before this point caches nothing, so another waiter
    // shapes the same bytes again and is charged for it again.
    m_cache.insert(begun.key, resource);
    return resource;
}

// startRead() has already reserved the member's listed size, so text pays only for growth here: a
// chapter of 10,000 bytes that becomes a page of 11,000 costs 1,000 more. A result that shrinks
// gives nothing back. For pictures, both allowances go to HTMLPreviewResource::picture.
HTMLPreviewResource EPUBChapterDocument::shape(const QString& key, bool chapter, const QByteArray& data,
                                               std::int64_t& remaining, std::int64_t& pixels)
{
    if (!chapter && !isStyleSheet(key.split(u'/')))
        return HTMLPreviewResource::picture(data, pixels, remaining);
    const std::optional<QString> text = TextFile::decode(data);
    if (!text)
        refuse();
    HTMLPreviewResource resource;
    if (chapter)
        resource = {HTMLPreviewDocument::head() + HTMLPreviewMarkup::prepare(*text).toUtf8() + readingStyle(),
                    u"text/html; charset=utf-8"_qs};
    else
        resource = {text->toUtf8(), u"text/css; charset=utf-8"_qs};
    const std::int64_t growth = resource.data.size() - data.size();
    if (remaining < growth)
        refuse();
    if (growth > 0)
        remaining -= growth;
    return resource;
}

// Locks m_mutex, so a caller must not hold it. Called by finish() and by the cancel handler.
void EPUBChapterDocument::release(const QString& key, const QUuid& jobID, const QUuid& waiter)
{
    const std::lock_guard lock(m_mutex);
    leave(key, jobID, waiter);
}

// Leaving twice has no effect, as the second remove() finds no waiter. With waiters A and B, A
// leaving keeps the read running, while B leaving cancels and forgets it. Unless the member was
// cached by then, the next request for it starts a new read and pays again.
void EPUBChapterDocument::leave(const QString& key, const QUuid& jobID, const QUuid& waiter)
{
    const auto job = m_jobs.find(key);
    // A newer read of the same member is none of this waiter's business.
    if (job == m_jobs.end() || job->id != jobID || !job->waiters.remove(waiter))
        return;
    if (!job->waiters.isEmpty())
        return;
    job->cancel.cancel();
    m_jobs.erase(job);
}

} // namespace vf
