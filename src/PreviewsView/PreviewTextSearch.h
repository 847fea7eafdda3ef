#pragma once

#include "Previews/PreviewDocumentSearch.h"
#include "PreviewsView/PreviewSearchableText.h"

#include <QPointer>
#include <QWidget>

#include <vector>

namespace vf {

// Find in a guarded text view (rich or plain): every match of the query, ignoring case and accents, marked
// without touching the text, and one current match selected and scrolled to, wrapping at both
// ends. A retired view makes every call do nothing. Main thread only.
class PreviewTextSearch final : public PreviewDocumentSearch {
public:
    // However often the query occurs, so a one-letter query in a large text stays quick.
    static constexpr std::size_t matchLimit = 10'000;

    explicit PreviewTextSearch(PreviewSearchableText& textView);

    void find(const QString& query) override;
    void findNext(bool backwards) override;

    const std::vector<PreviewTextRange>& matches() const noexcept { return m_matches; }
    // Index into matches(), -1 for none.
    int current() const noexcept { return m_current; }

    // The matches of the query in the text, in order, not overlapping, at most `limit`, in UTF-16
    // units of the text; primary strength: "ab" matches "Ab", "AB" and "áb".
    static std::vector<PreviewTextRange> occurrences(const QString& text, const QString& query,
                                                     std::size_t limit = matchLimit);

private:
    // The text is used only while its widget lives.
    QPointer<QWidget> m_widget;
    PreviewSearchableText* m_textView;
    std::vector<PreviewTextRange> m_matches;
    int m_current = -1;
};

} // namespace vf
