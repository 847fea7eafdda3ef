/*
 * Finds the language for a file name or for the info text of a Markdown code fence, through three
 * tables from lower-case keys to languages. detect takes raw bytes and hands valid UTF-8 on to
 * detectFileName, which tries whole names, then prefix and suffix patterns, then the extension.
 * detectFenceInfo cuts out the first word and tries fence aliases, extensions and file names in
 * that order. The tables store pointers to the languages' own static objects, and a hit is
 * returned as a copy.
 */
#include "Syntax/Languages.h"

#include <string>
#include <unordered_map>

namespace vf::Languages {

namespace {

using Table = std::unordered_map<std::string, const Language* >;

// ext: 151 keys, 56 languages
constexpr std::pair<std::string_view, const Language& (*)()> extKeys[] = {
    {"swift", &swift},
    {"swiftinterface", &swift},
    {"rs", &rust},
    {"ts", &typeScript},
    {"tsx", &typeScript},
    {"mts", &typeScript},
    {"cts", &typeScript},
    {"js", &javaScript},
    {"jsx", &javaScript},
    {"mjs", &javaScript},
    {"cjs", &javaScript},
    {"py", &python},
    {"pyw", &python},
    {"pyi", &python},
    {"go", &go},
    {"c", &c},
    {"h", &cHeader},
    {"cpp", &cpp},
    {"cc", &cpp},
    {"cxx", &cpp},
    {"c++", &cpp},
    {"hpp", &cpp},
    {"hh", &cpp},
    {"hxx", &cpp},
    {"ipp", &cpp},
    {"inl", &cpp},
    {"tpp", &cpp},
    {"m", &objc},
    {"mm", &objcpp},
    {"metal", &shader},
    {"glsl", &shader},
    {"vert", &shader},
    {"frag", &shader},
    {"hlsl", &shader},
    {"gdshader", &shader},
    {"shader", &shader},
    {"cs", &csharp},
    {"csx", &csharp},
    {"java", &java},
    {"kt", &kotlin},
    {"kts", &kotlin},
    {"scala", &scala},
    {"sc", &scala},
    {"groovy", &groovy},
    {"gradle", &gradle},
    {"dart", &dart},
    {"rb", &ruby},
    {"rake", &ruby},
    {"gemspec", &ruby},
    {"podspec", &ruby},
    {"ru", &ruby},
    {"php", &php},
    {"phtml", &php},
    {"sh", &shell},
    {"bash", &shell},
    {"zsh", &shell},
    {"ksh", &shell},
    {"command", &shell},
    {"fish", &fish},
    {"ps1", &powershell},
    {"psm1", &powershell},
    {"psd1", &powershell},
    {"sql", &sql},
    {"psql", &sql},
    {"ddl", &sql},
    {"lua", &lua},
    {"gd", &gdscript},
    {"tscn", &godotResource},
    {"tres", &godotResource},
    {"godot", &godotResource},
    {"import", &godotResource},
    {"ex", &elixir},
    {"exs", &elixir},
    {"hs", &haskell},
    {"clj", &lisp},
    {"cljs", &lisp},
    {"cljc", &lisp},
    {"edn", &lisp},
    {"el", &lisp},
    {"lisp", &lisp},
    {"scm", &lisp},
    {"rkt", &lisp},
    {"r", &r},
    {"pl", &perl},
    {"pm", &perl},
    {"zig", &zig},
    {"jl", &julia},
    {"proto", &protobuf},
    {"graphql", &graphql},
    {"gql", &graphql},
    {"tf", &hcl},
    {"tfvars", &hcl},
    {"hcl", &hcl},
    {"cmake", &cmake},
    {"mk", &makefile},
    {"mak", &makefile},
    {"html", &html},
    {"htm", &html},
    {"xhtml", &html},
    {"vue", &html},
    {"svelte", &html},
    {"xml", &xml},
    {"xib", &xml},
    {"storyboard", &xml},
    {"xcscheme", &xml},
    {"xcworkspacedata", &xml},
    {"csproj", &xml},
    {"fsproj", &xml},
    {"vbproj", &xml},
    {"props", &xml},
    {"targets", &xml},
    {"resx", &xml},
    {"xaml", &xml},
    {"axml", &xml},
    {"xsd", &xml},
    {"xsl", &xml},
    {"xslt", &xml},
    {"wsdl", &xml},
    {"rss", &xml},
    {"atom", &xml},
    {"opml", &xml},
    {"gpx", &xml},
    {"kml", &xml},
    {"nuspec", &xml},
    {"manifest", &xml},
    {"config", &xml},
    {"entitlements", &plist},
    {"xcprivacy", &plist},
    {"plist", &plist},
    {"css", &css},
    {"scss", &scss},
    {"sass", &scss},
    {"less", &less},
    {"yaml", &yaml},
    {"yml", &yaml},
    {"toml", &toml},
    {"ini", &ini},
    {"cfg", &ini},
    {"conf", &ini},
    {"desktop", &ini},
    {"service", &ini},
    {"editorconfig", &ini},
    {"properties", &properties},
    {"env", &dotenv},
    {"xcconfig", &xcconfig},
    {"pbxproj", &pbxproj},
    {"strings", &stringsFile},
    {"diff", &diff},
    {"patch", &diff},
    {"jsonl", &jsonLines},
    {"ndjson", &jsonLines},
};
// name: 48 keys, 12 languages
constexpr std::pair<std::string_view, const Language& (*)()> nameKeys[] = {
    {"dockerfile", &dockerfile},
    {"containerfile", &dockerfile},
    {"makefile", &makefile},
    {"gnumakefile", &makefile},
    {"cmakelists.txt", &cmake},
    {"podfile", &ruby},
    {"gemfile", &ruby},
    {"rakefile", &ruby},
    {"fastfile", &ruby},
    {"appfile", &ruby},
    {"matchfile", &ruby},
    {"brewfile", &ruby},
    {"vagrantfile", &ruby},
    {"guardfile", &ruby},
    {"dangerfile", &ruby},
    {"capfile", &ruby},
    {"jenkinsfile", &groovy},
    {".gitmodules", &ini},
    {".gitconfig", &ini},
    {".editorconfig", &ini},
    {".npmrc", &ini},
    {".pypirc", &ini},
    {".flake8", &ini},
    {".coveragerc", &ini},
    {".pylintrc", &ini},
    {"setup.cfg", &ini},
    {"tox.ini", &ini},
    {".gitattributes", &ignoreList},
    {"go.sum", &ignoreList},
    {".bashrc", &shell},
    {".bash_profile", &shell},
    {".bash_logout", &shell},
    {".zshrc", &shell},
    {".zprofile", &shell},
    {".zshenv", &shell},
    {".zlogin", &shell},
    {".profile", &shell},
    {".envrc", &shell},
    {"pipfile", &toml},
    {"cargo.lock", &toml},
    {"poetry.lock", &toml},
    {"uv.lock", &toml},
    {"go.mod", &go},
    {"yarn.lock", &yaml},
    {"procfile", &yaml},
    {".babelrc", &json},
    {".swcrc", &json},
    {"package.resolved", &json},
};
// fence: 68 keys, 44 languages
constexpr std::pair<std::string_view, const Language& (*)()> fenceKeys[] = {
    {"swift", &swift},
    {"rust", &rust},
    {"typescript", &typeScript},
    {"tsx", &typeScript},
    {"javascript", &javaScript},
    {"node", &javaScript},
    {"jsx", &javaScript},
    {"python", &python},
    {"python3", &python},
    {"golang", &go},
    {"c", &c},
    {"objc", &objc},
    {"objective-c", &objc},
    {"objectivec", &objc},
    {"cpp", &cpp},
    {"csharp", &csharp},
    {"c#", &csharp},
    {"kotlin", &kotlin},
    {"ruby", &ruby},
    {"shell", &shell},
    {"sh", &shell},
    {"bash", &shell},
    {"zsh", &shell},
    {"console", &shell},
    {"terminal", &shell},
    {"shellscript", &shell},
    {"powershell", &powershell},
    {"pwsh", &powershell},
    {"html", &html},
    {"xml", &xml},
    {"svg", &xml},
    {"css", &css},
    {"yaml", &yaml},
    {"json", &json},
    {"jsonc", &json},
    {"json5", &json},
    {"toml", &toml},
    {"ini", &ini},
    {"docker", &dockerfile},
    {"dockerfile", &dockerfile},
    {"make", &makefile},
    {"makefile", &makefile},
    {"sql", &sql},
    {"lua", &lua},
    {"gdscript", &gdscript},
    {"godot", &gdscript},
    {"dart", &dart},
    {"diff", &diff},
    {"patch", &diff},
    {"graphql", &graphql},
    {"hcl", &hcl},
    {"terraform", &hcl},
    {"elixir", &elixir},
    {"haskell", &haskell},
    {"clojure", &lisp},
    {"scala", &scala},
    {"groovy", &groovy},
    {"java", &java},
    {"php", &php},
    {"perl", &perl},
    {"zig", &zig},
    {"julia", &julia},
    {"protobuf", &protobuf},
    {"cmake", &cmake},
    {"glsl", &shader},
    {"metal", &shader},
    {"env", &dotenv},
    {"dotenv", &dotenv},
};

// Turns one of the key arrays above into a hash table, taking its size from the array type. Keys
// must be written in lower case, since both kinds of lookup lower their input first.
template<std::size_t N>
Table makeTable(const std::pair<std::string_view, const Language& (*)()> (&keys)[N])
{
    Table table;
    table.reserve(N);
    // Calling language() here builds every language of the array when the table is first needed.
    // The stored address stays good because each function returns a reference to a static object.
    // If a key were listed twice, emplace would keep the first entry and ignore the second.
    for (const auto& [key, language] : keys)
        table.emplace(std::string(key), &language());
    return table;
}

// Each table is built on its first use, under the one-time guard of a static.
const Table& byExtension()
{
    // Keys are extensions without their dot, as detectFileName cuts them off.
    static const Table table = makeTable(extKeys);
    return table;
}

const Table& byName()
{
    // Keys are whole file names, with the leading dot where the name has one.
    static const Table table = makeTable(nameKeys);
    return table;
}

const Table& fenceAliases()
{
    // Holds the fence words that need an entry of their own; other words are found through the two
    // tables above.
    static const Table table = makeTable(fenceKeys);
    return table;
}

// Gives a copy of the language, or nothing for an unknown key, so that callers can chain one table
// after another.
std::optional<Language> lookup(const Table& table, const std::string& key)
{
    auto it = table.find(key);
    if (it == table.end())
        return std::nullopt;
    return *it->second;
}

} // namespace

std::optional<Language> detect(std::string_view fileName)
{
    // The length is passed explicitly because a string_view need not end in a null.
    const QByteArray bytes(fileName.data(), qsizetype(fileName.size()));
    const QString name = QString::fromUtf8(bytes);
    // A name that is not UTF-8 would be read with stand-ins and could match a key it does not hold.
    if (name.toUtf8() != bytes)
        return std::nullopt;
    return detectFileName(name);
}

// Expects a bare file name rather than a path, because the whole-name table and the prefix tests
// look at the argument from its first character. Letter case does not matter.
std::optional<Language> detectFileName(const QString& fileName)
{
    const QString lower = fileName.toLower();
    // The UTF-8 form serves as the table key, while the QString form serves the prefix and suffix
    // tests below.
    const std::string name = lower.toStdString();
    // Whole names go first because the patterns below are broader: ".envrc" is listed as a shell
    // file, but would match the ".env" prefix if that were tested earlier.
    if (auto hit = lookup(byName(), name))
        return hit;
    // Covers both ".env.local" and "prod.env"; the first has no extension that the table knows.
    if (lower.startsWith(u".env") || lower.endsWith(u".env"))
        return dotenv();
    // "build.gradle.kts" is Kotlin, while a plain "build.gradle" goes on to the extension table
    // and gets Gradle.
    if (lower.endsWith(u".gradle.kts"))
        return kotlin();
    // The prefix catches variants such as "Dockerfile.dev", whose extension says nothing about the
    // language, and the suffix catches "api.dockerfile".
    if (lower.startsWith(u"dockerfile") || lower.endsWith(u".dockerfile") || lower.startsWith(u"containerfile"))
        return dockerfile();
    // Needs both the leading dot and the ending, so ".gitignore" and ".dockerignore" match but a
    // file called "ignore" does not.
    if (lower.endsWith(u"ignore") && lower.startsWith(u'.'))
        return ignoreList();
    // Searching bytes is fine here, since in UTF-8 a dot never occurs inside a longer character.
    const auto dot = name.rfind('.');
    // A dot in first place marks a hidden file, not an extension, so an unlisted name like
    // ".vimrc" yields nothing.
    if (dot == std::string::npos || dot == 0)
        return std::nullopt;
    // Only the part after the last dot counts: "index.d.ts" is looked up as "ts". A name ending in
    // a dot gives an empty key, which the table does not hold.
    return lookup(byExtension(), name.substr(dot + 1));
}

std::optional<Language> detectFenceInfo(const QString& fenceInfo)
{
    const QString lower = fenceInfo.toLower();
    qsizetype start = 0;
    // Spaces, opening braces and commas before the word are skipped, so both " swift" and "{swift"
    // start at the s.
    while (start < lower.size() && (lower[start] == u' ' || lower[start] == u'{' || lower[start] == u','))
        ++start;
    qsizetype end = start;
    // The same three characters end the word: "Rust,ignore" is cut to "rust".
    while (end < lower.size() && lower[end] != u' ' && lower[end] != u'{' && lower[end] != u',')
        ++end;
    // An info text that is empty or holds nothing but separators names no language.
    if (end == start)
        return std::nullopt;
    const std::string word = lower.mid(start, end - start).toStdString();
    // Aliases must come before extensions because the two can disagree: "godot" in a fence means
    // GDScript, but as a file extension it means a Godot resource.
    if (auto hit = lookup(fenceAliases(), word))
        return hit;
    // Lets short forms such as "rs" or "py" work in a fence without being listed as aliases.
    if (auto hit = lookup(byExtension(), word))
        return hit;
    // Last resort for words that are file names, for example "gemfile" for Ruby.
    return lookup(byName(), word);
}

} // namespace vf::Languages
