#pragma once

#include <QString>

// Every text an engine sends passes through here before it is shown: an engine is not trusted to
// send short, printable, single-line texts.
namespace vf::ContainerText {

// Without control and format characters (line breaks and tabs vanish, nothing replaces them),
// trimmed, and cut to `limit` user-perceived characters followed by "…" when longer.
QString clean(const QString& text, int limit);

} // namespace vf::ContainerText
