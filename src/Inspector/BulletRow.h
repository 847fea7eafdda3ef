#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace vf {

// One bullet of a document summary: a small accent-coloured dot beside a wrapping, selectable
// label. Main thread.
class BulletRow final : public QWidget {
    Q_OBJECT
public:
    explicit BulletRow(const QString& text, QWidget* parent = nullptr);

    QWidget* dot() const noexcept { return m_dot; }
    QLabel* label() const noexcept { return m_label; }
    QColor dotColor() const;

    // The width the label wraps at; the summary card's layout pass sets it.
    double wrapWidth = 200;

    static constexpr int dotSide = 5;
    static constexpr int labelLeading = 14;

protected:
    void changeEvent(QEvent* event) override;

private:
    void recolour();

    QWidget* m_dot;
    QLabel* m_label;
};

} // namespace vf
