#pragma once

class QAbstractItemView;
class QLayout;
class QModelIndex;
class QWidget;

namespace vf::ViewHelpers {

// A layout that makes the view fill its container edge to edge, without margins or spacing. It
// is returned, not installed: the caller sets it on the container.
QLayout* fillingLayout(QWidget* view);

// The widget already shown in a row's cell at the column, or none; a column out of range gives
// none, and no widget is ever made.
QWidget* existingCell(const QAbstractItemView& view, const QModelIndex& row, int column);

} // namespace vf::ViewHelpers
