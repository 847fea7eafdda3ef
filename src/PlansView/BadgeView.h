#pragma once

#include "Plans/PlanModel.h"

#include <QWidget>

#include <optional>

class QLabel;

namespace vf {

// The capsule that says who made a plan: the model, with its stars before the name, or the
// built-in rules. Hidden without a source. Main thread.
class BadgeView final : public QWidget {
    Q_OBJECT
public:
    explicit BadgeView(QWidget* parent = nullptr);

    QLabel* label() const noexcept { return m_label; }
    // The symbol shown before the text; empty when there is none.
    const QString& symbol() const noexcept { return m_symbol; }

    void set(std::optional<Plan::Source> source);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_stars;
    QLabel* m_label;
    QString m_symbol;
};

} // namespace vf
