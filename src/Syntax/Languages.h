#pragma once

#include "Syntax/Lexer.h"

#include <optional>
#include <string_view>

namespace vf::Languages {

// The catalogue: each entry is made on its first read (thread-safe) and never changes.
const Language& c();
const Language& cHeader();
const Language& cpp();
const Language& objc();
const Language& objcpp();
const Language& shader();
const Language& swift();
const Language& rust();
const Language& javaScript();
const Language& typeScript();
const Language& python();
const Language& go();
const Language& csharp();
const Language& java();
const Language& kotlin();
const Language& scala();
const Language& groovy();
const Language& gradle();
const Language& dart();
const Language& ruby();
const Language& php();
const Language& shell();
const Language& fish();
const Language& powershell();
const Language& sql();
const Language& lua();
const Language& gdscript();
const Language& elixir();
const Language& haskell();
const Language& lisp();
const Language& r();
const Language& perl();
const Language& zig();
const Language& julia();
const Language& protobuf();
const Language& graphql();
const Language& hcl();
const Language& cmake();
const Language& makefile();
const Language& dockerfile();
const Language& json();
const Language& jsonLines();
const Language& yaml();
const Language& toml();
const Language& ini();
const Language& properties();
const Language& dotenv();
const Language& xcconfig();
const Language& godotResource();
const Language& ignoreList();
const Language& pbxproj();
const Language& stringsFile();
const Language& html();
const Language& xml();
const Language& plist();
const Language& css();
const Language& scss();
const Language& less();
const Language& diff();

// The rules of YAML values, for the YAML scanner.
const LexRules& yamlValueRules();

// The set of the words of a stored list split at spaces and line feeds.
WordSet words(std::u16string_view text);

// By the whole lower-cased name, the ".env", Gradle, Docker and ignore-file rules, then the
// extension after the last dot. None when nothing matches. Bytes that are not UTF-8 match nothing.
std::optional<Language> detect(std::string_view fileName);
std::optional<Language> detectFileName(const QString& fileName);
// By the first word of a code fence's info string: alias, then extension, then whole name.
std::optional<Language> detectFenceInfo(const QString& fenceInfo);

} // namespace vf::Languages
