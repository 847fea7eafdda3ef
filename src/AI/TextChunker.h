#pragma once

#include <QString>

#include <vector>

namespace vf {

// Cuts text into sentence segments and packs them into overlapping chunks of about a thousand
// characters, each with a map back to the source. Lengths count grapheme clusters; positions are
// UTF-16 offsets.
namespace TextChunker {

struct Segment {
    QString text;
    qsizetype start = 0;
    friend bool operator==(const Segment&, const Segment&) = default;
};

struct Offset {
    qsizetype inChunk = 0;
    qsizetype inSource = 0;
    friend bool operator==(const Offset&, const Offset&) = default;
};

struct Chunk {
    QString text;
    qsizetype start = 0;
    std::vector<Offset> offsets;
    friend bool operator==(const Chunk&, const Chunk&) = default;
};

std::vector<Segment> segments(const QString& text);
std::vector<Chunk> chunks(const QString& text, int target = 1000, int overlap = 160, int maxChunks = 32);

} // namespace TextChunker

} // namespace vf
