#pragma once

#include "Markdown/MarkdownTable.h"
#include "PreviewsView/WQPreviewTextView.h"

#include <QPoint>
#include <QPointF>
#include <QRectF>

class QAbstractTextDocumentLayout;
class QTextFrame;

#include <functional>
#include <vector>

namespace vf {

// The Markdown preview's text: read-only, selectable, with links. What depends on the width (the
// tables and the pictures) is fitted again whenever the text's width changes; code blocks and
// inline code get rounded backgrounds under the text; copying gives formulas back as their TeX.
// Main thread only.
class MarkdownTextView final : public WQPreviewTextView {
    Q_OBJECT
public:
    // The room between the text and the view's edges on each side, across and down.
    static constexpr double inset = 14;

    explicit MarkdownTextView(QWidget* parent = nullptr);

    // The tables of the shown document, fitted at once to the current width.
    void setTables(std::vector<MarkdownTable> tables);
    const std::vector<MarkdownTable>& tables() const noexcept { return m_tables; }
    // Positions of the drawn pictures of formulas and diagrams now in the text.
    std::vector<qint64> assets;

    // The width tables are fitted to in a text `width` wide: less the inset on both sides.
    static double availableWidth(double width);
    // Fits tables and pictures to the width (the text's width, as the viewport's); nothing when
    // that width is the one fitted last. False once the view has retired.
    bool refit(double width);
    // How many times the tables and pictures were fitted, for tests.
    int refits() const noexcept { return m_refits; }

    // A click on a link (no selection made by it); the href as the text carries it.
    std::function<void(const QString&)> linkClicked;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool fitAll(double width);
    void paintBackgrounds(QPainter& painter, const QRect& exposed);
    // Frames below `parent`, whose content ends at `right`.
    void paintFrames(QPainter& painter, QTextFrame& parent, double right, const QRectF& visible, QPointF scrolled);
    static QRectF frameBox(QAbstractTextDocumentLayout& layout, QTextFrame& frame, double right);

    std::vector<MarkdownTable> m_tables;
    double m_fittedWidth = -1;
    int m_refits = 0;
    QString m_pressedAnchor;
    QPoint m_pressedAt;
};

} // namespace vf
