/*
 * Answers whether a content type is of an abstract kind by comparing its MIME name and ancestry
 * with fixed names. The switch in conforms() picks a test per kind: the exact name, the name or an
 * ancestor, a top-level prefix such as "video/", or membership of one of the name lists. Some
 * kinds then subtract others by calling conforms() again, so those calls must not form a cycle.
 * Kinds may overlap: text/csv is both a spreadsheet and plain text. The lists are built on first
 * use and only read afterwards.
 */
#include "Model/ContentTypeConformance.h"

#include <QStringList>

namespace vf {

namespace {

// Used for both shellScript and script, so a name added here counts as both.
const QStringList& shellScripts()
{
    static const QStringList names = {"application/x-shellscript", "application/x-csh", "text/x-zsh",
                                      "application/x-zsh", "application/x-fishscript", "text/x-sh"};
    return names;
}

// Scripts that are not shell scripts: a name added here changes the answer for script alone.
const QStringList& otherScripts()
{
    static const QStringList names = {
        "text/x-python", "text/x-python3", "application/x-python", "application/x-perl", "text/x-perl",
        "application/x-ruby", "text/x-ruby", "application/javascript", "text/javascript", "application/ecmascript",
        "application/x-php", "text/x-php", "text/x-lua", "application/x-lua", "text/x-tcl", "application/x-tcl",
        "text/x-awk", "application/x-awk", "text/x-rexx", "application/x-powershell", "text/x-powershell",
        "text/x-r", "text/x-matlab", "text/x-julia", "application/x-sed", "text/x-groovy", "text/x-elixir",
        "text/x-erlang", "text/x-dart", "application/typescript", "text/x-typescript"};
    return names;
}

// Kept apart from the script lists: text/x-python, say, is listed as a script and not here, so a
// caller that wants both has to ask for both kinds.
const QStringList& sourceCode()
{
    static const QStringList names = {
        "text/x-csrc", "text/x-chdr", "text/x-c++src", "text/x-c++hdr", "text/x-objcsrc", "text/x-objc++src",
        "text/x-java", "text/x-go", "text/rust", "text/x-rust", "text/x-csharp", "text/x-kotlin", "text/x-scala",
        "text/x-swift", "text/x-pascal", "text/x-fortran", "text/x-haskell", "text/x-ocaml", "text/x-ada",
        "text/x-adasrc", "text/x-dsrc", "text/x-vala", "text/x-nim", "text/x-zig", "text/x-cmake", "text/x-makefile",
        "text/x-asm", "text/x-sql", "application/sql", "text/x-protobuf", "text/x-scheme",
        "text/x-common-lisp", "text/x-emacs-lisp", "text/x-clojure", "text/x-verilog", "text/x-vhdl",
        "text/x-meson", "text/x-gradle", "text/x-literate-haskell", "text/x-lex", "text/x-yacc"};
    return names;
}

// The type itself, one of its aliases or one of its ancestors is listed.
bool inList(const QMimeType& type, const QStringList& names)
{
    if (names.contains(type.name()))
        return true;
    // Databases differ in which of several names is the main one, so a listed name also matches
    // when it is only an alias of this type.
    for (const QString& alias : type.aliases()) {
        if (names.contains(alias))
            return true;
    }
    // This is what lets one entry cover derived types, and also what lets in unwanted ones that
    // conforms() has to subtract. Only the ancestors' main names are compared, not their aliases,
    // so an entry meant to match by ancestry must be the name the database reports.
    for (const QString& ancestor : type.allAncestors()) {
        if (names.contains(ancestor))
            return true;
    }
    return false;
}

// Unlike the lists, this takes a single name; inherits() walks the whole ancestry and resolves
// `name` if it is an alias.
bool isOrInherits(const QMimeType& type, const char* name)
{
    return type.name() == QLatin1String(name) || type.inherits(QLatin1String(name));
}

// The prefix has to end in its slash, or it would also match a longer top-level name. Ancestors
// count, so a type named under "application/" still passes for "video/" if it derives from a video
// type; aliases are not looked at.
bool underTopLevel(const QMimeType& type, const char* prefix)
{
    if (type.name().startsWith(QLatin1String(prefix)))
        return true;
    for (const QString& ancestor : type.allAncestors()) {
        if (ancestor.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

// Listing application/zip brings in each type that has it as an ancestor, documents included; the
// archive case in conforms() takes those out again.
const QStringList& archives()
{
    static const QStringList names = {
        "application/zip", "application/x-tar", "application/x-compressed-tar", "application/x-bzip-compressed-tar",
        "application/x-xz-compressed-tar", "application/x-zstd-compressed-tar", "application/x-7z-compressed",
        "application/vnd.rar", "application/x-rar", "application/gzip", "application/x-bzip", "application/x-bzip2",
        "application/x-xz", "application/zstd", "application/x-archive", "application/x-cpio", "application/x-lzma",
        "application/x-lzip", "application/x-compress", "application/x-zip-compressed-fb2", "application/x-arj",
        "application/vnd.debian.binary-package", "application/x-rpm"};
    return names;
}

// Serves two answers: a name listed here is a presentation and, for that reason, not an archive.
// The spreadsheet and document lists work the same way.
const QStringList& presentations()
{
    static const QStringList names = {"application/vnd.openxmlformats-officedocument.presentationml.presentation",
                                      "application/vnd.oasis.opendocument.presentation",
                                      "application/vnd.ms-powerpoint", "application/vnd.apple.keynote"};
    return names;
}

// text/csv has no container to exclude; it is here so that tabular text counts as a spreadsheet
// too.
const QStringList& spreadsheets()
{
    static const QStringList names = {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
                                      "application/vnd.oasis.opendocument.spreadsheet", "application/vnd.ms-excel",
                                      "text/csv", "application/vnd.apple.numbers"};
    return names;
}

// A zip-based word-processing format missing from this list would be reported as an archive if the
// database derives it from application/zip.
const QStringList& documents()
{
    static const QStringList names = {"application/vnd.openxmlformats-officedocument.wordprocessingml.document",
                                      "application/vnd.oasis.opendocument.text", "application/msword",
                                      "application/rtf", "application/vnd.apple.pages"};
    return names;
}

} // namespace

bool conforms(ContentType contentType, AbstractContentType abstract)
{
    // mimeType() may be called for valid types only, so none has to leave here; it conforms to no
    // kind.
    if (!contentType)
        return false;
    const QMimeType& type = contentType.mimeType();
    switch (abstract) {
    case AbstractContentType::directory:
        // The exact name only: a type that merely inherits from inode/directory answers false.
        return type.name() == QLatin1String("inode/directory");
    case AbstractContentType::package:
    case AbstractContentType::aliasFile:
        return false;
    case AbstractContentType::pdf:
        return isOrInherits(type, "application/pdf");
    case AbstractContentType::movie:
        return underTopLevel(type, "video/");
    case AbstractContentType::audio:
        return underTopLevel(type, "audio/");
    case AbstractContentType::image:
        return underTopLevel(type, "image/");
    case AbstractContentType::audiovisualContent:
        return underTopLevel(type, "video/") || underTopLevel(type, "audio/");
    case AbstractContentType::json:
        return isOrInherits(type, "application/json");
    case AbstractContentType::xml:
        // Both names are asked for, so the answer does not hang on which of them the database
        // treats as the main one.
        return isOrInherits(type, "application/xml") || isOrInherits(type, "text/xml");
    case AbstractContentType::plainText:
        // The database makes XML (and so SVG pictures) a kind of plain text; marked-up data is not.
        return isOrInherits(type, "text/plain") && !conforms(contentType, AbstractContentType::xml)
            && !conforms(contentType, AbstractContentType::image);
    case AbstractContentType::shellScript:
        // The JSON check is needed although no JSON name is listed, because inList() also matches
        // through ancestors.
        return inList(type, shellScripts()) && !conforms(contentType, AbstractContentType::json);
    case AbstractContentType::script:
        return (inList(type, shellScripts()) || inList(type, otherScripts()))
            && !conforms(contentType, AbstractContentType::json);
    case AbstractContentType::sourceCode:
        return inList(type, sourceCode()) && !conforms(contentType, AbstractContentType::json);
    case AbstractContentType::html:
        return isOrInherits(type, "text/html") || isOrInherits(type, "application/xhtml+xml");
    case AbstractContentType::yaml:
        return isOrInherits(type, "application/yaml") || isOrInherits(type, "application/x-yaml");
    case AbstractContentType::propertyList:
        return isOrInherits(type, "application/x-plist") || isOrInherits(type, "application/x-bplist");
    case AbstractContentType::archive:
        // A type deriving from application/zip passes the list first and is then dropped if it is
        // a more specific kind. For application/vnd.oasis.opendocument.text with that ancestor,
        // inList() gives true, compositeContent gives true, and the result is false. None of the
        // kinds subtracted here calls conforms() itself, so the recursion is one level deep.
        return inList(type, archives()) && !conforms(contentType, AbstractContentType::presentation)
            && !conforms(contentType, AbstractContentType::spreadsheet)
            && !conforms(contentType, AbstractContentType::compositeContent)
            && !conforms(contentType, AbstractContentType::epub)
            && !conforms(contentType, AbstractContentType::application);
    case AbstractContentType::diskImage:
        return isOrInherits(type, "application/x-cd-image") || isOrInherits(type, "application/x-raw-disk-image")
            || isOrInherits(type, "application/x-apple-diskimage");
    case AbstractContentType::executable:
        // Shared libraries count as executables here, next to ordinary and position-independent
        // programs.
        return isOrInherits(type, "application/x-executable") || isOrInherits(type, "application/x-sharedlib")
            || isOrInherits(type, "application/x-pie-executable");
    case AbstractContentType::application:
        return isOrInherits(type, "application/x-desktop") || isOrInherits(type, "application/vnd.appimage")
            || isOrInherits(type, "application/x-iso9660-appimage");
    case AbstractContentType::presentation:
        return inList(type, presentations());
    case AbstractContentType::spreadsheet:
        return inList(type, spreadsheets());
    case AbstractContentType::compositeContent:
        return inList(type, documents());
    case AbstractContentType::epub:
        return isOrInherits(type, "application/epub+zip");
    }
    // Reached only for a value that is no enumerator. With no default label in the switch, a
    // compiler can warn when a new kind is left without a case.
    return false;
}

} // namespace vf
