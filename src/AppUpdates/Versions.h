#pragma once

#include <QString>

#include <optional>

namespace vf::Versions {

// Versions read from other programs' files, fit to show: control and format characters removed,
// spaces and tabs trimmed, at most 32 characters (as a reader counts them); none when nothing is left.
std::optional<QString> clean(const QString& text);

} // namespace vf::Versions
