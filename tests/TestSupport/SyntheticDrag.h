#pragma once

#include <QCoreApplication>
#include <QDragLeaveEvent>
#include <QWidget>

namespace vf::test {

// Ends a drag a test made of synthetic events, as a real drag always ends: with a drop or a
// leave. An accepted enter makes the widget Qt's current drop target, a process-wide pointer that
// only a drop or a leave clears; left set, a later test's drop event goes to the widget after it
// is gone.
inline void leaveDrag(QWidget* target)
{
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(target, &leave);
}

} // namespace vf::test
