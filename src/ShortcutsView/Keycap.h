#pragma once

#include <QWidget>

class QLabel;

namespace vf {

// One key cap of the keyboard-shortcuts window: a rounded, outlined plate holding the key's name.
class Keycap final : public QWidget {
    Q_OBJECT
public:
    static constexpr int capHeight = 22;
    static constexpr int radius = 5;

    explicit Keycap(const QString& text, QWidget* parent = nullptr);

    QLabel* label() const noexcept { return m_label; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_label;
};

} // namespace vf
