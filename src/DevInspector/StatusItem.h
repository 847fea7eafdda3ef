#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

namespace vf {

// One short git status fact: a coloured dot or a symbol, then its text. Main thread.
class StatusItem final : public QWidget {
    Q_OBJECT
public:
    // With a dot of that colour, or with neither dot nor symbol; the text in `textColor`.
    StatusItem(std::optional<QColor> dot, const QString& text, const QColor& textColor, QWidget* parent = nullptr);
    // With the symbol before the text.
    StatusItem(const QString& symbol, const QString& text, QWidget* parent = nullptr);

    const std::optional<QColor>& dot() const noexcept { return m_dot; }
    const QString& symbol() const noexcept { return m_symbol; }
    const QString& text() const noexcept { return m_text; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QColor> m_dot;
    QString m_symbol;
    QString m_text;
    std::optional<QColor> m_textColor;   // none: the secondary colour
};

} // namespace vf
