/*
 * Answers questions about list columns from the header's table of facts, using a column's enum
 * value as the row index. The table's order is checked at compile time, which is what lets these
 * lookups go without a search. Only raw values, which come from outside, are searched for.
 */
#include "Prefs/ListColumn.h"

#include <QCoreApplication>

#include <array>
#include <utility>

namespace vf {

namespace {

constexpr auto rows = ListColumn::table();

// ListColumn has no default constructor, so the array cannot be created first and filled later;
// the index pack builds its elements in place.
template<std::size_t... I>
constexpr auto columnsOf(std::index_sequence<I...>)
{
    return std::array<ListColumn, sizeof...(I)>{ListColumn(rows[I].column)...};
}

// Has static storage, so the span from allCases() stays valid.
constexpr auto cases = columnsOf(std::make_index_sequence<std::size(listColumnFacts)>());

QSet<QString> toSet(const QStringList& list)
{
    return QSet<QString>(list.begin(), list.end());
}

} // namespace

std::optional<ListColumn> ListColumn::fromRawValue(const QString& rawValue)
{
    for (const ListColumn::Facts& row : rows)
        if (rawValue == QLatin1String(row.rawValue))
            return row.column;
    return std::nullopt;
}

QString ListColumn::rawValue() const
{
    return QString::fromLatin1(rows[m_value].rawValue);
}

QString ListColumn::title() const
{
    return QCoreApplication::translate("ListColumn", rows[m_value].title);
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

// Built once from the table's flags, so a new row needs no change here.
const QSet<QString>& ListColumn::initiallyHidden()
{
    static const QSet<QString> set = [] {
        QSet<QString> hidden;
        for (const ListColumn::Facts& row : rows)
            if (row.initiallyHidden)
                hidden.insert(QString::fromLatin1(row.rawValue));
        return hidden;
    }();
    return set;
}

// If "kind" was stored as hidden with no known list, "kind" stays hidden and "added", "tags" and
// the other later columns join it; "created" stays visible, being known and not in the stored
// list.
QSet<QString> ListColumn::hidden(const std::optional<QStringList>& stored, const std::optional<QStringList>& known)
{
    // The columns there were before the known list was kept.
    static const QStringList firstColumns{QStringLiteral("modified"), QStringLiteral("created"),
                                          QStringLiteral("size"), QStringLiteral("kind")};
    const QSet<QString> knownSet = toSet(known.value_or(firstColumns));
    // An empty stored list hides no known column, whereas no stored list means first use and takes
    // the initial set.
    QSet<QString> result = stored ? toSet(*stored) : initiallyHidden();
    return result.unite(initiallyHidden() - knownSet);
}

} // namespace vf
