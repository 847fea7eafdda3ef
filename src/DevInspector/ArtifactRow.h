#pragma once

#include "Dev/ProjectInfo.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;

namespace vf {

class BusyIndicator;
class ElidedLabel;

// One build folder of the project card: a tick, the folder icon, its name with notes, and its
// size or a spinner while it is measured. Main thread.
class ArtifactRow final : public QWidget {
    Q_OBJECT
public:
    ArtifactRow(const ProjectArtifact& artifact, bool selected, QWidget* parent = nullptr);

    void update(const ProjectArtifact& artifact, bool selected);

    // Told the new state when the user clicks the tick.
    std::function<void(bool)> onToggle;

    QCheckBox* checkbox() const noexcept { return m_checkbox; }
    // The name and its notes as shown ("__pycache__  ×3", ".venv  environment").
    QString nameText() const;
    QLabel* sizeLabel() const noexcept { return m_sizeLabel; }
    BusyIndicator* spinner() const noexcept { return m_spinner; }

private:
    void toggled();

    QCheckBox* m_checkbox;
    ElidedLabel* m_nameLabel;
    QLabel* m_notesLabel;
    QLabel* m_sizeLabel;
    BusyIndicator* m_spinner;
    QString m_name;
};

} // namespace vf
