/*
 * Converts sort keys to and from their stored text through one constant table whose row index
 * equals the enumerator's value. Text becomes a key by scanning the table, while a key finds its
 * text and media flag by direct indexing. The list of all keys is derived from the same table at
 * compile time.
 */
#include "Prefs/SortKey.h"

#include <array>
#include <utility>

namespace vf {

namespace {

struct Row {
    SortKey key;
    const char* rawValue;
    bool isMedia;
};

constexpr Row rows[] = {
    {SortKey::name, "name", false},
    {SortKey::modified, "modified", false},
    {SortKey::created, "created", false},
    {SortKey::added, "added", false},
    {SortKey::size, "size", false},
    {SortKey::kind, "kind", false},
    {SortKey::tags, "tags", false},
    {SortKey::dimensions, "dimensions", true},
    {SortKey::width, "width", true},
    {SortKey::height, "height", true},
    {SortKey::duration, "duration", true},
    {SortKey::fileExtension, "extension", false},
};

template<std::size_t... I>
constexpr auto keysOf(std::index_sequence<I...>)
{
    return std::array<SortKey, sizeof...(I)>{rows[I].key...};
}

constexpr auto cases = keysOf(std::make_index_sequence<std::size(rows)>());

// Rows are looked up by the enumerator's value.
constexpr bool rowsInOrder()
{
    // Direct indexing relies on this: swapping two rows would give keys each other's text, so a
    // mismatch stops the build.
    for (std::size_t i = 0; i < std::size(rows); ++i)
        if (static_cast<std::size_t>(SortKey::Value(rows[i].key)) != i)
            return false;
    return true;
}
static_assert(rowsInOrder());

} // namespace

std::optional<SortKey> SortKey::fromRawValue(const QString& rawValue)
{
    for (const Row& row : rows)
        if (rawValue == QLatin1String(row.rawValue))
            return row.key;
    return std::nullopt;
}

QString SortKey::rawValue() const
{
    // fileExtension has value 11 and so reads the twelfth row, "extension".
    return QString::fromLatin1(rows[m_value].rawValue);
}

std::span<const SortKey> SortKey::allCases()
{
    return cases;
}

bool SortKey::isMedia() const noexcept
{
    return rows[m_value].isMedia;
}

} // namespace vf
