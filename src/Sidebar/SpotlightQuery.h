#pragma once

#include <QString>

namespace vf::SpotlightQuery {

// The search term for files carrying a tag: tag:"name", with backslashes and double quotes in
// the name escaped by a backslash.
QString term(const QString& forTag);

} // namespace vf::SpotlightQuery
