/*
 * Supplies the hashing, page mark packing, vector arithmetic and phase names behind the index
 * records. Vectors of one kind lie in one flat array, row r beginning at r * dimension, and are
 * decoded to floats block by block when a query is compared with them. Page marks go through
 * SemanticPacking, which gives them the same little-endian layout as the other lists of the store.
 */
#include "Index/SemanticRecords.h"

#include "AI/Half.h"
#include "Index/SemanticStore.h"

#include <QHashFunctions>

#include <bit>
#include <cstring>

namespace vf {

std::size_t qHash(const FileStamp& stamp, std::size_t seed) noexcept
{
    // -0.0 and 0.0 are equal stamps and must hash alike.
    const double modified = stamp.modified == 0 ? 0.0 : stamp.modified;
    return qHashMulti(seed, stamp.size, std::bit_cast<std::uint64_t>(modified));
}

QByteArray PageMark::pack(const std::vector<PageMark>& marks)
{
    std::vector<std::uint32_t> values;
    values.reserve(marks.size() * 2);
    for (const PageMark& mark : marks) {
        values.push_back(mark.offset);
        values.push_back(mark.page);
    }
    return SemanticPacking::packed(values);
}

std::vector<PageMark> PageMark::unpack(QByteArrayView data)
{
    const std::vector<std::uint32_t> values = SemanticPacking::unpacked(data);
    std::vector<PageMark> marks;
    marks.reserve(values.size() / 2);
    // The bound keeps both halves of a pair inside the list: five values give the marks (0, 1) and
    // (2, 3) by index.
    for (std::size_t i = 0; i + 1 < values.size(); i += 2)
        marks.push_back(PageMark {values[i], values[i + 1]});
    return marks;
}

// A row outside the array counts as zero, the same answer as for a missing vector.
bool VectorRows::rowIsZero(int row) const noexcept
{
    if (!rowInside(row))
        return true;
    const std::size_t begin = std::size_t(row) * std::size_t(dimension);
    for (std::size_t i = begin; i < begin + std::size_t(dimension); ++i) {
        // Compares bit patterns, so a negative zero (0x8000) makes the row count as present.
        if (halves[i] != 0)
            return false;
    }
    return true;
}

// Null or values of the wrong length clear the row, so a reused row cannot keep the vector of its
// former chunk.
void VectorRows::fillRow(int row, const std::vector<std::uint16_t>* values)
{
    if (!rowInside(row))
        return;
    const auto begin = halves.begin() + std::ptrdiff_t(row) * dimension;
    if (values && values->size() == std::size_t(dimension))
        std::copy(values->begin(), values->end(), begin);
    else
        std::fill(begin, begin + dimension, std::uint16_t(0));
}

std::vector<float> VectorRows::similarities(const std::vector<float>& query, int rows, const CancelToken& token) const
{
    if (rows <= 0 || dimension <= 0 || query.size() != std::size_t(dimension)
        || halves.size() < std::size_t(rows) * std::size_t(dimension))
        return {};
    // Bounds the decoded floats held at once and sets how often cancellation is noticed: 1200 rows
    // are done as 512, 512 and 176.
    constexpr int kBlock = 512;
    std::vector<float> result(std::size_t(rows), 0.0f);
    std::vector<float> scratch(std::size_t(kBlock) * std::size_t(dimension));
    for (int first = 0; first < rows; first += kBlock) {
        // The result keeps its full length after a cancellation; rows not reached stay at 0.
        if (token.isCancelled())
            break;
        const int count = std::min(kBlock, rows - first);
        const std::uint16_t* from = halves.data() + std::size_t(first) * std::size_t(dimension);
        const std::size_t elements = std::size_t(count) * std::size_t(dimension);
        Half::decode(std::span<const std::uint16_t>(from, elements), scratch.data());
        for (int r = 0; r < count; ++r) {
            const float* row = scratch.data() + std::size_t(r) * std::size_t(dimension);
            float sum = 0;
            for (int d = 0; d < dimension; ++d)
                sum += row[d] * query[std::size_t(d)];
            result[std::size_t(first + r)] = sum;
        }
    }
    return result;
}

QString SemanticIndexProgress::rawValue(Phase phase)
{
    switch (phase) {
    case Phase::scanning:
        return QStringLiteral("scanning");
    case Phase::indexing:
        return QStringLiteral("indexing");
    case Phase::saving:
        return QStringLiteral("saving");
    // Leaves the switch for the shared return, which also gives a text to a value outside the
    // enumeration.
    case Phase::done:
        break;
    }
    return QStringLiteral("done");
}

// Searches the texts of rawValue(), so both directions agree. A new phase has to join the list
// below or its text will not be recognized.
std::optional<SemanticIndexProgress::Phase> SemanticIndexProgress::phaseFrom(const QString& raw)
{
    for (Phase phase : {Phase::scanning, Phase::indexing, Phase::saving, Phase::done}) {
        if (rawValue(phase) == raw)
            return phase;
    }
    return std::nullopt;
}

} // namespace vf
