#pragma once

#include <QIcon>
#include <QString>

namespace vf {

// A toolbar image for a symbol name: the icon theme's icon first, else the program's own drawing
// of the symbol; a null icon when neither exists (the button then shows its label). Symbolic
// icons and the own drawings take the application palette's button text colour whenever they
// are painted, so they follow a change of appearance; full-colour theme icons stay as drawn.
// Main thread.
QIcon toolbarIcon(const QString& symbol);

} // namespace vf
