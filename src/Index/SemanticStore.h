#pragma once

#include "Platform/URL.h"
#include "Support/BinaryPropertyListWriter.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace vf {

namespace SecureStorage {
class Context;
}

// The content index as it is kept on disk: one binary property list sealed by the secure storage.
struct StoredIndex {
    static constexpr std::int64_t currentVersion = 3;

    struct Chunk {
        QString text;
        std::int64_t start = 0;
        QByteArray pages;
        QByteArray terms;
        QByteArray counts;
        std::int64_t length = 0;
        QByteArray word;
        QByteArray sentence;

        // Whether the packed fields agree with each other and with the text; `contextLength`
        // is the UTF-16 length of the title or file stem that also fed the term counts. Vectors
        // are checked against the dimensions they were written with.
        bool isValid(std::int64_t contextLength, int wordDimension = 300, int sentenceDimension = 512) const;
    };

    struct File {
        QString path;
        std::int64_t size = 0;
        double modified = 0;
        std::optional<QString> title;
        std::vector<Chunk> chunks;

        std::int64_t contextLength() const;
        bool isValid(int wordDimension = 300, int sentenceDimension = 512) const;
    };

    std::int64_t version = currentVersion;
    std::int64_t revision = 0;
    bool sentences = false;
    // The models' own vector lengths ("wordDimension", "sentenceDimension"); a file without them
    // was written with 300 and 512.
    int wordDimension = 300;
    int sentenceDimension = 512;
    std::vector<File> files;

    // The property list, handed to the sink piece by piece.
    void encode(const BinaryPropertyList::Writer::Sink& sink) const;
    // None for bytes that are not such a list, a missing key or a wrong type.
    static std::optional<StoredIndex> decode(QByteArrayView bytes);

    // Sealed into the file, its folder made first. Throws what the storage throws.
    void write(const URL& url, const SecureStorage::Context& storage) const;
    // None when the file is missing, cannot be opened or decoded.
    static std::optional<StoredIndex> read(const URL& url, const SecureStorage::Context& storage);
};

namespace SemanticPacking {

// Little-endian 32-bit values; 1 to 3 trailing bytes are ignored when unpacking.
QByteArray packed(const std::vector<std::uint32_t>& values);
std::vector<std::uint32_t> unpacked(QByteArrayView data);
// One 16-bit value per whole 2-byte group; none for empty data.
std::optional<std::vector<std::uint16_t>> halves(QByteArrayView data);
QByteArray packedHalves(const std::uint16_t* values, std::size_t count);
// Empty, or exactly `dimension` halves none of which is an infinity or NaN.
bool validVector(QByteArrayView data, int dimension);

} // namespace SemanticPacking

} // namespace vf
