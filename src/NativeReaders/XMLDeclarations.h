#pragma once

#include <string_view>

namespace vf::XMLDeclarations {

// Whether a declaration keyword ("<!doctype", "<!entity") starts anywhere in the bytes, in any
// ASCII letter case, comments and CDATA sections included: what defines or expands entities is
// refused whole, before any parser sees it. The keywords are ASCII, so the bytes are searched
// before decoding.
bool present(std::string_view bytes);

} // namespace vf::XMLDeclarations
