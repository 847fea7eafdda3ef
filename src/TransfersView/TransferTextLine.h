#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace vf {

// A line of a transfer row's text, drawn by itself: cut to fit (in the middle or at the tail),
// or wrapped onto at most two lines, with one range or all of it in red. Changing the text only
// repaints it: the list of rows is laid out again only when the number of lines changes, so a
// running job's status costs no layout. Main thread only.
class TransferTextLine final : public QWidget {
    Q_OBJECT
public:
    TransferTextLine(Qt::TextElideMode elide, int pixelSize, QFont::Weight weight, QWidget* parent = nullptr);

    // Wrapping on two lines, or one line cut to fit. `redFrom` < 0: nothing red.
    void setContent(const QString& text, bool twoLines = false, qsizetype redFrom = -1, qsizetype redLength = 0);
    const QString& text() const noexcept { return m_text; }
    bool wordWrap() const noexcept { return m_twoLines; }
    // The colour of the text outside the red range.
    void setColour(const QColor& colour);

    // A wrapped text as drawn on at most two lines of `width`: one too long for them ends its
    // second line in "…", its names there giving up their middles first.
    static QStringList wrappedLines(const QString& text, const QFont& font, int width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return m_twoLines; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::TextElideMode m_elide;
    QString m_text;
    bool m_twoLines = false;
    qsizetype m_redFrom = -1;
    qsizetype m_redLength = 0;
    QColor m_colour;
};

} // namespace vf
