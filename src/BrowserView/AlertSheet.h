#pragma once

#include <QString>

class QWidget;

namespace vf::AlertSheet {

// Shows an alert with one default button as a sheet of the window holding the widget, or as an
// application-modal alert without one. Returns at once; texts are shown as plain text.
void show(QWidget* on, const QString& message, const QString& informativeText);

} // namespace vf::AlertSheet
