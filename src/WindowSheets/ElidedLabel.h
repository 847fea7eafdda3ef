#pragma once

#include <QFontMetrics>
#include <QString>
#include <QWidget>

namespace vf {

// The text cut to fit the width: names in quotes give up their middles first (their ends and the
// words around them tell items apart), then the rest is cut as `mode` says.
QString fittedSentence(const QString& text, const QFontMetrics& metrics, int width, Qt::TextElideMode mode);

// A one-line label that cuts a text too long for its width with an ellipsis instead of
// growing (QLabel never elides). It asks for the room of its whole text but can be squeezed.
class ElidedLabel final : public QWidget {
    Q_OBJECT
public:
    explicit ElidedLabel(Qt::TextElideMode mode, QWidget* parent = nullptr);

    const QString& text() const noexcept { return m_text; }
    void setText(const QString& text);
    Qt::Alignment alignment() const noexcept { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);
    // The text as drawn at the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    Qt::TextElideMode m_mode;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

} // namespace vf
