#include "Prefs/ListColumn.h"

#include <array>
#include <utility>

namespace vf {

namespace {

struct Row {
    ListColumn column;
    const char* rawValue;
    bool ascending;
    bool isMedia;
    bool initiallyHidden;
};

constexpr Row rows[] = {
    {ListColumn::modified, "modified", false, false, false},
    {ListColumn::created, "created", false, false, true},
    {ListColumn::added, "added", false, false, true},
    {ListColumn::size, "size", false, false, false},
    {ListColumn::kind, "kind", true, false, false},
    {ListColumn::tags, "tags", true, false, true},
    {ListColumn::fileExtension, "extension", true, false, true},
    {ListColumn::dimensions, "dimensions", false, true, true},
    {ListColumn::width, "width", false, true, true},
    {ListColumn::height, "height", false, true, true},
    {ListColumn::duration, "duration", false, true, true},
};

template<std::size_t... I>
constexpr auto columnsOf(std::index_sequence<I...>)
{
    return std::array<ListColumn, sizeof...(I)>{rows[I].column...};
}

constexpr auto cases = columnsOf(std::make_index_sequence<std::size(rows)>());

constexpr bool rowsInOrder()
{
    for (std::size_t i = 0; i < std::size(rows); ++i)
        if (static_cast<std::size_t>(ListColumn::Value(rows[i].column)) != i)
            return false;
    return true;
}
static_assert(rowsInOrder());
static_assert(std::size(rows) == ListColumn::caseCount);

QSet<QString> toSet(const QStringList& list)
{
    return QSet<QString>(list.begin(), list.end());
}

} // namespace

std::optional<ListColumn> ListColumn::fromRawValue(const QString& rawValue)
{
    for (const Row& row : rows)
        if (rawValue == QLatin1String(row.rawValue))
            return row.column;
    return std::nullopt;
}

QString ListColumn::rawValue() const
{
    return QString::fromLatin1(rows[m_value].rawValue);
}

std::span<const ListColumn> ListColumn::allCases()
{
    return cases;
}

bool ListColumn::isMedia() const noexcept
{
    return rows[m_value].isMedia;
}

bool ListColumn::ascending() const noexcept
{
    return rows[m_value].ascending;
}

const QSet<QString>& ListColumn::initiallyHidden()
{
    static const QSet<QString> set = [] {
        QSet<QString> hidden;
        for (const Row& row : rows)
            if (row.initiallyHidden)
                hidden.insert(QString::fromLatin1(row.rawValue));
        return hidden;
    }();
    return set;
}

QSet<QString> ListColumn::hidden(const std::optional<QStringList>& stored, const std::optional<QStringList>& known)
{
    // The columns there were before the known list was kept.
    static const QStringList firstColumns{QStringLiteral("modified"), QStringLiteral("created"),
                                          QStringLiteral("size"), QStringLiteral("kind")};
    const QSet<QString> knownSet = toSet(known.value_or(firstColumns));
    QSet<QString> result = stored ? toSet(*stored) : initiallyHidden();
    return result.unite(initiallyHidden() - knownSet);
}

} // namespace vf
