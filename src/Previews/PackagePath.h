#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vf {

// Resolves a reference found inside a package (a link, a manifest entry, a relationship target)
// against the folder of the document holding it. Throws PreviewError::unsupported for anything it
// refuses: schemes, hosts and queries, bad or lenient percent escapes, pieces that decode to a
// separator or a control character, climbing above the root, overlong or too deep paths.
namespace PackagePath {

inline constexpr qsizetype referenceLimit = 4'096;   // UTF-8 bytes
inline constexpr qsizetype pieceLimit = 255;         // UTF-8 bytes
inline constexpr qsizetype depthLimit = 16;

QStringList resolve(const QString& reference, const QStringList& base);

// The text of a percent-encoded piece: every "%" followed by two hex digits, and the bytes valid
// UTF-8; none otherwise (Qt's own decoder would keep "%zz" and replace bad bytes silently).
std::optional<QString> strictlyDecoded(const QString& piece);

} // namespace PackagePath

} // namespace vf
