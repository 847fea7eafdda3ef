#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

// Symbol images by the names the program uses ("folder", "shippingbox.fill", ...): the program's
// own SVG when it ships one, else the icon theme's icon the name stands for. Main thread.
namespace vf::Symbols {

// The theme icon a symbol name stands for; empty for a name the table does not know.
QString themeName(const QString& symbol);

// Makes the icon theme the setup script installs the one symbols come from when the session names
// none (offscreen, a bare window manager).
void useInstalledTheme();

// The symbol drawn in black on transparent at the size; none when no image exists for the name.
std::optional<QImage> image(const QString& symbol, QSize size);

} // namespace vf::Symbols
