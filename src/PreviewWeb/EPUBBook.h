#pragma once

#include "Archives/ArchiveReader.h"
#include "Platform/Cancel.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vf {

class FileReadSource;

// An EPUB file as the book preview and the cover thumbnails need it: the archive's listing, the
// reading order with display titles, the cover picture, the style sheets and pictures chapters may
// load, and four metadata lines. Opening reads at most four small members (container, package,
// navigation document, one probe of the first page); everything comes from the archive worker,
// every XML document through BookXML, every reference through PackagePath. A value: the book file
// changing later only affects later member reads.
struct EPUBBook {
    struct Chapter {
        QStringList path;   // member path components of the chapter's document
        QString title;
        friend bool operator==(const Chapter&, const Chapter&) = default;
    };

    // How the book reaches its archive. The program's is the sandboxed worker; tests hand in
    // their own. Both functions block and throw what the worker throws.
    struct Archive {
        // Every record of the archive.
        std::function<std::vector<ArchiveRecord>(const FileReadSource&, const CancelToken&)> list;
        // The bytes of one file member.
        std::function<QByteArray(const FileReadSource&, const QStringList&, const CancelToken&)> read;

        static const Archive& worker();
    };

    // Container, package and navigation documents.
    static constexpr std::int64_t documentLimit = 524'288;
    static constexpr std::int64_t coverProbeLimit = 65'536;
    static constexpr int manifestLimit = 2'000;
    static constexpr int chapterLimit = 1'000;

    std::shared_ptr<const FileReadSource> source;
    std::vector<ArchiveRecord> records;
    QString title;
    QString authors;
    QString publisher;
    QString language;
    // Member path of the cover picture; none without a usable raster picture.
    std::optional<QStringList> cover;
    std::vector<Chapter> chapters;
    // Joined member paths of the manifest's style sheets and pictures.
    QSet<QString> assets;

    // Blocking; run it off the main thread. Without records the archive is listed first. Throws
    // PreviewError::unsupported for a book it cannot use, and ArchiveReadError, PosixError and
    // Cancelled unchanged.
    static EPUBBook open(std::shared_ptr<const FileReadSource> source,
                         std::optional<std::vector<ArchiveRecord>> records = std::nullopt,
                         const CancelToken& token = {}, const Archive& archive = Archive::worker());
    // The content of the file member at `path`, found in `records`, of at most `limit` bytes.
    // Blocking. Throws PreviewError::unsupported for a member that is missing, no plain file or
    // too large, and what the archive throws.
    static QByteArray bytes(const FileReadSource& source, const std::vector<ArchiveRecord>& records,
                            const QStringList& path, std::int64_t limit, const CancelToken& token = {},
                            const Archive& archive = Archive::worker());
    // The member path a reference inside the book names, relative to `base`. Throws
    // PreviewError::unsupported for one beginning with "/" and for what PackagePath refuses.
    static QStringList path(const QString& reference, const QStringList& base);
};

} // namespace vf
