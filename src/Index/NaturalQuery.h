#pragma once

#include "AI/SearchFilter.h"
#include "Index/IndexQuery.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace vf::NaturalQuery {

struct Interpreted {
    IndexQuery query;
    SearchFilter filter;
};

// An English request as an index query with what the grammar understood; none for text in the
// index's own language and for requests that name no kind, extension, size or date.
std::optional<Interpreted> interpret(const QString& text, const QDateTime& now = QDateTime::currentDateTime());

// What the index can evaluate of a filter: names and keywords as terms, kinds as extensions or
// an index kind, sizes, and dates as index stamps.
IndexQuery query(const SearchFilter& filter);

} // namespace vf::NaturalQuery
