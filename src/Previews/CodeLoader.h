#pragma once

#include "Platform/Cancel.h"
#include "Platform/URL.h"
#include "Previews/CodeDocument.h"
#include "Previews/CodeTheme.h"
#include "Support/TextFile.h"

#include <optional>

namespace vf::CodeLoader {

// The longest line, in UTF-16 units, shown in full.
inline constexpr qsizetype maxLineLength = 2000;
// Binary property lists larger than this are not converted.
inline constexpr std::int64_t binaryPropertyListLimit = 1'048'576;

struct Measure {
    std::vector<qint64> lineStarts;
    qint64 maxColumns = 0;
};

// Reads, converts, checks and colours a file. Blocking: runs on the preview's own thread.
// Throws the read errors, PreviewError::empty() and PreviewError::unsupported(), and stops with
// Cancelled once the token is cancelled.
CodeDocument load(const URL& url, const CodeMode& mode, const CancelToken& token,
                  CodeTheme::Appearance appearance = CodeTheme::Appearance::light);
// Text a caller has read already.
CodeDocument load(const TextFile& file, const Language& language, const CancelToken& token,
                  CodeTheme::Appearance appearance = CodeTheme::Appearance::light);

// None when the file is no binary property list; throws PreviewError::unsupported() for one
// that is too large or damaged.
std::optional<QString> binaryPropertyListAsXML(const URL& url);
// None when no line passes the limit; else every longer line cut before the character that holds
// its 2,001st unit, with " …" after it.
std::optional<QString> shortenLongLines(const QString& text);
Measure measure(const QString& text);
// Unicode's paragraph separator would start a block of Qt's document (shifting every line number
// after it) and U+FFFC is Qt's object mark: each becomes a one-unit stand-in, so offsets hold.
QString replaceDocumentMarks(QString text);

CodeDocument render(QString text, const Language& language, bool truncated, std::optional<QString> note,
                    std::optional<int> errorLine, const CancelToken& token,
                    CodeTheme::Appearance appearance = CodeTheme::Appearance::light);

} // namespace vf::CodeLoader
