/*
 * Picks the symbol for a container or stack mark, filled unless the mark is stopped, and spells
 * the mark out as text.
 */
#include "Icons/ContainerIconMark.h"

namespace vf {

QString containerSymbol(ContainerIconMark mark)
{
    return mark == ContainerIconMark::stopped ? QStringLiteral("shippingbox") : QStringLiteral("shippingbox.fill");
}

QString stackSymbol(ContainerIconMark mark)
{
    return mark == ContainerIconMark::stopped ? QStringLiteral("square.stack.3d.up")
                                              : QStringLiteral("square.stack.3d.up.fill");
}

QString caseName(ContainerIconMark mark)
{
    switch (mark) {
    case ContainerIconMark::running:
        return QStringLiteral("running");
    case ContainerIconMark::changing:
        return QStringLiteral("changing");
    case ContainerIconMark::stopped:
        return QStringLiteral("stopped");
    }
    // Reached only by a value outside the three cases, which gets an empty name.
    return {};
}

} // namespace vf
