#pragma once

#include "PreviewsView/PreviewSearchableText.h"
#include "PreviewsView/PreviewTextGuard.h"

#include <QTextEdit>

#include <exception>
#include <functional>
#include <optional>
#include <vector>

class QClipboard;
class QTextCursor;
class QTextDocument;

namespace vf {

// The text view of every styled-text preview. Each entry point that reaches the text system
// refuses bad input (ranges outside the text, unordered batches, impossible sizes) and catches
// what the text system throws; either retires the view for good: it keeps the first error,
// does nothing more, and tells its owner once, on a later turn of the event loop.
// Main thread only.
class WQPreviewTextView : public QTextEdit, public PreviewSearchableText {
    Q_OBJECT
public:
    explicit WQPreviewTextView(QWidget* parent = nullptr);

    QWidget* searchWidget() override { return this; }
    const std::optional<PreviewTextError>& renderingError() const noexcept override { return m_guard.error(); }
    // Called once, later on the main thread, when the view retires; cleared at that moment.
    std::function<void(PreviewTextError)> renderingFailed;

    void retireWithError(PreviewTextError error);
    void retireAfterException(std::exception_ptr exception, const QString& operation);

    // Each answers true when the view has not retired by the end of the call.
    bool useTextStorage(QTextDocument* document, bool allowNonContiguousLayout);
    bool applyWrapping(bool wrap);
    bool setFrameSize(double width, double height);
    // The view's height follows its text laid out at its width.
    bool sizeToFit();
    bool replaceCharactersInRange(PreviewTextRange range, const QString& text);
    // Ranges listed from the end of the text towards its start, not overlapping (touching is fine).
    bool replaceRanges(const std::vector<PreviewTextRange>& ranges, const QStringList& strings);
    // The same with formatted replacements: `edit` gets a cursor selecting the range with its index,
    // and writes in place of the selection. All in one edit.
    bool editRanges(const std::vector<PreviewTextRange>& ranges, const std::function<void(QTextCursor&, std::size_t)>& edit);
    bool writePlainText(const QString& text, QClipboard* clipboard);
    // Fits the pictures at the positions into the width (less a margin), keeping their shape and
    // never wider than their own size in points; positions without a picture of a usable size
    // are left alone. A picture is an object whose format names an image resource.
    bool resizeAttachments(const std::vector<qint64>& positions, double width);
    // Display-only marks: the text itself never changes.
    bool highlightRanges(const std::vector<PreviewTextRange>& ranges, PreviewTextRange clearing) override;
    bool setSelectedRange(PreviewTextRange range) override;
    bool scrollRangeToVisible(PreviewTextRange range);
    // Selects the range and scrolls it into view.
    bool revealRange(PreviewTextRange range) override;
    void centerCharacterAtIndex(qint64 index);

    // The range lies within the text; answers even after retirement.
    bool containsRange(PreviewTextRange range) const;
    QString string() const override;
    qint64 textLength() const override;
    PreviewTextRange selectedRange() const override;
    // The marks now shown, in the order given.
    std::vector<PreviewTextRange> highlightedRanges() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Copying the selection: none once retired.
    QMimeData* createMimeDataFromSelection() const override;
    void resizeEvent(QResizeEvent* event) override;

private:
    template<class Body>
    bool guarded(const char* operation, Body body)
    {
        return m_guard.run(operation, body);
    }
    bool refuse(const char* operation) { return m_guard.refuse(operation); }

    // Mutable: copying is const in Qt, and may retire the view.
    mutable PreviewTextGuard m_guard{*this, renderingFailed};
};

} // namespace vf
