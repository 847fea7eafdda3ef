#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <span>

namespace vf {

// An optional column of the list view (the name column is always there). Stored and exchanged
// by raw value, never by position.
class ListColumn {
public:
    enum Value { modified, created, added, size, kind, tags, fileExtension, dimensions, width, height, duration };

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

} // namespace vf
