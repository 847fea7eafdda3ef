/*
 * Pairs the fixture name of each listed language with the function that returns its Language, so
 * that a test can loop over the catalogue instead of naming languages one by one. The table is an
 * inline constant, one object shared by all the sources that include the header.
 */
#pragma once

#include "Syntax/Languages.h"

#include <array>

namespace vf::test {

// Every entry of the catalogue, with the name of its fixture (tests/Syntax/fixtures/<name>.txt).
struct CatalogueEntry {
    // Only the bare name, without folder or extension; in the table it is spelled like the
    // function beside it.
    const char* fixture;
    // A function pointer keeps the table a compile-time constant: no Language is asked for until a
    // test makes the call.
    const Language& (*language)();
};

// The size is written by hand and has to change with the rows. One row too many does not compile,
// but one too few does: the last entry is then filled with null pointers, and calling its language
// would crash.
inline constexpr std::array<CatalogueEntry, 59> catalogueEntries{{
    {"c", &Languages::c},
    {"cHeader", &Languages::cHeader},
    {"cpp", &Languages::cpp},
    {"objc", &Languages::objc},
    {"objcpp", &Languages::objcpp},
    {"shader", &Languages::shader},
    {"swift", &Languages::swift},
    {"rust", &Languages::rust},
    {"javaScript", &Languages::javaScript},
    {"typeScript", &Languages::typeScript},
    {"python", &Languages::python},
    {"go", &Languages::go},
    {"csharp", &Languages::csharp},
    {"java", &Languages::java},
    {"kotlin", &Languages::kotlin},
    {"scala", &Languages::scala},
    {"groovy", &Languages::groovy},
    {"gradle", &Languages::gradle},
    {"dart", &Languages::dart},
    {"ruby", &Languages::ruby},
    {"php", &Languages::php},
    {"shell", &Languages::shell},
    {"fish", &Languages::fish},
    {"powershell", &Languages::powershell},
    {"sql", &Languages::sql},
    {"lua", &Languages::lua},
    {"gdscript", &Languages::gdscript},
    {"elixir", &Languages::elixir},
    {"haskell", &Languages::haskell},
    {"lisp", &Languages::lisp},
    {"r", &Languages::r},
    {"perl", &Languages::perl},
    {"zig", &Languages::zig},
    {"julia", &Languages::julia},
    {"protobuf", &Languages::protobuf},
    {"graphql", &Languages::graphql},
    {"hcl", &Languages::hcl},
    {"cmake", &Languages::cmake},
    {"makefile", &Languages::makefile},
    {"dockerfile", &Languages::dockerfile},
    {"json", &Languages::json},
    {"jsonLines", &Languages::jsonLines},
    {"yaml", &Languages::yaml},
    {"toml", &Languages::toml},
    {"ini", &Languages::ini},
    {"properties", &Languages::properties},
    {"dotenv", &Languages::dotenv},
    {"xcconfig", &Languages::xcconfig},
    {"godotResource", &Languages::godotResource},
    {"ignoreList", &Languages::ignoreList},
    {"pbxproj", &Languages::pbxproj},
    {"stringsFile", &Languages::stringsFile},
    {"html", &Languages::html},
    {"xml", &Languages::xml},
    {"plist", &Languages::plist},
    {"css", &Languages::css},
    {"scss", &Languages::scss},
    {"less", &Languages::less},
    {"diff", &Languages::diff},
}};

} // namespace vf::test
