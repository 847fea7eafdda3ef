#pragma once

#include "OneNote/OneNotePageContent.h"
#include "OneNote/OneNoteSectionReader.h"
#include "Platform/Cancel.h"
#include "PreviewWeb/WebPreviewContent.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace vf {

class OneNoteSectionFile;
class SerialQueue;

// The server behind one shown OneNote page: the page's HTML and the pictures it names, under an
// origin of its own. A picture is read from the section only when the web view asks for it,
// re-encoded, and served from the cache after that; what a page may decode and serve in all is
// fixed, however often it is asked. Requests take turns on the document's own queue; the reads
// themselves take turns on the section's.
class OneNotePageDocument : public std::enable_shared_from_this<OneNotePageDocument> {
    struct Made {};

public:
    struct Budget {
        int pictures = 63;                      // distinct pictures shown
        std::int64_t pictureBytes = 8'388'608;  // in the file, per picture
        std::int64_t pixels = 160'000'000;      // decoded, all pictures together
        std::int64_t bytes = 25'165'824;        // re-encoded, all pictures together
    };
    // What the web session may serve for this document; the view hands it to its session.
    struct Limits {
        int requests = 0;
        std::int64_t bytes = 0;
        friend bool operator==(const Limits&, const Limits&) = default;
    };

    static constexpr char pageName[] = "page.html";
    static constexpr char picturesFolder[] = "pictures";

    // Builds the page's markup through the section; resumes on the caller's thread. Throws what
    // the section's markup() throws (ESTALE for a changed file, the reader's errors).
    static QCoro::Task<std::shared_ptr<OneNotePageDocument>> make(std::shared_ptr<OneNoteSectionFile> section,
                                                                  OneNotePage page, Budget budget);
    static QCoro::Task<std::shared_ptr<OneNotePageDocument>> make(std::shared_ptr<OneNoteSectionFile> section,
                                                                  OneNotePage page);

    OneNotePageDocument(Made, std::shared_ptr<OneNoteSectionFile> section, QByteArray html,
                        std::vector<OneNoteData> pictures, Budget budget);
    ~OneNotePageDocument();
    OneNotePageDocument(const OneNotePageDocument&) = delete;
    OneNotePageDocument& operator=(const OneNotePageDocument&) = delete;

    // "vellfiles-html://<uuid in lower case>/page.html": a fresh origin per document.
    const QUrl& url() const noexcept { return m_url; }
    // Requests 2 × pictures + 2, bytes 2 × (page bytes + the budget's bytes).
    const Limits& limits() const noexcept { return m_limits; }
    const HTMLPreviewResource& page() const noexcept { return m_page; }
    // Picture N of the page's markup is "pictures/N".
    const std::vector<OneNoteData>& pictures() const noexcept { return m_pictures; }
    const std::shared_ptr<OneNoteSectionFile>& section() const noexcept { return m_section; }

    // Answers one request of the web view: the page, or one of its pictures. Resumes on the
    // caller's thread. Throws PreviewError::unsupported for anything else and for a picture
    // that does not fit or failed to re-encode before, the section's errors unchanged (the
    // picture is tried again next time), and Cancelled.
    QCoro::Task<HTMLPreviewResource> read(QUrl url, CancelToken token = {});
    // The page's reader for the web page host; it keeps the document alive.
    WebPreviewContent content();

    // The picture index the path components name: exactly "pictures" and the canonical decimal
    // of an index below `count` (no sign, no leading zero); none otherwise.
    static std::optional<std::size_t> pictureIndex(const QStringList& parts, std::size_t count);

    std::int64_t remainingPixels() const;
    std::int64_t remainingBytes() const;

private:
    static QCoro::Task<HTMLPreviewResource> serve(std::shared_ptr<OneNotePageDocument> self, QUrl url,
                                                  CancelToken token);
    // On m_queue: the page or a cached picture, else the index to read.
    std::variant<HTMLPreviewResource, std::size_t> begin(const QUrl& url, const CancelToken& token) const;
    // On m_queue, after the read.
    HTMLPreviewResource finish(std::size_t index, const QByteArray& data, const CancelToken& token);

    QUrl m_url;
    Limits m_limits;
    std::shared_ptr<OneNoteSectionFile> m_section;
    HTMLPreviewResource m_page;
    std::vector<OneNoteData> m_pictures;
    std::int64_t m_pictureBytes = 0;
    mutable std::mutex m_mutex;
    QHash<std::size_t, HTMLPreviewResource> m_cache;
    QSet<std::size_t> m_refused;
    std::int64_t m_remainingBytes = 0;
    std::int64_t m_remainingPixels = 0;
    // Last: it finishes its queued work before the state above goes.
    std::unique_ptr<SerialQueue> m_queue;
};

} // namespace vf
