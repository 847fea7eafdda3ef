#pragma once

#include <string_view>

namespace vf::XMLStartTags {

// What one start tag may hold. Qt's reader compares every attribute of a tag with every other
// one, so a tag of a hundred thousand attributes keeps it busy for minutes before any limit of
// ours, which sees the parsed tag, gets a say.
struct Limits {
    int attributes;     // not counting namespace declarations
    int declarations = 256;   // xmlns and xmlns:prefix
};

// Whether every start tag of the bytes stays within the limits. One pass over the bytes, before
// any parser sees them: comments, CDATA sections, processing instructions and quoted values are
// stepped over, and each "=" between them counts as one attribute or declaration.
bool within(std::string_view bytes, Limits limits);

} // namespace vf::XMLStartTags
