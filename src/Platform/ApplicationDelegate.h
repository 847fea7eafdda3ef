#pragma once

class QObject;

namespace vf {

// The application's delegate, held as the platform's application object holds it: weakly, one
// at a time. Main thread only.
namespace ApplicationDelegate {

// The delegate now; none before one is set and once it is gone.
QObject* current();
void set(QObject* delegate);

} // namespace ApplicationDelegate
} // namespace vf
