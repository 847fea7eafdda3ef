#pragma once

#include <QDialog>

class QComboBox;
class QListWidget;
class QPushButton;

namespace vf {

class Toolbar;

// The program's own palette for a toolbar: the toolbar's items in order beside the items it may
// hold, with buttons to add, remove and reorder them, to restore the default set and to choose
// how items are shown. Every change applies to the toolbar at once. Main thread only.
class ToolbarCustomizationDialog final : public QDialog {
    Q_OBJECT
public:
    ToolbarCustomizationDialog(Toolbar& toolbar, QWidget* parent);

    // Both lists again from the toolbar and its delegate.
    void reload();

    QListWidget* currentList() const noexcept { return m_current; }
    QListWidget* availableList() const noexcept { return m_available; }
    QComboBox* displayModes() const noexcept { return m_modes; }

    // What the buttons do.
    // The chosen available item goes after the chosen toolbar item (at the end without one).
    void addChosen();
    void removeChosen();
    // The chosen toolbar item moves by `delta` places.
    void moveChosen(int delta);
    void restoreDefaults();

private:
    void updateButtons();

    Toolbar& m_toolbar;
    QListWidget* m_current;
    QListWidget* m_available;
    QComboBox* m_modes;
    QPushButton* m_add;
    QPushButton* m_remove;
    QPushButton* m_up;
    QPushButton* m_down;
};

} // namespace vf
