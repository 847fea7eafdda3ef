/*
 * Serves one page's HTML and its pictures to a web view, charging the pictures to fixed allowances
 * of pixels and bytes. After make has built the document from the section's markup, a request goes
 * from the reader given out by content through read to serve. That runs begin on the document's
 * queue, awaits the picture's bytes from the section and runs finish on the queue again. The
 * cache, the refused pictures and the remaining allowances change under the mutex; the page, its
 * address and the picture list stay as constructed.
 */
#include "OneNote/OneNotePageDocument.h"

#include "OneNote/OneNoteSectionFile.h"
#include "Platform/SerialQueue.h"
#include "Previews/PreviewError.h"
#include "PreviewWeb/HTMLPreviewDocument.h"

#include <QUuid>

#include <algorithm>

namespace vf {

namespace {

[[noreturn]] void refuse()
{
    throw PreviewError::unsupported();
}

} // namespace

QCoro::Task<std::shared_ptr<OneNotePageDocument>> OneNotePageDocument::make(std::shared_ptr<OneNoteSectionFile> section,
                                                                            OneNotePage page)
{
    return make(std::move(section), std::move(page), Budget());
}

QCoro::Task<std::shared_ptr<OneNotePageDocument>> OneNotePageDocument::make(std::shared_ptr<OneNoteSectionFile> section,
                                                                            OneNotePage page, Budget budget)
{
    // The HTML and the picture list must come from the same markup, because a picture's number in
    // its address is its index in that list.
    const OneNotePageMarkup markup = co_await section->markup(std::move(page), budget.pictures, budget.pictureBytes);
    co_return std::make_shared<OneNotePageDocument>(Made {}, std::move(section), markup.html(), markup.pictures(),
                                                    budget);
}

OneNotePageDocument::OneNotePageDocument(Made, std::shared_ptr<OneNoteSectionFile> section, QByteArray html,
                                         std::vector<OneNoteData> pictures, Budget budget)
    : m_section(std::move(section))
    , m_page {std::move(html), u"text/html; charset=utf-8"_qs}
    , m_pictures(std::move(pictures))
    , m_pictureBytes(budget.pictureBytes)
    , m_remainingBytes(budget.bytes)
    , m_remainingPixels(budget.pixels)
    , m_queue(std::make_unique<SerialQueue>("dev.vellfiles.onenote-page"))
{
    // Room for the page and each picture to be asked for twice: 63 pictures give 2 × 63 + 2 = 128
    // requests. The size is taken from m_page because html has already been moved from.
    m_limits.requests = 2 * int(m_pictures.size()) + 2;
    m_limits.bytes = 2 * (m_page.data.size() + budget.bytes);
    m_url.setScheme(QString::fromLatin1(HTMLPreviewDocument::scheme));
    m_url.setHost(QUuid::createUuid().toString(QUuid::WithoutBraces).toLower());
    m_url.setPath(u'/' + QString::fromLatin1(pageName));
}

// Defined here because the header only declares SerialQueue, and destroying the unique_ptr needs
// the complete type.
OneNotePageDocument::~OneNotePageDocument() = default;

// Gives each picture exactly one address. With a count of 3, "pictures" and "2" give 2, while
// "02", "+2" and "3" give none.
std::optional<std::size_t> OneNotePageDocument::pictureIndex(const QStringList& parts, std::size_t count)
{
    if (parts.size() != 2 || parts[0] != QLatin1String(picturesFolder))
        return std::nullopt;
    const QString& number = parts[1];
    // Only the form that printing the index gives: no sign, no leading zero, no spaces.
    if (number.isEmpty() || (number.size() > 1 && number[0] == u'0'))
        return std::nullopt;
    // Compares with the ASCII digits directly, since QChar's own digit test also accepts those of
    // other scripts.
    if (!std::all_of(number.cbegin(), number.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    bool ok = false;
    // A number too long for 64 bits clears ok and is turned down like an index out of range.
    const qulonglong index = number.toULongLong(&ok);
    if (!ok || index >= count)
        return std::nullopt;
    return std::size_t(index);
}

// The lock lets this be called from outside the queue while finish writes the allowances.
std::int64_t OneNotePageDocument::remainingPixels() const
{
    const std::lock_guard lock(m_mutex);
    return m_remainingPixels;
}

std::int64_t OneNotePageDocument::remainingBytes() const
{
    const std::lock_guard lock(m_mutex);
    return m_remainingBytes;
}

// shared_from_this needs a shared_ptr that already owns the document, as make provides.
WebPreviewContent OneNotePageDocument::content()
{
    return WebPreviewContent::buffered([self = shared_from_this()](QUrl url, CancelToken token) {
        return self->read(std::move(url), std::move(token));
    });
}

QCoro::Task<HTMLPreviewResource> OneNotePageDocument::read(QUrl url, CancelToken token)
{
    return serve(shared_from_this(), std::move(url), std::move(token));
}

// Static, with self held by the coroutine, so the document outlives each await even if the caller
// lets go of it. The lambdas can therefore do with a plain pointer.
QCoro::Task<HTMLPreviewResource> OneNotePageDocument::serve(std::shared_ptr<OneNotePageDocument> self, QUrl url,
                                                            CancelToken token)
{
    token.throwIfCancelled();
    OneNotePageDocument* document = self.get();
    auto starting = [document, url, token] { return document->begin(url, token); };
    const auto begun = co_await self->m_queue->run(std::move(starting));
    if (const auto* answer = std::get_if<HTMLPreviewResource>(&begun))
        co_return *answer;
    // The queue is free during the read, so two requests may fetch the same picture at once;
    // finish checks the cache again for that case.
    const std::size_t index = std::get<std::size_t>(begun);
    // A failed read is neither cached nor refused: the next request tries again.
    const QByteArray data = co_await self->m_section->bytes(self->m_pictures[index], self->m_pictureBytes);
    auto finishing = [document, index, data, token] { return document->finish(index, data, token); };
    co_return co_await self->m_queue->run(std::move(finishing));
}

// An index as the result means that the picture is neither cached nor refused and its bytes have
// yet to be read.
std::variant<HTMLPreviewResource, std::size_t> OneNotePageDocument::begin(const QUrl& url,
                                                                          const CancelToken& token) const
{
    token.throwIfCancelled();
    const QStringList parts = HTMLPreviewDocument::components(url, m_url);
    if (parts.size() == 1 && parts[0] == QLatin1String(pageName))
        return m_page;
    const std::optional<std::size_t> index = pictureIndex(parts, m_pictures.size());
    if (!index)
        refuse();
    const std::lock_guard lock(m_mutex);
    if (const auto cached = m_cache.constFind(*index); cached != m_cache.cend())
        return *cached;
    if (m_refused.contains(*index))
        refuse();
    return *index;
}

HTMLPreviewResource OneNotePageDocument::finish(std::size_t index, const QByteArray& data, const CancelToken& token)
{
    // Checked before anything is spent, so a request cancelled by now neither uses up the
    // allowances nor marks the picture as refused.
    token.throwIfCancelled();
    std::int64_t pixels = 0;
    std::int64_t bytes = 0;
    {
        const std::lock_guard lock(m_mutex);
        // Another request for the same picture got here first.
        if (const auto cached = m_cache.constFind(index); cached != m_cache.cend())
            return *cached;
        if (m_refused.contains(index))
            refuse();
        // Working copies for the decoding, written back whether it succeeds or throws.
        pixels = m_remainingPixels;
        bytes = m_remainingBytes;
    }
    // Only this queue changes the allowances, so the picture is decoded outside the lock. What
    // a failed picture spent stays spent, and the picture is not tried again.
    try {
        HTMLPreviewResource resource = HTMLPreviewResource::picture(data, pixels, bytes);
        const std::lock_guard lock(m_mutex);
        m_remainingPixels = pixels;
        m_remainingBytes = bytes;
        m_cache.insert(index, resource);
        return resource;
    } catch (...) {
        // The guard in the try block is gone by the time this handler runs, so locking the same
        // mutex again cannot deadlock.
        const std::lock_guard lock(m_mutex);
        m_remainingPixels = pixels;
        m_remainingBytes = bytes;
        // From here on begin refuses this index without reading the section again; the first
        // request still gets the original error.
        m_refused.insert(index);
        throw;
    }
}

} // namespace vf
