#pragma once

#include "Dev/ProjectInfo.h"

#include <QWidget>

namespace vf {

// One project kind as a capsule: its symbol, its title and, fainter, the tool detection named.
// Main thread.
class KindChip final : public QWidget {
    Q_OBJECT
public:
    explicit KindChip(const ProjectKindInfo& kind, QWidget* parent = nullptr);

    const ProjectKindInfo& kind() const noexcept { return m_kind; }
    QString title() const;
    // The capsule's fill opacity: stronger on a dark surface.
    static double fillOpacity(bool dark) noexcept { return dark ? 0.10 : 0.06; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QFont titleFont() const;
    QFont detailFont() const;
    double textWidth() const;

    ProjectKindInfo m_kind;
};

} // namespace vf
