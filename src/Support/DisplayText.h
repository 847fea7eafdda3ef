#pragma once

#include <QString>

namespace vf::DisplayText {

// Largest label text, in UTF-8 bytes.
inline constexpr int kLabelByteLimit = 1200;

// Untrusted text (file names, document and media metadata) made safe to show on one line:
// line breaks and control characters become spaces, invisible format characters that can
// reorder or hide text are dropped, the joiners that hold emoji and scripts together are kept.
QString oneLine(const QString& text);

// The longest prefix of whole scalars whose UTF-8 form fits in kLabelByteLimit bytes.
QString label(const QString& text);

} // namespace vf::DisplayText
