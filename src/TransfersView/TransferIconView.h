#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace vf {

// The round badge of a transfer row: the job's symbol on a faint disc of the state's colour.
// Redraws only when the symbol or the colour changes. Main thread only.
class TransferIconView final : public QWidget {
    Q_OBJECT
public:
    explicit TransferIconView(QWidget* parent = nullptr);

    const QString& symbolName() const noexcept { return m_symbolName; }
    void setSymbolName(const QString& name);
    const QColor& tint() const noexcept { return m_tint; }
    void setTint(const QColor& tint);

    QSize sizeHint() const override { return {30, 30}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbolName = QStringLiteral("doc.on.doc");
    QColor m_tint;
};

} // namespace vf
