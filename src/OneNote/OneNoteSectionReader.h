#pragma once

#include "OneNote/OneNotePageContent.h"
#include "OneNote/OneStore.h"
#include "Platform/FileDescriptor.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace vf {

struct OneNotePage {
    QString title;   // one line; may be empty
    int level = 0;   // 0, 1 or 2
    ExtendedGUID space;
    friend bool operator==(const OneNotePage&, const OneNotePage&) = default;
};

// One section file (.one): its pages listed once when opened, then one page's content or one
// picture's bytes per request. Every phase (layout, listing, each request) starts with the store's
// full budget. Not for concurrent use: the owner calls it from one serial queue.
class OneNoteSectionReader {
public:
    struct Limits {
        OneStore::Limits store;
        int pages = 10'000;
        int visitsPerPage = 500'000; // object look-ups of one page walk
        int depth = 64;              // objects entered at once by one page walk
    };

    // Takes the descriptor of the open section file and keeps it for the store's life. Throws
    // OneStoreError as the store opens or the listing fails; a damaged series or page only counts.
    // Throws Cancelled once `cancel` is while it opens and lists; later requests do not see it.
    OneNoteSectionReader(FileDescriptor file, Limits limits, CancelToken cancel = {});
    explicit OneNoteSectionReader(FileDescriptor file);

    OneNoteSectionReader(OneNoteSectionReader&&) noexcept = default;
    OneNoteSectionReader& operator=(OneNoteSectionReader&&) noexcept = default;

    const std::vector<OneNotePage>& pages() const noexcept { return m_pages; }
    std::int64_t damaged() const noexcept { return m_damaged; }
    const Limits& limits() const noexcept { return m_limits; }
    const FileDescriptor& file() const noexcept { return m_file; }
    OneStore& store() noexcept { return m_store; }

    // Throws malformed when the page's space or revision is gone, and what the walk throws.
    OneNotePageContent content(const OneNotePage& page);
    // malformed for a range outside the file or a short read, tooLarge past the chunk limit.
    QByteArray bytes(const OneNoteData& data);

private:
    std::optional<Revision> revisionOf(const ExtendedGUID& space);
    void listPages();
    // Appends one listed space's page; a damaged one only counts.
    void listPage(const ExtendedGUID& space);
    // None when the space, its revision or its metadata object is missing.
    std::optional<OneNotePage> entryOf(const ExtendedGUID& space);

    FileDescriptor m_file;
    Limits m_limits;
    OneStore m_store;
    StoreLayout m_layout;
    std::vector<OneNotePage> m_pages;
    std::int64_t m_damaged = 0;
};

} // namespace vf
