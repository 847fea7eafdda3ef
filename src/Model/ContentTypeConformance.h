#pragma once

#include "Model/ContentType.h"

namespace vf {

// The abstract kinds of content the preview choice asks about, each answered from one table over
// the MIME database. Script and source code are explicit lists, not ancestry: the database makes
// JSON a kind of JavaScript (and so of executable), which would turn every JSON file into a script.
enum class AbstractContentType {
    directory,
    package,     // none on Linux: folders are never opened as documents
    aliasFile,   // none on Linux: a link is followed to what it names
    pdf,
    movie,
    audio,
    image,
    audiovisualContent,
    sourceCode,
    script,
    shellScript,
    xml,
    json,
    plainText,
    html,
    yaml,
    propertyList,
    // Archives that are not documents: office files and books are zip files inside.
    archive,
    diskImage,
    executable,
    application,   // launchers and self-contained programs
    presentation,
    spreadsheet,
    compositeContent,   // word-processing documents
    epub,
};

bool conforms(ContentType type, AbstractContentType abstract);

} // namespace vf
