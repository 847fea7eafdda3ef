#include "Prefs/ListColumn.h"

#include <QCoreApplication>

#include <array>
#include <utility>

namespace vf {

namespace {

struct Row {
    ListColumn column;
    const char* rawValue;
    const char* title;   // translated in the "ListColumn" context, the list's header and the settings alike
    bool ascending;
    bool isMedia;
    bool initiallyHidden;
};

constexpr Row rows[] = {
    {ListColumn::modified, "modified", QT_TRANSLATE_NOOP("ListColumn", "Date Modified"), false, false, false},
    {ListColumn::created, "created", QT_TRANSLATE_NOOP("ListColumn", "Date Created"), false, false, true},
    {ListColumn::added, "added", QT_TRANSLATE_NOOP("ListColumn", "Date Added"), false, false, true},
    {ListColumn::size, "size", QT_TRANSLATE_NOOP("ListColumn", "Size"), false, false, false},
    {ListColumn::kind, "kind", QT_TRANSLATE_NOOP("ListColumn", "Kind"), true, false, false},
    {ListColumn::tags, "tags", QT_TRANSLATE_NOOP("ListColumn", "Tags"), true, false, true},
    {ListColumn::fileExtension, "extension", QT_TRANSLATE_NOOP("ListColumn", "Extension"), true, false, true},
    {ListColumn::dimensions, "dimensions", QT_TRANSLATE_NOOP("ListColumn", "Dimensions"), false, true, true},
    {ListColumn::width, "width", QT_TRANSLATE_NOOP("ListColumn", "Width"), false, true, true},
    {ListColumn::height, "height", QT_TRANSLATE_NOOP("ListColumn", "Height"), false, true, true},
    {ListColumn::duration, "duration", QT_TRANSLATE_NOOP("ListColumn", "Duration"), false, true, true},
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
