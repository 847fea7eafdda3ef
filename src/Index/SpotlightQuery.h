#pragma once

#include <QString>

#include <optional>

namespace vf::SpotlightQuery {

// Stand-in for the metadata query language until it is built: no text is metadata syntax yet,
// so every search goes to the file index or a direct scan.
struct Query {
    bool unsupportedSourceFilters = false;
    QString summary;
};

inline std::optional<Query> parse(const QString& text)
{
    static_cast<void>(text);
    return std::nullopt;
}

} // namespace vf::SpotlightQuery
