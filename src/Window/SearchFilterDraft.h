#pragma once

#include <QString>

#include <array>
#include <optional>

namespace vf {

// The filter part of a search's text (kind, extensions, size, date modified, download origin)
// read out of the query language or English, and written back with only the changed values
// replaced: what the user typed otherwise stays as typed.
struct SearchFilterDraft {
    QString kind;
    QString extensions;
    QString size;
    QString modified;
    QString source;
    QString original;
    // The query in the index's own language.
    QString canonical;

    // Longest value accepted, in UTF-8 bytes.
    static constexpr qsizetype maxValueBytes = 8192;

    SearchFilterDraft() = default;
    explicit SearchFilterDraft(const QString& query);

    // The five editable values, trimmed, in the order above.
    std::array<QString, 5> values() const;
    // The query for the present values; none when they are not valid.
    std::optional<QString> query() const;

    friend bool operator==(const SearchFilterDraft&, const SearchFilterDraft&) = default;
};

} // namespace vf
