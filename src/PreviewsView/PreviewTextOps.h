/*
 * The calls that change the view take one path: they return false once the guard is retired, test
 * every range with contains(), then work on the widget inside guard.run(). Their result is
 * therefore true only while the guard holds no error. revealRange() joins the other two steps,
 * selecting first and scrolling second. The plain queries read the widget directly and take no
 * guard.
 */
#pragma once

#include "PreviewsView/PreviewSearchableText.h"
#include "PreviewsView/PreviewTextGuard.h"

#include <QMimeData>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <vector>

// The guarded text calls shared by the rich and the plain text view: both widgets offer the same
// document, cursor, extra-selection and scrolling calls. Each refuses bad ranges (code 2) before
// the text system is asked and runs under the view's guard.
namespace vf::PreviewTextOps {

// An empty document has a character count of 1, so its text length is 0.
template<class View>
qint64 textLength(const View& view)
{
    // The document counts one more position than its text: the final block's separator.
    return std::max(0, view.document()->characterCount() - 1);
}

template<class View>
bool contains(const View& view, PreviewTextRange range)
{
    const qint64 length = textLength(view);
    // The length is compared with the room left after the location, because adding two large
    // values could overflow. With a text of 10 units, {10, 0} is accepted as a caret at the end,
    // while {8, 3} fails because only 2 units remain.
    return range.location >= 0 && range.length >= 0 && range.location <= length
        && range.length <= length - range.location;
}

template<class View>
PreviewTextRange selectedRange(const View& view)
{
    const QTextCursor cursor = view.textCursor();
    return {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
}

// Reports every extra selection of the widget, whoever set it, in the widget's order.
template<class View>
std::vector<PreviewTextRange> highlightedRanges(const View& view)
{
    std::vector<PreviewTextRange> ranges;
    for (const QTextEdit::ExtraSelection& selection : view.extraSelections()) {
        const qint64 start = selection.cursor.selectionStart();
        ranges.push_back({start, selection.cursor.selectionEnd() - start});
    }
    return ranges;
}

template<class View>
bool highlightRanges(View& view, PreviewTextGuard& guard, const std::vector<PreviewTextRange>& ranges,
                     PreviewTextRange clearing)
{
    if (guard.retired())
        return false;
    if (!contains(view, clearing))
        return guard.refuse("highlight ranges");
    // All ranges are tested before anything is changed, so one bad range leaves the old highlights
    // as they were.
    for (const PreviewTextRange& range : ranges) {
        if (!contains(view, range))
            return guard.refuse("highlight ranges");
    }
    return guard.run("Find highlighting", [&] {
        QList<QTextEdit::ExtraSelection> kept;
        for (const QTextEdit::ExtraSelection& selection : view.extraSelections()) {
            const qint64 start = selection.cursor.selectionStart();
            const qint64 end = selection.cursor.selectionEnd();
            // Only selections wholly outside the cleared range survive; touching it is not
            // overlap. Clearing {10, 5} keeps 5 to 10 and 15 to 18 but drops 12 to 20 entirely,
            // including the part past 15.
            if (end <= clearing.location || start >= clearing.end())
                kept.append(selection);
        }
        QTextCharFormat format;
        format.setBackground(view.palette().brush(QPalette::Highlight));
        format.setForeground(view.palette().brush(QPalette::HighlightedText));
        for (const PreviewTextRange& range : ranges) {
            QTextEdit::ExtraSelection selection;
            selection.cursor = QTextCursor(view.document());
            // The casts lose nothing: contains() has bounded both ends by a document length that
            // is itself an int.
            selection.cursor.setPosition(int(range.location));
            selection.cursor.setPosition(int(range.end()), QTextCursor::KeepAnchor);
            selection.format = format;
            kept.append(selection);
        }
        // setExtraSelections() replaces the whole list, which is why the surviving selections were
        // gathered into it first.
        view.setExtraSelections(kept);
    });
}

template<class View>
bool setSelectedRange(View& view, PreviewTextGuard& guard, PreviewTextRange range)
{
    if (guard.retired())
        return false;
    if (!contains(view, range))
        return guard.refuse("text selection");
    return guard.run("text selection", [&] {
        QTextCursor cursor(view.document());
        // The anchor goes to the start and the caret to the end, so the selection extends
        // forwards. An empty range leaves just a caret.
        cursor.setPosition(int(range.location));
        cursor.setPosition(int(range.end()), QTextCursor::KeepAnchor);
        view.setTextCursor(cursor);
    });
}

template<class View>
bool scrollRangeToVisible(View& view, PreviewTextGuard& guard, PreviewTextRange range)
{
    if (guard.retired())
        return false;
    if (!contains(view, range))
        return guard.refuse("Find scrolling");
    return guard.run("Find scrolling", [&] {
        QTextCursor cursor(view.document());
        cursor.setPosition(int(range.end()));
        // This follows the view's own cursor, not the local one, which only measures. It must run
        // before the rectangles are taken, since they are in viewport coordinates and shift with
        // scrolling.
        view.ensureCursorVisible();
        const QRect end = view.cursorRect(cursor);
        cursor.setPosition(int(range.location));
        const QRect start = view.cursorRect(cursor);
        const QRect visible = view.viewport()->rect();
        if (!visible.contains(start) || !visible.contains(end)) {
            QScrollBar* vertical = view.verticalScrollBar();
            QScrollBar* horizontal = view.horizontalScrollBar();
            // A plain text view scrolls its vertical bar by lines, a rich one by pixels.
            const int lineHeight = std::max(1, view.fontMetrics().lineSpacing());
            const int verticalUnit = view.inherits("QPlainTextEdit") ? lineHeight : 1;
            // Puts the start a third of the way down the viewport. With a start at 900 and a
            // height of 600 the distance is 900 - 200 = 700 pixels, or 35 steps in a plain view
            // with 20 pixel lines. The bar clamps values beyond its ends.
            vertical->setValue(vertical->value() + (start.top() - visible.height() / 3) / verticalUnit);
            horizontal->setValue(horizontal->value() + start.left() - visible.width() / 3);
        }
    });
}

template<class View>
bool revealRange(View& view, PreviewTextGuard& guard, PreviewTextRange range)
{
    if (guard.retired())
        return false;
    if (!contains(view, range))
        return guard.refuse("Find selection range");
    // Selecting comes first because the scrolling step relies on the view's cursor already being
    // at the range.
    return setSelectedRange(view, guard, range) && scrollRangeToVisible(view, guard, range);
}

// The copy of the selection, none once retired; `copy` is the widget's own (Qt declares copying
// const, while the view retiring is a change of the view).
template<class Copy>
QMimeData* mimeDataFromSelection(PreviewTextGuard& guard, Copy copy)
{
    // Stays null when the guard skips the body or the copy throws.
    QMimeData* data = nullptr;
    guard.run("selection copying", [&] { data = copy(); });
    return data;
}

} // namespace vf::PreviewTextOps
