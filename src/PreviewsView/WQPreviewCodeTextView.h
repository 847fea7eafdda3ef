#pragma once

#include "PreviewsView/PreviewSearchableText.h"
#include "PreviewsView/PreviewTextGuard.h"

#include <QPlainTextEdit>

#include <exception>
#include <functional>
#include <optional>
#include <vector>

class QTextDocument;

namespace vf {

class WQPreviewLineNumberRuler;

// The plain text view of the code preview: Qt's fast text widget, laying out only what is seen,
// under the same guard as the rich text view. The line-number ruler is its left margin.
// Main thread only.
class WQPreviewCodeTextView final : public QPlainTextEdit, public PreviewSearchableText {
    Q_OBJECT
public:
    // One visible line's first fragment, in the view's coordinates.
    struct VisibleLine {
        qint64 position = 0;    // UTF-16 offset of the line's start
        double baseline = 0;    // y of the first fragment's baseline
    };

    explicit WQPreviewCodeTextView(QWidget* parent = nullptr);

    QWidget* searchWidget() override { return this; }
    const std::optional<PreviewTextError>& renderingError() const noexcept override { return m_guard.error(); }
    // Called once, later on the main thread, when the view retires.
    std::function<void(PreviewTextError)> renderingFailed;
    void retireAfterException(std::exception_ptr exception, const QString& operation);
    void retireWithError(PreviewTextError error);

    bool useTextStorage(QTextDocument* document, bool allowNonContiguousLayout);
    bool applyWrapping(bool wrap);
    void centerCharacterAtIndex(qint64 index);

    QString string() const override;
    qint64 textLength() const override;
    PreviewTextRange selectedRange() const override;
    bool highlightRanges(const std::vector<PreviewTextRange>& ranges, PreviewTextRange clearing) override;
    bool setSelectedRange(PreviewTextRange range) override;
    bool revealRange(PreviewTextRange range) override;
    std::vector<PreviewTextRange> highlightedRanges() const;

    // Unwrapped, the text is at least this wide (the measured widest line), so it scrolls
    // horizontally before its lines are laid out.
    void setMinimumTextWidth(double width);
    double minimumTextWidth() const noexcept { return m_minimumTextWidth; }

    // The ruler drawn in the left margin; none removes it.
    void setRuler(WQPreviewLineNumberRuler* ruler);
    WQPreviewLineNumberRuler* ruler() const noexcept { return m_ruler; }
    // The first fragments of the blocks that are at least partly in view, in order.
    std::vector<VisibleLine> visibleLines() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    void placeRuler();
    void applyMinimumTextWidth();

    // Mutable: copying is const in Qt, and may retire the view.
    mutable PreviewTextGuard m_guard{*this, renderingFailed};
    WQPreviewLineNumberRuler* m_ruler = nullptr;
    double m_minimumTextWidth = 0;
};

} // namespace vf
