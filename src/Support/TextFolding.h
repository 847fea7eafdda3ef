#pragma once

#include <QString>

namespace vf::TextFolding {

// Case and diacritic folding without a locale: full case folding (ß → ss, İ → i̇), then the
// marks of the decomposed form go; letters with a stroke (ø, đ, ł) have no decomposition and
// stay. The result is composed (NFC). Any thread.
QString fold(const QString& text);

} // namespace vf::TextFolding
