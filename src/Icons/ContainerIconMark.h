#pragma once

#include <QString>

namespace vf {

// The state a container badge shows.
enum class ContainerIconMark { running, changing, stopped };

QString containerSymbol(ContainerIconMark mark);
QString stackSymbol(ContainerIconMark mark);
// The case name, part of the key a drawn badge is kept under.
QString caseName(ContainerIconMark mark);

} // namespace vf
