#pragma once

#include <QString>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace vf::SettingsForm {

// The building blocks the settings panes share, so that their rows line up alike.
QLabel* plainLabel(const QString& text, QWidget* parent);
// A smaller, secondary line under a control.
QLabel* caption(const QString& text, QWidget* parent);
// A titled group; rows go into the returned layout.
QVBoxLayout* section(const QString& header, QVBoxLayout& into, QWidget* parent);
// A control on one line with its label on the left; the row is the widget to anchor.
QWidget* labelledRow(const QString& title, QWidget* control, QWidget* parent);

} // namespace vf::SettingsForm
