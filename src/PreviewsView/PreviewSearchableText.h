#pragma once

#include "Previews/WQPreviewError.h"

#include <QString>

#include <optional>
#include <vector>

class QWidget;

namespace vf {

// A range of the text in UTF-16 units.
struct PreviewTextRange {
    qint64 location = 0;
    qint64 length = 0;
    qint64 end() const noexcept { return location + length; }
    friend bool operator==(const PreviewTextRange&, const PreviewTextRange&) = default;
};

// What find needs of a guarded text view; each call answers true while the view has not retired.
class PreviewSearchableText {
public:
    virtual ~PreviewSearchableText() = default;
    // The widget whose life bounds the text's.
    virtual QWidget* searchWidget() = 0;
    virtual const std::optional<PreviewTextError>& renderingError() const noexcept = 0;
    virtual QString string() const = 0;
    virtual qint64 textLength() const = 0;
    virtual PreviewTextRange selectedRange() const = 0;
    virtual bool highlightRanges(const std::vector<PreviewTextRange>& ranges, PreviewTextRange clearing) = 0;
    virtual bool setSelectedRange(PreviewTextRange range) = 0;
    virtual bool revealRange(PreviewTextRange range) = 0;
};

} // namespace vf
