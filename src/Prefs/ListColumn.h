#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstddef>
#include <optional>
#include <span>

namespace vf {

// An optional column of the list view (the name column is always there). Stored and exchanged
// by raw value, never by position.
class ListColumn {
public:
    enum Value { modified, created, added, size, kind, tags, fileExtension, dimensions, width, height, duration };

    // What is known of a column below the views, one row per column in the order of Value. The
    // list's own row for the column (its width, cells and sorting) takes its key, title and first
    // sort direction from here, and a column without exactly one list row does not build.
    struct Facts {
        Value column;
        const char* rawValue;   // the settings key, also the list's identifier and sort key
        const char* title;      // translated in the "ListColumn" context, the list's header and the settings alike
        bool ascending;         // the direction of the first sort by this column
        bool isMedia;
        bool initiallyHidden;
    };
    static constexpr std::span<const Facts> table();

    constexpr ListColumn(Value value) noexcept : m_value(value) {}
    constexpr operator Value() const noexcept { return m_value; }

    static std::optional<ListColumn> fromRawValue(const QString& rawValue);
    QString rawValue() const;
    QString title() const;
    static std::span<const ListColumn> allCases();
    bool isMedia() const noexcept;
    // The direction of the first sort by this column.
    bool ascending() const noexcept;

    // The raw values hidden on first use: all but "modified", "size" and "kind".
    static const QSet<QString>& initiallyHidden();
    // The hidden columns from the stored hidden list and the list of columns known when it was
    // stored: a column added since (initially hidden, not known) is hidden whatever was stored.
    // With no known list, the columns of the first version count as known.
    static QSet<QString> hidden(const std::optional<QStringList>& stored, const std::optional<QStringList>& known);

private:
    Value m_value;
};

inline constexpr ListColumn::Facts listColumnFacts[] = {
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

constexpr std::span<const ListColumn::Facts> ListColumn::table()
{
    return listColumnFacts;
}

// A row out of its place would be read as another column.
static_assert([] {
    for (std::size_t i = 0; i < std::size(listColumnFacts); ++i)
        if (static_cast<std::size_t>(listColumnFacts[i].column) != i)
            return false;
    return true;
}());

} // namespace vf
