#pragma once

#include "PlansView/StyledText.h"

#include <QRectF>
#include <QWidget>

namespace vf {

// One name of a plan row: styled text drawn on one line, cut in its middle when it is too long
// (the ends of names tell items apart). It is placed by a frame in its parent's coordinates that
// may fall between pixels; the widget covers the whole pixels and draws the text at the frame.
class PlanNameLabel final : public QWidget {
    Q_OBJECT
public:
    explicit PlanNameLabel(QWidget* parent = nullptr);

    const StyledText& styledText() const noexcept { return m_text; }
    QString text() const { return m_text.text; }
    void setStyledText(StyledText text);

    Qt::TextElideMode elideMode() const noexcept { return m_elide; }
    void setElideMode(Qt::TextElideMode mode);

    QRectF frame() const noexcept { return m_frame; }
    void setFrame(const QRectF& frame);
    // Where the text is drawn, in the label's own coordinates.
    QRectF textRect() const;
    // The text as drawn in the frame's width.
    StyledText shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StyledText m_text;
    QRectF m_frame;
    Qt::TextElideMode m_elide = Qt::ElideMiddle;
};

} // namespace vf
