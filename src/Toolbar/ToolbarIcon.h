#pragma once

#include <QIcon>
#include <QString>

namespace vf {

// A toolbar image for a symbol name: the icon theme's icon first, else the program's own drawing
// of the symbol; a null icon when neither exists (the button then shows its label). Main thread.
QIcon toolbarIcon(const QString& symbol);

} // namespace vf
