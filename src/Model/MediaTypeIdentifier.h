#pragma once

#include "Model/ContentType.h"

#include <string>

namespace vf {

// The type name a media request carries: a name of letters, digits, "-" and "." (a MIME name's
// "/" would make the request malformed), from one table, else the generic film or sound name.
std::string mediaTypeIdentifier(ContentType type, bool audio);

} // namespace vf
