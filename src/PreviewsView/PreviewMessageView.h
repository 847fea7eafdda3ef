#pragma once

#include <QWidget>

class QLabel;

namespace vf {

// A symbol above one wrapped sentence, shown by a preview in place of its content.
class PreviewMessageView final : public QWidget {
    Q_OBJECT
public:
    PreviewMessageView(const QString& symbol, const QString& text, QWidget* parent = nullptr);

    const QString& symbol() const noexcept { return m_symbol; }
    QString text() const;

private:
    QString m_symbol;
    QLabel* m_image;
    QLabel* m_label;
};

} // namespace vf
