#pragma once

#include "Platform/Cancel.h"
#include "Platform/URL.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace vf {

// The change stamp of a document: logical size and content modification time (seconds since
// 2001-01-01 00:00:00 UTC).
struct FileStamp {
    std::int64_t size = 0;
    double modified = 0;

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

std::size_t qHash(const FileStamp& stamp, std::size_t seed = 0) noexcept;

// Where a page begins in a chunk's text (UTF-16 offset) and its 1-based number.
struct PageMark {
    std::uint32_t offset = 0;
    std::uint32_t page = 0;

    friend bool operator==(const PageMark&, const PageMark&) = default;

    // Eight little-endian bytes per mark: offset, then page.
    static QByteArray pack(const std::vector<PageMark>& marks);
    // A final unpaired 32-bit value is ignored.
    static std::vector<PageMark> unpack(QByteArrayView data);
};

// Vectors of one kind, half-precision bit patterns, `dimension` per row; a row of zeros stands
// for a missing vector.
struct VectorRows {
    int dimension = 0;
    std::vector<std::uint16_t> halves;

    // Dot products of the first `rows` rows with the query, 512 rows at a time; empty when the
    // query's length is not the dimension or the rows are not all there. Stops (returning what
    // it has) when cancelled.
    std::vector<float> similarities(const std::vector<float>& query, int rows, const CancelToken& token = {}) const;
    bool rowInside(int row) const noexcept
    {
        return dimension > 0 && row >= 0 && (std::size_t(row) + 1) * std::size_t(dimension) <= halves.size();
    }
    bool rowIsZero(int row) const noexcept;
    void fillRow(int row, const std::vector<std::uint16_t>* values);
};


struct SemanticIndexProgress {
    enum class Phase { scanning, indexing, saving, done };

    Phase phase = Phase::done;
    int processed = 0;
    int total = 0;
    int indexedFiles = 0;
    std::optional<URL> current;

    double fraction() const noexcept
    {
        if (total != 0)
            return double(processed) / double(total);
        return phase == Phase::done ? 1.0 : 0.0;
    }
    static QString rawValue(Phase phase);
    // Exact, case-sensitive; none for any other text.
    static std::optional<Phase> phaseFrom(const QString& raw);

    friend bool operator==(const SemanticIndexProgress&, const SemanticIndexProgress&) = default;
};

// One indexed document.
struct IndexedFile {
    struct Chunk {
        QString text;
        std::int64_t start = 0;
        std::vector<PageMark> pages;
        std::vector<std::uint32_t> terms;   // distinct, ascending
        std::vector<std::uint8_t> counts;   // aligned with terms, capped at 255
        std::int64_t length = 0;            // all term occurrences, not capped
        int row = 0;
    };

    // The result of processing one file, before rows are handed out.
    struct Pending {
        struct Chunk {
            QString text;
            std::int64_t start = 0;
            std::vector<PageMark> pages;
            std::vector<std::uint32_t> terms;
            std::vector<std::uint8_t> counts;
            std::int64_t length = 0;
            std::optional<std::vector<std::uint16_t>> word;
            std::optional<std::vector<std::uint16_t>> sentence;
        };
        FileStamp stamp;
        std::optional<QString> title;
        std::vector<Chunk> chunks;
    };

    std::int64_t size = 0;
    double modified = 0;
    std::optional<QString> title;
    std::vector<Chunk> chunks;
    // The terms of the file's stem and title, kept so that a search need not find them again.
    QSet<QString> nameTerms;
};

// One result of the content search.
struct SemanticHit {
    URL url;
    std::optional<QString> title;
    float score = 0;
    QString snippet;
    QStringList highlights;
    std::optional<int> page;
    float semanticScore = 0;
    float keywordScore = 0;

    friend bool operator==(const SemanticHit&, const SemanticHit&) = default;
};

} // namespace vf
