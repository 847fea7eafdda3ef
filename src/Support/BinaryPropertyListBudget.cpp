/*
 * Judges a binary property list without building any value, so decode() can refuse a damaged or
 * costly one before allocating for it. permits() checks the trailer, then has a Walk follow the
 * references from the top object, with one budget shared by the whole walk. visit() guards depth,
 * cycles and budget, while visitOnPath() reads the marker, pays for the payload and calls visit()
 * for the children. The first refusal ends the walk.
 */
#include "Support/BinaryPropertyListBudget.h"

#include <optional>
#include <vector>

namespace vf::BinaryPropertyListBudget {

namespace {

constexpr QByteArrayView kMagic = "bplist00";
constexpr std::int64_t kTrailerLength = 32;
// At the default limit 524,032 units remain after the fixed 256: enough for 8188 objects without
// payload, or for one data object of 87,328 bytes.
constexpr std::int64_t kObjectCost = 64;
constexpr std::int64_t kByteCost = 6;
constexpr int kMaximumDepth = 64;

// A big-endian unsigned integer of 1 to 8 bytes; absent when it does not lie wholly inside the
// bytes or does not fit a signed 64-bit integer.
std::optional<std::int64_t> integerAt(QByteArrayView bytes, std::int64_t offset, std::int64_t size) noexcept
{
    if (size < 1 || size > 8 || offset < 0 || offset > bytes.size() || size > bytes.size() - offset)
        return std::nullopt;
    // Gathered unsigned, so that shifting into the top bit is well defined; the test below then
    // refuses values of 2^63 and more.
    std::uint64_t value = 0;
    for (std::int64_t i = 0; i < size; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
    if (size == 8 && (value >> 63) != 0)
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

// Relies on permits() having checked the sizes, the object count and the table position. The
// budget never grows back, and an object reached twice pays twice. Arrays that each name the next
// one twice double the visits per level, and these repeated charges stop the walk.
class Walk {
public:
    Walk(QByteArrayView bytes, std::int64_t offsetSize, std::int64_t referenceSize, std::int64_t objectCount,
         std::int64_t offsetTableStart, std::int64_t budget)
        : m_bytes(bytes)
        , m_offsetSize(offsetSize)
        , m_referenceSize(referenceSize)
        , m_objectCount(objectCount)
        , m_tableStart(offsetTableStart)
        , m_budget(budget)
        , m_onPath(static_cast<std::size_t>(objectCount), false)
    {
    }

    bool visit(std::int64_t object, int depth)
    {
        // The budget is tested before visitOnPath() subtracts, so it never goes below zero. The
        // path test comes last because it needs an index already known to be in range.
        if (depth >= kMaximumDepth || object < 0 || object >= m_objectCount || m_budget < kObjectCost
            || m_onPath[static_cast<std::size_t>(object)])
            return false;
        m_onPath[static_cast<std::size_t>(object)] = true;
        const bool accepted = visitOnPath(object, depth);
        // Cleared on the way out, so the set holds ancestors alone: an array naming the same
        // element twice passes, one containing itself does not.
        m_onPath[static_cast<std::size_t>(object)] = false;
        return accepted;
    }

private:
    bool visitOnPath(std::int64_t object, int depth)
    {
        // object < objectCount, and the table holds objectCount entries before the trailer.
        const auto offset = integerAt(m_bytes, m_tableStart + object * m_offsetSize, m_offsetSize);
        if (!offset || *offset < 8 || *offset >= m_tableStart)
            return false;
        m_budget -= kObjectCost;

        // The offset is below the table, which ends before the trailer, so this byte can be read
        // directly.
        const auto marker = static_cast<unsigned char>(m_bytes[*offset]);
        const int type = marker >> 4;
        std::int64_t count = marker & 0x0F;
        std::int64_t payload = *offset + 1;
        const bool hasCount = type == 0x4 || type == 0x5 || type == 0x6 || type == 0xA || type == 0xC || type == 0xD;
        if (hasCount && count == 0x0F) {
            if (payload >= m_tableStart)
                return false;
            const auto countMarker = static_cast<unsigned char>(m_bytes[payload]);
            // These markers mean an integer of 1, 2, 4 or 8 bytes. For 5F 10 14 the count is 20
            // and the payload begins three bytes after the object's offset.
            if (countMarker < 0x10 || countMarker > 0x13)
                return false;
            const std::int64_t size = std::int64_t(1) << (countMarker & 0x0F);
            if (size > m_tableStart - (payload + 1))
                return false;
            const auto extended = integerAt(m_bytes, payload + 1, size);
            if (!extended)
                return false;
            count = *extended;
            payload += 1 + size;
        }
        const std::int64_t room = m_tableStart - payload;

        switch (type) {
        // Fixed-size kinds pay the object cost alone and pass on their type; object() checks their
        // low nibble and reads their bytes through number().
        case 0x0: case 0x1: case 0x2: case 0x3: case 0x8:
            return true;
        case 0x4: case 0x5: case 0x6: {
            const std::int64_t unit = type == 0x6 ? 2 : 1;
            // Dividing instead of multiplying the count avoids overflow. With 100 units left, 100
            // / 6 allows 16 bytes, which cost 96; 17 are refused.
            if (room / unit < count || m_budget / (kByteCost * unit) < count)
                return false;
            m_budget -= count * unit * kByteCost;
            return true;
        }
        case 0xA: case 0xC: case 0xD: {
            const std::int64_t perEntry = type == 0xD ? 2 : 1;
            // An early refusal before the loop, as an entry costs at least one object. Nothing is
            // subtracted here: the children pay in their own visits, dictionary keys included.
            if (room / (m_referenceSize * perEntry) < count || m_budget / kObjectCost < count)
                return false;
            const std::int64_t references = count * perEntry;
            for (std::int64_t i = 0; i < references; ++i) {
                const auto child = integerAt(m_bytes, payload + i * m_referenceSize, m_referenceSize);
                if (!child || !visit(*child, depth + 1))
                    return false;
            }
            return true;
        }
        default:
            return false;
        }
    }

    QByteArrayView m_bytes;
    std::int64_t m_offsetSize;
    std::int64_t m_referenceSize;
    std::int64_t m_objectCount;
    std::int64_t m_tableStart;
    std::int64_t m_budget;
    std::vector<bool> m_onPath;   // the chain from the top object to the one being visited
};

} // namespace

bool permitsDecoding(QByteArrayView bytes, std::int64_t limit) noexcept
{
    if (!bytes.startsWith(kMagic))
        return true;
    return permits(bytes, limit);
}

bool permits(QByteArrayView bytes, std::int64_t limit) noexcept
{
    const std::int64_t n = bytes.size();
    // Header and trailer together take 40 bytes, so the indexes counted back from the end below
    // stay inside.
    if (n < 40 || !bytes.startsWith(kMagic))
        return false;
    const std::int64_t offsetSize = static_cast<unsigned char>(bytes[n - 26]);
    const std::int64_t referenceSize = static_cast<unsigned char>(bytes[n - 25]);
    const auto objectCount = integerAt(bytes, n - 24, 8);
    const auto topObject = integerAt(bytes, n - 16, 8);
    const auto tableStart = integerAt(bytes, n - 8, 8);
    if (!objectCount || !topObject || !tableStart)
        return false;
    // offsetSize is known to be at least 1 before the division. The last test ensures that the
    // table has an entry for each object index.
    if (*objectCount < 1 || *topObject >= *objectCount || *tableStart < 8 || *tableStart > n - kTrailerLength
        || offsetSize < 1 || offsetSize > 8 || referenceSize < 1 || referenceSize > 8
        || (n - kTrailerLength - *tableStart) / offsetSize < *objectCount)
        return false;
    // 256 units are set aside before the first object, so 320 is the smallest limit that can admit
    // a list.
    if (limit < 256)
        return false;
    // The function is noexcept, so an escaping exception would end the program.
    try {
        Walk walk(bytes, offsetSize, referenceSize, *objectCount, *tableStart, limit - 256);
        return walk.visit(*topObject, 0);
    } catch (...) {
        // Only the path set's allocation can throw; a list we cannot check is not permitted.
        return false;
    }
}

} // namespace vf::BinaryPropertyListBudget
