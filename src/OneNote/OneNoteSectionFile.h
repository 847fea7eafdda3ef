#pragma once

#include "OneNote/OneNotePageContent.h"
#include "OneNote/OneNotePageMarkup.h"
#include "OneNote/OneNoteSectionReader.h"
#include "OneNote/OneStore.h"
#include "Platform/Cancel.h"
#include "Previews/PreviewError.h"

#include <QByteArray>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace vf {

class FileReadSource;
class SerialQueue;

// One opened section file for as long as its preview shows it: the pinned source, the open
// descriptor (the reader's) and the page list. Every later read of the file goes through here,
// one at a time on the section's own queue, and is bracketed by two stamp checks, so a section
// saved behind the preview is reported instead of being read half old, half new.
class OneNoteSectionFile : public std::enable_shared_from_this<OneNoteSectionFile> {
    struct Made {};

public:
    using Limits = OneNoteSectionReader::Limits;

    // The raster test reads at most this much of a picture, and takes pictures up to this many
    // pixels.
    static constexpr std::int64_t rasterProbe = 65'536;
    static constexpr std::int64_t rasterPixels = 40'000'000;

    // Blocking; run it off the main thread. Throws Cancelled when the token is cancelled first or
    // while the section is read and listed, what the source throws when opening or verifying
    // fails (ESTALE for a changed file), and shown(...) in place of a store error.
    static std::shared_ptr<OneNoteSectionFile> open(std::shared_ptr<const FileReadSource> source,
                                                    const CancelToken& token, const Limits& limits);
    static std::shared_ptr<OneNoteSectionFile> open(std::shared_ptr<const FileReadSource> source,
                                                    const CancelToken& token = {});

    OneNoteSectionFile(Made, std::shared_ptr<const FileReadSource> source, OneNoteSectionReader reader);
    // Runs the reads already queued, then closes the file.
    ~OneNoteSectionFile();
    OneNoteSectionFile(const OneNoteSectionFile&) = delete;
    OneNoteSectionFile& operator=(const OneNoteSectionFile&) = delete;

    // Fixed when opened; readable from any thread.
    const std::vector<OneNotePage>& pages() const noexcept { return m_pages; }
    std::int64_t damaged() const noexcept { return m_damaged; }

    // The page's markup with at most `pictureLimit` pictures of at most `pictureBytes` bytes
    // each. Resumes on the caller's thread. Throws ESTALE when the file changed before or while
    // the page was read, and the reader's errors unchanged.
    QCoro::Task<OneNotePageMarkup> markup(OneNotePage page, int pictureLimit, std::int64_t pictureBytes);
    // One embedded picture's bytes. PreviewError::unsupported for a range longer than `limit`,
    // before anything is read; ESTALE and the reader's errors (malformed past the store's data).
    QCoro::Task<QByteArray> bytes(OneNoteData data, std::int64_t limit);

    // What the preview shows for a store error: `unsupported` for notOneNote, else a sentence.
    static PreviewError shown(const OneStoreError& error);

    // The cached raster test as markup() asks it, on the section's queue; for tests.
    QCoro::Task<bool> isRaster(OneNoteData data);
    // The uncached test over the first bytes of a picture: readable metadata within
    // rasterPixels (a side reported below 1 passes).
    static bool readsAsRaster(const QByteArray& head);
    // How many raster tests read the file, and what the last one read.
    int rasterReads() const noexcept { return m_rasterReads.load(); }
    std::int64_t lastRasterBytes() const noexcept { return m_lastRasterBytes.load(); }

private:
    // These run on m_queue only.
    OneNotePageMarkup pageMarkup(const OneNotePage& page, int pictureLimit, std::int64_t pictureBytes);
    QByteArray pictureBytes(const OneNoteData& data, std::int64_t limit);
    bool cachedRaster(const OneNoteData& data);
    bool readsAsRaster(const OneNoteData& data);
    void verify() const;

    std::shared_ptr<const FileReadSource> m_source;
    OneNoteSectionReader m_reader;
    std::vector<OneNotePage> m_pages;
    std::int64_t m_damaged = 0;
    // Only grows while the section is open; "no" is remembered as well as "yes".
    std::unordered_map<OneNoteData, bool> m_rasters;
    std::atomic<int> m_rasterReads {0};
    std::atomic<std::int64_t> m_lastRasterBytes {0};
    // Last: it finishes its queued work before the state above goes.
    std::unique_ptr<SerialQueue> m_queue;
};

} // namespace vf
